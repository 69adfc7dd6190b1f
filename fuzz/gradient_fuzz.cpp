// Feeds bytes to the gradient reader: at most 16 stops, each within its
// ranges, and the writer's text of it reads back as the same gradient.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "system/gradients.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  const tgradient g =
      ParseGradientText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.grd");
  if (g.count > maxgradientstops || g.name.size() > 32) std::abort();
  for (int32_t i = 0; i < g.count; ++i)
    if (g.stops[i].position < 0 || g.stops[i].position > 100 || g.stops[i].source > 2) std::abort();
  // A name holding a line end is not one the writer can keep.
  if (g.name.find_first_of("\r\n") != std::string::npos) return 0;
  const tgradient again = ParseGradientText(GradientFileText(g), "fuzz.grd");
  if (again.count != g.count || again.name != g.name ||
      std::memcmp(again.stops, g.stops, sizeof g.stops) != 0)
    std::abort();
  return 0;
}
