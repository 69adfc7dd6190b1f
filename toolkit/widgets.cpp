// Press loops of buttons, window buttons, repeat arrows and scroll bars.
#include "toolkit/widgets.h"

#include <algorithm>

#include "helpers/colorops.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_skin.h"
#include "platform/screen/caspeno_sliders.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"

namespace tobra {

uint32_t Window_ButtonTransparent = nokeycolor;
int32_t ScrollArrowTracking = 1;

namespace {

// Window numbers start at 1 and 0 means no window. The range is tested first, so a bad number
// never indexes the table.
bool Valid(int32_t w) { return w >= 1 && w <= maxwindows && windows[w].inuse != 0; }

bool Shown(const twinrecord& w) {
  return w.inuse != 0 && w.minimised == 0 && w.hidden == 0 && OnCurrentWorkspace(w);
}

// The caller owns the returned copy and has to release it with MemFree, as Press does after
// putting it back.
timagebuffer* Grab(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  timagebuffer* image = nullptr;
  MemAlloc(image, ImageBufferSize(x1, y1, x2, y2));
  GetImageClipped(x1, y1, x2, y2, image);
  return image;
}

// The windows that lie above a pressed area are drawn again over the
// pressed look, so a button half under a panel stays under it.
void RedrawWindowsAbove(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  for (int32_t i = 1; i <= maxwindows; ++i) {
    const twinrecord& o = windows[i];
    if (i == dispatchwindow || !Shown(o)) continue;
    if (o.x1 > x2 || o.x2 < x1 || o.y1 > y2 || o.y2 < y1) continue;
    // With no valid dispatch window there is nothing to compare the order with, so each shown
    // window that overlaps the area is drawn again.
    if (!Valid(dispatchwindow) || WindowAbove(i, dispatchwindow)) {
      screenupdate = 0;
      DrawWindow(i);
    }
  }
}

// A button draws its image with a transparent key and has a default pressed look; a window button
// draws its image plainly and without one keeps its look.
enum class tpresslook { button, windowbutton };

// The pressed look stays up for as long as the button is held, wherever the pointer goes; only the
// pointer's place at release decides the result. The pixels under the look are saved first and put
// back afterwards, so no window has to be redrawn.
bool Press(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const timagebuffer* image,
           tpresslook look) {
  timagebuffer* saved = Grab(x1, y1, x2, y2);
  if (image != nullptr) {
    // The clip keeps an image larger than the button from painting past the rectangle that was
    // saved and will be restored.
    PushClip(x1, y1, x2, y2);
    if (look == tpresslook::button) putimagekey(x1, y1, image, Window_ButtonTransparent);
    else putimage(x1, y1, image);
    PopClip();
  } else if (look == tpresslook::button) {
    // Edges are inclusive, so the skin strip needs a width of at least 21 pixels: 140 to 160 just
    // qualifies.
    if (Button_Clicked.image != nullptr && x2 - x1 > 19)
      TileSkinStrip(x1, y1, x2, y2, Button_Clicked.image, Button_Clicked.key);
    else DrawSunkenBevel(x1, y1, x2, y2);
  }
  RedrawWindowsAbove(x1, y1, x2, y2);
  updaterect(x1, y1, x2, y2);
  int32_t turns = 0;
  while (MouseButton(1)) {
    processmessages();
    ++turns;
  }
  putimage(x1, y1, saved);
  MemFree(saved);
  updaterect(x1, y1, x2, y2);
  // A quick click would otherwise leave no visible press at all.
  if (turns < 5) DelayMs(10);
  return MouseInRect(x1, y1, x2, y2);
}

// Redraw of a window inside a tracking loop: drawn without the screen
// update, then its rectangle shown at once.
void DrawNow(int32_t window) {
  if (!Valid(window)) return;
  screenupdate = 0;
  DrawWindow(window);
  const twinrecord& w = windows[window];
  updaterect(w.x1, w.y1, w.x2, w.y2);
}

}  // namespace

bool PressButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const timagebuffer* image) {
  return Press(x1, y1, x2, y2, image, tpresslook::button);
}

bool PressWindowButton(int32_t window, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       const timagebuffer* image) {
  if (!Valid(window)) return false;
  const twinrecord& w = windows[window];
  // In dialog style 2 negative x values count from the end of the title tab instead of the
  // window's right edge.
  const int32_t e = DialogStyle == 2 ? w.x1 + w.titletabwidth : w.x2;
  // With x1 at 100 and e at 399, an offset of 4 gives 104 and -20 gives 380.
  auto hx = [&](int32_t v) { return v < 0 ? e + 1 + v : w.x1 + v; };
  auto vy = [&](int32_t v) { return v < 0 ? w.y2 + 1 + v : w.y1 + v; };
  return Press(hx(x1), vy(y1), hx(x2), vy(y2), image, tpresslook::windowbutton);
}

// The pressed state lives in the window's pressbutton field, and DrawWindow is called after each
// change to it. The value must not be 0, since 0 stands for not pressed and the release would
// never count.
bool TrackButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t window, int32_t value) {
  if (!Valid(window)) return false;
  int32_t& field = windows[window].pressbutton;
  field = value;
  DrawWindow(window);
  int32_t lastx = mousex, lasty = mousey, turns = 0;
  while (MouseButton(1)) {
    processmessages();
    ++turns;
    // Without movement the pressed state cannot change, so the window is not redrawn.
    if (mousex == lastx && mousey == lasty) continue;
    lastx = mousex;
    lasty = mousey;
    const int32_t now = MouseInRect(x1, y1, x2, y2) ? value : 0;
    if (now != field) {
      field = now;
      DrawWindow(window);
    }
  }
  // However short the press, a release inside the button is a click.
  const bool released = field != 0 && MouseInRect(x1, y1, x2, y2);
  // The result is already taken, so the field can be cleared; left set, it would keep the button
  // marked as pressed.
  if (field != 0) {
    field = 0;
    DrawWindow(window);
  }
  if (turns < 5) DelayMs(10);
  return released;
}

// The first step is taken at once, before any waiting. The value is not limited here, so it can
// run past any range the caller has in mind.
void TrackRepeatButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t& value, int32_t step,
                       int32_t window) {
  value += step;
  DrawWindow(window);
  DrawSunkenBevel(x1, y1, x2, y2);
  updaterect(x1, y1, x2, y2);
  uint64_t t = ClockTicks();
  bool repeating = false;
  while (MouseButton(1)) {
    ProcessPendingMessages();
    // Steps pause while the pointer is outside, but t is left alone, so time spent outside counts
    // towards the 100 ms wait.
    if (!MouseInRect(x1, y1, x2, y2)) continue;
    const uint64_t now = ClockTicks();
    if (now - t > 100) {
      t = now;
      repeating = true;
    }
    if (!repeating) continue;
    value += step;
    DrawNow(window);
    // DrawNow has just painted the window over the sunken look, so it is drawn again.
    DrawSunkenBevel(x1, y1, x2, y2);
    updaterect(x1, y1, x2, y2);
    DelayMs(50);
  }
  DrawWindow(window);
}

tscrollgeometry ScrollGeometry(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t pos,
                               int32_t min, int32_t max) {
  tscrollgeometry g{};
  g.horizontal = x2 - x1 > y2 - y1;
  g.first = g.horizontal ? x1 : y1;
  g.last = g.horizontal ? x2 : y2;
  // The track lies between the two 14-pixel arrows, less one pixel at each
  // end: the same thumb the bar is drawn with over that track.
  const tscrollthumb t = ScrollBarThumb(g.first + 15, g.last - 15, pos, min, max);
  const int32_t m = g.last - g.first + 1 - 30;
  // Travel is the number of pixels the thumb can move. A bar 130 long has a track of 100; a thumb
  // of 30 leaves 70, and a range of 1000 gives about 14.3 units a pixel. The next line keeps a
  // thumb that fills the track from causing a division by zero.
  int32_t travel = m - t.length;
  if (travel == 0) travel = 1;
  // The subtraction is done in 64 bits, because a range from a large negative to a large positive
  // value would overflow 32.
  g.unitsperpixel =
      static_cast<float>(static_cast<int64_t>(max) - min) / static_cast<float>(travel);
  if (g.unitsperpixel == 0.0f) g.unitsperpixel = 0.5f;
  g.thumbstart = t.start;
  g.thumbend = t.start + t.length - 1;
  return g;
}

// Where the press began decides the action for the whole call: an arrow repeats, the track beside
// the thumb moves one page, and otherwise the thumb is dragged.
void TrackScrollBar(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t& pos, int32_t min,
                    int32_t& max, int32_t window, tscrollbarredraw redraw, bool clientonly,
                    int32_t page) {
  // This also ensures that min lies below max, which the std::clamp calls further down need.
  if (max < pos || max <= min) return;
  // A bar too short for its arrows and a track has nothing to drag.
  if ((x2 - x1 > y2 - y1 ? x2 - x1 : y2 - y1) + 1 <= 30) return;
  auto redrawbar = [&](bool inloop) {
    if (redraw == nullptr && !Valid(window)) return;
    if (inloop) screenupdate = 0;
    RedrawTrackedScrollBar(redraw, x1, y1, x2, y2, window, clientonly);
    screenupdate = 1;
    if (inloop && Valid(window)) {
      const twinrecord& w = windows[window];
      updaterect(w.x1, w.y1, w.x2, w.y2);
    } else if (inloop) {
      updaterect(x1, y1, x2, y2);
    }
  };
  const tscrollgeometry g = ScrollGeometry(x1, y1, x2, y2, pos, min, max);
  const int32_t p0 = g.horizontal ? mousex : mousey;
  const bool firstarrow = p0 <= g.first + 13, lastarrow = p0 >= g.last - 13;
  if (firstarrow || lastarrow) {
    int32_t d = firstarrow ? -1 : 1;
    int32_t turn = 0;
    while (MouseButton(1)) {
      ProcessPendingMessages();
      pos = std::clamp(pos + d, min, max);
      // The step grows by one a turn from the second on: from 500 the position goes to 501, 502,
      // 504 and 507.
      if (turn > 0) d += d < 0 ? -1 : 1;
      redrawbar(true);
      // The longer first wait lets a short click move by a single unit.
      if (turn == 0) DelayMs(150);
      ++turn;
      if (ScrollArrowTracking == 0) break;
    }
    redrawbar(false);
    return;
  }
  if (p0 >= g.first + 15 && p0 < g.thumbstart) {
    pos = std::clamp(pos - page, min, max);
    redrawbar(false);
    return;
  }
  if (p0 > g.thumbend && p0 <= g.last - 15) {
    pos = std::clamp(pos + page, min, max);
    redrawbar(false);
    return;
  }
  const int32_t pos0 = pos;
  int32_t last = p0;
  while (MouseButton(1)) {
    processmessages();
    const int32_t p = g.horizontal ? mousex : mousey;
    if (p == last) continue;
    last = p;
    // Each position is worked out from the start of the drag, so rounding errors do not add up.
    // Starting at 500 with 14.3 units a pixel, a move from 160 to 167 gives 600.
    pos = std::clamp(pos0 - RoundFloat(static_cast<float>(p0 - p) * g.unitsperpixel), min, max);
    redrawbar(true);
  }
}

}  // namespace tobra
