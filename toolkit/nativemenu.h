// The toolkit's menu records as native menus (platform/screen/os_nativemenu):
// a menu bar for the main window or a pop-up at a point. No step of the
// program uses them: on X11 the backend reports no native menus, so these
// build nothing and every menu the user sees is the toolkit's own.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen/os_nativemenu.h"

namespace tobra {

struct tmenu;

// The native text of an item, UTF-8: each tab code (byte 9 and its operand)
// becomes one blank, each swatch code (byte 10 and its three colour bytes)
// goes, other codes and "~" stay; a shortcut follows after byte 8, which the
// system shows right-aligned.
std::string NativeMenuCaption(std::string_view caption, std::string_view shortcut);

// Fills menu (a new one when 0) with the record's items: the item at
// 1-based position k gets the id base + k; a submenu is built with base plus
// its own base id. Returns the menu (0 when the system has none).
tnativemenu BuildNativeMenu(int32_t base, tnativemenu menu, const tmenu& record);

// Shows the record as a native pop-up at a point of the main window
// (client coordinates); the chosen item's id (low 16 bits), 0 when
// dismissed. The left and right buttons are released afterwards: the
// native menu took their release events.
int32_t PopupNativeMenu(int32_t x, int32_t y, const tmenu& record);

}  // namespace tobra
