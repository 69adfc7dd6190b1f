/*
 * Shows the magnified view in a small panel with two pages, the view and its options, and keeps it
 * in step with the pointer. QuickZoomInit puts two followers into the readout hooks; they call the
 * hook that was there before, then update the panel if it is open. The options work on the zoom
 * view's global settings, which the Tool options window reaches through a hook too, so both
 * windows show the same values.
 */
#include "panels/quickzoom.h"

#include "image/docwindow.h"
#include "image/render.h"
#include "panels/navigator.h"
#include "panels/panelwindows.h"
#include "panels/setupdialogs.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "tools/tooloptions.h"

namespace tobra {

int32_t QuickZoomWindowId = 0;

namespace {

constexpr int32_t quickzoomflags = wfclose | wfresizable | wfminimise | wftoplayer;

bool Open(int32_t window) {
  return window >= 1 && window <= maxwindows && windows[window].inuse != 0;
}

// The hook found by QuickZoomInit; it runs first and also while the panel is closed, so other
// users of the readouts are not cut off.
void (*previousreadoutredraw)() = nullptr;

// The readouts moved: the panel follows the pointer, back on its view page
// once the pointer has left it.
void FollowReadouts() {
  if (previousreadoutredraw != nullptr) previousreadoutredraw();
  if (!Open(QuickZoomWindowId)) return;
  const twinrecord& w = windows[QuickZoomWindowId];
  // The pointer resting on the panel keeps the options page open; otherwise the page would switch
  // away while its controls are in use.
  const bool inside = mousex >= w.x1 && mousex <= w.x2 && mousey >= w.y1 && mousey <= w.y2;
  if (!inside && QuickZoomPage != 1) {
    QuickZoomPage = 1;
    DrawWindow(QuickZoomWindowId);
    return;
  }
  // The full redraw above already covers the client area, so only this path redraws it separately,
  // and a rolled-up panel has none to draw.
  if (!w.collapsed) DrawWindowClient(QuickZoomWindowId);
}

void (*previousreadoutwindows)(int32_t, int32_t) = nullptr;

// The pointer moved: the panel shows the point under it.
void FollowPointer(int32_t x, int32_t y) {
  if (previousreadoutwindows != nullptr) previousreadoutwindows(x, y);
  if (!Open(QuickZoomWindowId)) return;
  const twinrecord& w = windows[QuickZoomWindowId];
  if (QuickZoomPage != 1 && (x < w.x1 || x > w.x2 || y < w.y1 || y > w.y2)) {
    QuickZoomPage = 1;
    DrawWindow(QuickZoomWindowId);
  }
  UpdatePointerReadout(x, y, QuickZoomWindowId);
}

void BuildQuickZoom(bool startup) {
  if (Open(QuickZoomWindowId)) {
    // MinimizeWindow is used as a toggle here, unrolling a panel that is rolled up; an open panel
    // is never built twice.
    if (windows[QuickZoomWindowId].collapsed) MinimizeWindow(QuickZoomWindowId);
    return;
  }
  int32_t x1, y1, x2, y2;
  PanelRect(wmZoomWindow, 160, 150, false, x1, y1, x2, y2);
  QuickZoomWindowId =
      OpenWindow(x1, y1, x2, y2, std::string(TranslateMessage("Quick Zoom")), quickzoomflags);
  if (QuickZoomWindowId == 0) return;
  Remember(wmZoomWindow, QuickZoomWindowId, startup);
  twinrecord& w = windows[QuickZoomWindowId];
  w.minwidth = 160, w.minheight = 120;
  // As the window's closeproc, CloseQuickZoom passes through Forget, which saves the rectangle and
  // workspace.
  w.closeproc = CloseQuickZoom;
  SetWindowHelp(QuickZoomWindowId,
                " " + std::string(TranslateMessage(
                          "You can lock/unlock quick zoom position by pressing Ctrl+K hotkey.")));
  BeginControls();
  AddTab(TranslateMessage("Zoom"), &QuickZoomPage);
  AddDrawArea(2, 22, -3, -3, DrawZoomView);
  AddTab(TranslateMessage("Options"), &QuickZoomPage);
  // This area paints nothing: drawing the options page runs EvenZoomFactor, which corrects an odd
  // factor set with the controls.
  AddDrawArea(0, 0, -1, -1, EvenZoomFactor);
  // The labels end at 72 so that "Zoom value:" fits inside the panel.
  AddLabel(72, 25, TranslateMessage("Zoom value:"), Window_TextColor, labelright);
  AddLabel(72, 45, TranslateMessage("Grid type:"), Window_TextColor, labelright);
  AddCheckBox(10, 70, &ZoomViewShowCursor, TranslateMessage("Display cursor position"), 0);
  AddCheckBox(10, 85, &ZoomViewShowFactor, TranslateMessage("Display current zoom"), 0);
  AddIntSlider(80, 118, 27, &ZoomViewFactor, 1, 32);
  AddEditField(125, 21, 149, 38, &ZoomViewFactor, editint32 | editnoframe);
  AddOptionList(77, 41, 149, 58, ZoomGridMenu, &ZoomViewGrid);
  EndControls(QuickZoomWindowId);
  DrawWindowBuffered(QuickZoomWindowId);
}

const tcommand quickzoomcommands[] = {
    {"openquickzoom", [](int32_t) { openquickzoom(); }, nullptr},
    {"ToggleQuickZoom",
     [](int32_t) {
       if (QuickZoomOpen()) CloseQuickZoom();
       else openquickzoom();
     },
     nullptr},
    {"ToggleQuickZoomLock", [](int32_t) { ToggleQuickZoomLock(); }, nullptr},
};

}  // namespace

void openquickzoom() { BuildQuickZoom(false); }
void ReopenQuickZoom() { BuildQuickZoom(true); }
void CloseQuickZoom() { Forget(wmZoomWindow, QuickZoomWindowId); }
bool QuickZoomOpen() { return Open(QuickZoomWindowId); }

void ToggleQuickZoomLock() {
  ZoomViewLocked = ZoomViewLocked != 0 ? 0 : 1;
  // The point is stored only when the lock goes on; unlocking leaves the old coordinates in place.
  if (ZoomViewLocked != 0) ZoomViewLockedX = readoutx, ZoomViewLockedY = readouty;
  if (QuickZoomOpen()) {
    DrawWindow(QuickZoomWindowId);
    return;
  }
  const int32_t options = windowmemory[wmToolSetupWindow].window;
  if (Open(options)) DrawWindow(options);
}

void EvenZoomFactor(int32_t, int32_t, int32_t, int32_t) {
  // 1 stays 1 and 5 becomes 6. The largest odd value in range, 31, becomes 32, so the limit of the
  // slider is not passed.
  if (ZoomViewFactor > 1 && ZoomViewFactor % 2 != 0) ++ZoomViewFactor;
}

void QuickZoomInit() {
  RegisterCommands(quickzoomcommands);
  // The Tool options window's zoom page shows the same settings.
  magnifiersettingshook = [] {
    // Static because its address is returned. It holds the address of ZoomGridMenu, not its value,
    // since that menu is null until BuildSharedOptionMenus has run.
    static const tmagnifiersettings settings{&ZoomViewFactor,     &ZoomViewGrid,
                                             &ZoomGridMenu,       &ZoomViewShowCursor,
                                             &ZoomViewShowFactor, EvenZoomFactor};
    return &settings;
  };
  // Without this test a second call would save FollowReadouts as its own predecessor, and the hook
  // would call itself without end.
  if (readoutredrawhook != FollowReadouts) {
    previousreadoutredraw = readoutredrawhook;
    readoutredrawhook = FollowReadouts;
  }
  if (readoutwindowshook != FollowPointer) {
    previousreadoutwindows = readoutwindowshook;
    readoutwindowshook = FollowPointer;
  }
}

}  // namespace tobra
