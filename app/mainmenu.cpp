/*
 * Connects the menu bar to its drop-down procedures and brings back the tool windows at start-up.
 * The two entry points share no data: one fills the bar's table, while the other walks a fixed
 * list of window slots, consulting the remembered state and the opener registered for each slot.
 * Openers must therefore be registered before the reopening step runs, or their windows are passed
 * over.
 */
#include "app/mainmenu.h"

#include <string>

#include "app/menus_effects.h"
#include "app/menus_file.h"
#include "app/menus_image.h"
#include "app/menus_select.h"
#include "app/menus_settings.h"
#include "app/menus_layer.h"
#include "app/program.h"
#include "app/topbar.h"
#include "platform/core/os_log.h"
#include "panels/toolpalette.h"
#include "platform/core/os_text.h"
#include "tools/infobar.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_statusbar.h"
#include "toolkit/menubar.h"
#include "toolkit/menus.h"

namespace tobra {

void (*tooldialogopeners[windowmemorycount])() = {};

namespace {

// One step of the reopening order: the slot indexes both windowmemory and tooldialogopeners, so
// the two arrays must keep the same numbering.
struct treopen {
  const char* logline;  // nil: none
  twindowmemoryslot slot;
};

// In the order they reopen. The input device window's place is kept for
// layouts written elsewhere; its tablet settings are a tab of the brush
// window here, so nothing reopens for it.
const treopen reopened[] = {
    {nullptr, wmTextureWindow},
    {" QuickZoom", wmZoomWindow},
    {" AnimationControls", wmAnimationWindow},
    {" LayerWindow", wmLayerWindow},
    {" ToolOptionsWindow", wmToolSetupWindow},
    {" BrushesWindow", wmBrushWindow},
    {" PatternsWindow", wmPatternWindow},
    {" Navigator", wmNavigatorWindow},
    {" Optimizer", wmOptimizeWindow},
    {" ColorSelector", wmColorWindow},
    {" Workspaces", wmWorkspaceWindow},
    {" InputDevice", wmInputDeviceWindow},
    {" Clipboard", wmClipboardWindow},
};

}  // namespace

// The index is the menu's number on the bar and must agree with the number each procedure passes
// when it runs, such as 1 for menu_subor and 6 for menu_efekty.
void mainmenu_init() {
  menubarprocs[1] = menu_subor;
  menubarprocs[2] = menu_editacia;
  menubarprocs[3] = menu_obraz;
  menubarprocs[4] = menu_animacia;
  menubarprocs[5] = menu_vrstva;
  menubarprocs[6] = menu_efekty;
  menubarprocs[7] = menu_vyber;
  menubarprocs[8] = menu_nastavenia;
  menubarprocs[9] = menu_okno;
  menubarprocs[10] = menu_napoveda;
  menubarprocs[11] = menu_reportbug;
  MenuBarPaintHook = PaintMenuBar;
}

void OpenDialogs() {
  debuglog("OpenDialogs.");
  debuglog("Init_StatusBar");
  DrawStatusBar();
  debuglog("Init_ToolBar");
  open_infobar();
  debuglog("Tools");
  openicons();
  debuglog("Other dialogs...");
  for (const treopen& r : reopened) {
    // Logged before the tests below, so a name in the log shows only that the slot was reached,
    // not that its window opened.
    if (r.logline != nullptr) debuglog(r.logline);
    // Taken by reference, so the window number tested after the opener has run is the current one,
    // not a copy from before the call.
    const twindowmemory& memory = windowmemory[r.slot];
    if (memory.open == 0 || tooldialogopeners[r.slot] == nullptr) continue;
    tooldialogopeners[r.slot]();
    // The range test must come first, because the number is used as an index into windows; a slot
    // without a live window is left alone.
    if (memory.collapsed != 0 && memory.window >= 1 && memory.window <= maxwindows &&
        windows[memory.window].inuse)
      MinimizeWindow(memory.window);
  }
  debuglog("OpenDialogs_End.");
}

}  // namespace tobra
