// Feeds bytes to the layer style reader: a style taken holds exactly the
// preview its sides announce, no more effects or parameters than the file
// has bytes for, each known kind with its own parameter count; and what the
// writer makes of it reads back the same.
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
  if (style.previewwidth != stylepreviewside || style.previewheight != stylepreviewside)
    std::abort();
  if (style.preview.size() != size_t(style.previewwidth) * style.previewheight * 4) std::abort();
  size_t bytes = 20 + style.preview.size();
  for (const tlivestyleeffect& e : style.effects) {
    bytes += 12 + 4 * e.params.size();
    const int32_t expected = StyleKindParamCount(e.kind);
    if (expected >= 0 && int32_t(e.params.size()) != expected) std::abort();
    if (e.enabled != 0 && e.enabled != 1) std::abort();
  }
  // The one parameter a version 2 style gains is not in the file.
  if (bytes > size + 4 * style.effects.size()) std::abort();
  tlivestyle back;
  if (!ParseStyle(StyleFileBytes(style), back, reason)) std::abort();
  if (back.preview != style.preview || back.effects.size() != style.effects.size()) std::abort();
  for (size_t i = 0; i < back.effects.size(); ++i)
    if (back.effects[i].kind != style.effects[i].kind ||
        back.effects[i].enabled != style.effects[i].enabled ||
        back.effects[i].params != style.effects[i].params)
      std::abort();
  return 0;
}
