// Feeds bytes to the animated brush reader: a brush taken has exactly the
// frames it counts, each of its sides' size, the first one its mask.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/brushes.h"
#include "tools/brushfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  tbrush b;
  if (!ParseAnimatedBrush(std::string_view(reinterpret_cast<const char*>(data), size), b)) return 0;
  const size_t frame = size_t(b.width) * b.height * (b.fullcolor ? 4 : 1);
  if (b.width < 1 || b.height < 1 || b.frames.size() != size_t(b.framecount) ||
      b.mask.size() != frame || b.name.size() > 15)
    std::abort();
  for (const auto& f : b.frames)
    if (f.size() != frame) std::abort();
  return 0;
}
