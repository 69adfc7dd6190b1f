// Native menus: menu trees that the system itself draws, attached to the
// main window as its menu bar or shown as a pop-up. X11 has none, so the
// backend in force reports no native menus: nothing is created, every call
// on a menu does nothing, and the toolkit's own menu bar serves. A backend
// is a record of procedures (tests install a fake one that keeps the tree).
// The toolkit builds these menus from its menu records (toolkit/nativemenu).
// GUI thread only.
#pragma once
#include <cstdint>
#include <string_view>

namespace tobra {

// A backend's menu handle; 0 is none.
using tnativemenu = uintptr_t;

// Item kinds and states, with the values of the system they come from.
inline constexpr int32_t nmstring = 0;
inline constexpr int32_t nmgrayed = 0x1;
inline constexpr int32_t nmchecked = 0x8;
inline constexpr int32_t nmpopup = 0x10;
inline constexpr int32_t nmseparator = 0x800;

struct tnativemenubackend {
  const char* name;
  // A new empty menu (a pop-up menu when popup is set); 0 when the system
  // has no native menus.
  tnativemenu (*create)(bool popup);
  // Appends one item: text is UTF-16 (little-endian pairs, zero-terminated);
  // id is the command id, or the submenu's handle for an nmpopup item.
  bool (*append)(tnativemenu menu, int32_t flags, uintptr_t id, std::string_view text);
  void (*grey)(tnativemenu menu, int32_t position);  // 0-based
  void (*check)(tnativemenu menu, int32_t position, bool checked);
  // Marks position checked (-1: none) as the one radio item of first..last.
  void (*checkradio)(tnativemenu menu, int32_t first, int32_t last, int32_t checked);
  int32_t (*count)(tnativemenu menu);
  void (*remove)(tnativemenu menu, int32_t position);
  void (*destroy)(tnativemenu menu);
  // Makes the menu the main window's menu bar; false when it cannot.
  bool (*attach)(tnativemenu menu);
  void (*redraw)();
  // Shows a pop-up menu at a point of the main window (client coordinates)
  // until the user chooses or dismisses it: the chosen command, 0 for none.
  int32_t (*track)(tnativemenu menu, int32_t x, int32_t y);
};

// The backend in force: the one that finds no native menus, unless a test
// installs its own.
extern const tnativemenubackend* nativemenubackend;
extern const tnativemenubackend nonativemenus;

// Whether the system shows native menus (never on X11).
bool HasNativeMenus();

tnativemenu CreateNativeMenu();
tnativemenu CreateNativePopupMenu();
bool AppendNativeMenuItem(tnativemenu menu, int32_t flags, uintptr_t id, std::string_view utf16);
void GreyNativeMenuItem(tnativemenu menu, int32_t position);
void CheckNativeMenuItem(tnativemenu menu, int32_t position, bool checked);
void CheckNativeMenuRadioItem(tnativemenu menu, int32_t first, int32_t last, int32_t checked);
// Makes the menu the main window's menu bar and makes the window 19 pixels
// taller, so that the bar takes no room from the drawing area.
void AttachNativeMenuBar(tnativemenu menu);
void RedrawNativeMenuBar();
// Deletes every item.
void ClearNativeMenu(tnativemenu menu);
// Greys every item.
void DisableNativeMenu(tnativemenu menu);
void DestroyNativeMenu(tnativemenu menu);
// Shows the pop-up menu and returns the chosen command (0: none).
int32_t TrackNativePopupMenu(tnativemenu menu, int32_t x, int32_t y);

}  // namespace tobra
