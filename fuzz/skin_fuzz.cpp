// Feeds bytes to the skin loader as a skin: up to the first NUL byte they
// are skin.ini, the rest is the file "a.bmp" beside it (and "b.bmp", a
// link to it); whatever keys the text names, the skin is either taken whole
// or refused, and the BMP reader sees the same bytes directly.
#include <SDL/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/skins.h"
#include "system/config_keys.h"
#include "platform/core/os_memory.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"

namespace {

std::string fuzzroot;

// The run leaves nothing behind.
void RemoveFolder() {
  for (const char* name : {"/Fuzz/skin.ini", "/Fuzz/a.bmp", "/Fuzz/b.bmp", "/Fuzz", ""})
    std::remove((fuzzroot + name).c_str());
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  static const std::string root = [] {
    screendepth = 32;
    SetDrawRoutines();
    SetDrawTarget(SDL_CreateRGBSurface(SDL_SWSURFACE, 64, 32, 32, 0xFF0000, 0xFF00, 0xFF, 0));
    const char* tmp = std::getenv("TMPDIR");
    std::string r = std::string(tmp ? tmp : "/tmp") + "/skin-fuzz-" + std::to_string(getpid());
    mkdir(r.c_str(), 0700);
    fuzzroot = r;
    std::atexit(RemoveFolder);
    mkdir((r + "/Fuzz").c_str(), 0700);
    symlink("a.bmp", (r + "/Fuzz/b.bmp").c_str());
    return r;
  }();
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t inisize = nul != nullptr ? size_t(nul - data) : size;
  const uint8_t* bmp = nul != nullptr ? nul + 1 : data + size;
  const size_t bmpsize = size - inisize - (nul != nullptr ? 1 : 0);
  Write(root + "/Fuzz/skin.ini", data, inisize);
  Write(root + "/Fuzz/a.bmp", bmp, bmpsize);

  if (timagebuffer* image = DecodeBMP(bmp, bmpsize)) {
    // Every pixel of the picture was written: read them all.
    uint32_t sum = 0;
    const int64_t bytes = int64_t(image->width) * image->height * bytesperpixel;
    for (int64_t i = 0; i < bytes; ++i) sum += ImagePixels(image)[i];
    if (sum == 0xFFFFFFFF) std::abort();
    void* block = image;
    MemFree(block);
  }
  Skins = root;
  std::string reason;
  if (ReadSkin("Fuzz", reason)) {
    // A taken skin's bitmaps are whole pictures.
    for (const timagebuffer* image : {Radio_On, CheckBox_On, BackgroundTexture})
      if (image != nullptr && (image->width < 1 || image->height < 1)) std::abort();
  }
  return 0;
}
