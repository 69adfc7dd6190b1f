// Feeds bytes to the registry store's reader as if they were its file. What
// it reads must survive a write: formatting the store and reading that back
// gives every key, name and text again, and formatting is then stable.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/os_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const tregstore store = ParseRegistryText(file);
  const std::string written = FormatRegistryText(store);
  const tregstore back = ParseRegistryText(written);
  if (back.size() != store.size()) std::abort();
  for (const auto& [lower, key] : store) {
    const auto found = back.find(lower);
    if (found == back.end() || found->second.path != key.path ||
        found->second.values.size() != key.values.size())
      std::abort();
    for (const auto& [lname, value] : key.values) {
      const auto v = found->second.values.find(lname);
      if (v == found->second.values.end() || v->second.name != value.name ||
          v->second.text != value.text)
        std::abort();
    }
  }
  if (FormatRegistryText(back) != written) std::abort();
  return 0;
}
