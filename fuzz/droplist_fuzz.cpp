// Feeds bytes to the reader of dropped file lists (text/uri-list from
// another program). Every name it hands on is a whole local path: it starts
// at the root and holds no zero byte.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/screen/os_events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string& name : tobra::ParseUriList(text))
    if (name.empty() || name.front() != '/' || name.find('\0') != std::string::npos) std::abort();
  return 0;
}
