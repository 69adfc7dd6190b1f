// Canvas overlays: the one painter of everything drawn over the image
// pixels of a document window that never becomes pixels (layer frames,
// slices, maps, paths, the text box, notes), in their order, for the full
// drawing and for the partial redraws of tools; and the mapping of image
// rectangles to the screen that every overlay painter shares.
#pragma once
#include <cstdint>

namespace tobra {

// The screen position of an image pixel's left (or top) edge and of its
// right (or bottom) edge, for a painter given clip origin c and view
// position v (the scroll offset in screen pixels at the clip's origin) at
// zoom z. At a magnified zoom the far edge is the last screen pixel of the
// image pixel.
int32_t OverlayNear(int32_t p, int32_t z, int32_t v, int32_t c);
int32_t OverlayFar(int32_t p, int32_t z, int32_t v, int32_t c);

// Every painter below takes the image, the screen clip x1..y2 (inclusive)
// and the view position at the clip's origin.

// The text tool's edit box, its selection and spelling marks; nil (the
// default) draws none. The text tool's unit assigns it and draws only while
// it edits a text layer.
extern void (*textboxoverlayhook)(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                  int32_t vx, int32_t vy);

void DrawLayerFrame(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t vx,
                    int32_t vy);
void DrawMarkedLayerFrames(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           int32_t vx, int32_t vy);
void DrawPathsOverlay(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t vx,
                      int32_t vy);

// The full drawing of a view (after the guides): layer frame, marked
// frames, slices, maps, paths, text box, notes, each under its switch.
void DrawCanvasOverlays(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t vx,
                        int32_t vy);
// A partial redraw: at 1:1 slices, maps, notes, paths and the text box;
// magnified slices and maps only; reduced none.
void DrawAreaOverlays(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t vx,
                      int32_t vy);

// Assigns the document window's and the partial redraw's overlay hooks.
// Runs before the units that chain the canvas hook.
void OverlaysInit();

}  // namespace tobra
