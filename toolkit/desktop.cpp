// The window table and the window manager: slots, stacking in two layers,
// activation, minimise/collapse/maximise, hit tests, placement of new
// windows and the pending-redraw queue.
#include "toolkit/desktop.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/screen/caspeno_routines.h"
#include "platform/screen/os_events.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_msgbox.h"
#include "toolkit/dispatch.h"

namespace tobra {

// Keeps the toolkit's windows in one fixed, 1-based table and decides which is active, which lies
// over which and where a new one goes. OpenWindow takes a slot and a z above the others, or just
// below a waiting modal window; ActivateWindow and RaisePanel renumber z later, and CloseWindow
// gives the slot back. StackKey folds layer, modal floor and z into one number that both
// WindowAtPoint and WindowAbove compare, so hit tests and drawing agree. Redraws that come during
// another drawing wait in a locked queue for FlushWindowRedraws.
twinrecord windows[maxwindows + 1];
int32_t activewindow = 0;
int32_t currentworkspace = 0;  // 1 once desktop_init has run
int32_t slotcursor = 0;
trect workarea{0, 19, 1023, 748};
trect maximisedrect{-2, 21, 1026, 751};
// The right edge MaximizeWindow last used beside a column of panels, kept so that
// IsWindowMaximised still recognises such a window.
int32_t maximisedright2 = 0;
// One-shot: when nonzero, the next PlaceNewWindow trims the window to the free area it found, then
// sets this back to 0.
int32_t fitplacement = 0;

void (*dispatchwindowclickhook)(int32_t window) = nullptr;
void (*windowtablefullhook)() = [] {
  debuglog("No free window slot: all 128 windows are in use.");
  ShowErrorBox("Too many windows are open. Close a window and try again.");
};

namespace {

// The pending-redraw queue: the support chat's worker appends to it while
// the GUI thread flushes it, so both hold this lock.
std::mutex queuelock;
std::vector<int32_t> redrawqueue;

bool Valid(int32_t w) { return w >= 1 && w <= maxwindows; }

// Edges are inclusive: rectangles sharing a single column overlap, while x2 = 99 beside x1 = 100
// does not.
bool Overlap(const trect& a, const trect& b) {
  return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

trect RectOf(const twinrecord& w) { return {w.x1, w.y1, w.x2, w.y2}; }

// Shows only the top Window_SizeTop + 20 rows, for a window already drawn with screenupdate 0
// because it gained or lost activation.
void UpdateTitleBand(const twinrecord& w) {
  updaterect(w.x1, w.y1, w.x2, w.y1 + Window_SizeTop + 19);
}

}  // namespace

bool OnCurrentWorkspace(const twinrecord& w) {
  return w.workspace == 0 || w.workspace == currentworkspace;
}

namespace {

bool Shown(const twinrecord& w) {
  return w.inuse != 0 && w.minimised == 0 && w.hidden == 0 && OnCurrentWorkspace(w);
}

}  // namespace

// 0 can stand for "none" because OpenWindow hands out z from 1 up. A modal window that is
// minimised, hidden or on another workspace sets no floor.
int32_t ModalFloorZ() {
  int32_t floor = 0;
  for (int32_t i = 1; i <= maxwindows; ++i) {
    const twinrecord& w = windows[i];
    if (!Shown(w) || (w.flags & wfmodal) == 0 || (w.flags & wftoplayer) != 0) continue;
    if (floor == 0 || w.z < floor) floor = w.z;
  }
  return floor;
}

namespace {

// Panels lie above ordinary windows; a modal window and whatever opened
// over it (its questions, menus, pop-ups and notices) lie above the panels,
// so no panel hides the buttons that must answer it. A panel stays a panel
// whenever it was raised or opened.
int64_t StackKey(const twinrecord& w, int32_t floor) {
  const bool top = (w.flags & wftoplayer) != 0;
  // A frameless top-layer window is a pop-up, not a panel, so it may rise into band 2 when opened
  // over a modal window.
  const bool panel = top && (w.flags & wfframeless) == 0;
  int64_t band = top ? 1 : 0;
  if (floor != 0 && w.z >= floor && !panel) band = 2;
  // The band sits above the 32 bits of z, so z decides only within a band. With a floor of 5, a
  // panel at z 7 stays in band 1, under the modal window at z 5 in band 2; with no floor, a panel
  // at z 2 still beats an ordinary window at z 9.
  return (band << 32) + w.z;
}

}  // namespace

// Strict comparison: a window is not above itself, and an invalid number gives false.
bool WindowAbove(int32_t upper, int32_t lower) {
  if (!Valid(upper) || !Valid(lower)) return false;
  const int32_t floor = ModalFloorZ();
  return StackKey(windows[upper], floor) > StackKey(windows[lower], floor);
}

void SetDesktopGeometry(int32_t screenwidth, int32_t screenheight) {
  // For 1024 x 768 this gives rows 19 to 748, and a maximised rectangle of -2, 21, 1026, 751,
  // which overhangs the work area on three sides.
  workarea = {0, 19, screenwidth - 1, screenheight - 1 - 19};
  maximisedrect = {workarea.x1 - 2, workarea.y1 + 2, workarea.x2 + 3, workarea.y2 + 3};
}

void ResetWindowTable() {
  for (int32_t i = 1; i <= maxwindows; ++i) {
    // Freed first, because the fresh record assigned next would drop the pointer to the list.
    MemFree(windows[i].list);
    windows[i] = twinrecord{};
  }
  activewindow = 0;
  currentworkspace = 1;
  slotcursor = 0;
  fitplacement = 0;
  maximisedright2 = 0;
  std::lock_guard<std::mutex> lock(queuelock);
  redrawqueue.clear();
}

// The search continues after the slot handed out last, so that number is tried again only after
// all the others. At 128 the cursor wraps to 1 (128 % 128 + 1) and never yields 0.
int32_t FindFreeWindowSlot() {
  // One full turn of the cursor at most: a full table gives 0, not a hang.
  for (int32_t n = 0; n < maxwindows; ++n) {
    slotcursor = slotcursor % maxwindows + 1;
    if (windows[slotcursor].inuse == 0) return slotcursor;
  }
  return 0;
}

// Minimised, hidden and other workspaces' windows count too, since their z is still taken.
int32_t MaxWindowZ() {
  int32_t top = 0;
  for (int32_t i = 1; i <= maxwindows; ++i)
    if (windows[i].inuse != 0) top = std::max(top, windows[i].z);
  return top;
}

// Picks the window to activate next. Top-layer windows are left out, as ActivateWindow refuses
// them; 0 means no ordinary window is shown.
int32_t TopmostWindow() {
  int32_t best = 0;
  for (int32_t i = 1; i <= maxwindows; ++i) {
    const twinrecord& w = windows[i];
    if (!Shown(w) || (w.flags & wftoplayer) != 0) continue;
    if (best == 0 || w.z > windows[best].z) best = i;
  }
  return best;
}

int32_t OpenWindow(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const std::string& title,
                   int32_t flags) {
  // The caller's rectangle is the inside of the frame; a framed window grows outward from it.
  if ((flags & wfframeless) == 0) {
    x1 -= Window_SizeLeft;
    y1 -= Window_SizeTop;
    x2 += Window_SizeRight;
    y2 += Window_SizeBottom;
  }
  // A modal window must be answered: it opens wholly on the desktop, its
  // buttons within reach.
  if ((flags & wfmodal) != 0) KeepRectOnDesktop(x1, y1, x2, y2);
  // The slot is sought before any z moves, so a full table returns 0 with stacking and activation
  // unchanged.
  const int32_t slot = FindFreeWindowSlot();
  if (slot == 0) {
    windowtablefullhook();
    return 0;
  }
  int32_t z = MaxWindowZ() + 1;
  // While a modal window waits for its answer, an ordinary window opened
  // meanwhile (a file still loading) goes just below it and leaves it active.
  const bool undermodal = (flags & (wftoplayer | wfmodal)) == 0 && Valid(activewindow) &&
                          windows[activewindow].inuse != 0 &&
                          (windows[activewindow].flags & wfmodal) != 0;
  if (undermodal) {
    // The new window takes the modal window's z and everything from there up moves one higher:
    // with the modal at 5 and its question at 6, the new window gets 5 and they become 6 and 7.
    z = windows[activewindow].z;
    for (int32_t i = 1; i <= maxwindows; ++i)
      if (windows[i].inuse != 0 && windows[i].z >= z) ++windows[i].z;
  }
  twinrecord& w = windows[slot];
  w = twinrecord{};
  w.inuse = 1;
  w.x1 = x1;
  w.y1 = y1;
  w.x2 = x2;
  w.y2 = y2;
  w.minwidth = Window_SizeLeft + Window_SizeRight + 120;
  w.minheight = Window_SizeTop + Window_SizeBottom + 120;
  w.maxwidth = workarea.x2 - workarea.x1 + 1;
  w.maxheight = workarea.y2 - workarea.y1 + 1;
  w.title = title.substr(0, 63);
  w.flags = flags;
  w.z = z;
  w.focusbutton = (flags & (wfnodefault | wftoplayer)) != 0 ? 0 : 1;
  w.workspace = currentworkspace;
  // The previous window is redrawn because it has lost activation, but only its title band is
  // shown. The new window is not drawn here.
  if ((flags & wftoplayer) == 0 && !undermodal) {
    const int32_t previous = activewindow;
    activewindow = slot;
    if (Valid(previous) && windows[previous].inuse != 0) {
      screenupdate = 0;
      DrawWindow(previous);
      UpdateTitleBand(windows[previous]);
    }
  }
  return slot;
}

void CloseWindow(int32_t& window) {
  if (!Valid(window)) {
    window = 0;
    return;
  }
  // Slots are reused, so a click left here could otherwise be taken for one in a later window with
  // the same number.
  if (focusfieldclick.window == window) focusfieldclick = {};
  twinrecord& w = windows[window];
  MemFree(w.list);
  w.listsize = 0;
  MemFree(w.data);
  w.dialogtip.clear();
  w.inuse = 0;
  // Closes the gap in the order: closing z 2 of 1, 2, 3, 4 leaves 1, 2, 3.
  for (int32_t i = 1; i <= maxwindows; ++i)
    if (windows[i].inuse != 0 && windows[i].z > w.z) --windows[i].z;
  w.z = 0;
  // Chosen after inuse is cleared, so the closed window cannot win, and before the redraw, so that
  // windows are drawn with the new active one. The closed record still holds the rectangle and
  // flags used below.
  activewindow = TopmostWindow();
  RedrawRect(w.x1, w.y1, w.x2, w.y2);
  // RedrawRect reaches only windows touching the freed area; the new active window may lie
  // elsewhere.
  if ((w.flags & wftoplayer) == 0 && activewindow != 0) DrawWindow(activewindow);
  window = 0;
}

void ActivateWindow(int32_t window) {
  if (!Valid(window) || (windows[window].flags & wftoplayer) != 0) return;
  // A modal window keeps activation until it is closed or minimised; until then this call changes
  // nothing.
  if (Valid(activewindow) && windows[activewindow].inuse != 0 &&
      (windows[activewindow].flags & wfmodal) != 0)
    return;
  const int32_t old = activewindow;
  twinrecord& w = windows[window];
  const int32_t oldz = w.z;
  activewindow = window;
  // Going one past the top and then lowering all from the old z up, this window included, keeps
  // the others in order: raising z 1 of 1, 2, 3 gives 4, then the rest become 1 and 2 and this one
  // 3.
  w.z = MaxWindowZ() + 1;
  for (int32_t i = 1; i <= maxwindows; ++i)
    if (windows[i].inuse != 0 && windows[i].z >= oldz) --windows[i].z;
  if (Valid(old) && windows[old].inuse != 0) {
    // DrawWindow sets screenupdate back to 1, so it is cleared before each of the two draws; both
    // reach the screen only afterwards.
    screenupdate = 0;
    DrawWindow(old);
  }
  screenupdate = 0;
  DrawWindow(window);
  if (Valid(old) && windows[old].inuse != 0) UpdateTitleBand(windows[old]);
  updaterect(w.x1, w.y1, w.x2, w.y2);
}

void RaisePanel(int32_t window) {
  if (!Valid(window)) return;
  twinrecord& w = windows[window];
  const int32_t oldz = w.z;
  const int32_t floor = ModalFloorZ();
  if (floor != 0 && oldz < floor) {
    // A panel pressed while a modal window waits comes to the front of the
    // panels only: the modal window stays above it.
    for (int32_t i = 1; i <= maxwindows; ++i)
      if (windows[i].inuse != 0 && windows[i].z > oldz && windows[i].z < floor) --windows[i].z;
    // With the panel at z 2, others at 3 and 4 and the floor at 5, those two drop to 2 and 3 and
    // the panel takes 4.
    w.z = floor - 1;
  } else {
    // Only top-layer windows are lowered here, the raised one included: panels at 2 and 4 become 5
    // and 4, then 4 and 3.
    w.z = MaxWindowZ() + 1;
    for (int32_t i = 1; i <= maxwindows; ++i)
      if (windows[i].inuse != 0 && (windows[i].flags & wftoplayer) != 0 && windows[i].z >= oldz)
        --windows[i].z;
  }
  DrawWindow(window);
}

void MinimizeWindow(int32_t window) {
  if (!Valid(window)) return;
  twinrecord& w = windows[window];
  const int32_t oldx1 = w.x1;
  const int32_t oldx2 = w.x2;
  if ((w.flags & wftoplayer) == 0) {
    w.minimised = 1;
    RedrawRect(w.x1, w.y1, w.x2, w.y2);
    // Cleared first, or ActivateWindow would refuse when the window being minimised is modal. If
    // no window is left to activate, this stays 0.
    activewindow = 0;
    ActivateWindow(TopmostWindow());
  } else if (w.collapsed == 0) {
    w.collapsed = 1;
    // Holds x2 - x1, one less than the width, so expanding can subtract it directly from x2.
    w.expandedwidth = w.x2 - w.x1;
    if (w.x1 == workarea.x1) w.x2 = w.x1 + Window_SizeTop + 17;
    else w.x1 = w.x2 - Window_SizeTop - 17;
    // Redraws the old extent, since the narrowed panel no longer covers all of it.
    RedrawRect(oldx1, w.y1, oldx2, w.y2);
  } else {
    w.collapsed = 0;
    // Expands leftward from the right edge, even for a panel collapsed at the left: x2 = 40 with
    // 200 stored gives x1 = -160, which then goes through ClampRectToDesktop.
    w.x1 = w.x2 - w.expandedwidth;
    ClampRectToDesktop(w.x1, w.y1, w.x2, w.y2);
    RedrawRect(w.x1, w.y1, w.x2, w.y2);
  }
}

void RestoreWindow(int32_t window) {
  if (!Valid(window)) return;
  twinrecord& w = windows[window];
  // For the top layer this is a toggle: MinimizeWindow expands a collapsed panel but collapses an
  // expanded one.
  if ((w.flags & wftoplayer) != 0) {
    MinimizeWindow(window);
    return;
  }
  // Must come before ActivateWindow, because DrawWindow skips minimised windows.
  w.minimised = 0;
  ActivateWindow(window);
  // Needed when a modal window made ActivateWindow return early: the window then reappears without
  // becoming active.
  RedrawRect(w.x1, w.y1, w.x2, w.y2);
}

void MaximizeWindow(int32_t window) {
  if (!Valid(window)) return;
  struct tcolumn {
    int32_t edge;
    int32_t count;
  };
  // Groups the panels that touch the right edge of the work area by their left edge. Two or more
  // with the same left edge form a column that the maximised window stops at; a single panel does
  // not.
  std::vector<tcolumn> columns;
  for (int32_t i = 1; i <= maxwindows; ++i) {
    const twinrecord& p = windows[i];
    if (p.inuse == 0 || (p.flags & wftoplayer) == 0 || p.minimised != 0 || p.hidden != 0 ||
        p.workspace != currentworkspace || p.x2 != workarea.x2)
      continue;
    auto it = std::find_if(columns.begin(), columns.end(),
                           [&](const tcolumn& c) { return c.edge == p.x1 - 1; });
    if (it != columns.end()) ++it->count;
    else columns.push_back({p.x1 - 1, 1});
  }
  int32_t right = maximisedrect.x2;
  for (const tcolumn& c : columns)
    if (c.count > 1) {
      // The same overhang of 3 as at the screen edge: panels starting at x1 = 824 give edge 823
      // and right 826.
      right = c.edge + 3;
      maximisedright2 = right;
      break;
    }
  twinrecord& w = windows[window];
  w.x1 = maximisedrect.x1;
  w.y1 = maximisedrect.y1;
  w.x2 = right;
  w.y2 = maximisedrect.y2;
  DrawWindow(window);
}

// Judged from the rectangle alone, with no stored state, so moving the window by one pixel ends
// it.
bool IsWindowMaximised(int32_t window) {
  if (!Valid(window)) return false;
  const twinrecord& w = windows[window];
  return w.x1 == maximisedrect.x1 && w.y1 == maximisedrect.y1 && w.y2 == maximisedrect.y2 &&
         (w.x2 == maximisedrect.x2 || w.x2 == maximisedright2);
}

int32_t WindowAtPoint(int32_t x, int32_t y) {
  const int32_t floor = ModalFloorZ();
  int32_t best = 0;
  int64_t bestkey = 0;
  for (int32_t i = 1; i <= maxwindows; ++i) {
    const twinrecord& w = windows[i];
    if (!Shown(w) || x < w.x1 || x > w.x2 || y < w.y1 || y > w.y2) continue;
    const int64_t key = StackKey(w, floor);
    if (best == 0 || key > bestkey) best = i, bestkey = key;
  }
  return best;
}

// Searches from the last slot down, so of equal titles the highest slot wins. Stored titles are
// cut to 63 characters, so a longer text finds nothing.
int32_t FindWindowTitle(const std::string& text) {
  for (int32_t i = maxwindows; i >= 1; --i)
    if (windows[i].inuse != 0 && windows[i].title == text) return i;
  return 0;
}

// The rectangle must also lie wholly in the work area; that is what ends the growing loops in
// PlaceNewWindow.
bool RectClearOfPanels(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x1 < workarea.x1 || y1 < workarea.y1 || x2 > workarea.x2 || y2 > workarea.y2) return false;
  const trect r{x1, y1, x2, y2};
  for (int32_t i = 1; i <= maxwindows; ++i) {
    const twinrecord& w = windows[i];
    if (Shown(w) && (w.flags & wftoplayer) != 0 && Overlap(r, RectOf(w))) return false;
  }
  return true;
}

void PlaceNewWindow(int32_t width, int32_t height, int32_t& x1, int32_t& y1, int32_t& x2,
                    int32_t& y2) {
  // Starts from a point halfway across and a third down, then grows it by steps of 10, up and down
  // before left and right. For 1024 x 768 without panels the point is 512, 262 and the free area
  // becomes 2, 22, 1022, 742; a 400 x 300 window is centred there at 312, 232.
  const int32_t cx = workarea.x1 + (workarea.x2 - workarea.x1 + 1) / 2;
  const int32_t cy = workarea.y1 + (workarea.y2 - workarea.y1 + 1) / 3;
  trect r{cx, cy, cx, cy};
  const int32_t under = WindowAtPoint(cx, cy);
  // With a panel on the starting point nothing could grow, so the requested size is centred there
  // instead.
  if (under != 0 && (windows[under].flags & wftoplayer) != 0) {
    r = {cx - width / 2, cy - height / 2, cx - width / 2 + width - 1, cy - height / 2 + height - 1};
  } else {
    while (RectClearOfPanels(r.x1, r.y1 - 10, r.x2, r.y2)) r.y1 -= 10;
    while (RectClearOfPanels(r.x1, r.y1, r.x2, r.y2 + 10)) r.y2 += 10;
    while (RectClearOfPanels(r.x1 - 10, r.y1, r.x2, r.y2)) r.x1 -= 10;
    while (RectClearOfPanels(r.x1, r.y1, r.x2 + 10, r.y2)) r.x2 += 10;
  }
  x1 = r.x1 + (r.x2 - r.x1 + 1) / 2 - width / 2;
  y1 = r.y1 + (r.y2 - r.y1 + 1) / 2 - height / 2;
  x1 = std::max(x1, workarea.x1);
  y1 = std::max(y1, workarea.y1);
  x2 = x1 + width - 1;
  y2 = y1 + height - 1;
  // Shifts the window back inside; one wider than the work area ends up trimmed to it, because x1
  // is raised again below.
  if (x2 > workarea.x2) {
    x1 -= x2 - workarea.x2;
    x2 = workarea.x2;
  }
  if (y2 > workarea.y2) {
    y1 -= y2 - workarea.y2;
    y2 = workarea.y2;
  }
  x1 = std::max(x1, workarea.x1);
  y1 = std::max(y1, workarea.y1);
  if (fitplacement != 0) {
    fitplacement = 0;
    if (x1 < r.x1) x1 = r.x1 + 5;
    if (y1 < r.y1) y1 = r.y1 + 5;
    if (x2 > r.x2) x2 = r.x2 - 5;
    if (y2 > r.y2) y2 = r.y2 - 5;
  }
  ClampRectToDesktop(x1, y1, x2, y2);
}

void CentreRectOnWindow(int32_t window, int32_t width, int32_t height, int32_t& x1, int32_t& y1,
                        int32_t& x2, int32_t& y2) {
  // An invalid number falls back on the unused record 0, whose rectangle is all zeros.
  const twinrecord& w = windows[Valid(window) ? window : 0];
  x1 = w.x1 + (w.x2 - w.x1 + 1) / 2 - width / 2;
  y1 = w.y1 + (w.y2 - w.y1 + 1) / 2 - height / 2;
  x2 = x1 + width - 1;
  y2 = y1 + height - 1;
}

void QueueWindowRedraw(int32_t window) {
  std::lock_guard<std::mutex> lock(queuelock);
  // A window already waiting is not added twice, so many requests cost one draw.
  if (std::find(redrawqueue.begin(), redrawqueue.end(), window) == redrawqueue.end())
    redrawqueue.push_back(window);
}

int32_t QueuedRedrawCount() {
  std::lock_guard<std::mutex> lock(queuelock);
  return static_cast<int32_t>(redrawqueue.size());
}

bool WindowQueued(int32_t window) {
  std::lock_guard<std::mutex> lock(queuelock);
  return std::find(redrawqueue.begin(), redrawqueue.end(), window) != redrawqueue.end();
}

void FlushWindowRedraws() {
  std::vector<int32_t> pending;
  {
    std::lock_guard<std::mutex> lock(queuelock);
    // Taking the whole queue at once keeps the lock short. DrawWindow may call QueueWindowRedraw,
    // and this mutex cannot be locked twice by one thread.
    pending.swap(redrawqueue);
  }
  // Drawn outside the lock: a window deferred again during the flush goes
  // into the fresh queue for the next turn.
  for (int32_t w : pending) DrawWindow(w);
}

tfocusclick focusfieldclick;

// Replays a click at the window's stored focus position by moving mousex and mousey there for the
// dispatch and then putting them back. The old result is cleared first, so an early return leaves
// none.
void ClickFocusedField(int32_t window) {
  focusfieldclick = {};
  if (!Valid(window) || dispatchwindowclickhook == nullptr) return;
  const int32_t sx = mousex;
  const int32_t sy = mousey;
  mousex = windows[window].focusfieldx;
  mousey = windows[window].focusfieldy;
  dispatchwindowclickhook(window);
  mousex = sx;
  mousey = sy;
  if (Valid(window)) focusfieldclick = {window, clickedcontrol};
}

// The window number only decides whether there is a frame; the rectangle may be in any
// coordinates, and DrawWindow passes one that starts at 0, 0.
trect ClientRectOf(int32_t window, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (Valid(window) && (windows[window].flags & wfframeless) != 0) return {x1, y1, x2, y2};
  return {x1 + Window_SizeLeft + 3, y1 + Window_SizeTop + 18, x2 - Window_SizeRight - 3,
          y2 - Window_SizeBottom - 3};
}

trect ClientRect(int32_t window) {
  if (!Valid(window)) return {};
  const twinrecord& w = windows[window];
  return ClientRectOf(window, w.x1, w.y1, w.x2, w.y2);
}

}  // namespace tobra
