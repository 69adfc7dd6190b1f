// The path tool ("Object select"): anchors added with clicks, anchors and
// control handles dragged, handles folded back onto their anchor.
#pragma once
#include <cstdint>

namespace tobra {

// The drags of a hit point.
enum : int32_t { pathdragstart = 1, pathdragcontrol1 = 2, pathdragcontrol2 = 3, pathdragend = 4 };

// The move-anchors (moveanchors) or edit-handles sub-tool at image point
// (x, y): the first visible point within 4 pixels, from the last path to
// the first, is dragged while the left button is held (or its handle
// folded); one undo step "Path". False when nothing was hit.
bool PathToolHitHandle(int32_t image, int32_t x, int32_t y, bool moveanchors);

// The tool row's press: sub-tool 3 adds a point, 1 and 2 move anchors and
// handles.
void PathPress(int32_t image, int32_t x, int32_t y, float fx, float fy, bool right);

}  // namespace tobra
