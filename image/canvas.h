// Image area drawing: moves finished pixels of an image's screen composite
// (`preview`, or the web export's optimized preview) into its view, at every
// zoom of the view geometry: magnified views repeat pixels, reduced views
// show the truncated mean of four samples of each block (the full canvas
// draw) or its top-left pixel (DrawImageArea, the quick partial redraw).
//
// On a 32-bit screen in the composite's own channel order the rows go from
// paged memory straight into the target; any other screen, and the
// optimized preview always, goes through the dithering row converter.
#pragma once
#include <atomic>
#include <cstdint>

#include "toolkit/desktop.h"

namespace tobra {

// Video-speed counters of the System Info window: milliseconds and bytes of
// zoom-0 transfers.
extern std::atomic<int64_t> videospeedms;
extern std::atomic<int64_t> videospeedbytes;
// The screen rectangle DrawImageArea last put on the screen.
extern trect lastdrawnrect;

// Draws the overlays of a partial redraw that other units own (slices,
// maps, notes, paths, the text box): target rectangle and the view
// position (scroll offset in screen pixels) at its top-left corner, as the
// document window's canvasoverlayhook gets them. nil draws none.
extern void (*imageareaoverlayhook)(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                    int32_t vx, int32_t vy);

// The screen composite a canvas of the image shows (the optimized preview
// in its web tabs), and whether it must go through the converter.
int32_t CanvasSource(int32_t image, bool& converted);

// The canvas transfer: fills the view rectangle X1..Y2 (drawing-target
// coordinates) with the image at its zoom and scroll position, inside the
// current clip. screendx, screendy: the screen position of the target's
// (0, 0) (non-zero while a window is composed off-screen).
void DrawCanvasImage(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t screendx = 0, int32_t screendy = 0);

// Puts image pixels x1..x2, y1..y2 (any corner order) that lie in the view
// on the screen at once, with the overlays, without redrawing the window;
// covered parts of the document window stay as they are.
void DrawImageArea(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// How an interactive tool shows its change at once: image pixels x1..x2,
// y1..y2 (inclusive) composited now, where they meet the image, and drawn
// into the view; the render steps go back to their usual 512 rows.
void ShowImageArea(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

}  // namespace tobra
