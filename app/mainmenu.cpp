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

void NotBuilt(const std::string& name) { debuglog(name + " (not built yet)."); }

// The drop-downs whose menus are not built yet open with a single disabled
// item, so the bar and the keyboard walk still reach every title.
template <int32_t n>
void PendingMenu() {
  NewMenu();
  AddMenuItem(TranslateMessage("Not available yet"), midisabled);
  tmenu* menu = CurrentMenu();
  RunDropDown(n, menu);
}

struct treopen {
  const char* logline;  // nil: none
  twindowmemoryslot slot;
  const char* opener;  // the procedure that opens it
};

// In the order they reopen.
const treopen reopened[] = {
    {nullptr, wmTextureWindow, "open_texture_preview"},
    {" QuickZoom", wmZoomWindow, "openquickzoom"},
    {" AnimationControls", wmAnimationWindow, "openanimationcontrols"},
    {" LayerWindow", wmLayerWindow, "openlayerinfo"},
    {" ToolOptionsWindow", wmToolSetupWindow, "OpenToolOptions"},
    {" BrushesWindow", wmBrushWindow, "openbrushes"},
    {" PatternsWindow", wmPatternWindow, "openpatterns"},
    {" Navigator", wmNavigatorWindow, "opennavigator"},
    {" Optimizer", wmOptimizeWindow, "process_parameters"},
    {" ColorSelector", wmColorWindow, "opencolorselector"},
    {" Workspaces", wmWorkspaceWindow, "openworkspaces"},
    {" InputDevice", wmInputDeviceWindow, nullptr},
    {" Clipboard", wmClipboardWindow, "clipboard_open"},
};

}  // namespace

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
    if (r.logline != nullptr) debuglog(r.logline);
    const twindowmemory& memory = windowmemory[r.slot];
    if (r.opener == nullptr || memory.open == 0) continue;
    if (tooldialogopeners[r.slot] == nullptr) {
      NotBuilt(r.opener);
      continue;
    }
    tooldialogopeners[r.slot]();
    if (memory.collapsed != 0 && memory.window >= 1 && memory.window <= maxwindows &&
        windows[memory.window].inuse)
      MinimizeWindow(memory.window);
  }
  debuglog("OpenDialogs_End.");
}

}  // namespace tobra
