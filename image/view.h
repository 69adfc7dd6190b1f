// View geometry: how a document window shows its image. One convention for
// every crossing between screen and image coordinates (zoom 0 one pixel per
// pixel, z > 0 blocks of z x z screen pixels, z < 0 one screen pixel per
// |z| x |z| block), the edge auto-scroll, snapping to the grid, guides and
// slices, the edit target, the zoom label and the window title.
//
// Scroll positions count view pixels of the current zoom; the view
// rectangle (window fields viewx1..viewy2, relative to the window origin)
// and the maximum scroll values are written by every canvas draw.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// Grid, guide and snap settings (configuration and the grid menu).
extern int32_t GridXsize, GridYsize;  // grid cell in image pixels (snap), view pixels (drawing)
extern int32_t GridXrel, GridYrel;    // grid offset of the drawn lines
extern int32_t GridAbsolute;          // "Lock with absolute pixels"
extern int32_t SnapPrecision;         // snap distance in image pixels, inclusive
extern int32_t ShowGrid, SnapToGrid, SnapToGuides, SnapToSlices;
extern int32_t ShowGuides, ShowSlices, ShowMaps, ShowNotes;

// Screen point to image pixel, and image pixel to the screen position of
// its top-left view pixel. Divisions truncate toward zero.
void ScreenToImage(int32_t image, int32_t x, int32_t y, int32_t& ix, int32_t& iy);
void ImageToScreen(int32_t image, int32_t ix, int32_t iy, int32_t& x, int32_t& y);
void ScreenToImageRect(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t& ix1,
                       int32_t& iy1, int32_t& ix2, int32_t& iy2);

// Scrolls the view while a drag holds the pointer within 30 pixels of an
// edge or beyond it; redraws the window when the position changed.
void AutoScrollView(int32_t image, int32_t x, int32_t y);

// One coordinate onto the grid: within the precision of a grid line it
// goes onto the line, near the next line onto the last pixel before it.
int32_t GridSnap(int32_t i, int32_t cell, int32_t precision);
// Screen positions in, snapped screen positions out.
void SnapPoint(int32_t image, int32_t& x, int32_t& y);
void SnapRect(int32_t image, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);

// What painting changes: 0 the layer, 1 its mask, 2 the selection.
// The colour window follows (grey for a mask or the selection); panels
// redraw through the hooks (nil does nothing).
extern void (*colormodelhook)(int32_t model);
extern void (*edittargetredrawhook)();
void SetEditTarget(int32_t image, int32_t target);
// Moves the edit target to the layer pixels when what it names is gone: a
// mask target whose current layer has no mask, a selection target without
// a selection. Every command that removes a layer, a mask or the selection
// calls it, so no tool writes through a handle that was freed.
void KeepEditTarget(int32_t image);

// The zoom factors a view is kept within (steps of the user are 2).
inline constexpr int32_t minimumzoom = -8, maximumzoom = 64;
// The percentage the factor draws at: "12.5" (1:8), "16.7" (1:6), "25",
// "50", "100" (-1, 0 and 1), then zoom x 100.
std::string ZoomLabel(int32_t zoom);
// The document window's title: bold name, "@ zoom%", mode, depth, profile
// and target, e.g. "photo @ 200% (RGB 16bit/Mask)" (bytes 7 and 6 switch the
// bold interface font on and off).
void DocWindowTitle(int32_t window, std::string& text);

}  // namespace tobra
