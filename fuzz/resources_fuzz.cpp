// Feeds bytes to the resource library readers as a gradient, a pattern, a
// mixer header and a layer style. Whatever they hold, a gradient keeps at
// most 16 stops within their ranges, a pattern taken fits its limits and
// its file, and a style's blocks are exactly the sizes it announces.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "system/gradients.h"
#include "system/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const tgradient g = ParseGradientText(bytes, "fuzz.grd");
  if (g.count > maxgradientstops || g.name.size() > 32) std::abort();
  for (int32_t i = 0; i < g.count; ++i)
    if (g.stops[i].position < 0 || g.stops[i].position > 100 || g.stops[i].source > 2) std::abort();

  tpattern p;
  if (ParsePatternHeader(bytes, int64_t(size), p)) {
    if (p.width < 1 || p.height < 1 || p.width > maxpatternwidth || p.height > maxpatternheight ||
        p.preview.size() != size_t(p.previewwidth) * p.previewheight * 3 ||
        p.dataoffset + int64_t(p.width) * p.height * 3 > int64_t(size))
      std::abort();
  }
  std::string name;
  if (ParseMixerHeader(bytes, name) && name.size() > 15) std::abort();

  tlivestyle style;
  std::string reason;
  if (ParseStyle(bytes, style, reason)) {
    if (style.preview.size() != size_t(style.previewwidth) * style.previewheight * 4) std::abort();
  }
  return 0;
}
