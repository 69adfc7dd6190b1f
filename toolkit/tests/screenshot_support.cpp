/*
 * Pushes the screen surface to the X server, has an outside command write that window's pixels to
 * a file, and reads the file back to check its size.
 */
#include "toolkit/tests/screenshot_support.h"

#include <SDL/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/screen/caspeno_target.h"
// Last: Xlib's macros (None, Bool) would break other headers.
#include <SDL/SDL_syswm.h>

namespace tobra {

bool TakeWindowScreenshot(const std::string& path, std::vector<uint8_t>& rgb) {
  SDL_UpdateRect(screensurface, 0, 0, 0, 0);
  SDL_SysWMinfo info;
  // SDL_GetWMInfo needs the version filled in beforehand and fails without it.
  SDL_VERSION(&info.version);
  if (SDL_GetWMInfo(&info) != 1) return false;
  info.info.x11.lock_func();
  // Waits until the server has handled the drawing sent so far; the command is another client and
  // could otherwise capture an older picture.
  XSync(info.info.x11.display, False);
  info.info.x11.unlock_func();
  char command[512];
  std::snprintf(command, sizeof command, "import -window 0x%lx -depth 8 rgb:%s",
                static_cast<unsigned long>(info.info.x11.window), path.c_str());
  if (std::system(command) != 0) return false;
  std::ifstream in(path, std::ios::binary);
  rgb.assign(std::istreambuf_iterator<char>(in), {});
  return rgb.size() == size_t(screensurface->w) * screensurface->h * 3;
}

std::string ShotPath(const char* name) {
  const char* dir = std::getenv("TOBRA_SCREENSHOT_DIR");
  if (dir == nullptr) dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/" + name;
}

}  // namespace tobra
