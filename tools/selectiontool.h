// The selection tool's presses: a rectangle, an ellipse, a single row or
// column dragged onto the view, a freehand or polygon lasso, or the whole
// selection dragged from inside; and the arrow keys' nudge.
#pragma once
#include <cstdint>
#include <vector>

namespace tobra {

// How a shape meets the selection: the tool's mode, then the modifiers
// held at the commit (Alt add, left Shift subtract, Ctrl difference; the
// last of these wins).
enum tselectioncombine : int32_t {
  combinenew = 0,
  combineadd = 1,         // the combining services' mode 1
  combinedifference = 2,  // mode 2
  combinesubtract = 3,    // mode 3
};
int32_t SelectionCombineOf(int32_t mode, bool alt, bool leftshift, bool ctrl);

// The tool's shapes (ToolSelection).
enum : int32_t {
  shaperectangle = 1,
  shapeellipse = 2,
  shaperow = 4,
  shapecolumn = 5,
  shapefreehand = 7,
  shapepolygon = 8,
};

// Combines a shape over the image rectangle x1..y2 (any order; a row uses
// y1, a column x1) into the selection as one step "selection"; a new
// selection replaces the old one. False when memory ran out (nothing
// changed then).
bool CommitSelectionShape(int32_t image, int32_t shape, int32_t x1, int32_t y1, int32_t x2,
                          int32_t y2, int32_t combine);
// A polygon in image coordinates, anti-aliased, combined the same way; two
// points or fewer, or one on a single row or column, deselect.
bool CommitSelectionPolygon(int32_t image, std::vector<int32_t> xs, std::vector<int32_t> ys,
                            int32_t combine);
// The fixed-size rectangle centred on an image point, moved inside the
// image for the rectangle (keepinside), as inclusive corners.
void FixedSelectionRect(int32_t image, int32_t x, int32_t y, bool keepinside, int32_t& x1,
                        int32_t& y1, int32_t& x2, int32_t& y2);
// Widens the mask to the union of the image rectangle and the mask's own,
// new bytes 0 (after the selection was dragged); false without memory.
bool ExtendSelectionToImage(int32_t image);

// The modal presses (image point x, y of the press).
void makeselection(int32_t image, int32_t x, int32_t y);
void LassoSelection(int32_t image, int32_t x, int32_t y, int32_t kind);
// The tool row's press: the shape of ToolSelection.
void SelectionPress(int32_t image, int32_t x, int32_t y, float fx, float fy, bool right);
// Moves the selection by (amount mod 2... ) the arrow keys' code: dx + 2 dy
// times the step, as the key handler passes it.
void NudgeSelection(int32_t code);
void NudgeSelectionBy(int32_t image, int32_t dx, int32_t dy);

void SelectionToolInit();

}  // namespace tobra
