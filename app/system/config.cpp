/*
 * Starts the screen library, then opens the start-up window; if the window fails, both are shut
 * down again before false is returned.
 */
#include "app/system/config.h"

#include "platform/core/os_log.h"
#include "platform/screen/caspeno_screen.h"

namespace tobra {

bool SystemInit() {
  debuglog("SystemInit.");
  if (!caspeno_init()) return false;
  if (!setscreenmode(startupwidth, startupheight, videoframeless, false)) {
    debuglog("Cannot open the start-up window.");
    CloseScreen();
    QuitVideo();
    return false;
  }
  return true;
}

void ConfigSave() { debuglog("ConfigSave."); }

}  // namespace tobra
