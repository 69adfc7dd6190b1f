// Guides under the pointer: new ones dragged out of a document window's
// rulers, existing ones found and moved with the move tool, and the guide
// list of an image they are kept in (creation order, one element at a
// time).
#pragma once
#include <cstdint>

namespace tobra {

// Appends a guide (kind guidehorizontal or guidevertical); false when the
// list could not grow (the list is left as it was).
bool AppendGuide(int32_t image, int32_t kind, int32_t position);
// Empties the list and releases its array.
void ClearGuideList(int32_t image);

// Where a ruler press lies: the corner where both rulers meet, the top
// ruler (a horizontal guide) or the left ruler (a vertical one).
enum : int32_t { guidedragcorner = 1, guidedragtop = 2, guidedragleft = 3 };
// Appends the new guides and lets them follow the pointer while the left
// button is held; they stay where it is released, also outside the image.
void DragNewGuide(int32_t image, int32_t mode);
// The 1-based number of the guide under the screen point (the last of
// those within SnapPrecision screen pixels), 0 for none or while guides are
// hidden.
int32_t FindGuideAt(int32_t image, int32_t x, int32_t y);
// Moves the guide under the pointer while the left button is held: 1, or
// 0 when no guide was under it.
int32_t DragGuide(int32_t image);

// The move tool's press: a guide under the pointer is moved, else the
// layer through the hook (the layer commands assign it; nil: the press
// waits for its release).
extern void (*movelayerpresshook)(int32_t image, int32_t x, int32_t y);
void MovePress(int32_t image, int32_t x, int32_t y, float fx, float fy, bool right);
// The move tool's pointer: the guide's shape over a guide.
int32_t MoveToolCursor(int32_t image, int32_t ix, int32_t iy);

}  // namespace tobra
