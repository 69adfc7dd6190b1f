// Hover tracking and bubble help.
#include <SDL/SDL.h>

#include <algorithm>
#include <functional>

#include "platform/screen/caspeno.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_sliders.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "platform/core/os_memory.h"
#include "toolkit/controlkinds.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_hover.h"
#include "toolkit/desktop_statusbar.h"

namespace tobra {

// Hit-tests the pointer against the window table and one window's shown controls, and turns the
// result into a pointer shape, a button redraw or a help bubble. TrackMouseHover and
// check_bubble_help both rely on the window that HoverWindowAt picks. The first keeps its state in
// the hoverbutton field of the window records, so it redraws a window only when that number
// changes. The second takes its text from BubbleTextAt and hands it to ShowBubble, which stays in
// its own message loop until input, a quit or a redraw request ends it.
int32_t bubbleshown = 0;
int32_t bubbleredrawrequest = 0;
void (*bubbleclosedhook)() = nullptr;
uint32_t Help_BorderColor = 0;
int32_t hovercursor = cursorarrow;

namespace {

bool Inside(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return x >= x1 && x <= x2 && y >= y1 && y <= y2;
}

// Later tests override earlier ones, so a corner wins over an edge, and the caller's shape comes
// back when no border is hit. With x1 = 100 and x2 = 299 the left border is columns 100 to 103 and
// the right one 297 to 299.
int32_t ResizeShape(const twinrecord& w, int32_t x, int32_t y, int32_t shape) {
  const bool fixedwidth = w.minwidth == w.maxwidth;
  const bool fixedheight = w.minheight == w.maxheight;
  if ((Inside(x, y, w.x1, w.y1 + 3, w.x1 + 3, w.y2 - 3) ||
       Inside(x, y, w.x2 - 2, w.y1 + 3, w.x2, w.y2 - 3)) &&
      !fixedwidth)
    shape = cursorsizewe;
  if ((Inside(x, y, w.x1 + 3, w.y2 - 2, w.x2 - 3, w.y2) ||
       Inside(x, y, w.x1 + 3, w.y1, w.x2 - 3, w.y1 + 3)) &&
      !fixedheight)
    shape = cursorsizens;
  // 0 means that both sizes may change, which gives the corners their diagonal shapes.
  const int32_t corner = fixedwidth ? cursorsizens : fixedheight ? cursorsizewe : 0;
  if (Inside(x, y, w.x2 - 2, w.y2 - 2, w.x2, w.y2) || Inside(x, y, w.x1, w.y1, w.x1 + 2, w.y1 + 2))
    shape = corner != 0 ? corner : cursorsizenwse;
  if (Inside(x, y, w.x1, w.y2 - 2, w.x1 + 2, w.y2) || Inside(x, y, w.x2 - 2, w.y1, w.x2, w.y1 + 2))
    shape = corner != 0 ? corner : cursorsizenesw;
  return shape;
}

}  // namespace

// Slots count from 1, so 0 is free to mean that no window was hit.
int32_t HoverWindowAt(int32_t x, int32_t y) {
  int32_t best = 0;
  for (int32_t i = 1; i <= maxwindows; ++i) {
    const twinrecord& w = windows[i];
    if (w.inuse == 0 || w.minimised != 0 || w.hidden != 0 || !OnCurrentWorkspace(w)) continue;
    if (!Inside(x, y, w.x1, w.y1, w.x2, w.y2)) continue;
    if (best == 0 || WindowAbove(i, best)) best = i;
  }
  return best;
}

// With hover false, Button_MouseOver is lowered for the length of the call and put back on the
// last line, so a return added in between must restore it too.
void TrackMouseHover(bool hover) {
  const bool kept = Button_MouseOver;
  if (!hover) Button_MouseOver = false;
  // The skin's Button_MouseOver off switches hover looks off like a call
  // with hover false: no button is tracked or redrawn for it.
  const bool hovering = Button_MouseOver;
  const int32_t x = mousex, y = mousey;
  int32_t w = HoverWindowAt(x, y);
  // Outside the work area no window counts as hovered, so the loop at the end can clear whichever
  // button was still marked.
  if (!Inside(x, y, workarea.x1, workarea.y1, workarea.x2, workarea.y2)) w = 0;
  int32_t shape = 0;
  bool hovered = false;
  if (w != 0) {
    int32_t button = 0;
    WalkShownControls(w, [&](const tcontrolheader& h, const trect& r) {
      const bool in = Inside(x, y, r.x1, r.y1, r.x2, r.y2);
      if (controlkinds.rows[h.kind].pushbutton) {
        // Push buttons are numbered from 1 in walk order, whether hit or not: with the pointer on
        // the third one hoverbutton becomes 3.
        ++button;
        if (hovering && in) {
          hovered = true;
          if (windows[w].hoverbutton != button) {
            windows[w].hoverbutton = button;
            DrawWindow(w);
          }
        }
      } else if (h.kind == ckcursorarea && in) {
        const auto* var = static_cast<const int32_t*>(ReadListPointer());
        // The last matching area in the walk wins. A stored 0 cancels an earlier area's shape,
        // while a procedure that returns 0 leaves it alone.
        if (var != nullptr) shape = *var;
      } else if (h.kind == ckcursorprocarea && in) {
        auto proc = reinterpret_cast<tcursorproc>(const_cast<void*>(ReadListPointer()));
        cursorprocwindow = w;
        if (proc != nullptr) {
          const bool relative = (h.flags & cursorarearelative) != 0;
          // Only the pointer is made relative: with r.x1 = 40 and x = 55 the procedure gets 15,
          // and still 40 as the left edge.
          const int32_t s =
              proc(relative ? x - r.x1 : x, relative ? y - r.y1 : y, r.x1, r.y1, r.x2, r.y2);
          if (s != 0) shape = s;
        }
      }
    });
    if ((windows[w].flags & wfresizable) != 0) shape = ResizeShape(windows[w], x, y, shape);
  }
  hovercursor = shape != 0 ? shape : cursorarrow;
  setcursorhook(hovercursor);
  if (hovering) {
    if (w != 0 && !hovered && windows[w].hoverbutton != 0) {
      windows[w].hoverbutton = 0;
      DrawWindow(w);
    }
    // The pointer can jump between windows from one call to the next, so marks left in other
    // windows are cleared as well.
    for (int32_t i = 1; i <= maxwindows; ++i)
      if (i != w && windows[i].inuse != 0 && windows[i].hoverbutton != 0) {
        windows[i].hoverbutton = 0;
        DrawWindow(i);
      }
  }
  Button_MouseOver = kept;
}

// Tries the status bar, then the window's buttons, its title and last its hint controls; the first
// hit gives the text. fromhint turns true only for a non-empty hint.
std::string BubbleTextAt(int32_t x, int32_t y, bool& fromhint) {
  fromhint = false;
  if (screensurface != nullptr) {
    const int32_t Y = screensurface->h - 1;
    StatusBarButtons(screensurface->w);  // the message field's edges
    if (Inside(x, y, 0, Y - 18, 100, Y)) return "Used memory/Memory limit (Swapped memory)";
    if (Inside(x, y, statusmsgleft, Y - 18, statusmsgright, Y)) return statustext;
  }
  const int32_t window = HoverWindowAt(x, y);
  if (window == 0) return "";
  const twinrecord& w = windows[window];
  const bool frameless = (w.flags & wfframeless) != 0;
  if (w.collapsed != 0) {
    // Collapsed windows stack their buttons upwards from the bottom. With y2 = 300 the close
    // button covers rows 284 to 295 and the next one 271 to 282.
    int32_t R = w.y2 - 5;
    if ((w.flags & wfclose) != 0) {
      if (Inside(x, y, w.x1 + 5, R - 11, w.x1 + 16, R)) return "Close window";
      R -= 13;
    }
    if ((w.flags & wfminimise) != 0) {
      if (Inside(x, y, w.x1 + 5, R - 11, w.x1 + 16, R)) return "Restore docked window";
      R -= 13;
    }
    if (!frameless && Inside(x, y, w.x1 + 4, w.y1 + 3, w.x1 + 17, R)) return w.title;
    return "";
  }
  int32_t R = w.x2 - 5;
  // A button that is present moves R 13 pixels left even when it is not hit, an absent one leaves
  // no gap. The calls below must therefore keep their order, and R ends up as the right limit of
  // the title.
  auto box = [&](bool present, const char* text) -> const char* {
    if (!present) return nullptr;
    const bool in = Inside(x, y, R - 11, w.y1 + 5, R, w.y1 + 16);
    R -= 13;
    return in ? text : nullptr;
  };
  const bool top = (w.flags & wftoplayer) != 0;
  if (!frameless) {
    if (const char* t = box((w.flags & wfclose) != 0, "Close window")) return t;
    if (const char* t = box((w.flags & wfmaximise) != 0,
                            IsWindowMaximised(window) ? "Restore window" : "Maximize window"))
      return t;
    if (const char* t = box((w.flags & wfminimise) != 0, top ? "Dock window" : "Minimize window"))
      return t;
    if (const char* t = box(!w.dialogtip.empty(), "Show dialog tip")) return t;
    std::string title = w.title;
    if (w.titleproc != nullptr) w.titleproc(window, title);
    if (!title.empty() && Inside(x, y, w.x1 + 3, w.y1 + 4, R, w.y1 + 17)) return title;
  }
  std::string hint;
  WalkShownControls(window, [&](const tcontrolheader& h, const trect& r) {
    // The walk cannot be left early, so controls after the first non-empty hint are skipped here.
    if (!hint.empty() || !Inside(x, y, r.x1, r.y1, r.x2, r.y2)) return;
    if (h.kind == ckhint) {
      hint = ReadListString();
    } else if (h.kind == ckhintref) {
      const auto* var = static_cast<const tshortstring*>(ReadListPointer());
      if (var != nullptr) hint = ShortString(*var);
    }
  });
  fromhint = !hint.empty();
  return hint;
}

namespace {

// Drops characters 6 and 7 and splits at semicolons. Even an empty text yields one line, which
// keeps the height in BubbleRect at 16 or more.
std::vector<std::string> BubbleLines(const std::string& text) {
  std::string clean;
  for (char c : text)
    if (c != 6 && c != 7) clean += c;
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t semi = clean.find(';', start);
    lines.push_back(
        clean.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return lines;
}

}  // namespace

tbubblerect BubbleRect(const std::string& text, int32_t px, int32_t py) {
  const std::vector<std::string> lines = BubbleLines(text);
  int32_t widest = 0;
  const int32_t kept = currentfont;
  currentfont = 0;
  for (const std::string& l : lines) widest = std::max(widest, TextWidth(l));
  currentfont = kept;
  const int32_t width = widest + 9;
  const int32_t height = 16 + 15 * (static_cast<int32_t>(lines.size()) - 1);
  const int32_t X = screensurface != nullptr ? screensurface->w - 1 : maxx;
  const int32_t Y = screensurface != nullptr ? screensurface->h - 1 : maxy;
  // Near the right edge the bubble shifts left: with X = 1023, width = 100 and px = 950, 1058 is
  // too far, so x becomes 915. Near the bottom it is placed from the screen edge instead of 16
  // below the pointer.
  const int32_t x = px + width + 8 > X ? X - width - 8 : px;
  const int32_t y = py + height + 24 > Y ? Y - height - 8 : py + 16;
  return {x, y, width, height};
}

void ShowBubble(const std::string& text) {
  const tbubblerect b = BubbleRect(text, mousex, mousey);
  const std::vector<std::string> lines = BubbleLines(text);
  // The 3 extra pixels hold the shadow, so the saved image must cover them too.
  const int32_t x2 = b.x + b.width + 3, y2 = b.y + b.height + 3;
  timagebuffer* saved = nullptr;
  MemAlloc(saved, ImageBufferSize(b.x, b.y, x2, y2));
  GetImageClipped(b.x, b.y, x2, y2, saved);
  DrawRect(b.x, b.y, b.x + b.width, b.y + b.height, Help_BorderColor);
  DrawRampRect(b.x + 1, b.y + 1, b.x + b.width - 1, b.y + b.height - 1, 3);
  for (size_t i = 0; i < lines.size(); ++i)
    DrawText(b.x + 5, b.y + 4 + 15 * static_cast<int32_t>(i), lines[i], Help_BorderColor);
  DarkenBar(b.x + 3, b.y + b.height + 1, b.x + b.width, b.y + b.height + 3, 30);
  DarkenBar(b.x + b.width + 1, b.y + 3, b.x + b.width + 3, b.y + b.height + 3, 30);
  updaterect(b.x, b.y, x2, y2);
  bubbleshown = 1;
  const int32_t sx = mousex, sy = mousey;
  while (true) {
    processmessages();
    RunBackProcs();
    if (mousex != sx || mousey != sy || mousebuttons[0] != 0 || mousebuttons[1] != 0 ||
        mousebuttons[2] != 0 || wheeldelta != 0 || KeyPending() || bubbleredrawrequest != 0 ||
        quitrequested != 0)
      break;
  }
  putimage(std::max(b.x, 0), std::max(b.y, 0), saved);
  updaterect(b.x, b.y, x2, y2);
  MemFree(saved);
  bubbleshown = 0;
  // Runs after the saved pixels are back; any earlier, they would be put over what the hook draws.
  if (bubbleredrawrequest != 0 && bubbleclosedhook != nullptr) bubbleclosedhook();
}

// Returns true only after hint bubbles; a status-bar or title-bar bubble gives false, just as no
// bubble does.
bool check_bubble_help() {
  bool fromhint = false;
  const int32_t x = mousex, y = mousey;
  const std::string text = BubbleTextAt(x, y, fromhint);
  bool shown = false;
  if (screensurface != nullptr) {
    const int32_t Y = screensurface->h - 1;
    // BubbleTextAt has just refreshed the field's edges. This field opens a bubble even when its
    // text is empty.
    if (Inside(x, y, statusmsgleft, Y - 18, statusmsgright, Y) || !text.empty()) shown = true;
  }
  if (!shown) return false;
  if (!fromhint) {
    ShowBubble(text);
    return false;
  }
  // Overlapping hints show one after the other.
  const int32_t window = HoverWindowAt(x, y);
  std::vector<std::string> hints;
  WalkShownControls(window, [&](const tcontrolheader& h, const trect& r) {
    if (!Inside(x, y, r.x1, r.y1, r.x2, r.y2)) return;
    if (h.kind == ckhint) hints.push_back(ReadListString());
    if (h.kind == ckhintref) {
      const auto* var = static_cast<const tshortstring*>(ReadListPointer());
      if (var != nullptr) hints.push_back(ShortString(*var));
    }
  });
  for (const std::string& hint : hints) ShowBubble(hint);
  return true;
}

}  // namespace tobra
