/*
 * Reopens the screen at a new size and then repairs what depended on the old one. The old depth
 * and right edge are saved first, the mode is changed, and the desktop geometry is set before
 * anything is placed or drawn. From there control splits: while the start-up picture exists only
 * that is redrawn, otherwise the windows are fitted and the desktop repainted.
 */
#include "app/mainresize.h"

#include "app/skins.h"
#include "app/splash.h"
#include "app/topbar.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "tools/toolwindows.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_target.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_statusbar.h"

namespace tobra {

void FitWindowsToDesktop(int32_t oldright) {
  for (int32_t i = 1; i <= maxwindows; ++i) {
    twinrecord& w = windows[i];
    if (w.inuse == 0) continue;
    const int32_t width = w.x2 - w.x1, height = w.y2 - w.y1;
    // The docking test needs the edge from before the resize. With oldright 799 and a new edge of
    // 1023, a panel at 700 to 799 has width 99 and moves to 924 to 1023.
    if ((w.flags & wftoplayer) != 0 && w.x2 == oldright) {
      w.x2 = workarea.x2;
      w.x1 = w.x2 - width;
    }
    ClampRectToDesktop(w.x1, w.y1, w.x2, w.y2);
    // A window larger than the work area keeps its size: its far edges may
    // then lie outside.
    w.x2 = w.x1 + width;
    w.y2 = w.y1 + height;
  }
}

// The log line comes before the re-entry test, so nested calls appear in the log although they
// change nothing.
void MainWinResizeCallback(int32_t width, int32_t height) {
  static bool running = false;
  debuglog("MainWinResizeCallback (" + IntToText(width) + "x" + IntToText(height) + ")...");
  // The pump is re-entered while the mode changes.
  if (running) return;
  running = true;
  // Both values must be read before the mode and the geometry change, since they are compared with
  // the new ones later.
  const int32_t depth = screendepth, oldright = workarea.x2;
  debuglog(" Resize_RemoveDitherPrecalcs");
  FreeRealtimeDithering();
  debuglog(" Resize_CreateNewSurface");
  // setscreenmode builds the dithering tables of the new mode again.
  if (setscreenmode(width, height, videoresizable, true)) {
    // The skin and the start-up picture are rebuilt only for a new colour depth; a change of size
    // alone keeps them.
    if (screendepth != depth) {
      debuglog(" Resize_ApplyNewDepth");
      LoadSkin();
      if (startuppicture != nullptr) BuildStartupPicture();
    }
    debuglog(" Resize_CheckDialogs");
    SetDesktopGeometry(screenwidth, screenheight);
    if (startuppicture != nullptr) {
      debuglog(" Resize_SplashBackground");
      clearscreen(rgbtocolor(64, 64, 64));
      startupscreenstale = true;
      int32_t x0 = 0, y0 = 0;
      StartupFrameOrigin(x0, y0);
      debuglog(" Resize_Splash " + IntToText(screenwidth / 2 - 270) + "," +
               IntToText(screenheight / 2 - 172));
      putimage(x0 + 3, y0 + 4, startuppicture);
    } else {
      // Runs before the options bar is stretched, because fitting puts back each window's old
      // width.
      FitWindowsToDesktop(oldright);
      // The tool options bar spans the screen.
      if (InfoBarWindowId >= 1 && InfoBarWindowId <= maxwindows && windows[InfoBarWindowId].inuse)
        windows[InfoBarWindowId].x2 = screenwidth - 1;
      debuglog(" Resize_RedrawDesktop");
      RedrawDesktop();
      debuglog(" Resize_RedrawToolbars");
      DrawStatusBar();
      debuglog(" Resize_ApplyLayout");
      RedrawWorkArea();
      debuglog(" Resize_BitBlt");
    }
  }
  // Reached even when the mode change fails, so the screen and cursor are refreshed and the
  // re-entry flag is cleared on both paths.
  updateall();
  const int32_t shape = cursorid;
  // Cleared so that SetMouseCursor does not find the requested shape already recorded as the
  // current one.
  cursorid = 0;
  SetMouseCursor(shape);
  running = false;
  debuglog("MainWinResizeCallback...Ok");
}

}  // namespace tobra
