#include "app/startup_steps.h"

#include <X11/Xlib.h>

#include <algorithm>

#include "app/program.h"
#include "app/system/tob_sys.h"
#include "helpers/colorops.h"
#include "image/image.h"
#include "image/memory.h"
#include "platform/core/os_log.h"
#include "platform/core/os_msgbox.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_shell.h"
#include "platform/screen/os_sysinfo.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_statusbar.h"

namespace tobra {

namespace {

constexpr const char* r_main_memoryengine_s1 = "Error initializing memory engine (%s).";

void NotBuilt(const char* name) { debuglog(std::string(name) + " (not built yet)."); }

// The size of the desktop window while the desktop's own geometry settings
// are not read: most of the screen, never more than it.
void DesktopWindowSize(int32_t& width, int32_t& height) {
  int32_t dw = 0, dh = 0, depth = 0;
  GetDesktopMode(dw, dh, depth);
  width = dw > 0 ? std::min(1024, dw) : 1024;
  height = dh > 0 ? std::min(768, dh) : 768;
}

}  // namespace

void UnitInitsStandIn() {
  for (const char* name : {"proc1_init", "proc2_init", "Proc4UnitInit", "InstallTextToolHooks",
                           "InitImport", "SetPhotoGalleryDefaults"})
    NotBuilt(name);
}

void StartUpdateCheckStandIn() { NotBuilt("StartUpdateCheck"); }
void ResourceLoaderStandIn(const char* name) { NotBuilt(name); }
void ComponentStandIn(const char* name) { NotBuilt(name); }

void DesktopConfigurationStandIn() {
  RandomizeSeed();
  AcceptDroppedFiles();
  // The interface fonts belong to the configuration's start-up; until it
  // loads them, the desktop loads the program's own.
  if (interfacefonts[0].count == 0 && !LoadInterfaceFont(programfolder + "/unicx86.dat"))
    fatalerror("Error loading interface font.");
  SetDefaultInterfaceStyle();
  ConvertInterfaceImages();
  SetDesktopGeometry(screenwidth, screenheight);
  debuglog("MemoryEngineInit.");
  if (CreateSwapFile() == 0) fatalerror(FormatMsg1(r_main_memoryengine_s1, SwapFilePath()));
}

void LoadSkinStandIn() { NotBuilt("LoadSkin"); }

void CloseStartupWindowStandIn() {
  NotBuilt("CloseStartupWindow");
  // The start-up window becomes the desktop window.
  int32_t width = 0, height = 0;
  DesktopWindowSize(width, height);
  if (setscreenmode(width, height, videoresizable, true)) {
    SetDefaultInterfaceStyle();
    SetDesktopGeometry(screenwidth, screenheight);
    // The window grew where the start-up window was centred: centre it
    // again, so its status bar is on the screen.
    int32_t dw = 0, dh = 0, depth = 0;
    GetDesktopMode(dw, dh, depth);
    tx11handles x;
    if (dw > 0 && dh > 0 && GetX11Handles(x)) {
      x.lock();
      XMoveWindow(static_cast<Display*>(x.display), x.wmwindow, std::max(0, (dw - width) / 2),
                  std::max(0, (dh - height) / 2));
      XFlush(static_cast<Display*>(x.display));
      x.unlock();
    }
  }
  RedrawWorkArea();
}

void ThreadEffectsStandIn() {}
void RestoreBackupsStandIn() { NotBuilt("restore_backups"); }
void ShowTipOfTheDayStandIn() { NotBuilt("ShowTipOfTheDay"); }

int32_t OpenImageStandIn(bool showdialog, bool, bool, const std::string& file) {
  debuglog("ImageOpen (not built yet): " + (showdialog ? std::string("with its dialog") : file));
  return 0;
}

int32_t SaveImageStandIn(int32_t image, int32_t saveas, int32_t) {
  debuglog("image_save_nrm (not built yet): image " + IntToText(image) +
           (saveas ? ", save as" : ""));
  return 0;
}

void NewImageStandIn() { NotBuilt("image_new"); }

void ShutdownComponentStandIn(const char* name) { NotBuilt(name); }

}  // namespace tobra
