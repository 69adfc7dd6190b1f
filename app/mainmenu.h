// The menu bar as the program runs it: the drop-downs in the bar's table,
// the Window menu, and OpenDialogs,
// the start-up step that reopens the tool windows of the last run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "system/config_keys.h"

namespace tobra {

// The procedures that open each remembered tool window, by its
// [DialogConfig] record; nil for a window that is not reopened at start-up
// (the step passes over it).
extern void (*tooldialogopeners[windowmemorycount])();

// Fills the bar's table of drop-downs and installs PaintMenuBar as the top
// bar's painter. Before the configuration is read.
void mainmenu_init();
void OpenDialogs();

// Window menu: tool and document windows, arrangement, workspaces.
void menu_okno();
extern const struct tmenutable windowmenu;
// The window list's captions as the Window menu shows them: "1." and a tab,
// then the window's name.
std::vector<std::string> WindowListCaptions();
// Registers the arrangement commands the Window menu names.
void WindowCommandsInit();

}  // namespace tobra
