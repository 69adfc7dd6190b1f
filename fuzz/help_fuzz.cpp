// Feeds bytes to the help reader as tobra.hlp: the topics "help" and
// "index" and the first one are looked up, a search runs over every topic,
// and each topic found is laid out and drawn as the Assistant's text area
// does, at two widths and scrolled, with the interface font when the build
// has made one. A topic's place must lie inside the bytes.
#include <SDL/SDL.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "exchange/help.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_target.h"

namespace {

void LoadFont() {
  char exe[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  std::string dir(exe, size_t(n));
  dir = dir.substr(0, dir.rfind('/'));
  // The fuzz binaries sit beside the program folder.
  (void)tobra::LoadInterfaceFont(dir + "/../bin/unicx86.dat");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  static const bool ready = [] {
    screendepth = 32;
    SetDrawRoutines();
    SetDrawTarget(SDL_CreateRGBSurface(SDL_SWSURFACE, 400, 200, 32, 0xFF0000, 0xFF00, 0xFF, 0));
    LoadFont();
    return true;
  }();
  (void)ready;
  std::string first;
  if (size >= size_t(helpheaderbytes + helpentrybytes))
    first.assign(reinterpret_cast<const char*>(data) + helpheaderbytes + 1,
                 std::min<size_t>(data[helpheaderbytes], helpnamelength));
  for (const std::string& name : {std::string("help"), std::string("index"), first}) {
    size_t offset = 0, length = 0;
    if (FindHelpTopic(data, size, name, offset, length) != helpfound) continue;
    if (offset > size || length > size - offset) std::abort();
    helptext.assign(reinterpret_cast<const char*>(data) + offset, length);
    helploaded = true;
    for (const int32_t right : {399, 120}) {
      helpscroll = 0;
      RenderHelpMarkup(0, 0, right, 199);
      helpscroll = helpscrollmax;
      RenderHelpMarkup(0, 0, right, 199);
      for (const thlplink& l : helplinks)
        if (l.target.size() > length) std::abort();
    }
  }
  (void)SearchHelpTopics(data, size, "a");
  helptext.clear();
  helploaded = false;
  helplinks.clear();
  return 0;
}
