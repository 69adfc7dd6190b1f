/*
 * Shows the workspaces as a square grid of miniatures in one panel and switches to the one
 * clicked. BuildPanel opens the window, or raises it if it is already open, and registers DrawGrid
 * and ClickGrid on the same area. DrawGrid stores the cell size in two globals, which
 * WorkspaceCellAt reads to turn a click into a workspace number, so a click finds nothing until a
 * drawing has set them. Workspaces count from 1, and 0 stands for no cell.
 */
#include "panels/workspaces.h"

#include <cmath>
#include <string>

#include "panels/panelwindows.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/arrange.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menubar.h"

namespace tobra {

int32_t WorkspacesWindowId = 0;
int32_t WorkspaceCellWidth = 0, WorkspaceCellHeight = 0;

namespace {

// The range test must come first, since it guards the array index; id 0 counts as closed.
bool Open(int32_t window) {
  return window >= 1 && window <= maxwindows && windows[window].inuse != 0;
}

// The side of the square grid: the square root of the count rounded up,
// so that every workspace has a cell (10 give 4 x 4, the last six empty).
int32_t GridSide() {
  if (Workspaces <= 0) return 0;
  // The root is only an estimate, which the two loops correct: 10 gives 3, and 3 * 3 < 10 raises
  // it to 4. The 64-bit products cannot overflow.
  int32_t n = static_cast<int32_t>(std::sqrt(static_cast<double>(Workspaces)));
  while (n > 0 && int64_t(n) * n > Workspaces) --n;
  while (int64_t(n) * n < Workspaces) ++n;
  return n;
}

// A screen coordinate of the work area in the miniature: scaled, halves
// rounded upwards.
int32_t Scaled(int32_t v, int32_t origin, float scale) {
  // floor keeps the rounding direction the same left of the origin, where a bare cast would round
  // towards zero: at scale 2, 5 gives 3 and -5 gives -2.
  return static_cast<int32_t>(std::floor(static_cast<float>(v - origin) / scale + 0.5f));
}

void DrawGrid(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t n = GridSide();
  if (n == 0) return;
  // Cells are whole pixels and the remainder is split by centring: 100 pixels for 3 columns give
  // cells of 33, starting 1 pixel in.
  WorkspaceCellWidth = (x2 - x1 + 1) / n;
  WorkspaceCellHeight = (y2 - y1 + 1) / n;
  if (WorkspaceCellWidth <= 0 || WorkspaceCellHeight <= 0) return;
  const int32_t left = x1 + (x2 - x1 + 1) / 2 - n * WorkspaceCellWidth / 2,
                top = y1 + (y2 - y1 + 1) / 2 - n * WorkspaceCellHeight / 2;
  for (int32_t k = 1; k <= n * n && k <= Workspaces; ++k) {
    const int32_t cx = left + (k - 1) % n * WorkspaceCellWidth,
                  cy = top + (k - 1) / n * WorkspaceCellHeight;
    // Neighbours share an edge coordinate, which the miniature's fill leaves out.
    DrawWorkspaceThumbnail(k, cx, cy, cx + WorkspaceCellWidth, cy + WorkspaceCellHeight);
  }
}

void ClickGrid(int32_t x, int32_t y) {
  const int32_t k = WorkspaceCellAt(x, y);
  if (k != 0) SwitchWorkspace(k);
}

void BuildPanel(bool startup) {
  if (Open(WorkspacesWindowId)) {
    RaisePanel(WorkspacesWindowId);
    return;
  }
  int32_t x1, y1, x2, y2;
  PanelRect(wmWorkspaceWindow, 120, 120, false, x1, y1, x2, y2);
  WorkspacesWindowId = OpenWindow(x1, y1, x2, y2, std::string(TranslateMessage("Workspaces")),
                                  wfclose | wfresizable | wftoplayer);
  // Without a window the id stays 0, so the panel still reads as closed.
  if (WorkspacesWindowId == 0) return;
  Remember(wmWorkspaceWindow, WorkspacesWindowId, startup);
  twinrecord& w = windows[WorkspacesWindowId];
  w.workspace = 0;  // shown on every workspace
  w.closeproc = CloseWorkspacesWindow;
  std::string help = " ";
  help += TranslateMessage("You can use %s hotkeys to switch workspaces.");
  // A translation that lacks the placeholder is shown unchanged.
  if (const size_t at = help.find("%s"); at != std::string::npos)
    help.replace(at, 2, shifttext + "+F1" + "..+" + "F10");
  SetWindowHelp(WorkspacesWindowId, help);
  BeginControls();
  AddDrawArea(1, 2, -3, -4, DrawGrid);
  AddClickArea(1, 2, -3, -4, ClickGrid);
  EndControls(WorkspacesWindowId);
  DrawWindowBuffered(WorkspacesWindowId);
}

const tcommand workspacecommands[] = {
    {"openworkspaces", [](int32_t) { openworkspaces(); }, nullptr},
    {"CloseWorkspacesWindow", [](int32_t) { CloseWorkspacesWindow(); }, nullptr},
    {"ToggleWorkspacesWindow",
     [](int32_t) {
       if (Open(WorkspacesWindowId)) CloseWorkspacesWindow();
       else openworkspaces();
     },
     nullptr},
};

}  // namespace

void DrawWorkspaceThumbnail(int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x2 - x1 < 2 || y2 - y1 < 2) return;
  bar(x1 + 1, y1 + 1, x2 - 1, y2 - 1,
      n == currentworkspace ? Window_TitleBarColor1 : rgbtocolor(128, 128, 128));
  // A miniature of 4 pixels or less across has no room for windows.
  if (x2 - x1 - 4 <= 0 || y2 - y1 - 4 <= 0) return;
  // Work area pixels per miniature pixel, with a 2-pixel margin: 1920 over 100 - 4 gives 20, so a
  // window 200 from the left lands at x1 + 12.
  const float sx = static_cast<float>(workarea.x2 - workarea.x1 + 1) / float(x2 - x1 - 4),
              sy = static_cast<float>(workarea.y2 - workarea.y1 + 1) / float(y2 - y1 - 4);
  if (!(sx > 0) || !(sy > 0)) return;
  // Windows may reach beyond the work area; the clip holds them inside this cell and needs its
  // PopClip on every path out.
  PushClip(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
  for (int32_t i = 1; i <= maxwindows; ++i) {
    const twinrecord& w = windows[i];
    // Windows with workspace 0, such as the panel itself, match no grid cell and stay out of the
    // miniatures.
    if (w.inuse == 0 || w.minimised != 0 || w.hidden != 0 || w.workspace != n) continue;
    const int32_t l = Scaled(w.x1, workarea.x1, sx) + x1 + 2,
                  t = Scaled(w.y1, workarea.y1, sy) + y1 + 2;
    int32_t r = Scaled(w.x2, workarea.x1, sx) + x1 + 2, b = Scaled(w.y2, workarea.y1, sy) + y1 + 2;
    const int32_t ml = l > r ? r : l, mt = t > b ? b : t;
    DrawRect(ml, mt, r, b, 0);
    // Only an outline of at least 3 by 3 has an inside to fill.
    if (r - ml + 1 >= 3 && b - mt + 1 >= 3) bar(ml + 1, mt + 1, r - 1, b - 1, BackgroundColor);
  }
  PopClip();
}

int32_t WorkspaceCellAt(int32_t x, int32_t y) {
  const int32_t n = GridSide();
  if (n == 0 || WorkspaceCellWidth <= 0 || WorkspaceCellHeight <= 0) return 0;
  for (int32_t k = 1; k <= n * n && k <= Workspaces; ++k) {
    const int32_t left = (k - 1) % n * WorkspaceCellWidth, top = (k - 1) / n * WorkspaceCellHeight;
    // Strict comparisons leave shared edges to no cell: with a width of 33, x = 33 hits neither
    // column.
    if (x > left && y > top && x < left + WorkspaceCellWidth && y < top + WorkspaceCellHeight)
      return k;
  }
  return 0;
}

void openworkspaces() { BuildPanel(false); }
void ReopenWorkspacesWindow() { BuildPanel(true); }
void CloseWorkspacesWindow() { Forget(wmWorkspaceWindow, WorkspacesWindowId); }

void WorkspacesWindowInit() { RegisterCommands(workspacecommands); }

}  // namespace tobra
