/*
 * Edits the anchors and curve handles of an image's paths with the mouse. A press either adds a
 * point or searches the visible paths for a point near the pointer, which is then folded or
 * dragged until the button is released. Neighbouring pieces each store their shared anchor, so
 * every change at a joint is written to both. The pulled flags record whether the handles at a
 * joint still mirror each other.
 */
#include "tools/pathtool.h"

#include <cmath>
#include <cstdlib>

#include "helpers/colorops.h"
#include "image/history.h"
#include "image/image.h"
#include "image/paths.h"
#include "image/view.h"
#include "platform/core/os_text.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "tools/stroke.h"
#include "tools/toolsettings.h"

namespace tobra {

namespace {

// The point is rounded first, so the target is a square of 9 x 9 pixels around it.
bool Near(int32_t x, int32_t y, float px, float py) {
  return std::abs(x - RoundFloat(px)) <= 4 && std::abs(y - RoundFloat(py)) <= 4;
}

// segment points into the image's own path data, so changes through it edit the path directly.
// Null means nothing was hit.
struct thit {
  tpathsegment* segment = nullptr;
  int32_t piece = 0;  // 0-based
  int32_t kind = 0;
};

// When handles are edited they are tested before the anchors of their piece. A folded handle lies
// exactly on its anchor, and this order lets it be pulled out again.
thit FindHit(int32_t image, int32_t x, int32_t y, bool moveanchors) {
  timage& img = images[image];
  for (int32_t p = img.pathcount; p >= 1 && img.paths; --p) {
    tpath& path = img.paths[p - 1];
    if (!path.visible || !path.segments) continue;
    for (int32_t s = 0; s < path.segmentcount; ++s) {
      tpathsegment& seg = path.segments[s];
      tanchor* a = SegmentPieces(seg);
      for (int32_t i = 0; a && i < seg.pointcount; ++i) {
        const tanchor& q = a[i];
        if (!moveanchors && Near(x, y, q.control1x, q.control1y))
          return {&seg, i, pathdragcontrol1};
        // The second handle and the end count only once a piece is complete.
        if (!moveanchors && q.complete && Near(x, y, q.control2x, q.control2y))
          return {&seg, i, pathdragcontrol2};
        if (Near(x, y, q.startx, q.starty)) return {&seg, i, pathdragstart};
        if (q.complete && Near(x, y, q.endx, q.endy)) return {&seg, i, pathdragend};
      }
    }
  }
  return {};
}

// Folds the handle of a hit anchor onto it (and the neighbour's that meets
// it there).
void Fold(thit& h) {
  tanchor* a = SegmentPieces(*h.segment);
  tanchor& q = a[h.piece];
  const int32_t n = h.segment->pointcount;
  if (h.kind == pathdragstart) {
    // Clearing the pulled flags makes the joint smooth again for the next drag.
    q.control1x = q.startx, q.control1y = q.starty, q.pulled1 = 0;
    if (h.piece > 0) {
      tanchor& prev = a[h.piece - 1];
      prev.control2x = q.startx, prev.control2y = q.starty, prev.pulled2 = 0;
    }
  } else {
    q.control2x = q.endx, q.control2y = q.endy, q.pulled2 = 0;
    if (h.piece + 1 < n) {
      tanchor& next = a[h.piece + 1];
      next.control1x = q.endx, next.control1y = q.endy, next.pulled1 = 0;
    }
  }
}

void Move(thit& h, float x, float y) {
  tanchor* a = SegmentPieces(*h.segment);
  tanchor& q = a[h.piece];
  const int32_t n = h.segment->pointcount;
  tanchor* prev = h.piece > 0 ? &a[h.piece - 1] : nullptr;
  tanchor* next = h.piece + 1 < n ? &a[h.piece + 1] : nullptr;
  switch (h.kind) {
    // The handles on both sides shift by the same amount as the anchor, which keeps the curve's
    // shape at the joint: an anchor going from (10, 10) to (13, 14) takes its handle from (20, 10)
    // to (23, 14).
    case pathdragstart: {
      const float dx = x - q.startx, dy = y - q.starty;
      q.startx = x, q.starty = y, q.control1x += dx, q.control1y += dy;
      if (prev) prev->endx = x, prev->endy = y, prev->control2x += dx, prev->control2y += dy;
      break;
    }
    case pathdragend: {
      const float dx = x - q.endx, dy = y - q.endy;
      q.endx = x, q.endy = y, q.control2x += dx, q.control2y += dy;
      if (next) next->startx = x, next->starty = y, next->control1x += dx, next->control1y += dy;
      break;
    }
    case pathdragcontrol1:
      // The neighbour's handle is mirrored through the anchor: with the anchor at (50, 50) and
      // this handle at (60, 55) it goes to (40, 45).
      q.control1x = x, q.control1y = y;
      // Smooth through the anchor until this handle is pulled on its own.
      if (!q.pulled1 && prev)
        prev->control2x = q.startx - (x - q.startx), prev->control2y = q.starty - (y - q.starty);
      break;
    case pathdragcontrol2:
      q.control2x = x, q.control2y = y;
      if (!q.pulled2 && next)
        next->control1x = q.endx - (x - q.endx), next->control1y = q.endy - (y - q.endy);
      break;
    default: break;
  }
}

}  // namespace

bool PathToolHitHandle(int32_t image, int32_t x, int32_t y, bool moveanchors) {
  if (image < 1 || image > maximages || !images[image].inuse) return false;
  thit h = FindHit(image, x, y, moveanchors);
  if (h.segment == nullptr) return false;
  // Saved after the hit and before the first change, so a miss leaves no undo step.
  SaveStateSimple(image, 0, snappaths, "Path");
  if (!moveanchors && (h.kind == pathdragstart || h.kind == pathdragend)) {
    Fold(h);
    PathsChanged(image);
    WaitForLeftRelease();
    return true;
  }
  while (MouseButton(1) && !quitrequested) {
    int32_t sx, sy, ix, iy;
    GetMousePos(sx, sy);
    ScreenToImage(image, sx, sy, ix, iy);
    Move(h, float(ix), float(iy));
    const int32_t w = images[image].window;
    if (w >= 1 && w <= maxwindows && windows[w].inuse) DrawWindow(w);
    processmessages();
  }
  tanchor* a = SegmentPieces(*h.segment);
  const int32_t n = h.segment->pointcount;
  // Set only after the drag, so the opposite handle mirrors this one throughout it. From then on
  // the two sides move on their own.
  if (h.kind == pathdragcontrol1) {
    a[h.piece].pulled1 = 1;
    if (h.piece > 0) a[h.piece - 1].pulled2 = 1;
  } else if (h.kind == pathdragcontrol2) {
    a[h.piece].pulled2 = 1;
    if (h.piece + 1 < n) a[h.piece + 1].pulled1 = 1;
  }
  PathsChanged(image);
  return true;
}

void PathPress(int32_t image, int32_t x, int32_t y, float fx, float fy, bool) {
  // Values outside 1 to 3 leave PathToolMode as it was.
  if (VectorCombineMode >= 1 && VectorCombineMode <= 3) PathToolMode = VectorCombineMode;
  if (ToolObject == 3) {
    PathToolClick(image, fx, fy);
    WaitForLeftRelease();
  } else {
    PathToolHitHandle(image, x, y, ToolObject != 2);
  }
}

}  // namespace tobra
