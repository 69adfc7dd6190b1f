/*
 * Lays out the menu titles along the top of the screen, opens their drop-downs, and offers ten of
 * them as floating buttons around the pointer. PaintMenuBar cuts one translated text into words
 * and records a rectangle and hot key for each title; clicks, hot keys and the quick menu work
 * from those records. All routes end in a procedure from menubarprocs, which hands its menu to
 * RunDropDown and so leaves the choice and a left or right signal in module variables.
 * MenuBarClick and CycleMenus read that signal to decide whether a neighbouring menu opens next.
 * The bar must therefore be painted before any other entry point is used.
 */
#include "toolkit/menubar.h"

#include <SDL/SDL.h>

#include <cmath>
#include <cstdlib>

#include "platform/core/os_text.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_skin.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "toolkit/desktop.h"

namespace tobra {

tmenutitle menutitles[menutitlecount + 1];
int32_t openmenutitle = 0;
int32_t menuchoice = 0;
int32_t menubarend = 0;
std::string ctrltext = "Ctrl", alttext = "Alt", shifttext = "Shift", plustext = "+";
const char* const menu_text =
    "F~ile E~dit I~mage A~nimation L~ayer Effec~ts S~elect Set~tings W~indow H~elp ";
tmenubarproc menubarprocs[menutitlecount + 1] = {};
int32_t dropdownsignal = 0;

namespace {

// The background saved under the highlighted title.
timagebuffer* savedtitle = nullptr;
// Top left corner of the saved pixels; meaningful only while savedtitle is not null.
int32_t savedx = 0, savedy = 0;

// Keeps at most the first 7 bytes of the translation.
std::string KeyName(std::string_view text) {
  return std::string(TranslateMessage(text).substr(0, 7));
}

// The next word of the title text: up to the first blank, or all of it;
// the word and its blank leave the text.
std::string TakeWord(std::string& text) {
  // From "F~ile E~dit " this returns "F~ile" and leaves "E~dit ". Once the text is used up,
  // further calls return empty words.
  const size_t blank = text.find(' ');
  std::string word = text.substr(0, blank);
  text.erase(0, blank == std::string::npos ? text.size() : blank + 1);
  return word;
}

// The hot letter stands before the tilde, so "Effec~ts" gives C and key 99. A word with no tilde,
// or with one at the very start, has no hot key.
int32_t HotkeyOf(const std::string& word) {
  const size_t tilde = word.find('~');
  if (tilde == std::string::npos || tilde == 0) return 0;
  return HotkeyLetterToKey(
      static_cast<char>(std::toupper(static_cast<unsigned char>(word[tilde - 1]))));
}

bool InsideTitle(const tmenutitle& t, int32_t x, int32_t y) {
  return x >= t.x1 && x <= t.x2 && y >= t.y1 && y <= t.y2;
}

// The signal is cleared first, so a title without a procedure leaves 0 behind and ends a walk
// through the menus instead of repeating an old signal.
void RunMenuProc(int32_t n) {
  dropdownsignal = 0;
  if (n >= 1 && n <= menutitlecount && menubarprocs[n] != nullptr) menubarprocs[n]();
}

void HighlightTitle(int32_t n) {
  const tmenutitle& t = menutitles[n];
  HighlightMenuTitle(t.x1, t.y1 + 1, t.x2, t.y2 - 1, t.title);
  updaterect(t.x1, t.y1 + 1, t.x2, t.y2 - 1);
}

// The pixels go back to the place HighlightMenuTitle remembered, while n only selects the area to
// refresh; it must be the title highlighted last.
void RestoreTitle(int32_t n) {
  const tmenutitle& t = menutitles[n];
  RestoreMenuTitle();
  updaterect(t.x1, t.y1 + 1, t.x2, t.y2 - 1);
}

// ---- The radial quick menu ----

struct tradialbutton {
  std::string title;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // Half the title's width in font 1, measured once by RadialMenu and used to centre the text.
  int32_t halfwidth = 0;
  int32_t dx1 = 0, dy1 = 0, dx2 = 0, dy2 = 0;  // where it was last drawn
  // Pixels under the button and its shadow, owned from DrawRadialButton until EraseRadialButtons;
  // null means the button is not on the screen.
  timagebuffer* background = nullptr;
};

constexpr int32_t radialcount = 10;

// A button wholly outside the clip is not drawn, and its null background tells EraseRadialButtons
// to pass over it.
void DrawRadialButton(tradialbutton& b) {
  if (b.x2 < cliprect.x1 || b.x1 > cliprect.x2 || b.y2 < cliprect.y1 || b.y1 > cliprect.y2) {
    b.background = nullptr;
    return;
  }
  // The two extra pixels to the right and below hold the shadow, which has to be saved and erased
  // together with the button.
  b.background = static_cast<timagebuffer*>(
      std::malloc(static_cast<size_t>(ImageBufferSize(b.x1, b.y1, b.x2 + 2, b.y2 + 2))));
  if (b.background == nullptr) return;
  GetImageClipped(b.x1, b.y1, b.x2 + 2, b.y2 + 2, b.background);
  DarkenBar(b.x1, b.y1, b.x2, b.y2, desktopshade2);
  DrawRaisedBevel(b.x1, b.y1, b.x2, b.y2);
  DarkenBar(b.x1 + 2, b.y2 + 1, b.x2, b.y2 + 2, 16);
  DarkenBar(b.x2 + 1, b.y1 + 2, b.x2 + 2, b.y2 + 2, 16);
  // With x1 100, x2 169 and a title 40 pixels wide, the text starts at 100 + 35 - 20 = 115.
  const int32_t tx = b.x1 + (b.x2 - b.x1 + 1) / 2 - b.halfwidth;
  DrawText(tx + 1, b.y1 + 5, b.title, 0);
  DrawText(tx, b.y1 + 4, b.title, whitecolor);
  updaterect(b.x1, b.y1, b.x2 + 2, b.y2 + 2);
  // After a move the old place needs refreshing too, as EraseRadialButtons only put its pixels
  // back.
  if (b.dx1 != b.x1 || b.dy1 != b.y1) updaterect(b.dx1, b.dy1, b.dx2 + 2, b.dy2 + 2);
}

void EraseRadialButtons(tradialbutton* buttons) {
  // Runs in reverse drawing order: where buttons overlap, a later one saved pixels of an earlier
  // one, and going forwards would put those back on the screen.
  for (int32_t i = radialcount - 1; i >= 0; --i) {
    tradialbutton& b = buttons[i];
    if (b.background == nullptr) continue;
    putimage(b.x1, b.y1, b.background);
    std::free(b.background);
    b.background = nullptr;
  }
  // Remembers the place just erased, so callers may move the buttons afterwards and still refresh
  // the old area.
  for (int32_t i = 0; i < radialcount; ++i) {
    tradialbutton& b = buttons[i];
    b.dx1 = b.x1;
    b.dy1 = b.y1;
    b.dx2 = b.x2;
    b.dy2 = b.y2;
  }
}

void UpdateRadialAreas(const tradialbutton* buttons) {
  for (int32_t i = 0; i < radialcount; ++i)
    updaterect(buttons[i].dx1, buttons[i].dy1, buttons[i].dx2 + 2, buttons[i].dy2 + 2);
}

// Returns the title number, which is the array index plus 1, or 0 for none. The shadow does not
// count, and where buttons overlap the lowest number wins.
int32_t RadialButtonAt(const tradialbutton* buttons, int32_t x, int32_t y) {
  for (int32_t i = 0; i < radialcount; ++i) {
    const tradialbutton& b = buttons[i];
    if (x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2) return i + 1;
  }
  return 0;
}

}  // namespace

int32_t HotkeyLetterToKey(char letter) {
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : 0;
}

int32_t DisabledUnless(bool condition) { return condition ? 0 : midisabled; }

std::string CtrlKey(std::string_view key) { return ctrltext + plustext + std::string(key); }
std::string ShiftCtrlKey(std::string_view key) { return shifttext + plustext + CtrlKey(key); }
std::string AltKey(std::string_view key) { return alttext + plustext + std::string(key); }
std::string AltCtrlKey(std::string_view key) { return alttext + plustext + CtrlKey(key); }

void PaintMenuBar() {
  const int32_t font = currentfont;
  currentfont = 0;
  std::string text(TranslateMessage(menu_text));
  int32_t x = 10;
  PushClip(0, 0, screenwidth - 1, screenheight - 1);
  for (int32_t i = 1; i <= menutitlecount; ++i) {
    tmenutitle& t = menutitles[i];
    // A title 30 pixels wide drawn at x = 10 gets the hot area 4 to 44; the next one is drawn at
    // 56 and its area begins at 50, so neighbouring areas never touch.
    t.x1 = x - 6;
    const std::string word = TakeWord(text);
    DrawText(x, 4, word, 0);
    x += TextWidth(word);
    t.x2 = x + 4;
    t.y1 = 0;
    t.y2 = 18;
    t.title = word;
    t.hotkey = HotkeyOf(word);
    x += 16;
  }
  PopClip();
  menubarend = x;
  ctrltext = KeyName("Ctrl");
  alttext = KeyName("Alt");
  shifttext = KeyName("Shift");
  plustext = "+";
  currentfont = font;
}

bool InsideMenuBar(int32_t x, int32_t y) {
  return x >= menutitles[1].x1 && x <= menutitles[menutitlecount].x2 && y >= menutitles[1].y1 &&
         y <= menutitles[1].y2;
}

// The caller gets the old pixels back through RestoreMenuTitle, which must run before anything
// else redraws this area, or stale pixels would cover it.
void HighlightMenuTitle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view title) {
  RestoreMenuTitle();  // only one title is highlighted at a time
  savedtitle =
      static_cast<timagebuffer*>(std::malloc(static_cast<size_t>(ImageBufferSize(x1, y1, x2, y2))));
  if (savedtitle != nullptr) GetImageClipped(x1, y1, x2, y2, savedtitle);
  savedx = x1;
  savedy = y1;
  if (Menu_Over != nullptr) TileSkinStrip(x1, y1, x2, y2 - 1, Menu_Over, nokeycolor);
  else bar(x1, y1, x2, y2, Window_TitleBarColor1);
  const int32_t font = currentfont;
  currentfont = 0;
  DrawText(x1 + 6, y1 + 3, title, whitecolor);
  currentfont = font;
}

void RestoreMenuTitle() {
  if (savedtitle == nullptr) return;
  putimage(savedx, savedy, savedtitle);
  std::free(savedtitle);
  savedtitle = nullptr;
}

// Installed as menubarhook while MenuBarClick runs. The open title is left out, so resting on it
// does not count as a move to another menu.
void PointerOverOtherTitle(int32_t x, int32_t y, int32_t& answer) {
  answer = 0;
  for (int32_t i = 1; i <= menutitlecount; ++i)
    if (i != openmenutitle && InsideTitle(menutitles[i], x, y)) answer = 1;
}

// Uses title 1's place when n is out of range. On return the caller's pointer is null unless a
// menu was torn off and freed elsewhere; in both cases it must not use the menu again.
void RunDropDown(int32_t n, tmenu*& menu) {
  const tmenutitle& t = menutitles[n >= 1 && n <= menutitlecount ? n : 1];
  ExecMenu(t.x1, t.y2 + 2, menu, menuchoice, emraised | emaccelerators);
  // Copied at once, because a command run for this choice may open menus that overwrite
  // menubarsignal.
  dropdownsignal = menubarsignal;
  // A menu turned into a window of its own lives on with that window.
  if (menuchoice == menutornoff) menu = nullptr;
  else FreeMenuTree(menu);
}

// Each pass looks for a title under the pointer other than the one just run. If the pointer still
// rests on that title, or on none, the loop ends, so a closed menu does not reopen by itself.
void MenuBarClick() {
  menubarhook = PointerOverOtherTitle;
  for (;;) {
    ProcessPendingMessages();
    int32_t x = 0, y = 0;
    GetMousePos(x, y);
    int32_t i = 1;
    while (i <= menutitlecount && (i == openmenutitle || !InsideTitle(menutitles[i], x, y))) ++i;
    if (i > menutitlecount || quitrequested != 0) break;
    openmenutitle = i;
    tmenutitle& t = menutitles[i];
    // Bar titles have y1 = 0; a quick-menu button brings its own rectangle and gets no highlight.
    const bool onbar = t.y1 == 0;
    if (onbar) HighlightTitle(i);
    else t.y2 -= 17;  // a quick-menu button: open just below its top edge
    RunMenuProc(i);
    if (onbar) RestoreTitle(i);
    if (dropdownsignal != 0) {
      // The hook goes before the walk by keys starts, so the pointer's position cannot interfere
      // with it.
      menubarhook = nullptr;
      openmenutitle = 0;
      CycleMenus(i + dropdownsignal);
      return;
    }
  }
  menubarhook = nullptr;
  openmenutitle = 0;
}

// Wraps at both ends: 12 becomes 1 and 0 becomes 11. The signal starts at 0, so the first pass
// opens n itself.
void CycleMenus(int32_t n) {
  dropdownsignal = 0;
  do {
    n += dropdownsignal;
    if (n > menutitlecount) n = 1;
    if (n < 1) n = menutitlecount;
    HighlightTitle(n);
    RunMenuProc(n);
    RestoreTitle(n);
  } while (dropdownsignal != 0 && quitrequested == 0);
}

// The first title with a matching letter wins; titles without a hot letter hold 0 and are skipped.
void OpenMenuByHotkey(int32_t key) {
  for (int32_t i = 1; i <= menutitlecount; ++i)
    if (menutitles[i].hotkey != 0 && menutitles[i].hotkey == key) {
      CycleMenus(i);
      return;
    }
}

void RadialMenu() {
  int32_t mx = 0, my = 0;
  GetMousePos(mx, my);
  std::string text(TranslateMessage(menu_text));
  tradialbutton buttons[radialcount];
  const int32_t font = currentfont;
  currentfont = 1;
  for (tradialbutton& b : buttons) b.title = TakeWord(text);
  // Filled from the last button at -45 degrees up to the first at 225, on an ellipse of 160 by 80.
  // The first lands 113 left of and 57 below the pointer, and the rest follow clockwise, leaving
  // the bottom open.
  double a = -45.0;
  for (int32_t i = radialcount - 1; i >= 0; --i) {
    tradialbutton& b = buttons[i];
    const double radians = a * M_PI / 180.0;
    const int32_t cx = mx + static_cast<int32_t>(std::lround(160.0 * std::cos(radians)));
    const int32_t cy = my - static_cast<int32_t>(std::lround(80.0 * std::sin(radians)));
    b.halfwidth = TextWidth(b.title) / 2;
    b.x1 = cx - 35;
    b.x2 = b.x1 + 69;
    b.y1 = cy;
    b.y2 = cy + 17;
    auto shift = [&](int32_t dx, int32_t dy) {
      b.x1 += dx;
      b.x2 += dx;
      b.y1 += dy;
      b.y2 += dy;
    };
    if (b.x1 < cliprect.x1) shift(cliprect.x1 - b.x1, 0);
    if (b.y1 < cliprect.y1) shift(0, cliprect.y1 - b.y1);
    if (b.x2 > cliprect.x2) shift(cliprect.x2 - b.x2, 0);
    if (b.y2 > cliprect.y2) shift(0, cliprect.y2 - b.y2);
    b.dx1 = b.x1;
    b.dy1 = b.y1;
    b.dx2 = b.x2;
    b.dy2 = b.y2;
    a += 30.0;
  }
  PushClip(workarea.x1, workarea.y1 + 22, workarea.x2, workarea.y2);
  for (tradialbutton& b : buttons) DrawRadialButton(b);
  int32_t lx = mx, ly = my;
  for (;;) {
    int32_t x = 0, y = 0;
    GetMousePos(x, y);
    SetMouseCursor(RadialButtonAt(buttons, x, y) != 0 ? 20 : 1);
    processmessages();
    GetMousePos(x, y);
    if (quitrequested != 0) break;
    if (KeyPending()) {
      const int32_t key = ReadKey();
      if (key == SDLK_SPACE || key == SDLK_ESCAPE) break;
      continue;
    }
    if (MouseButtonRepeat(3)) break;
    if (MouseButtonRepeat(1)) {
      const int32_t i = RadialButtonAt(buttons, x, y);
      if (i == 0) break;
      const tradialbutton& b = buttons[i - 1];
      // Only the chosen title's record is replaced, so MenuBarClick finds the pointer inside it;
      // the other titles keep their places in the bar.
      menutitles[i].x1 = b.x1;
      menutitles[i].y1 = b.y1;
      menutitles[i].x2 = b.x2;
      menutitles[i].y2 = b.y2;
      // Buttons, cursor, clip and font are all put back before the menu runs, since its command
      // may draw anywhere.
      EraseRadialButtons(buttons);
      UpdateRadialAreas(buttons);
      SetMouseCursor(1);
      PopClip();
      currentfont = font;
      MenuBarClick();
      // The title records again, drawn into one pixel only.
      PushClip(screenwidth - 1, screenheight - 1, screenwidth - 1, screenheight - 1);
      PaintMenuBar();
      PopClip();
      return;
    }
    if (x != lx || y != ly) {
      EraseRadialButtons(buttons);
      for (tradialbutton& b : buttons) {
        // The buttons move against the pointer: 10 pixels to the right shifts them 10 to the left,
        // so the one aimed at comes to meet it.
        b.x1 += lx - x;
        b.x2 += lx - x;
        b.y1 += ly - y;
        b.y2 += ly - y;
      }
      for (tradialbutton& b : buttons) DrawRadialButton(b);
      lx = x;
      ly = y;
    }
  }
  EraseRadialButtons(buttons);
  UpdateRadialAreas(buttons);
  PopClip();
  currentfont = 0;
  SetMouseCursor(1);
  (void)font;
}

}  // namespace tobra
