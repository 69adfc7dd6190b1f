// Feeds bytes to the layer style reader: a style taken holds exactly the
// preview its sides announce and no more effects or parameters than the
// file has bytes for.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "system/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  tlivestyle style;
  std::string reason;
  if (!ParseStyle(std::string_view(reinterpret_cast<const char*>(data), size), style, reason))
    return 0;
  if (style.preview.size() != size_t(style.previewwidth) * style.previewheight * 4) std::abort();
  size_t bytes = 20 + style.preview.size();
  for (const tlivestyleeffect& e : style.effects) bytes += 12 + 4 * e.params.size();
  // The one parameter a version 2 style gains is not in the file.
  if (bytes > size + 4 * style.effects.size()) std::abort();
  return 0;
}
