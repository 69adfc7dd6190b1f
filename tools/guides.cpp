/*
 * Lets the user place and move the guides of an image with the mouse held down, and keeps the
 * array they are stored in. A drag runs as a polling loop inside the press: the guide list is
 * recorded for undo, the pointer is followed until the left button comes up, and the call returns
 * after the release. New guides are appended first and then followed like existing ones. Hit
 * testing numbers guides from 1 so that 0 can mean none, while the array and the follow loop count
 * from 0.
 */
#include "tools/guides.h"

#include <algorithm>
#include <climits>

#include "image/canvas.h"
#include "image/history.h"
#include "image/image.h"
#include "image/view.h"
#include "platform/core/os_memory.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "toolkit/desktop.h"
#include "tools/stroke.h"

namespace tobra {

void (*movelayerpresshook)(int32_t image, int32_t x, int32_t y) = nullptr;

namespace {

// The range test comes first because the slot is read only for numbers 1 to maximages; 0 means no
// image.
bool LiveImage(int32_t image) { return image >= 1 && image <= maximages && images[image].inuse; }

// Called before a guide is added or moved, so the recorded state still holds the old list.
void RecordGuides(int32_t image) { SaveStateSimple(image, 0, snapguides, "Guidelines"); }

// Shows a guide's move from position a to b: the band of image rows (or
// columns) between them across the whole view. A band outside the image,
// or a reduced view, which the area draw does not reach, redraws the
// window.
void RedrawGuideBand(int32_t image, int32_t kind, int32_t a, int32_t b) {
  const timage& img = images[image];
  const int32_t side = kind == guidehorizontal ? img.height : img.width;
  const int32_t lo = std::min(a, b), hi = std::max(a, b);
  if (img.zoom < 0 || lo < 0 || hi >= side) {
    DrawWindow(img.window);
  } else if (kind == guidehorizontal) {
    // One draw covers both the old and the new line: a move from row 40 to row 55 repaints rows
    // 40..55 over the full width.
    DrawImageArea(image, 0, lo, img.width - 1, hi);
  } else {
    DrawImageArea(image, lo, 0, hi, img.height - 1);
  }
}

// Guides first .. first + count - 1 (0-based) follow the pointer until the
// left button is released: the horizontal ones its image row, the
// vertical ones its column.
void FollowPointer(int32_t image, int32_t first, int32_t count) {
  // No pointer position equals this start value, so the first pass places the guides at once, even
  // if the mouse has not moved since the press.
  int32_t lastx = INT_MIN, lasty = INT_MIN;
  for (;;) {
    int32_t x, y;
    GetMousePos(x, y);
    if (x != lastx || y != lasty) {
      lastx = x, lasty = y;
      RunCommand("DrawRulerMarks", 0);
      int32_t ix = 0, iy = 0;
      ScreenToImage(image, x, y, ix, iy);
      for (int32_t g = first; g < first + count; ++g) {
        tguide& guide = images[image].guides[g];
        const int32_t old = guide.position;
        guide.position = guide.kind == guidehorizontal ? iy : ix;
        // A vertical guide keeps its column while the mouse moves straight up or down, and then
        // nothing is redrawn.
        if (guide.position != old) RedrawGuideBand(image, guide.kind, old, guide.position);
      }
    }
    // Tested after the move, so the pointer position read in this pass is applied even when the
    // button is already up.
    if (!MouseButton(1) || quitrequested) break;
    processmessages();
  }
}

}  // namespace

bool AppendGuide(int32_t image, int32_t kind, int32_t position) {
  timage& img = images[image];
  const int64_t count = std::max(img.guidecount, 0);
  void* block = img.guides;
  MemRealloc(block, count * int64_t(sizeof(tguide)), (count + 1) * int64_t(sizeof(tguide)));
  // The result went into a local copy, so on failure the image's pointer and count still describe
  // the old list.
  if (block == nullptr) return false;
  img.guides = static_cast<tguide*>(block);
  img.guides[count] = {kind, position};
  img.guidecount = int32_t(count + 1);
  return true;
}

void ClearGuideList(int32_t image) {
  timage& img = images[image];
  MemFree(img.guides);
  img.guidecount = 0;
}

void DragNewGuide(int32_t image, int32_t mode) {
  if (!LiveImage(image) || mode < guidedragcorner || mode > guidedragleft) return;
  SetMouseCursor(cursormove);
  RecordGuides(image);
  const int32_t first = std::max(images[image].guidecount, 0);
  bool made = true;
  // The corner (1) passes both tests and makes two guides, the top ruler (2) a horizontal one, the
  // left ruler (3) a vertical one.
  if (mode != guidedragleft) made = AppendGuide(image, guidehorizontal, 0);
  if (made && mode != guidedragtop) made = AppendGuide(image, guidevertical, 0);
  // Counts what was really appended: if the second guide of a corner drag failed, the first still
  // follows the pointer.
  const int32_t count = images[image].guidecount - first;
  if (count > 0) FollowPointer(image, first, count);
  WaitForLeftRelease();
  SetMouseCursor(cursorarrow);
}

int32_t FindGuideAt(int32_t image, int32_t x, int32_t y) {
  if (!LiveImage(image) || !ShowGuides) return 0;
  const timage& img = images[image];
  if (img.guidecount <= 0 || img.guides == nullptr) return 0;
  const int32_t t = SnapPrecision;
  int32_t ix1 = 0, iy1 = 0, ix2 = 0, iy2 = 0;
  // Converting the corners of a square around the pointer keeps the tolerance in screen pixels at
  // any zoom: with precision 4, x 100 tests the image columns under 96..104.
  ScreenToImage(image, x - t, y - t, ix1, iy1);
  ScreenToImage(image, x + t, y + t, ix2, iy2);
  int32_t found = 0;
  for (int32_t g = 0; g < img.guidecount; ++g) {
    const tguide& guide = img.guides[g];
    if ((guide.kind == guidehorizontal && iy1 <= guide.position && guide.position <= iy2) ||
        (guide.kind == guidevertical && ix1 <= guide.position && guide.position <= ix2))
      found = g + 1;
  }
  return found;
}

int32_t DragGuide(int32_t image) {
  int32_t x, y;
  GetMousePos(x, y);
  const int32_t n = FindGuideAt(image, x, y);
  // Leaving before the record keeps a press that hits no guide from adding an undo step.
  if (n == 0) return 0;
  RecordGuides(image);
  SetMouseCursor(images[image].guides[n - 1].kind == guidehorizontal ? cursorsizens : cursorsizewe);
  FollowPointer(image, n - 1, 1);
  WaitForLeftRelease();
  return 1;
}

void MovePress(int32_t image, int32_t x, int32_t y, float, float, bool) {
  // The guide test reads the pointer's screen position itself; x and y serve the layer hook.
  if (DragGuide(image) != 0) return;
  if (movelayerpresshook) movelayerpresshook(image, x, y);
  else WaitForLeftRelease();
}

int32_t MoveToolCursor(int32_t image, int32_t, int32_t) {
  int32_t x, y;
  GetMousePos(x, y);
  // The same hit test as DragGuide, so the pointer's shape tells whether a press would take hold
  // of a guide.
  const int32_t n = FindGuideAt(image, x, y);
  if (n == 0) return cursorarrow;
  return images[image].guides[n - 1].kind == guidehorizontal ? cursorsizens : cursorsizewe;
}

}  // namespace tobra
