// Feeds bytes to the brush.def reader line by line: every line taken is a
// brush whose numbers lie within the brush editor's ranges.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/brushes.h"
#include "tools/brushfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    tbrush b;
    if (ParseBrushLine(rest.substr(0, end), b) &&
        (b.size < 1 || b.size > brushmaxsize || b.hardness < 0 || b.hardness > 255 ||
         b.distortion < 1 || b.distortion > 100 || b.angle < 0 || b.angle > 359 ||
         b.shape < brushshapecircle || b.shape > brushshaperectangle || b.name.size() > 15))
      std::abort();
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return 0;
}
