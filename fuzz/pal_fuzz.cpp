// Feeds bytes to the palette loader as the file the Palette key names: it
// keeps whole colours of the file's start, never more than the table holds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/os_files.h"
#include "system/config_keys.h"
#include "system/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  static const std::string path = GetTempFolder() + "/fuzz-" + std::to_string(getpid()) + ".pal";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  Palette = path;
  LoadPalette();
  std::remove(path.c_str());
  const size_t kept = std::min<size_t>(size, sizeof PaletteColors) / 3;
  if (PaletteColorCount < 0 || size_t(PaletteColorCount) != kept) std::abort();
  // Every colour the strip may draw is the file's.
  for (int32_t i = 0; i < PaletteColorCount * 3; ++i)
    if (PaletteColors[i] != data[i]) std::abort();
  return 0;
}
