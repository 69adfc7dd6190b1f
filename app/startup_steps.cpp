#include "app/startup_steps.h"

#include <algorithm>

#include "app/mainresize.h"
#include "app/program.h"
#include "app/topbar.h"
#include "image/imageslots.h"
#include "system/commandtable.h"
#include "system/resources.h"
#include "system/transparencygrid.h"
#include "system/windowplace.h"
#include "system/tob_sys.h"
#include "helpers/colorops.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_log.h"
#include "platform/core/os_msgbox.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_shell.h"
#include "platform/screen/os_sysinfo.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_statusbar.h"
#include "tools/paintcolor.h"

namespace tobra {

namespace {

constexpr const char* r_main_memoryengine_s1 = "Error initializing memory engine (%s).";

struct tupdatehold {
  bool active = false;
  bool marked = false;  // an update came while held
  bool lapses = false;  // an update past the limit releases
  uint32_t since = 0;   // GetMilliseconds at the hold
  void (*update)(int32_t, int32_t, int32_t, int32_t) = nullptr;
  void (*pump)(bool) = nullptr;
} updatehold;

void MarkUpdate(int32_t, int32_t, int32_t, int32_t) {
  updatehold.marked = true;
  if (updatehold.lapses && GetMilliseconds() - updatehold.since >= startupholdlimitms)
    ReleaseStartupUpdates();
}

// A pump that waits (a box waiting for its answer) shows the screen first;
// one that only takes what is pending does so once the hold has lasted
// long enough to be seen (a large picture from the command line shows its
// progress), not before: each update is a round trip to the X server, and
// the desktop was shown piece by piece. SDL answers an exposure (the window
// grown to the desktop's size) by putting the whole surface on the screen,
// the half-drawn desktop while held: a held exposure waits for the release.
void PumpReleases(bool waits) {
  void (*pump)(bool) = updatehold.pump;
  if (waits || GetMilliseconds() - updatehold.since >= startupholdlimitms) ReleaseStartupUpdates();
  else if (DropWindowExposures()) updatehold.marked = true;
  if (pump != nullptr) pump(waits);
}

}  // namespace

void HoldStartupUpdates() {
  if (updatehold.active) return;
  updatehold = {true, false, false, GetMilliseconds(), screenupdatehook, pumphook};
  screenupdatehook = MarkUpdate;
  pumphook = PumpReleases;
}

void LapseStartupHoldOnUpdates() { updatehold.lapses = true; }

// A hook set by someone else meanwhile stays as it is.
void ReleaseStartupUpdates() {
  if (!updatehold.active) return;
  updatehold.active = false;
  if (screenupdatehook == MarkUpdate) screenupdatehook = updatehold.update;
  if (pumphook == PumpReleases) pumphook = updatehold.pump;
  if (updatehold.marked && screenupdatehook != nullptr) screenupdatehook(0, 0, 0, 0);
}

void RenderHeldImages() {
  while (updatehold.active && GetMilliseconds() - updatehold.since < startupholdlimitms) {
    bool pending = false;
    for (int32_t id = 1; id <= maximages && !pending; ++id)
      pending = ImageVisible(id) && renderareas[id].done == 0;
    if (!pending) return;
    RenderImages();
  }
}

void DesktopConfiguration() {
  debuglog("RandomizerInit.");
  RandomizeSeed();
  debuglog("DragAcceptFiles.");
  AcceptDroppedFiles();
  // The drawing routines dither on their own at 8, 15 and 16 bits; the
  // interface pictures take the plain conversion, so their key colours stay
  // exact.
  debuglog("DitherInit.");
  debuglog("PaletteInit.");
  LoadPalette();
  // The interface fonts belong to the configuration's start-up; a harness
  // that skips it still gets the program's own.
  if (interfacefonts[0].count == 0 && !LoadInterfaceFont(programfolder + "/unicx86.dat"))
    fatalerror("Error loading interface font.");
  SetDesktopGeometry(screenwidth, screenheight);
  SetPaintColorRGB(1, ActiveColor[0], ActiveColor[1], ActiveColor[2]);
  SetPaintColorRGB(2, ActiveBackgroundColor[0], ActiveBackgroundColor[1], ActiveBackgroundColor[2]);
  SetDefaultInterfaceStyle();

  debuglog("MiscInit.");
  {
    // Where the settings put the window, within what can be seen.
    int32_t left = 0, top = 0, right = 0, bottom = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    GetWorkArea(left, top, right, bottom);
    GetMainWindowRect(x1, y1, x2, y2);
    // Without an X window (the dummy driver) there is no desktop to fit.
    if (videoopen && x2 > x1 && y2 > y1)
      FitMainWindowPlace(left, top, right, bottom, (x2 - x1) - screenwidth,
                         (y2 - y1) - screenheight);
  }
  debuglog("ResizeDesktop to " + IntToText(WindowSizeX) + "x" + IntToText(WindowSizeY));
  PrepareScreenChange();
  if (fullscreen != 0) {
    // Full screen since the video start: the saved size is where leaving it
    // returns to.
    windowedwidth = WindowSizeX;
    windowedheight = WindowSizeY;
  } else {
    MainWinResizeCallback(WindowSizeX, WindowSizeY);
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    GetMainWindowRect(left, top, right, bottom);
    if (right > left && bottom > top)
      MoveMainWindow(WindowPosX, WindowPosY, right - left, bottom - top);
  }
  // The desktop's drawing, the skin and the tool windows ask the server
  // nothing until the start-up window closes.
  WarmScreenSegment();
  debuglog("RedrawDesktop.");
  RedrawDesktop();
  debuglog("FirstBitBlt.");
  updateall();

  debuglog("MemoryEngineInit.");
  if (CreateSwapFile() == 0) fatalerror(FormatMsg1(r_main_memoryengine_s1, SwapFilePath()));
  // The notes' colour and author text come with the notes page.
  ShowNotes = 1;
  BuildTransparencyGrids();
  debuglog("LoadIcons.");
  ConvertInterfaceImages();
}

}  // namespace tobra
