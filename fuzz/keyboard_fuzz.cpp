// Feeds bytes to the keyboard reader as a .key file: every key it gives has
// 16-bit codes and a label that fits its field.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "system/swatches.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  tkeyboard k;
  ParseKeyboardText(std::string_view(reinterpret_cast<const char*>(data), size), k);
  for (const tkeyboard_key& key : k.keys) {
    if (key.typed < 0 || key.typed > 0xFFFF || key.produced < 0 || key.produced > 0xFFFF)
      std::abort();
    if (key.label.size() > 23) std::abort();
    (void)IsDeadKeyLabel(key.label);
  }
  return 0;
}
