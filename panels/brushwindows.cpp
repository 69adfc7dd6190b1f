#include "panels/brushwindows.h"

#include <algorithm>
#include <vector>

#include "panels/panelwindows.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "tools/brushes.h"
#include "tools/previews.h"
#include "tools/brushlists.h"
#include "tools/toolsettings.h"

namespace tobra {

int32_t BrushWindowId = 0, PatternWindowId = 0;
int32_t BrushPage = 1;

namespace {

constexpr int32_t panelflags = wfclose | wfresizable | wfminimise | wftoplayer | wfgrip;

bool Open(int32_t window) {
  return window >= 1 && window <= maxwindows && windows[window].inuse != 0;
}

}  // namespace

// The client rectangle a panel reopens with: the saved one, else a new
// place of that size; within the desktop.
void PanelRect(twindowmemoryslot slot, int32_t width, int32_t height, bool fixedwidth, int32_t& x1,
               int32_t& y1, int32_t& x2, int32_t& y2) {
  const twindowmemory& m = windowmemory[slot];
  if (m.x1 != 0 || m.y1 != 0) {
    // The memory holds the outer rectangle, OpenWindow takes it without
    // the skin's frame.
    x1 = m.x1 + Window_SizeLeft, y1 = m.y1 + Window_SizeTop;
    x2 = fixedwidth ? x1 + width - 1 : m.x2 - Window_SizeRight;
    y2 = m.y2 - Window_SizeBottom;
  } else {
    PlaceNewWindow(width, height, x1, y1, x2, y2);
  }
  ClampRectToDesktop(x1, y1, x2, y2);
}

void Remember(twindowmemoryslot slot, int32_t window, bool startup) {
  twindowmemory& m = windowmemory[slot];
  twinrecord& w = windows[window];
  if (startup) w.workspace = m.workspace;
  m.window = window;
  m.open = 1;
}

void Forget(twindowmemoryslot slot, int32_t& window) {
  twindowmemory& m = windowmemory[slot];
  if (Open(window)) {
    const twinrecord& w = windows[window];
    m.x1 = w.x1, m.y1 = w.y1, m.x2 = w.x2, m.y2 = w.y2;
    m.workspace = w.workspace;
  }
  m.window = 0;
  m.open = 0;
  if (Open(window)) CloseWindow(window);
  window = 0;
}

// The outer size of a window whose client area is width x height.
void FixSizes(int32_t window, int32_t width, int32_t height, bool fixedwidth) {
  twinrecord& w = windows[window];
  const trect c = ClientRect(window);
  const int32_t dw = (w.x2 - w.x1) - (c.x2 - c.x1), dh = (w.y2 - w.y1) - (c.y2 - c.y1);
  w.minwidth = width + dw;
  if (fixedwidth) w.maxwidth = width + dw;
  w.minheight = height + dh;
  // The frame is added now, within the desktop: the first draw grew the
  // window to these sizes past the right edge of a screen that its place
  // (saved or the default one) only just fitted, cutting its right column.
  if (w.x2 - w.x1 + 1 < w.minwidth) w.x2 = w.x1 + w.minwidth - 1;
  if (w.y2 - w.y1 + 1 < w.minheight) w.y2 = w.y1 + w.minheight - 1;
  ClampRectToDesktop(w.x1, w.y1, w.x2, w.y2);
}

namespace {

void OpenBrushWindow(bool startup) {
  if (Open(BrushWindowId)) {
    RaisePanel(BrushWindowId);
    return;
  }
  int32_t x1, y1, x2, y2;
  PanelRect(wmBrushWindow, 201, 119, true, x1, y1, x2, y2);
  BrushPage = 1;
  BrushWindowId = OpenWindow(x1, y1, x2, y2, "Brushes", panelflags);
  if (BrushWindowId == 0) return;
  Remember(wmBrushWindow, BrushWindowId, startup);
  twinrecord& w = windows[BrushWindowId];
  FixSizes(BrushWindowId, 201, 119, true);
  w.closeproc = CloseBrushWindow;
  BeginControls();
  AddTab("Brush", &BrushPage);
  AddDrawArea(4, 23, -18, -3, DrawBrushList);
  AddClickArea(4, 23, -18, -3, ClickBrushList);
  AddScrollBar(-16, 23, -3, -3, &FirstBrush, 2, &LastFirstBrush);
  AddTab("Pattern", &BrushPage);
  AddTab("Gradient", &BrushPage);
  EndControls(BrushWindowId);
  DrawWindowBuffered(BrushWindowId);
}

void OpenPatternWindow(bool startup) {
  if (Open(PatternWindowId)) {
    RaisePanel(PatternWindowId);
    return;
  }
  int32_t x1, y1, x2, y2;
  PanelRect(wmPatternWindow, 183, 115, false, x1, y1, x2, y2);
  PatternWindowId = OpenWindow(x1, y1, x2, y2, "Patterns", panelflags);
  if (PatternWindowId == 0) return;
  Remember(wmPatternWindow, PatternWindowId, startup);
  twinrecord& w = windows[PatternWindowId];
  FixSizes(PatternWindowId, 182, 114, true);
  w.closeproc = ClosePatternWindow;
  BeginControls();
  AddDrawArea(3, 2, -4, -19, DrawPatternList);
  AddClickArea(3, 2, -4, -19, ClickPatternList);
  AddScrollBar(3, -16, -20, -3, &FirstPattern, 1, &LastFirstPattern);
  EndControls(PatternWindowId);
  DrawWindowBuffered(PatternWindowId);
}

// The brush panel follows the brush as the other brush windows do.
void (*otherbrushwindows)() = nullptr;
void RedrawBrushPanels() {
  if (otherbrushwindows != nullptr) otherbrushwindows();
  if (Open(BrushWindowId)) DrawWindow(BrushWindowId);
}

const tcommand panelcommands[] = {
    {"openbrushes", [](int32_t) { openbrushes(); }, nullptr},
    {"openpatterns", [](int32_t) { openpatterns(); }, nullptr},
    // The Window menu's rows: an open panel is closed, a closed one opened.
    {"ToggleBrushWindow",
     [](int32_t) {
       if (Open(BrushWindowId)) CloseBrushWindow();
       else openbrushes();
     },
     nullptr},
    {"TogglePatternWindow",
     [](int32_t) {
       if (Open(PatternWindowId)) ClosePatternWindow();
       else openpatterns();
     },
     nullptr},
};

}  // namespace

void openbrushes() { OpenBrushWindow(false); }
void openpatterns() { OpenPatternWindow(false); }
void ReopenBrushWindow() { OpenBrushWindow(true); }
void ReopenPatternWindow() { OpenPatternWindow(true); }
void CloseBrushWindow() { Forget(wmBrushWindow, BrushWindowId); }
void ClosePatternWindow() { Forget(wmPatternWindow, PatternWindowId); }

void BrushWindowsInit() {
  RegisterCommands(panelcommands);
  if (brushwindowsredrawhook != RedrawBrushPanels) otherbrushwindows = brushwindowsredrawhook;
  brushwindowsredrawhook = RedrawBrushPanels;
}

}  // namespace tobra
