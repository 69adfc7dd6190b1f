// Moving a document view by dragging, and the small drawings that follow
// the pointer over a document window: the pointer marks on the rulers and
// the crosshair on the stamp's clone source. They draw straight onto the
// screen over the composited image and put back exactly what they covered
// (saved pixels, or a second inversion) before anything else is drawn.
#pragma once
#include <cstdint>

namespace tobra {

// Moves the view of image's document window while the button held at the
// call stays down (the middle one wins over the left), or, with none held
// (the space bar), until a key is released. h and v allow each axis; with
// both the drag grabs the image (the view follows the pointer), with one
// the offset is the pointer's travel times factor (a scroll-bar thumb). At
// 1:1 the pixels on the screen are moved and only the strips that come in
// are painted; the window is drawn whole at the end.
void PanView(int32_t image, int32_t h, int32_t v, float factor);

// The pointer's marks on the rulers of the active image's window; outside
// its view the old marks are only removed.
void DrawRulerMarks(int32_t x, int32_t y);
void EraseRulerMarks();
// The crosshair on the clone source for the pointer at screen (x, y), drawn
// by inverting pixels; a second inversion removes it.
void DrawCloneSourceMark(int32_t x, int32_t y);
void EraseCloneSourceMark();
extern int32_t CloneMarkShown;
// The brush's shaded outline under the pointer for the brush-shaped tools
// over the active image's view (Original tab only), blended over the screen;
// elsewhere only the old one is removed. The erase puts back the pixels it
// covered and is idempotent.
void DrawBrushCursor(int32_t x, int32_t y);
void EraseBrushCursor();
bool BrushCursorShown();

// Registers PanView and the overlays in the command table.
void PanningInit();

}  // namespace tobra
