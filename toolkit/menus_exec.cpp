// Menu execution: ExecMenu sizes and places a menu, shows it in a window of
// its own and runs its loop (pointer, keys, submenus, menu-bar navigation);
// the window's draw, click and hover procedures; and the window menu.
#include <SDL/SDL.h>

#include <algorithm>

#include "platform/core/os_log.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_skin.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_hover.h"
#include "toolkit/desktop_statusbar.h"
#include "toolkit/dispatch.h"
#include "toolkit/menus.h"

namespace tobra {

const timagebuffer* Menu_Texture = nullptr;
const timagebuffer* Menu_Over = nullptr;
tshades Menu_Lighten{60, 30, 15}, Menu_Darken{60, 30, 15};
int32_t MenuShadows = 1, MenuAnimation = 1, MenuAnimationType = 1;

int32_t menubarsignal = 0;
void (*menubarhook)(int32_t x, int32_t y, int32_t& stop) = nullptr;
void (*menudwellhook)(int32_t item, tmenu* menu) = nullptr;
void (*menutickhook)() = nullptr;
int32_t menuforcedwidth = 0;

bool MenuItemSelectable(const tmenuitem& item) {
  return (item.flags & (miseparator | midisabled)) == 0;
}

namespace {

bool InUse(int32_t w) { return w >= 1 && w <= maxwindows && windows[w].inuse != 0; }

tmenu* MenuOf(int32_t window) {
  return InUse(window) ? static_cast<tmenu*>(windows[window].menu) : nullptr;
}

int32_t ScrollBarWidth() { return ScrollBarKnobWidth(); }

int32_t TextWidthIn(int32_t font, std::string_view text) {
  const int32_t kept = currentfont;
  currentfont = font;
  const int32_t w = TextWidth(text);
  currentfont = kept;
  return w;
}

void RestoreStatus() {
  if (statustext != restingstatustext) {
    statustext = restingstatustext;
    DrawStatusBar();
  }
}

void SizeMenu(tmenu& m, int32_t x, int32_t y, int32_t flags) {
  const int32_t T = workarea.y1, B = workarea.y2, R = workarea.x2;
  if (y < T) y = T;
  int32_t x1 = x, y1 = y, y2 = y + 5;
  int32_t widest = 0;
  m.marks = 0;
  for (tmenuitem& item : m.items) {
    const int32_t font = (item.flags & mibold) != 0 ? 1 : item.font;
    int32_t w = TextWidthIn(font, item.caption);
    if (!item.shortcut.empty()) w += TextWidthIn(font, item.shortcut) + 10;
    if ((item.flags & (micheck | miradio)) != 0) w += 16;
    widest = std::max(widest, m.extrawidth + w);
    if ((item.flags & (miicon | micheck | miradio)) != 0) m.marks = 1;
    int32_t h = (item.flags & miseparator) != 0 ? 15 : item.height;
    if ((item.flags & minoheight) != 0 && item.caption.empty()) h = 0;
    y2 += h;
  }
  int32_t width = m.marks != 0 ? widest + 20 : widest;
  m.scrollmax = 0;
  if ((flags & emupward) != 0) {
    const int32_t d = y2 - y1;
    y1 -= d;
    y2 -= d;
  } else if (y2 - y1 + 1 > (B - T + 1) - 10) {
    if (y2 > B - 5) {
      m.scrollmax = y2 - (B - 5);
      y2 = B - 5;
    }
  } else if (y2 > B - 5) {
    if ((flags & emkeeptop) != 0) {
      m.scrollmax = y2 - (B - 5);
    } else {
      y1 -= y2 - (B - 5);
    }
    y2 = B - 5;
  }
  m.scroll = std::clamp(m.scroll, 0, m.scrollmax);
  m.scrolling = m.scrollmax > 0 ? 1 : 0;
  if (m.scrolling != 0) width += ScrollBarWidth();
  width += 22;
  if (menuforcedwidth != 0) width = menuforcedwidth - 1;
  int32_t x2 = x1 + width - 1;
  // Leftward first, then the clamp: a submenu opened leftward from a menu
  // at the right edge keeps its right edge where it was asked for.
  if ((flags & emleftward) != 0) {
    const int32_t d = x2 - x1;
    x1 -= d;
    x2 -= d;
  }
  if (x2 > R - 5) {
    x1 -= x2 - (R - 5);
    x2 = R - 5;
  }
  m.x1 = x1;
  m.y1 = y1;
  m.x2 = x2;
  m.y2 = y2;
}

int32_t OpenMenuWindow(tmenu& m, int32_t flags) {
  const int32_t w = OpenWindow(m.x1, m.y1, m.x2, m.y2, "", popuptoplayerflags);
  if (w == 0) return 0;
  windows[w].title = "menu" + std::to_string(w);
  windows[w].menu = &m;
  windows[w].underlines = (flags & emaccelerators) != 0 ? 1 : 0;
  m.window = w;
  BeginControls();
  if (m.scrolling != 0) {
    const int32_t s = ScrollBarWidth();
    AddDrawArea(0, 0, -1 - s, -1, DrawMenu);
    AddClickArea(0, 0, -1 - s, -1, MenuClickSignal);
    AddScrollBar(-s, 0, -1, -1, &m.scroll, 0, &m.scrollmax);
  } else {
    AddDrawArea(0, 0, -1, -1, DrawMenu);
    AddClickArea(0, 0, -1, -1, MenuClickSignal);
  }
  EndControls(w);
  DrawWindowBuffered(w);
  return w;
}

bool PointerIn(const tmenu& m) {
  return mousex >= m.x1 && mousex <= m.x2 && mousey >= m.y1 && mousey <= m.y2;
}

// One run of ExecMenu: the menu, its window and what the loop tracks.
struct tmenurun {
  tmenu& m;
  int32_t w0;
  int32_t& result;
  int32_t b = 1;      // the button that opened the menu (3 right, else 1)
  bool held = false;  // that button still down since the menu opened
  int32_t ticks = 0;
  int32_t startx = 0, starty = 0;
  int32_t lastx = -100000, lasty = -100000;
  int32_t wp = 0;  // the window under the pointer
  bool tornoff = false;
  bool closing = false;
  // The item whose submenu the keyboard closed: it stays closed until the
  // highlight leaves it, or Escape would close a submenu that the pointer
  // resting on its item opens again at once.
  int32_t keptclosed = 0;
};

// Opens the submenu of item n; true when this menu should close.
bool OpenSubmenu(tmenurun& run, int32_t n) {
  tmenu& m = run.m;
  debuglog(" MenuItemHasSubMenu");
  const twinrecord& w = windows[run.w0];
  const tmenuitem& item = m.items[n - 1];
  int32_t x = m.scrolling != 0 ? w.x2 - 21 : w.x2 - 8;
  const int32_t y = w.y1 + item.y1 + 1;
  int32_t flags = m.flags;
  if ((flags & emleftward) != 0) {
    x = w.x1 + 8;
  } else if (m.x2 == workarea.x2 - 5) {
    flags += emleftward;
    x = w.x1 + 8;
  }
  int32_t sub = 0;
  ExecMenu(x, y, item.submenu, sub, flags);
  if (sub == menuescaped || (sub == 0 && PointerIn(m))) {
    if (sub == menuescaped) run.keptclosed = n;
    menubarsignal = 0;
    return false;
  }
  debuglog(" SubMenu returned " + std::to_string(sub));
  run.result = sub;
  return true;
}

void StepHighlight(tmenu& m, int32_t w0, int32_t direction) {
  int32_t h = m.highlight;
  if (direction < 0 && h > 1) {
    do --h;
    while (h > 1 && !MenuItemSelectable(m.items[h - 1]));
  } else if (direction > 0 && h < m.count) {
    do ++h;
    while (h < m.count && !MenuItemSelectable(m.items[h - 1]));
  } else {
    return;
  }
  m.highlight = h;
  DrawWindow(w0);
}

void TearOff(tmenu& m, int32_t w0) {
  twinrecord& w = windows[w0];
  w.flags = wfclose | wftoplayer;
  w.title = "Image menu";
  w.x2 += Window_SizeLeft + Window_SizeRight + 6;
  w.y2 += Window_SizeTop + Window_SizeBottom + 25;
  m.window = w0;
  DrawWindow(w0);
}

}  // namespace

namespace {

bool HighlightedSubmenu(const tmenu& m) {
  return m.highlight >= 1 && m.highlight <= m.count &&
         m.items[m.highlight - 1].submenu != nullptr &&
         MenuItemSelectable(m.items[m.highlight - 1]);
}

// The pointer moved: the menu bar may close the drop-down (another title),
// and the item under the pointer is highlighted. True when the menu ends.
bool FollowPointer(tmenurun& run) {
  if (mousex == run.lastx && mousey == run.lasty) return false;
  run.lastx = mousex;
  run.lasty = mousey;
  if (menubarhook != nullptr) {
    int32_t stop = 0;
    menubarhook(mousex, mousey, stop);
    if (stop != 0) return true;
  }
  run.wp = WindowAtPoint(mousex, mousey);
  if (MenuOf(run.wp) != nullptr)
    TrackMenuHover(run.wp, mousex - windows[run.wp].x1, mousey - windows[run.wp].y1);
  return false;
}

// The second flag: bubble help, or the owner's dwell procedure on the
// highlighted item. True when the turn ends here.
bool Dwell(tmenurun& run) {
  if (secondflag == 0) return false;
  secondflag = 0;
  if (check_bubble_help()) {
    tickflag = 0;
  } else if (menudwellhook == nullptr) {
    return true;
  } else if (run.wp == run.w0 && run.m.highlight != 0) {
    menudwellhook(run.m.highlight, &run.m);
    tickflag = 0;
  }
  return false;
}

// The tick: resting on an item with a submenu opens it; the pointer on a
// parent menu, away from the item that opened this one, closes this one.
void Tick(tmenurun& run) {
  tmenu& m = run.m;
  if (menutickhook != nullptr) menutickhook();
  ++run.ticks;
  if (m.highlight != run.keptclosed) run.keptclosed = 0;
  if (mousex == run.startx && mousey == run.starty) return;
  run.wp = WindowAtPoint(mousex, mousey);
  if (run.wp == run.w0) {
    if (HighlightedSubmenu(m) && m.highlight != run.keptclosed)
      run.closing = OpenSubmenu(run, m.highlight);
  } else if (tmenu* parent = MenuOf(run.wp);
             parent != nullptr && windows[run.wp].z < windows[run.w0].z) {
    const bool opensthis = parent->highlight >= 1 && parent->highlight <= parent->count &&
                           parent->items[parent->highlight - 1].submenu == &m;
    if (!opensthis) {
      run.result = 0;
      run.closing = true;
    }
  }
}

void Key(tmenurun& run, int32_t key) {
  tmenu& m = run.m;
  if (key >= 'a' && key <= 'z' && m.accelerators != nullptr) {
    for (int32_t n = 1; n <= m.count && n <= static_cast<int32_t>(m.accelerators->size()); ++n)
      if (MatchAccelerator(key, (*m.accelerators)[n - 1])) {
        m.highlight = n;
        DrawWindow(run.w0);
        key = SDLK_RETURN;
        break;
      }
  }
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      if (m.highlight >= 1 && m.highlight <= m.count &&
          MenuItemSelectable(m.items[m.highlight - 1])) {
        const tmenuitem& item = m.items[m.highlight - 1];
        if (item.submenu != nullptr) {
          run.closing = OpenSubmenu(run, m.highlight);
        } else {
          run.result = item.id;
          run.closing = true;
        }
      }
      break;
    case SDLK_ESCAPE:
      run.result = menuescaped;
      run.closing = true;
      break;
    case SDLK_DELETE:
      // Only a menu its owner keeps alive may outlive this call.
      if (m.tearable != 0) {
        TearOff(m, run.w0);
        run.result = menutornoff;
        run.tornoff = true;
        run.closing = true;
      }
      break;
    case SDLK_UP: StepHighlight(m, run.w0, -1); break;
    case SDLK_DOWN: StepHighlight(m, run.w0, 1); break;
    case SDLK_RIGHT:
      if (HighlightedSubmenu(m)) {
        run.closing = OpenSubmenu(run, m.highlight);
      } else {
        run.result = 0;
        menubarsignal = 1;
        run.closing = true;
      }
      break;
    case SDLK_LEFT:
      run.result = menuescaped;
      menubarsignal = -1;
      run.closing = true;
      break;
    default: break;
  }
}

// The wheel scrolls the menu under the pointer when it scrolls.
void Wheel() {
  const int32_t under = WindowAtPoint(mousex, mousey);
  if (tmenu* wm = MenuOf(under); wm != nullptr && wm->scrolling != 0) {
    wm->scroll = std::clamp(wm->scroll - wm->itemheight * wheeldelta, 0, wm->scrollmax);
    DrawWindow(under);
  }
  wheeldelta = 0;
}

// A click (or the release of the button that opened the menu after a
// drag): an item chooses, an item with a submenu opens it, a click
// outside the menu ends it.
enum tclick { clickmissed, clickended, clickitem };
tclick Click(tmenurun& run) {
  tmenu& m = run.m;
  run.wp = WindowAtPoint(mousex, mousey);
  debuglog(" WindowFound " + std::to_string(run.wp) + " at " + std::to_string(mousex) + "," +
           std::to_string(mousey));
  if (InUse(run.wp)) {
    const twinrecord& fw = windows[run.wp];
    debuglog(" WindowArea " + std::to_string(fw.x1) + "," + std::to_string(fw.y1) + "," +
             std::to_string(fw.x2) + "," + std::to_string(fw.y2) + " \"" + fw.title + "\"");
  }
  if (!InUse(run.wp) || !PointerIn(m)) return clickended;
  debuglog(" WindowClick " + std::to_string(run.wp) + " \"" + windows[run.wp].title + "\"");
  m.clicked = 0;
  DispatchWindowClick(run.wp);
  if (!InUse(run.w0)) return clickended;
  if (m.clicked < 1 || m.clicked > m.count) return clickmissed;
  const tmenuitem& item = m.items[m.clicked - 1];
  run.result = item.id;
  debuglog(" MenuClicked Item:" + std::to_string(m.clicked) + ", ID:" + std::to_string(item.id) +
           ", title: " + item.caption);
  if (item.submenu != nullptr) run.closing = OpenSubmenu(run, m.clicked);
  else run.closing = true;
  return clickitem;
}

// The button state of this turn: a click, or the release that ends a
// press-drag-release choice (a release within three ticks only lets go).
bool ButtonClicked(tmenurun& run) {
  if (!run.held) {
    if (MouseButtonRepeat(run.b)) return true;
    // A left press the pump took in together with its release (a quick
    // click) is a click all the same.
    int32_t rx = 0, ry = 0;
    return run.b == 1 && HoldReleasedPress(1, rx, ry);
  }
  if (MouseButton(run.b)) return false;
  run.held = false;
  if (run.ticks >= 3) return true;
  if (run.b == 3) run.b = 1;
  return false;
}

// The menu's loop until it closes, is left or the program quits.
void RunMenuLoop(tmenurun& run) {
  while (!run.closing) {
    ResetTickFlags();
    TrackMouseHover(true);
    if (FollowPointer(run)) break;
    processmessages();
    if (!InUse(run.w0)) break;  // closed under the menu: nothing left to show
    if (quitrequested != 0) break;
    if (Dwell(run)) continue;
    if (tickflag != 0) {
      tickflag = 0;
      Tick(run);
      continue;
    }
    if (KeyPending()) {
      Key(run, ReadKey());
      continue;
    }
    const bool click = ButtonClicked(run);
    if (wheeldelta != 0) Wheel();
    if (click) {
      const tclick c = Click(run);
      if (c == clickended) break;
      if (c == clickitem) continue;
    }
    if (!run.held && run.b == 1 && mousebuttons[2] != 0) break;
  }
}

// Waits for the button to be let go (a release elsewhere chooses nothing)
// and closes the menu's window, unless it was torn off.
void EndMenu(tmenurun& run) {
  if (!run.tornoff) {
    if (!run.held && MouseButton(run.b)) {
      while (MouseButton(run.b) && quitrequested == 0) processmessages();
      if (WindowAtPoint(mousex, mousey) != run.wp) run.result = 0;
    }
    debuglog("ExecMenu OK");
    int32_t w = run.w0;
    if (InUse(w) && windows[w].menu == &run.m) {
      windows[w].menu = nullptr;
      CloseWindow(w);
    }
    run.m.window = 0;
  }
  RestoreStatus();
}

}  // namespace

void ExecMenu(int32_t x, int32_t y, tmenu* menu, int32_t& result, int32_t flags) {
  // The item count tells one menu from another in the log; an address
  // would say nothing and must not be logged.
  debuglog("ExecMenu " + std::to_string(menu != nullptr ? menu->count : 0) + " items at " +
           std::to_string(x) + "," + std::to_string(y) + " flags " + std::to_string(flags));
  result = 0;
  if (menu == nullptr || menu->count == 0) return;
  tmenu& m = *menu;
  if ((flags & emaccelerators) != 0) AssignMenuAccelerators(&m);
  SizeMenu(m, x, y, flags);
  m.result = &result;
  m.flags = flags;
  m.highlight = 0;
  m.reserved = nullptr;
  const int32_t w0 = OpenMenuWindow(m, flags);
  if (w0 == 0) return;
  tmenurun run{m, w0, result};
  run.b = MouseButton(3) ? 3 : 1;
  run.held = MouseButton(1) || MouseButton(3);
  // The press that opened the menu (on its title, its option list) is the
  // opener's: once its release is in too, the loop below would take it for
  // a quick click outside the menu and close it at once.
  for (int32_t b = 1; b <= 3; ++b) {
    int32_t px = 0, py = 0;
    TakeButtonPress(b, px, py);
  }
  run.startx = mousex;
  run.starty = mousey;
  menubarsignal = 0;
  RunMenuLoop(run);
  EndMenu(run);
}

void DrawMenu(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  tmenu* mp = MenuOf(cursorprocwindow);
  if (mp == nullptr) return;
  tmenu& m = *mp;
  if ((m.flags & emraised) != 0) {
    if (Menu_Texture != nullptr) TileTexture(x1, y1, x2, y2, Menu_Texture);
    else bar(x1, y1, x2, y2, Menu_Color);
    const int32_t light[3] = {Menu_Lighten.a1, Menu_Lighten.a2, Menu_Lighten.a3};
    const int32_t dark[3] = {Menu_Darken.a1, Menu_Darken.a2, Menu_Darken.a3};
    for (int32_t i = 0; i < 3; ++i) {
      LightenHLine(x1 + i, x2 - i, y1 + i, light[i]);
      LightenVLine(x1 + i, y1 + i + 1, y2 - i, light[i]);
      DarkenHLine(x1 + i + 1, x2 - i, y2 - i, dark[i]);
      DarkenVLine(x2 - i, y1 + i + 1, y2 - i - 1, dark[i]);
    }
  } else {
    DrawEditFrame(x1, y1, x2, y2);
    if (EditBox == nullptr) DrawRect(x1 + 1, y1 + 1, x2 - 1, y2 - 1, 0);
  }
  PushClip(x1 + 2, y1 + 2, x2 - 2, y2 - 2);
  int32_t y = y1 - m.scroll + 5;
  const int32_t tx = m.marks != 0 ? x1 + 21 : x1 + 10;
  const uint32_t grey = rgbtocolor(128, 128, 128);
  for (int32_t n = 1; n <= m.count; ++n) {
    tmenuitem& item = m.items[n - 1];
    const bool separator = (item.flags & miseparator) != 0;
    const int32_t h = separator ? 15 : item.height;
    item.x1 = 2;
    item.y1 = y - y1 - 2;
    item.x2 = x2 - x1 - 2;
    item.y2 = y - y1 + h - 3;
    if (cliprect.y2 >= y - 3 && y + h - 2 >= cliprect.y1) {
      currentfont = item.font;
      uint32_t colour = TextColor;
      if (n == m.highlight && MenuItemSelectable(item)) {
        if (Menu_Over != nullptr)
          TileSkinStrip(x1 + 2, y - 3, x2 - 2, y + h - 2, Menu_Over, nokeycolor);
        else bar(x1 + 2, y - 3, x2 - 2, y + h - 2, Window_TitleBarColor1);
        colour = whitecolor;
      }
      if (separator) {
        int32_t left = tx, right = tx + 1;
        if (!item.caption.empty()) {
          DrawText(tx + 1, y + 1, item.caption, whitecolor);
          left = tx - 5;
          right = tx + TextWidth(item.caption) + 4;
        }
        colour = grey;
        if ((m.flags & emraised) != 0) {
          DarkenHLine(x1, left, y + 5, desktopshade2);
          LightenHLine(x1, left, y + 6, desktopshade2);
          DarkenHLine(right, x2, y + 5, desktopshade2);
          LightenHLine(right, x2, y + 6, desktopshade2);
        } else {
          hline(x1, left, y + 6, grey);
          hline(right, x2, y + 6, grey);
        }
      }
      if ((item.flags & midisabled) != 0) colour = grey;
      if (item.submenu != nullptr) {
        vline(x2 - 7, y + 3, y + 7, colour);
        vline(x2 - 6, y + 4, y + 6, colour);
        putpixel(x2 - 5, y + 5, colour);
      }
      if ((item.flags & miicon) != 0 && item.icon != nullptr) {
        if (BmpWidth(item.icon) < 15) DrawBmpAlpha(tx - 15, y - 1, item.icon);
        else DrawBmpHalfSize(tx - 15, y - 1, item.icon);
      }
      if (m.drawproc == nullptr || separator || item.submenu != nullptr) {
        if (!separator) {
          if ((item.flags & mibold) != 0) currentfont = 1;
          std::string caption;
          MenuItemCaption(&m, n, caption);
          DrawText(tx, y, caption, colour);
          currentfont = 0;
        }
      } else {
        m.drawproc(&m, n, x1 + 2, y - 3, x2 - 2, y + h - 2);
      }
      if (!item.shortcut.empty()) DrawTextRight(x2 - 6, y, item.shortcut, colour);
      if ((item.flags & micheck) != 0) {
        const timagebuffer* skin = item.checked != 0 ? CheckBox_On : CheckBox_Off;
        const timagebuffer* mark =
            interfaceimages[item.checked != 0 ? imagecheckon : imagecheckoff];
        if (skin != nullptr) putimage(x1 + 5, y - 1, skin);
        else if (mark != nullptr) putimagekey(x1 + 5, y, mark, interfacekeycolor);
      }
      if ((item.flags & miradio) != 0) {
        // The same images for the same states as the radio-button control.
        const timagebuffer* mark =
            interfaceimages[item.checked != 0 ? imageradioon : imageradiooff];
        if (Radio_On != nullptr && Radio_Off != nullptr)
          putimage(x1 + 5, y - 1, item.checked != 0 ? Radio_On : Radio_Off);
        else if (mark != nullptr) putimagekey(x1 + 5, y, mark, interfacekeycolor);
      }
    }
    y += h;
  }
  PopClip();
  currentfont = 0;
}

void MenuClickSignal(int32_t x, int32_t y) {
  debuglog(" MenuClickSignal " + std::to_string(x) + "," + std::to_string(y));
  tmenu* m = MenuOf(dispatchwindow);
  if (m == nullptr) return;
  m->clicked = 0;
  for (int32_t n = 1; n <= m->count; ++n) {
    const tmenuitem& item = m->items[n - 1];
    if (x >= item.x1 && x <= item.x2 && y >= item.y1 && y <= item.y2 && MenuItemSelectable(item)) {
      m->clicked = n;
      return;
    }
  }
}

void TrackMenuHover(int32_t window, int32_t x, int32_t y) {
  tmenu* m = MenuOf(window);
  if (m == nullptr) return;
  for (int32_t n = 1; n <= m->count; ++n) {
    const tmenuitem& item = m->items[n - 1];
    if (x < item.x1 || x > item.x2 || y < item.y1 || y > item.y2) continue;
    if (n == m->highlight) return;
    m->previoushighlight = m->highlight;
    m->highlight = n;
    DrawWindow(window);
    const std::string before = statustext;
    if (!item.hint.empty()) statustext = item.hint;
    else if (statustext != restingstatustext) statustext = restingstatustext;
    if (statustext != before) DrawStatusBar();
    return;
  }
}

void miniwinmenu(bool showmenu, int32_t window, bool upward) {
  bool fromstatus = false;
  if (window == 0) {
    fromstatus = true;
    for (const tstatusbutton& sb : StatusBarButtons(maxx + 1))
      if (mousex >= sb.x && mousex <= sb.x + sb.width - 3 && mousey >= maxy + 1 - 17)
        window = sb.window;
    if (window == 0) return;
  }
  if (!InUse(window)) return;
  twinrecord& w = windows[window];
  if (fromstatus && !showmenu) {
    if (w.minimised != 0) RestoreWindow(window);
    else if (window == activewindow) MinimizeWindow(window);
    else ActivateWindow(window);
    while (MouseButton(1)) processmessages();
    return;
  }
  const bool minimised = w.minimised != 0;
  const bool maximised = (w.flags & wfmaximise) != 0 && IsWindowMaximised(window);
  NewMenuFrom(100);
  if (w.workspace != 0) {
    for (int32_t n = 1; n <= Workspaces; ++n)
      AddRadioItem("Workspace " + std::to_string(n), n == currentworkspace, 0);
  } else {
    AddMenuItem("none", midisabled);
  }
  tmenu* spaces = CurrentMenu();
  NewMenu();
  AddMenuItem("Restore", minimised || maximised ? mibold : midisabled);
  AddMenuItem("Move", minimised ? midisabled : 0);
  AddMenuItem("Resize", (w.flags & wfresizable) != 0 && !minimised ? 0 : midisabled);
  AddMenuItem("Minimize", (w.flags & wfminimise) != 0 && !minimised ? 0 : midisabled);
  AddMenuItem("Maximize", (w.flags & wfmaximise) != 0 && !minimised && !maximised ? 0 : midisabled);
  AddSubMenu("Move to", spaces, 0);
  AddCheckItem("Sticky", w.workspace == 0, 0);
  AddMenuItem("", miseparator);
  AddMenuItem("Close", (w.flags & wfclose) == 0 ? midisabled : minimised ? 0 : mibold);
  tmenu* menu = CurrentMenu();
  int32_t result = 0;
  ExecMenu(mousex, mousey, menu, result, upward ? emraised | emupward : emraised);
  FreeMenuTree(menu);
  DrawStatusBar();
  if (!InUse(window)) return;
  switch (result) {
    case 1:
      if (minimised) RestoreWindow(window);
      else if (maximised) RestoreFromMaximised(window);
      break;
    case 2: DragWindow(window, false); break;
    case 3: DragResizeWindow(window, false, true, true, false, false, false); break;
    case 4: MinimizeWindow(window); break;
    case 5: MaximizeWindow(window); break;
    case 7: w.workspace = w.workspace == 0 ? currentworkspace : 0; break;
    case 9:
      dispatchwindow = closedwindow = window;
      if (w.closeproc != nullptr) {
        w.closeproc();
      } else {
        int32_t c = window;
        CloseWindow(c);
      }
      break;
    default:
      if (result > 100 && result < 200) {
        w.workspace = result - 100;
        RedrawWorkArea();
        ActivateWindow(TopmostWindow());
      }
      break;
  }
}

}  // namespace tobra
