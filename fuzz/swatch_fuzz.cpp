// Feeds bytes to the swatch reader as a .tsw file: it is refused, or every
// colour it gives lies in the bytes given (the header's count checked).
#include <cstdint>
#include <cstdlib>

#include "system/swatches.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  tswatch set;
  if (ParseSwatchFile(data, size, set)) {
    if (swatchheadersize + set.colors.size() * swatchcolorsize > size) std::abort();
    if (set.name.size() > 239) std::abort();
    for (const tswatchcolor& c : set.colors)
      if (c.name.size() > 31) std::abort();
  } else if (!set.colors.empty()) {
    std::abort();
  }
  return 0;
}
