// Feeds bytes to the layout loader as a .lay file: every window memory it
// fills lies right of and below the work area's corner, and a layout saved
// from a loaded one loads back to the same text. (A closed window whose
// layout keeps only its corner is saved with a far corner of 0, 0, which
// the clamp of the next load swaps: hence the second round.)
#include <SDL/SDL.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/layouts.h"
#include "platform/core/os_files.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"
#include "toolkit/desktop.h"
#include "system/config_keys.h"
#include "toolkit/filerequester.h"
#include "toolkit/windowmemory.h"

namespace {

void Write(const std::string& path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  static const std::string path = [] {
    screendepth = 32;
    SetDrawRoutines();
    SetDrawTarget(SDL_CreateRGBSurface(SDL_SWSURFACE, 640, 480, 32, 0xFF0000, 0xFF00, 0xFF, 0));
    workarea = {0, 20, 639, 479};
    return GetTempFolder() + "/fuzz-" + std::to_string(getpid()) + ".lay";
  }();
  for (twindowmemory& m : windowmemory) m = {};
  filemanagerrect = {};
  Write(path, data, size);
  const bool loaded = LoadLayoutFile(path);
  std::remove(path.c_str());
  if (!loaded) return 0;
  for (const twindowmemory& m : windowmemory)
    if (m.x1 < 0 || m.y1 < 0 || m.x2 < 0 || m.y2 < 0) std::abort();
  std::string text = LayoutText();
  for (int32_t round = 0; round < 2; ++round) {
    Write(path, text.data(), text.size());
    LoadLayoutFile(path);
    std::remove(path.c_str());
    const std::string again = LayoutText();
    if (round == 1 && again != text) std::abort();
    text = again;
  }
  return 0;
}
