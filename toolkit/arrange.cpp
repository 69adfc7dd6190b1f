/*
 * Collects the document windows in slot order and gives them new rectangles, as a grid or as a
 * staircase, inside the region that ArrangementArea returns. Each window placed is raised by
 * BringToFront, which changes the stacking and activewindow without drawing, and one
 * RedrawWorkArea at the end shows the result. Stepping follows the slots, not the stacking, and
 * hands the window it finds to ActivateWindow. All of it works directly on the shared windows
 * table.
 */
#include "toolkit/arrange.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/screen/caspeno_clip.h"

namespace tobra {

namespace {

bool InUse(int32_t w) { return w >= 1 && w <= maxwindows && windows[w].inuse != 0; }

std::vector<int32_t> DocumentWindows() {
  std::vector<int32_t> list;
  for (int32_t w = 1; w <= maxwindows; ++w)
    if (IsDocumentWindow(w)) list.push_back(w);
  return list;
}

// To the front without the modal test and without drawing: the whole work
// area is redrawn once the arrangement is done.
void BringToFront(int32_t window) {
  activewindow = window;
  // The window goes above the top, then everything from its old depth up moves down one, which
  // closes the gap: depths 1, 2, 3 with the first raised become 4, 2, 3 and then 3, 1, 2.
  const int32_t oldz = windows[window].z;
  windows[window].z = MaxWindowZ() + 1;
  for (int32_t i = 1; i <= maxwindows; ++i)
    if (windows[i].inuse != 0 && windows[i].z >= oldz) --windows[i].z;
}

void KeepMinimumSize(twinrecord& w) {
  if (w.x2 - w.x1 + 1 < w.minwidth) w.x2 = w.x1 + w.minwidth - 1;
  if (w.y2 - w.y1 + 1 < w.minheight) w.y2 = w.y1 + w.minheight - 1;
}

// The first window after (step 1) or before (step -1) the active one that
// can take the activation; the active one's own slot comes last.
void StepWindow(int32_t step) {
  if (!InUse(activewindow) || (windows[activewindow].flags & wfmodal) != 0) return;
  int32_t w = activewindow;
  for (int32_t n = 0; n < maxwindows; ++n) {
    // Slots count from 1, so the wrap is done from 0: backwards from slot 1 gives (1 + maxwindows
    // - 2) % maxwindows + 1, the last slot.
    w = step > 0 ? w % maxwindows + 1 : (w + maxwindows - 2) % maxwindows + 1;
    if (IsDocumentWindow(w) && windows[w].minimised == 0) {
      ActivateWindow(w);
      return;
    }
  }
}

}  // namespace

bool IsDocumentWindow(int32_t window) {
  if (!InUse(window)) return false;
  const twinrecord& w = windows[window];
  return (w.flags & wftoplayer) == 0 && w.image != 0 && OnCurrentWorkspace(w);
}

trect ArrangementArea() {
  trect r;
  fitplacement = 1;
  PlaceNewWindow(cliprect.x2 - cliprect.x1 + 1, cliprect.y2 - cliprect.y1 + 1, r.x1, r.y1, r.x2,
                 r.y2);
  return r;
}

void TileWindows() {
  const std::vector<int32_t> list = DocumentWindows();
  const int32_t n = static_cast<int32_t>(list.size());
  if (n < 2) return;
  // The rounded root gives the columns, and a row is added when the square is too small: 5 windows
  // give 2 columns and 3 rows, 7 give 3 and 3.
  const int32_t cols = static_cast<int32_t>(std::floor(std::sqrt(double(n)) + 0.5));
  const int32_t rows = cols * cols < n ? cols + 1 : cols;
  const trect a = ArrangementArea();
  const int32_t cw = (a.x2 - a.x1 + 1) / cols, ch = (a.y2 - a.y1 + 1) / rows;
  int32_t q = 0;
  for (int32_t row = 0; row < rows && q < n; ++row)
    for (int32_t col = 0; col < cols && q < n; ++col) {
      const int32_t window = list[q++];
      BringToFront(window);
      twinrecord& w = windows[window];
      const int32_t ow = w.x2 - w.x1 + 1, oh = w.y2 - w.y1 + 1;
      w.x1 = a.x1 + col * cw;
      w.y1 = a.y1 + row * ch;
      // Two pixels of each cell stay free as a gap.
      w.x2 = w.x1 + cw - 3;
      w.y2 = w.y1 + ch - 3;
      // Shrunk to the cell, never enlarged: a smaller window is centred.
      if (cw - 2 > ow) {
        w.x2 = w.x1 + ow - 1;
        w.x1 += (cw - 2 - ow) / 2;
        w.x2 += (cw - 2 - ow) / 2;
      }
      if (ch - 2 > oh) {
        w.y2 = w.y1 + oh - 1;
        w.y1 += (ch - 2 - oh) / 2;
        w.y2 += (ch - 2 - oh) / 2;
      }
      KeepMinimumSize(w);
      ClampRectToDesktop(w.x1, w.y1, w.x2, w.y2);
      w.minimised = 0;
    }
  RedrawWorkArea();
}

void CascadeWindows() {
  const trect a = ArrangementArea();
  int32_t x = a.x1, y = a.y1;
  for (int32_t window : DocumentWindows()) {
    twinrecord& w = windows[window];
    int32_t width = w.x2 - w.x1, height = w.y2 - w.y1;
    if (w.maximiseproc != nullptr) w.maximiseproc(window, width, height);
    w.x1 = x;
    w.y1 = y;
    // The cut at the area's edge can leave less than the minimum size, so KeepMinimumSize and the
    // clamp to the desktop have to follow it.
    w.x2 = std::min(x + width, a.x2);
    w.y2 = std::min(y + height, a.y2);
    w.minimised = 0;
    KeepMinimumSize(w);
    ClampRectToDesktop(w.x1, w.y1, w.x2, w.y2);
    x += 10;
    y += 10;
    BringToFront(window);
  }
  RedrawWorkArea();
}

void NextWindow() { StepWindow(1); }
void PreviousWindow() { StepWindow(-1); }

void SwitchWorkspace(int32_t n) {
  currentworkspace = n;
  RedrawWorkArea();
  ActivateWindow(TopmostWindow());
}

}  // namespace tobra
