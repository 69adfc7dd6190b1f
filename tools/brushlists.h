// The brush and pattern grids of 24 x 24 previews from which the active
// brush and pattern are picked: the draw and click procedures of the
// "Brushes" and "Patterns" panels and of the Tool options window's lists,
// which share their first-shown indexes. The active brush or pattern
// clicked again is shown at full size in a pop-up while the button is held
// (animated brushes play their frames).
#pragma once
#include <cstdint>

namespace tobra {

// The first brush of the grid's rows (2 at least: brush 1 has its own
// cell) and the largest the scroll bar may give; the same for patterns.
extern int32_t FirstBrush, LastFirstBrush, FirstPattern, LastFirstPattern;
// The window record's user fields holding the grid rows of its last draw.
inline constexpr int32_t brushrowsfield = 0, patternrowsfield = 1;

void DrawBrushList(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ClickBrushList(int32_t x, int32_t y);
void DrawPatternList(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ClickPatternList(int32_t x, int32_t y);

// The pop-up's box for brush n with the pointer at (mx, my), moved onto
// the screen while it fits; its left or top stays off the screen for a
// brush larger than the screen.
void BrushPopupBox(int32_t n, int32_t mx, int32_t my, int32_t& x1, int32_t& y1, int32_t& x2,
                   int32_t& y2);
// Draws the pop-up of brush n showing frame (1-based; the mask for a still
// brush) into the box.
void DrawBrushPopup(int32_t n, int32_t frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

}  // namespace tobra
