/*
 * Sets up what screen and input tests need: private folders, an SDL session, made-up input events
 * and a way to read the log. A test calls MakePrivateFolder first, so that log and registry land
 * there, then holds a tsdlsession while it pushes events, since SDL's queue needs a running SDL.
 * The environment and overrides stay changed for the rest of the process.
 */
#include "platform/tests/screen_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/os_events.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/screen/os_mouse.h"
#include "platform/core/os_registry.h"
#include "platform/tests/scratch_support.h"

namespace tobra::testsupport {

std::string MakePrivateFolder() {
  const std::string made = MakeScratchFolder("tobra-screen");
  const std::string root = made.empty() ? "/tmp" : made;
  for (const char* sub : {"/config", "/data", "/tmp"}) {
    const std::string p = root + sub;
    mkdir(p.c_str(), 0700);
  }
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  // Later scratch folders are made inside this one, as MakeScratchFolder reads TMPDIR on each
  // call.
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  SetDataFolderOverride(root + "/data");
  SetRegistryFileOverride(root + "/config/registry.reg");
  ResetDebugLog();  // the log of this folder, not one an earlier test holds open
  return root;
}

tsdlsession::tsdlsession(uint32_t extra) {
  // Without the parachute SDL leaves fatal signals alone, so a crash shows as itself.
  ok = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE | extra) == 0;
  ResetInputState();
}

tsdlsession::~tsdlsession() {
  SDL_Quit();
  ResetMouseCursors();
}

void PushKey(uint8_t type, int32_t symbol, int32_t modifiers, uint16_t unicode) {
  SDL_Event e;
  // Fields not set below reach the code under test as zero.
  std::memset(&e, 0, sizeof e);
  e.type = type;
  e.key.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = static_cast<SDLKey>(symbol);
  e.key.keysym.mod = static_cast<SDLMod>(modifiers);
  e.key.keysym.unicode = unicode;
  SDL_PushEvent(&e);
}

void PushButton(uint8_t type, uint8_t button) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = type;
  e.button.type = type;
  // State and position stay zero, so the event's type alone tells press from release.
  e.button.button = button;
  SDL_PushEvent(&e);
}

void PushMotion(int32_t x, int32_t y) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEMOTION;
  // The fields are 16 bits wide: -1 arrives as 65535.
  e.motion.x = static_cast<Uint16>(x);
  e.motion.y = static_cast<Uint16>(y);
  SDL_PushEvent(&e);
}

void PushResize(int32_t w, int32_t h) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_VIDEORESIZE;
  e.resize.w = w;
  e.resize.h = h;
  SDL_PushEvent(&e);
}

std::string ReadLog() {
  // A log that does not exist yet reads as empty text.
  std::ifstream in(GetDataFolder() + "/tobradbg.txt");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tobra::testsupport
