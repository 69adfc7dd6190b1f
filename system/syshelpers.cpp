/*
 * Converts pixel positions to measurement units, passes the paint colours on to the gradients, and
 * draws a small built-in bitmap for tool windows. The paint colours come through a hook, so this
 * code runs before one is assigned.
 */
#include "system/syshelpers.h"

#include <cstring>
#include <vector>

#include "image/docwindow.h"
#include "platform/core/little_endian.h"
#include "system/gradients.h"

namespace tobra {

void (*paintcolorrgbhook)(int32_t slot, uint8_t& r, uint8_t& g, uint8_t& b) = nullptr;

void PixelsToUnits(int32_t unit, int32_t x, int32_t y, float xresolution, float yresolution,
                   float& xout, float& yout) {
  if (unit == 1) {
    xout = float(x);
    yout = float(y);
    return;
  }
  // The unit is checked here because it indexes rulerunits below, and the x resolution because it
  // divides.
  if (xresolution == 0 || unit < 2 || unit > int32_t(rulerunits.size())) {
    xout = yout = 0;
    return;
  }
  // With a factor of 2.54 and a resolution of 300, x = 600 becomes 600 * 2.54 / 300 = 5.08.
  const float f = rulerunits[size_t(unit - 1)].factor;
  if (yresolution == 0) yresolution = xresolution;
  xout = float(x) * f / xresolution;
  yout = float(y) * f / yresolution;
}

void UpdateGradientColors() {
  uint8_t fg[3] = {0, 0, 0}, bg[3] = {255, 255, 255};
  if (paintcolorrgbhook != nullptr) {
    paintcolorrgbhook(1, fg[0], fg[1], fg[2]);
    paintcolorrgbhook(2, bg[0], bg[1], bg[2]);
  }
  ApplyGradientColors(fg, bg);
}

const uint8_t* BitmapAreaImage() {
  // A small grid of four cells in a dark frame: the tool windows' sign for
  // "more of this" (BGRA, the fourth byte an opacity).
  static const std::vector<uint8_t> bmp = [] {
    constexpr int32_t side = 13;
    // 14 bytes of file header, 40 of info header and 13 * 13 * 4 = 676 of pixels make 730. Rows of
    // 52 bytes need no padding.
    std::vector<uint8_t> b(54 + side * side * 4, 0);
    b[0] = 'B', b[1] = 'M';
    StoreLE32(&b[2], uint32_t(b.size()));
    StoreLE32(&b[10], 54);
    StoreLE32(&b[14], 40);
    StoreLE32(&b[18], side);
    StoreLE32(&b[22], uint32_t(-side));  // top-down
    StoreLE16(&b[26], 1);
    StoreLE16(&b[28], 32);
    for (int32_t y = 0; y < side; ++y)
      for (int32_t x = 0; x < side; ++x) {
        uint8_t* p = &b[size_t(54 + (y * side + x) * 4)];
        const bool frame = x == 0 || y == 0 || x == side - 1 || y == side - 1 || x == 6 || y == 6;
        // The top-left and bottom-right cells get 224, the other two 176.
        const uint8_t v = frame ? 64 : (x < 6) == (y < 6) ? 224 : 176;
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
      }
    return b;
  }();
  // The bytes are built on the first call and kept until the program ends, so callers must not
  // free them.
  return bmp.data();
}

void AddBitmapArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, tclickareaproc click) {
  AddBitmap(x1, y1, BitmapAreaImage());
  if (click != nullptr) AddClickArea(x1, y1, x2, y2, click);
}

}  // namespace tobra
