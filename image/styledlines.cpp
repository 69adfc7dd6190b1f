/*
 * Draws horizontal and vertical screen lines in five styles. Both entry points test the fixed
 * coordinate against cliprect, put the ends in order and send solid lines to hline or vline. Other
 * styles go through StyledLine, which picks positions and leaves the pixel to a callback.
 */
#include "image/styledlines.h"

#include <utility>

#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_routines.h"

namespace tobra {

namespace {

// Reads the screen, so a second call on the same pixel undoes the first where the colour
// conversion is lossless.
void Invert(int32_t x, int32_t y) {
  int32_t r = 0, g = 0, b = 0;
  colortorgb(getpixel(x, y), r, g, b);
  putpixel(x, y, rgbtocolor(255 - r, 255 - g, 255 - b));
}

// One pattern for both directions: t runs along the line, across is the
// fixed coordinate, and put sets a pixel at (t, across).
template <typename tput>
void StyledLine(int32_t t1, int32_t t2, int32_t across, uint32_t colour, int32_t style, tput put) {
  for (int32_t t = t1; t <= t2; ++t) {
    switch (style) {
      case linedashed:
        // Tests the absolute position, not the distance from t1, so adjoining pieces continue one
        // pattern: a line from 6 skips 6 and 7, then draws 8 to 11.
        if ((t & 4) == 0) put(t, across, colour, false);
        break;
      case linedotted:
        if ((t & 1) == 0) put(t, across, colour, false);
        break;
      case linezigzag: put(t, across + (t & 1), colour, false); break;
      case lineinverse:
        if ((t & 4) == 0) put(t, across, colour, true);
        break;
      default: break;
    }
  }
}

}  // namespace

void DrawStyledHLine(int32_t x1, int32_t x2, int32_t y, uint32_t colour, int32_t style) {
  if (y < cliprect.y1 || y > cliprect.y2 || style < linesolid || style > lineinverse) return;
  // StyledLine only counts upwards and would draw nothing from reversed ends.
  if (x1 > x2) std::swap(x1, x2);
  if (style == linesolid) {
    hline(x1, x2, y, colour);
    return;
  }
  StyledLine(x1, x2, y, colour, style, [](int32_t x, int32_t yy, uint32_t c, bool invert) {
    if (invert) Invert(x, yy);
    else putpixel(x, yy, c);
  });
}

void DrawStyledVLine(int32_t x, int32_t y1, int32_t y2, uint32_t colour, int32_t style) {
  if (x < cliprect.x1 || x > cliprect.x2 || style < linesolid || style > lineinverse) return;
  if (y1 > y2) std::swap(y1, y2);
  if (style == linesolid) {
    vline(x, y1, y2, colour);
    return;
  }
  // The running coordinate is y here, so the callback swaps the pair back to x, y order.
  StyledLine(y1, y2, x, colour, style, [](int32_t y, int32_t xx, uint32_t c, bool invert) {
    if (invert) Invert(xx, y);
    else putpixel(xx, y, c);
  });
}

}  // namespace tobra
