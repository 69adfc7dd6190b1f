/*
 * Builds a coverage mask for the ellipse that fills a rectangle and merges it row by row into the
 * selection or the current layer. The mask holds one byte a pixel; with feathering it is framed by
 * a margin and blurred, and the corners move outward with it. The mode then decides whether a mask
 * byte changes a selection byte or sets the strength of the paint.
 */
#include "tools/ellipse.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "system/config_keys.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/pixel_rows.h"
#include "image/raster.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "tools/brushes.h"
#include "tools/paintcolor.h"
#include "tools/toolsettings.h"

namespace tobra {

int32_t Ellipse(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t mode) {
  if (image < 1 || image > maximages || !images[image].inuse) return 0;
  timage& img = images[image];
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Corners are inclusive, so 10 and 19 give a width of 10; 64-bit sums keep far-apart corners
  // from overflowing before the size check.
  int64_t w64 = int64_t(x2) - x1 + 1, h64 = int64_t(y2) - y1 + 1;
  // Nothing larger than an image side can be drawn.
  if (w64 > 16000 || h64 > 16000) {
    debuglog(" Ellipse:NoData???");
    return 0;
  }
  int32_t w = static_cast<int32_t>(w64), h = static_cast<int32_t>(h64);
  const int32_t o = PercentToByte(ToolOpacity);
  const int32_t sub = SelectionAntialiasing ? 16 : 1;
  debuglog(" Ellipse:Antialiased(" + std::to_string(w) + "," + std::to_string(h) + "," +
           (SelectionAntialiasing ? "128" : "1") + ")");
  uint8_t* mask = EllipseAA(w, h, sub);
  if (mask == nullptr) {
    debuglog(" Ellipse:NoData???");
    return 0;
  }
  int32_t r = 0;
  if (SelectionFeather > 0) {
    // Only the radius r is used from this call; the blur below takes the feather setting itself.
    float taps[201];
    r = BuildGaussianKernel(SelectionFeather, taps);
    if (r > 0) {
      uint8_t* framed = CenterMask(mask, w, h, w + 2 * r, h + 2 * r);
      if (framed == nullptr) {
        MemFree(mask);
        return 0;
      }
      mask = framed;
      w += 2 * r, h += 2 * r;
      // The corners move with the frame so that x2 - x1 + 1 stays equal to w, the length of each
      // row exchanged below.
      x1 -= r, y1 -= r, x2 += r, y2 += r;
      GaussianBlur8(mask, w, h, SelectionFeather);
    }
  }
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  const int32_t ps = li >= 0 ? pixellayouts[li].pixelsize : 4;
  std::vector<uint8_t> row(static_cast<size_t>(w) * ps);
  debuglog(" Ellipse:AllocMem " + std::to_string(int64_t(w) * h) + "," +
           std::to_string(row.size()));
  if (mode >= ellipseadd && mode <= ellipsesubtract) {
    debuglog(" Ellipse:Selection");
    for (int32_t i = 0; i < h; ++i) {
      uint8_t* b = row.data();
      const uint8_t* m = mask + static_cast<size_t>(i) * w;
      SelectionRowGet(image, x1, y1 + i, x2, b);
      // With selection 200 and mask 100, add gives 255 (300 capped), invert 100 and subtract 100;
      // under a full mask of 255, invert turns 200 into 55.
      for (int32_t x = 0; x < w; ++x) {
        if (mode == ellipseadd) b[x] = static_cast<uint8_t>(std::min(255, b[x] + m[x]));
        else if (mode == ellipseinvert)
          b[x] = static_cast<uint8_t>(std::min(255, std::abs(b[x] - m[x])));
        else b[x] = static_cast<uint8_t>(std::max(0, b[x] - m[x]));
      }
      SelectionRowPut(image, x1, y1 + i, x2, b);
    }
  } else if (mode == ellipsepaint && li >= 0 && img.currentlayer >= 1) {
    debuglog(" Ellipse:Image");
    const tpaintpixel paint = paintpixels[li];
    coloruniv colour;
    GetPaintColorPixel(1, img.colormode, img.channelsize, colour);
    const bool pattern = ColorSource == sourcepattern && img.channelsize == 1 &&
                         (img.colormode == colormodergb || img.colormode == colormodelab) &&
                         LoadPatternPixels(ActivePattern) &&
                         PatternTable[ActivePattern - 1].width > 0 &&
                         PatternTable[ActivePattern - 1].height > 0;
    for (int32_t i = 0; i < h; ++i) {
      const int32_t y = y1 + i;
      const uint8_t* m = mask + static_cast<size_t>(i) * w;
      LayerRowGet(image, img.currentlayer, x1, y, x2, row.data());
      for (int32_t x = 0; x < w; ++x) {
        if (m[x] == 0) continue;
        // The paint procedure takes transparency, not strength: a combined strength of 100 gives t
        // 155, and 255 would add no paint.
        const uint8_t t = static_cast<uint8_t>(255 - multable[o][m[x]]);
        if (t == 255) continue;
        if (pattern) {
          const tpattern& p = PatternTable[ActivePattern - 1];
          // The pattern is anchored at the image origin, not at the ellipse. abs keeps the index
          // in range at negative coordinates: with width 8, x -3 reads column 3.
          const int32_t px = std::abs(x1 + x) % p.width, py = std::abs(y) % p.height;
          const uint8_t* s = &p.pixels[(static_cast<size_t>(py) * p.width + px) * 3];
          colour.ch8[0] = s[0], colour.ch8[1] = s[1], colour.ch8[2] = s[2];
        }
        paint(row.data() + static_cast<size_t>(x) * ps, colour, t);
      }
      LayerRowPut(image, img.currentlayer, x1, y, x2, row.data());
    }
  }
  debuglog(" Ellipse:FreeMem");
  MemFree(mask);
  // 0 means no margin as well as failure.
  return r;
}

}  // namespace tobra
