// The main program: start-up in order, then (for now) a clean exit.
#include <cstdlib>
#include <string>

#include "app/system/config.h"
#include "formats/formats.h"
#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/core/caspeno_tables.h"
#include "platform/screen/os_events.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_startup.h"
#include "plugins/registry.h"

namespace tobra {
namespace {

constexpr const char* tobraversion = "0.1.0";

// The first lines of every log: which build runs, and where it looks for
// its files, so that a log sent in by a user answers both at once.
void LogBuildBanner() {
  debuglog(std::string("Tobra ") + tobraversion +
           ", built " __DATE__ " " __TIME__
#if defined(__VERSION__)
           " with g++ " __VERSION__
#endif
  );
  debuglog("Program folder: " + programfolder);
  debuglog("Data folder: " + GetDataFolder());
  debuglog("Configuration folder: " + GetUserConfigFolder());
  debuglog("Temporary folder: " + GetTempFolder());
}

// Until the desktop is built, a resize only re-creates the window.
void MainWinResizeCallback(int32_t width, int32_t height) {
  static bool running = false;
  debuglog("MainWinResizeCallback (" + std::to_string(width) + "x" + std::to_string(height) +
           ")...");
  if (running) return;  // the pump is re-entered while the mode changes
  running = true;
  setscreenmode(width, height, videoresizable, true);
  const int32_t shape = cursorid;
  cursorid = 0;
  SetMouseCursor(shape);
  running = false;
  debuglog("MainWinResizeCallback...Ok");
}

// Opens the start-up window and pumps until the close box or Ctrl+Q. A
// start that cannot open its window is a failure: exit code 1.
int RunWindow() {
  ShellInit();
  mainresizeproc = MainWinResizeCallback;
  if (!SystemInit()) return 1;
  // The compiled-in modules, then the lists derived from them.
  FormatsInit();
  add_static();
  debuglog("Global extension list: " + openextensionlist);
  FilterWebExportPlugins();
  SetWindowIconBmp(ProgramIconBmp().data(), ProgramIconBmp().size());
  SetResizeHook(MainWinResizeCallback);
  SetMouseCursor(1);
  // SDL's dummy driver shows nothing and delivers no input: a run without
  // a display (the start-up checks) ends once the window is set up.
  char driver[32] = {0};
  if (SDL_VideoDriverName(driver, sizeof driver) && std::string(driver) == "dummy") {
    debuglog("No display to show the window on (video driver dummy).");
    quitrequested = 1;
  }
  debuglog("Main loop.");
  while (!quitrequested) {
    ResetTickFlags();
    processmessages();
    tickflag = 0;
    while (KeyPending()) {
      if (ReadKey() == SDLK_q && CtrlDown()) quitrequested = 1;
    }
  }
  debuglog("Quit requested.");
  ConfigSave();
  CloseScreen();
  return 0;
}

}  // namespace
}  // namespace tobra

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  tobra::InitPlatform();
  tobra::InitBlendTables();
  tobra::LogBuildBanner();
  // The editor lives in an X11 window; without this, SDL would fall back
  // to a text-terminal driver when no display is reachable.
  if (std::getenv("SDL_VIDEODRIVER") == nullptr) tobra::SetEnvVar("SDL_VIDEODRIVER", "x11", false);
  tobra::debuglog("PrecalcTables...");
  tobra::PrecalcMulTables();
  tobra::RandomizeSeed();
  tobra::InitColorManagement();
  const int code = tobra::RunWindow();
  // The module tables own the web-export option lists the formats gave.
  tobra::ClearModuleTables();
  tobra::DoneColorManagement();
  tobra::debuglog("Shutdown");
  return code;
}
