// Overlay lines in screen coordinates, drawn over the document view with
// the current drawing routines inside the clip: the guides' lines and the
// outlines of slices and notes.
#pragma once
#include <cstdint>

namespace tobra {

// The styles of GuideStyle.
enum : int32_t {
  linesolid = 1,
  linedashed = 2,   // 4 on, 4 off, aligned to the screen's axis
  linedotted = 3,   // even positions
  linezigzag = 4,   // one pixel off the line at odd positions
  lineinverse = 5,  // dashes that invert the screen (the colour is not used)
};

// x1..x2 at row y; nothing when y lies outside the clip's rows or the style
// is not one of the five.
void DrawStyledHLine(int32_t x1, int32_t x2, int32_t y, uint32_t colour, int32_t style);
// y1..y2 at column x; nothing when x lies outside the clip's columns.
void DrawStyledVLine(int32_t x, int32_t y1, int32_t y2, uint32_t colour, int32_t style);

}  // namespace tobra
