// Feeds bytes to the pattern header reader: a pattern taken fits the
// table's limits, and its preview and full pixels lie inside the file.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "system/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  tpattern p;
  if (!ParsePatternHeader(std::string_view(reinterpret_cast<const char*>(data), size),
                          int64_t(size), p))
    return 0;
  if (p.width < 1 || p.height < 1 || p.width > maxpatternwidth || p.height > maxpatternheight ||
      p.preview.size() != size_t(p.previewwidth) * p.previewheight * 3 || p.name.size() > 32 ||
      p.dataoffset + int64_t(p.width) * p.height * 3 > int64_t(size))
    std::abort();
  return 0;
}
