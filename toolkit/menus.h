// Pop-up menus: the menu and item records, the builders that fill one menu
// under construction, copying and freeing, accelerator letters, and the
// menu's own modal loop ExecMenu with its drawing, click and hover
// procedures and the window menu.
//
// A menu is plain data owned by the code that built it; ExecMenu gives it
// a window only while it runs (or for good when it is torn off).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_style.h"

namespace tobra {

// Item flags.
inline constexpr int32_t mibold = 0x1;
inline constexpr int32_t miseparator = 0x4;
inline constexpr int32_t minoheight = 0x8;
inline constexpr int32_t miicon = 0x10;
inline constexpr int32_t micheck = 0x20;
inline constexpr int32_t miradio = 0x40;
inline constexpr int32_t midisabled = 0x8000;

// ExecMenu flags.
inline constexpr int32_t emraised = 0x1;
inline constexpr int32_t emupward = 0x2;
inline constexpr int32_t emleftward = 0x4;
inline constexpr int32_t emaccelerators = 0x10;
inline constexpr int32_t emkeeptop = 0x20;

// ExecMenu results besides an item id.
inline constexpr int32_t menuescaped = -1;
inline constexpr int32_t menutornoff = -2;

struct tmenu;
using tmenudrawproc = void (*)(tmenu* menu, int32_t item, int32_t x1, int32_t y1, int32_t x2,
                               int32_t y2);

struct tmenuitem {
  std::string caption;   // at most 63 characters
  std::string shortcut;  // at most 31, shown right-aligned only
  std::string hint;      // at most 255, shown in the status bar
  int32_t flags = 0;
  tmenu* submenu = nullptr;
  const uint8_t* icon = nullptr;  // BMP-layout image, drawn with flag 0x10
  int32_t checked = 0;
  int32_t id = 0;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // hit rectangle, window-relative
  int32_t height = 0;
  void* ownerdata = nullptr;  // the owner-draw procedure's; never freed here
  int32_t font = 0;
};

struct tmenushortcut {
  std::string letter;    // one upper-case letter, or empty
  int32_t position = 0;  // 1-based in the caption
};
using tmenushortcutlist = std::vector<tmenushortcut>;

struct tmenu {
  int32_t count = 0;
  std::vector<tmenuitem> items;  // count items
  int32_t base = 0;
  int32_t window = 0;
  int32_t flags = 0;
  void* reserved = nullptr;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int32_t itemheight = 15;
  int32_t extrawidth = 0;
  int32_t highlight = 0;
  int32_t previoushighlight = 0;
  int32_t scroll = 0;
  int32_t scrollmax = 0;
  int32_t* result = nullptr;
  int32_t scrolling = 0;
  int32_t marks = 0;
  int32_t clicked = 0;
  int32_t font = 0;
  tmenudrawproc drawproc = nullptr;
  tmenushortcutlist* accelerators = nullptr;
  // Set by an owner that keeps the menu until shutdown (the menu bar's
  // menus): only such a menu may be torn off with Delete, because the torn
  // window goes on showing it after ExecMenu returns. A transient menu
  // would be freed under that window.
  int32_t tearable = 0;
};

// The menu under construction.
extern tmenu* buildmenu;

void NewMenu();
void NewMenuFrom(int32_t base);
void AddMenuItem(std::string_view caption, int32_t flags);
void AddMenuItemHint(std::string_view caption, std::string_view hint, int32_t flags);
void AddMenuItemKey(std::string_view caption, std::string_view hint, std::string_view shortcut,
                    int32_t flags);
void AddSubMenu(std::string_view caption, tmenu* submenu, int32_t flags);
void AddSubMenuHint(std::string_view caption, std::string_view hint, tmenu* submenu, int32_t flags);
void AddCheckItem(std::string_view caption, bool checked, int32_t flags);
void AddCheckItemHint(std::string_view caption, std::string_view hint, bool checked, int32_t flags);
void AddRadioItem(std::string_view caption, bool checked, int32_t flags);
void AddRadioItemHint(std::string_view caption, std::string_view hint, bool checked, int32_t flags);
void InsertMenuItem(std::string_view caption, std::string_view hint, std::string_view shortcut,
                    int32_t id, int32_t flags);
tmenu* CurrentMenu();
void SetMenuBase(tmenu* menu, int32_t base);
void FreeMenu(tmenu*& menu);
void FreeMenuTree(tmenu*& menu);
tmenu* CreateMenuCopy(const tmenu* menu);
std::string MenuItemTitle(int32_t id, const tmenu* menu);
void AssignMenuAccelerators(tmenu* menu);
void MenuItemCaption(const tmenu* menu, int32_t item, std::string& caption);
bool MatchAccelerator(int32_t key, const tmenushortcut& entry);

// Skin values of the menus (the skin loader sets them).
extern const timagebuffer* Menu_Texture;
extern const timagebuffer* Menu_Over;
extern tshades Menu_Lighten, Menu_Darken;

// Settings read and written by the preferences; menus draw without shadows
// and open at once whatever they say.
extern int32_t MenuShadows, MenuAnimation, MenuAnimationType;

extern int32_t menubarsignal;
extern void (*menubarhook)(int32_t x, int32_t y, int32_t& stop);
extern void (*menudwellhook)(int32_t item, tmenu* menu);
extern void (*menutickhook)();
extern int32_t menuforcedwidth;

// An item the highlight and the keys rest on: neither a separator nor
// disabled.
bool MenuItemSelectable(const tmenuitem& item);
// Runs the menu at (x, y) until an item is chosen or the menu is left; see
// the result constants above. A nil or empty menu gives 0 at once.
void ExecMenu(int32_t x, int32_t y, tmenu* menu, int32_t& result, int32_t flags);
void DrawMenu(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MenuClickSignal(int32_t x, int32_t y);
void TrackMenuHover(int32_t window, int32_t x, int32_t y);
// The window menu (Restore, Move, Resize, Minimize, Maximize, Move to,
// Sticky, Close); window 0 takes the status-bar button under the pointer.
void miniwinmenu(bool showmenu, int32_t window, bool upward);

// Start-up of the menu unit: the renderer's caption hook.
void menus_init();

}  // namespace tobra
