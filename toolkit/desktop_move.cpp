// Moving and resizing windows: the rectangle clamp used by every placement,
// snapping of panels to each other, the move and resize loops (live or as a
// rubber-band outline), the title-bar and desktop double clicks and title
// hit areas.
#include <SDL/SDL.h>

#include <algorithm>
#include <cstdlib>

#include "platform/screen/caspeno.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/os_events.h"
#include "platform/core/os_time.h"
#include "toolkit/desktop.h"

namespace tobra {

// Runs window moves and resizes as blocking loops that pump messages themselves until the drag
// ends. DragWindow and DragResizeWindow derive each new rectangle from the pointer and the
// rectangle at the start, adjust it and store it in the window record. SmoothMovement decides
// between redrawing the window over a saved background at each step and moving an outline, with
// one redraw at the end. A finished move goes on to TitleClick, which pairs two presses through
// state that outlives the drag. The clamp, snap and hit-test functions work on plain coordinates
// and need no drag in progress.
int32_t SmoothMovement = 1;
// Nonzero while a first title-bar press waits for its partner; clickx, clicky and clicktime mean
// something only then.
int32_t clickpending = 0;
int32_t clickx = 0;
int32_t clicky = 0;
// Called without a null test by the resize loops and by hover tracking, so it must always point to
// a function.
void (*setcursorhook)(int32_t shape) = SetMouseCursor;

namespace {

constexpr int32_t titlemargin = 22;  // title bars stay this far below the top
uint64_t clicktime = 0;              // when the pending first press began

bool Ends(bool buttonheld, bool& wasup) {
  if (buttonheld) return mousebuttons[0] == 0;
  // Started from a menu: the next left press ends it.
  if (mousebuttons[0] == 0) wasup = true;
  // A press that is still down from the menu does not count: the button must be seen up once, and
  // wasup remembers that between calls.
  return wasup && mousebuttons[0] != 0;
}

// The pump of every move and resize loop.
struct tdragpump {
  bool buttonheld;
  bool wasup;
  // Start at the press position, so a click without movement produces no drag step.
  int32_t lastx, lasty;
};

// Pumps until the pointer moves (true) or the drag ends (false). The
// pointer's last position counts before a release in the same batch of
// events ends the loop.
bool NextDragMove(tdragpump& d) {
  while (true) {
    processmessages();
    if (quitrequested != 0) return false;  // no one may be there to end it
    if (mousex != d.lastx || mousey != d.lasty) {
      d.lastx = mousex;
      d.lasty = mousey;
      return true;
    }
    if (Ends(d.buttonheld, d.wasup)) return false;
  }
}

trect Union(const trect& a, const trect& b) {
  return {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

// Saved work area behind a live move or resize.
struct tbackground {
  SDL_Surface* surface = nullptr;
  void Grab() {
    // Corners are inclusive, hence the + 1. The copy must be taken while the dragged window is not
    // painted, or its old image would come back with the background.
    surface = CreateSurface(workarea.x2 - workarea.x1 + 1, workarea.y2 - workarea.y1 + 1);
    GrabScreenArea(workarea.x1, workarea.y1, workarea.x2, workarea.y2, surface);
  }
  // Paints the saved background back into the part of u outside r.
  void Restore(const trect& u, const trect& r) {
    if (surface == nullptr) return;
    // The strips above, left of, right of and below r. If a window at columns 0 to 99 moves to 10
    // to 109 in the same rows, only the left strip, columns 0 to 9, is non-empty; the others fail
    // the test below.
    const trect strips[4] = {{u.x1, u.y1, u.x2, r.y1 - 1},
                             {u.x1, std::max(u.y1, r.y1), r.x1 - 1, std::min(u.y2, r.y2)},
                             {r.x2 + 1, std::max(u.y1, r.y1), u.x2, std::min(u.y2, r.y2)},
                             {u.x1, r.y2 + 1, u.x2, u.y2}};
    for (const trect& s : strips) {
      const int32_t x1 = std::max(s.x1, workarea.x1), y1 = std::max(s.y1, workarea.y1);
      const int32_t x2 = std::min(s.x2, workarea.x2), y2 = std::min(s.y2, workarea.y2);
      if (x1 > x2 || y1 > y2) continue;
      // The saved surface starts at the work area's corner, the target at the screen's, so only
      // the source is shifted.
      SDL_Rect src{static_cast<Sint16>(x1 - workarea.x1), static_cast<Sint16>(y1 - workarea.y1),
                   static_cast<Uint16>(x2 - x1 + 1), static_cast<Uint16>(y2 - y1 + 1)};
      SDL_Rect dst{static_cast<Sint16>(x1), static_cast<Sint16>(y1), 0, 0};
      BlitSurfaceRect(surface, &src, drawtarget, &dst);
    }
  }
  // One step of a live move or resize: the window takes r, the background
  // comes back where it stood before, and the touched area is shown.
  void Place(int32_t window, const trect& old, const trect& r) {
    twinrecord& w = windows[window];
    w.x1 = r.x1;
    w.y1 = r.y1;
    w.x2 = r.x2;
    w.y2 = r.y2;
    const trect u = Union(old, r);
    // Needs u to contain r, which Union ensures. Background comes before the window, and one
    // update of u then shows both the vacated and the new place.
    Restore(u, r);
    screenupdate = 0;
    DrawWindow(window);
    updaterect(u.x1, u.y1, u.x2, u.y2);
  }
  ~tbackground() {
    if (surface != nullptr) FreeSurface(surface);
  }
};

// The desktop behind a window, painted on the screen surface unseen.
void PaintBehind(int32_t window) {
  twinrecord& w = windows[window];
  // Clearing inuse keeps the window out of the redraw. It is set to 1 afterwards, not to its
  // former value, so the window must be in use on entry.
  w.inuse = 0;
  redrawupdate = 0;
  RedrawRect(w.x1, w.y1, w.x2, w.y2);
  redrawupdate = 1;
  w.inuse = 1;
}

void DoubleClickAction(int32_t window) {
  twinrecord& w = windows[window];
  // Top-layer windows dock on a double click; the others switch between maximised and a newly
  // placed rectangle.
  if ((w.flags & wftoplayer) != 0) {
    if ((w.flags & wfminimise) != 0) MinimizeWindow(window);
    return;
  }
  if ((w.flags & wfmaximise) == 0) return;
  if (IsWindowMaximised(window)) {
    fitplacement = 1;
    int32_t width = w.x2 - w.x1 + 1;
    int32_t height = w.y2 - w.y1 + 1;
    if (w.maximiseproc != nullptr) w.maximiseproc(window, width, height);
    PlaceNewWindow(width, height, w.x1, w.y1, w.x2, w.y2);
    RedrawWorkArea();
  } else {
    MaximizeWindow(window);
  }
}

// The title-bar double click: two presses that leave the window where it
// was, the second starting where the first did and within the double-click
// time of the first. A second press that comes too late counts as a new
// first one, so a slow pair of clicks never maximises by surprise.
void TitleClick(int32_t window, const trect& r0, int32_t px, int32_t py, uint64_t pressed) {
  const twinrecord& w = windows[window];
  if (w.x1 != r0.x1 || w.y1 != r0.y1) return;
  // Both times are taken when the press begins, so how long the button is held does not count. An
  // expired press falls through and this one becomes the new first.
  if (clickpending != 0 && pressed - clicktime > doubleclicktime) clickpending = 0;
  if (clickpending == 0) {
    clickpending = 1;
    clickx = px;
    clicky = py;
    clicktime = pressed;
    return;
  }
  const bool same = px == clickx && py == clicky;
  // Cleared whether or not the positions match, so a third press starts a new pair.
  clickpending = 0;
  if (same) DoubleClickAction(window);
}

void DragWindowLive(int32_t window, bool buttonheld) {
  twinrecord& w = windows[window];
  const int32_t px = mousex, py = mousey;
  const uint64_t pressed = ClockTicks();
  const trect r0{w.x1, w.y1, w.x2, w.y2};
  // Order matters: paint what lies behind, copy it, and only then draw the window again on top.
  PaintBehind(window);
  tbackground back;
  back.Grab();
  StartDragImage(window);
  screenupdate = 0;
  DrawWindow(window);
  tdragpump drag{buttonheld, false, px, py};
  while (NextDragMove(drag)) {
    const trect old{w.x1, w.y1, w.x2, w.y2};
    // Built from the starting rectangle, not the last one, so snapping and clamping do not add up:
    // with r0.x1 = 100, px = 150 and mousex = 170 the left edge is 120. Pulling further away frees
    // a snapped panel.
    trect r{r0.x1 + mousex - px, r0.y1 + mousey - py, r0.x2 + mousex - px, r0.y2 + mousey - py};
    if ((w.flags & wftoplayer) != 0) SnapPanelRect(window, r.x1, r.y1, r.x2, r.y2);
    // Only the top is limited here, and the height is kept; the window may hang over the other
    // three sides.
    if (r.y1 < workarea.y1 + titlemargin) {
      r.y2 += workarea.y1 + titlemargin - r.y1;
      r.y1 = workarea.y1 + titlemargin;
    }
    back.Place(window, old, r);
    // NextDragMove returns on movement before it looks at the button. Testing here ends the drag
    // before another pump could carry the window past the release point.
    if (Ends(drag.buttonheld, drag.wasup)) break;
  }
  EndDragImage();
  DrawWindow(window);
  TitleClick(window, r0, px, py, pressed);
  WindowMovedHook();
}

void DragResizeLive(int32_t window, bool buttonheld, bool lockleft, bool locktop, bool lockright,
                    bool lockbottom, bool relative) {
  twinrecord& w = windows[window];
  const int32_t px = mousex, py = mousey;
  const trect r0{w.x1, w.y1, w.x2, w.y2};
  PaintBehind(window);
  tbackground back;
  back.Grab();
  if (!buttonheld) setcursorhook(cursorsizenwse);
  tdragpump drag{buttonheld, false, px, py};
  while (NextDragMove(drag)) {
    const trect old{w.x1, w.y1, w.x2, w.y2};
    trect r = old;
    const int32_t dx = mousex - px, dy = mousey - py;
    // A relative drag keeps the gap between pointer and border, otherwise the border jumps to the
    // pointer. With r0.x2 = 300, px = 297 and mousex = 320 the right border goes to 323 or 320.
    if (!lockleft) r.x1 = relative ? r0.x1 + dx : mousex;
    if (!locktop) r.y1 = relative ? r0.y1 + dy : mousey;
    if (!lockright) r.x2 = relative ? r0.x2 + dx : mousex;
    if (!lockbottom) r.y2 = relative ? r0.y2 + dy : mousey;
    ClampResizeLive(window, r, lockleft, locktop);
    back.Place(window, old, r);
    if (Ends(drag.buttonheld, drag.wasup)) break;
  }
  DrawWindow(window);
}

}  // namespace

// Shifts the rectangle without changing its size. Left and top are handled last, so one too large
// for the work area keeps its title bar in reach and runs over at the right or bottom. In a work
// area of columns 0 to 799, 700 to 899 becomes 600 to 799.
void ClampRectToDesktop(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  if (x2 > workarea.x2) {
    x1 += workarea.x2 - x2;
    x2 = workarea.x2;
  }
  if (y2 > workarea.y2) {
    y1 += workarea.y2 - y2;
    y2 = workarea.y2;
  }
  if (x1 < workarea.x1) {
    x2 += workarea.x1 - x1;
    x1 = workarea.x1;
  }
  if (y1 < workarea.y1 + titlemargin) {
    y2 += workarea.y1 + titlemargin - y1;
    y1 = workarea.y1 + titlemargin;
  }
}

void KeepRectOnDesktop(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  // The outer max lets the left edge win when the rectangle is too wide. Unlike ClampRectToDesktop
  // this leaves no title margin and expects ordered corners.
  const int32_t dx = std::max(std::min(0, workarea.x2 - x2), workarea.x1 - x1);
  const int32_t dy = std::max(std::min(0, workarea.y2 - y2), workarea.y1 - y1);
  x1 += dx, x2 += dx;
  y1 += dy, y2 += dy;
}

void SnapPanelRect(int32_t window, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  // One less than the width, as corners are inclusive; adding it to x1 gives x2 directly.
  const int32_t W = x2 - x1;
  const int32_t H = y2 - y1;
  for (int32_t i = 1; i <= maxwindows; ++i) {
    if (i == window) continue;
    const twinrecord& v = windows[i];
    if (v.inuse == 0 || (v.flags & wftoplayer) == 0 || v.minimised != 0 || !OnCurrentWorkspace(v))
      continue;
    if (!(x1 - 5 <= v.x2 && v.x1 <= x2 + 5 && y1 - 5 <= v.y2 && v.y1 <= y2 + 5)) continue;
    // Closes gaps and overlaps of up to 4 pixels: with v.y2 = 99 and y1 = 103 the distance from
    // row 100 is 3, so y1 becomes 100. Later panels in the loop see the rectangle as already
    // snapped.
    if (std::abs(y1 - (v.y2 + 1)) < 5) {
      y1 = v.y2 + 1;
      y2 = y1 + H;
    }
    if (std::abs(x1 - (v.x2 + 1)) < 5) {
      x1 = v.x2 + 1;
      x2 = x1 + W;
    }
    if (std::abs(v.y1 - y2 - 1) < 5) {
      y2 = v.y1 - 1;
      y1 = v.y1 - H - 1;
    }
    if (std::abs(v.x1 - x2 - 1) < 5) {
      x2 = v.x1 - 1;
      x1 = v.x1 - W - 1;
    }
    // Sides are lined up only with a panel that now touches exactly, so a merely nearby one does
    // not pull.
    if (y1 == v.y2 + 1 || y2 + 1 == v.y1) {
      if (std::abs(v.x1 - x1) < 5) {
        x1 = v.x1;
        x2 = x1 + W;
      }
      if (std::abs(v.x2 - x2) < 5) {
        x2 = v.x2;
        x1 = v.x2 - W;
      }
    }
    if (x1 == v.x2 + 1 || x2 + 1 == v.x1) {
      if (std::abs(v.y1 - y1) < 5) {
        y1 = v.y1;
        y2 = y1 + H;
      }
      if (std::abs(v.y2 - y2) < 5) {
        y2 = v.y2;
        y1 = v.y2 - H;
      }
    }
  }
}

bool DesktopDoubleClick(int32_t x, int32_t y) {
  static struct {
    bool pending = false;
    int32_t x = 0, y = 0;
    uint64_t time = 0;
  } first;
  int32_t px = 0, py = 0;
  if (!PeekButtonPress(1, px, py)) return false;
  const uint64_t now = ClockTicks();
  const bool second = first.pending && now - first.time <= doubleclicktime &&
                      std::abs(x - first.x) <= doubleclickdistance &&
                      std::abs(y - first.y) <= doubleclickdistance;
  // A completed pair leaves nothing pending, while a press too late or too far away becomes the
  // first of a new pair.
  first = {!second, x, y, now};
  return second;
}

void DragWindow(int32_t window, bool buttonheld) {
  if (window < 1 || window > maxwindows) return;
  twinrecord& w = windows[window];
  if ((w.flags & wffixed) != 0) return;
  if (SmoothMovement != 0) {
    DragWindowLive(window, buttonheld);
    return;
  }
  const int32_t px = mousex, py = mousey;
  const uint64_t pressed = ClockTicks();
  const trect r0{w.x1, w.y1, w.x2, w.y2};
  DrawRubberRect(w.x1, w.y1, w.x2, w.y2);
  tdragpump drag{buttonheld, false, px, py};
  while (NextDragMove(drag)) {
    trect r{r0.x1 + mousex - px, r0.y1 + mousey - py, r0.x2 + mousex - px, r0.y2 + mousey - py};
    if ((w.flags & wftoplayer) != 0) SnapPanelRect(window, r.x1, r.y1, r.x2, r.y2);
    // The record follows the outline at each step, but the window itself is repainted only by
    // RedrawWorkArea after the loop.
    w.x1 = r.x1;
    w.y1 = r.y1;
    w.x2 = r.x2;
    w.y2 = r.y2;
    EraseRubberRect();
    DrawRubberRect(w.x1, w.y1, w.x2, w.y2);
    if (Ends(drag.buttonheld, drag.wasup)) break;
  }
  EraseRubberRect();
  RedrawWorkArea();
  TitleClick(window, r0, px, py, pressed);
  WindowMovedHook();
}

// Enforces the minimum size only. The locked side stays put: with minwidth = 100, x1 = 50 locked
// and x2 = 120, x2 becomes 149; unlocked, the left side gives way instead.
void ClampResizingWindow(int32_t window, trect& r, bool lockleft, bool locktop) {
  const twinrecord& w = windows[window];
  if (r.x2 - r.x1 + 1 < w.minwidth) {
    if (lockleft) r.x2 = r.x1 + w.minwidth - 1;
    else r.x1 = r.x2 - w.minwidth + 1;
  }
  if (r.y2 - r.y1 + 1 < w.minheight) {
    if (locktop) r.y2 = r.y1 + w.minheight - 1;
    else r.y1 = r.y2 - w.minheight + 1;
  }
}

void ClampResizeLive(int32_t window, trect& r, bool lockleft, bool locktop) {
  r.x1 = std::max(r.x1, workarea.x1);
  if ((windows[window].flags & wffixed) == 0) r.y1 = std::max(r.y1, workarea.y1 + titlemargin);
  r.x2 = std::min(r.x2, workarea.x2);
  r.y2 = std::min(r.y2, workarea.y2);
  // Comes last so that the minimum size wins over the work-area limits above, which cut the
  // rectangle instead of shifting it.
  ClampResizingWindow(window, r, lockleft, locktop);
}

void DragResizeWindow(int32_t window, bool buttonheld, bool lockleft, bool locktop, bool lockright,
                      bool lockbottom, bool relative) {
  if (window < 1 || window > maxwindows) return;
  twinrecord& w = windows[window];
  // Equal limits mean a fixed size, so both sides are locked whatever the caller asked for.
  if (w.minwidth == w.maxwidth) lockleft = lockright = true;
  if (w.minheight == w.maxheight) locktop = lockbottom = true;
  if (SmoothMovement != 0) {
    DragResizeLive(window, buttonheld, lockleft, locktop, lockright, lockbottom, relative);
    return;
  }
  if (!buttonheld) setcursorhook(cursorsizenwse);
  const int32_t px = mousex, py = mousey;
  const trect r0{w.x1, w.y1, w.x2, w.y2};
  DrawRubberRect(w.x1, w.y1, w.x2, w.y2);
  tdragpump drag{buttonheld, false, px, py};
  while (NextDragMove(drag)) {
    trect r{w.x1, w.y1, w.x2, w.y2};
    const int32_t dx = mousex - px, dy = mousey - py;
    if (!lockleft) r.x1 = relative ? r0.x1 + dx : mousex;
    if (!locktop) r.y1 = relative ? r0.y1 + dy : mousey;
    if (!lockright) r.x2 = relative ? r0.x2 + dx : mousex;
    if (!lockbottom) r.y2 = relative ? r0.y2 + dy : mousey;
    ClampResizingWindow(window, r, lockleft, locktop);
    w.x1 = r.x1;
    w.y1 = r.y1;
    w.x2 = r.x2;
    w.y2 = r.y2;
    EraseRubberRect();
    DrawRubberRect(w.x1, w.y1, w.x2, w.y2);
    if (Ends(drag.buttonheld, drag.wasup)) break;
  }
  EraseRubberRect();
  setcursorhook(cursorarrow);
  RedrawWorkArea();
}

bool HitWindowRect(int32_t window, int32_t x, int32_t y, int32_t rx1, int32_t ry1, int32_t rx2,
                   int32_t ry2) {
  if (window < 1 || window > maxwindows) return false;
  const twinrecord& w = windows[window];
  const int32_t R = DialogStyle == 2 ? w.x1 + w.titletabwidth : w.x2;
  // Negative offsets count back from the far edge, -1 being the last column: with w.x1 = 100 and R
  // = 299, 5 gives 105 and -20 gives 280. In DialogStyle 2 the far edge is that of the title tab.
  auto hx = [&](int32_t v) { return v < 0 ? R + v + 1 : w.x1 + v; };
  auto vy = [&](int32_t v) { return v < 0 ? w.y2 + v + 1 : w.y1 + v; };
  return x >= hx(rx1) && x <= hx(rx2) && y >= vy(ry1) && y <= vy(ry2);
}

}  // namespace tobra
