// Per-frame procedures and the desktop unit's start-up.
#include <string>
#include <vector>

#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_frame.h"
#include "platform/screen/caspeno_grids.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/fieldedit.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"
#include "toolkit/widgets.h"

namespace tobra {

int32_t Workspaces = 9;

namespace {

std::vector<tbackproc> backprocs;

void CloseWindowService(int32_t& window) { CloseWindow(window); }

// The interface drawing's scroll-bar tracker asks for the client area only
// through drawcontentsonly.
void DrawWindowService(int32_t window) {
  if (drawcontentsonly) DrawWindowClient(window);
  else DrawWindow(window);
}

bool FrameWindowService(int32_t window, tframewindow& info) {
  if (window < 1 || window > maxwindows) return false;
  const twinrecord& w = windows[window];
  info.hashelp = !w.dialogtip.empty();
  info.titleimage = static_cast<const timagebuffer*>(w.titleimage);
  info.titletabedge = DialogStyle == 2 && (w.flags & wffixed) == 0 ? w.titletabwidth : 0;
  return true;
}

bool FrameMaximisedService(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return x1 == maximisedrect.x1 && y1 == maximisedrect.y1 && y2 == maximisedrect.y2 &&
         (x2 == maximisedrect.x2 || x2 == maximisedright2);
}

}  // namespace

void AddBackProc(tbackproc proc, const std::string& name) {
  (void)name;
  if (proc != nullptr) backprocs.push_back(proc);
}

void RunBackProcs() {
  // A procedure registered during the run is called from the next run on.
  const size_t count = backprocs.size();
  for (size_t i = 0; i < count; ++i)
    if (backprocs[i] != nullptr) backprocs[i]();
}

int32_t BackProcCount() { return static_cast<int32_t>(backprocs.size()); }

void desktop_init() {
  screenupdate = 1;
  redrawupdate = 1;
  currentworkspace = 1;
  Workspaces = 9;
  DialogStyle = 1;
  SmoothMovement = 1;
  Button_MouseOver = true;
  underlineswitch = true;
  Window_TitleColor = 2147483647;  // no colour given: the frame picks its own
  // Colours go through the routine table: only once the screen format is
  // known (the skin loader sets them again anyway).
  if (bytesperpixel != 0) SetDefaultInterfaceStyle();
  closewindowhook = CloseWindowService;
  drawwindowhook = DrawWindowService;
  framewindowhook = FrameWindowService;
  framemaximizedhook = FrameMaximisedService;
  MenuShadows = 1;
  MenuAnimation = 1;
  MenuAnimationType = 1;
  AlertSounds = 1;
  ScrollArrowTracking = 1;
  quickcolorpickerhook = QuickColorPicker;
  menus_init();
  fieldedit_init();
  dispatch_init();
  queries_init();
}

}  // namespace tobra
