// The menu bar: the eleven menu titles at the left of the desktop's top
// bar, laid out from one translatable text; a click or Alt with a title's
// hot letter opens its drop-down, Left and Right (and, after a click, the
// pointer moving onto another title) walk from menu to menu; Shift+Space
// offers the first ten menus as a radial quick menu around the pointer.
//
// The bar knows the drop-downs only by number: each is a procedure that
// builds its menu, runs it at its title (RunDropDown) and acts on the
// choice. The application fills menubarprocs; a title without a procedure
// opens nothing.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/menus.h"

namespace tobra {

inline constexpr int32_t menutitlecount = 11;

struct tmenutitle {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // hot area, inclusive, screen
  int32_t hotkey = 0;                      // key symbol of the hot letter (97..122), 0 none
  std::string title;                       // the word of the title text, '~' included
};

// Rewritten by every PaintMenuBar; 1-based.
extern tmenutitle menutitles[menutitlecount + 1];
// The title whose drop-down MenuBarClick runs (0 none).
extern int32_t openmenutitle;
// The item id the last drop-down returned (0 or negative: nothing chosen).
extern int32_t menuchoice;
// x just right of the eleventh title.
extern int32_t menubarend;
// The translated key names the shortcut texts are built from (at most 7
// characters each) and the joining "+".
extern std::string ctrltext, alttext, shifttext, plustext;
// The default title text: a blank after every word, '~' after hot letters.
extern const char* const menu_text;

using tmenubarproc = void (*)();
extern void (*menubarprocs[menutitlecount + 1])();

void PaintMenuBar();
// True when (x, y) lies in the bar: from title 1's top left to title 11's
// right edge and title 1's bottom.
bool InsideMenuBar(int32_t x, int32_t y);
void MenuBarClick();
void OpenMenuByHotkey(int32_t key);
void RadialMenu();
void CycleMenus(int32_t n);
void HighlightMenuTitle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view title);
void RestoreMenuTitle();
// 0 when the condition holds, else the disabled flag.
int32_t DisabledUnless(bool condition);
void PointerOverOtherTitle(int32_t x, int32_t y, int32_t& answer);
// 'A'..'Z' give 97..122, anything else 0.
int32_t HotkeyLetterToKey(char letter);

// Runs a drop-down built by menu procedure n at its title (below its
// title record, raised, '~' letters as accelerators), keeps the choice in
// menuchoice and frees the menu tree (a torn-off menu keeps it).
void RunDropDown(int32_t n, tmenu*& menu);
// Shortcut texts from the key names: "Ctrl+N", "Shift+Ctrl+S", "Alt+1".
std::string CtrlKey(std::string_view key);
std::string ShiftCtrlKey(std::string_view key);
std::string AltKey(std::string_view key);
std::string AltCtrlKey(std::string_view key);

// The signal ExecMenu left when the last drop-down closed: -1 Left, +1
// Right, 0 otherwise. Kept apart from ExecMenu's own, which the chosen
// command's menus may change before the bar reads it.
extern int32_t dropdownsignal;

}  // namespace tobra
