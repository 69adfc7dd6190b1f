// Feeds bytes to the mixer header reader: a header taken is 128 x 128 and
// its name fits its 15 characters.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "system/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  std::string name;
  if (ParseMixerHeader(std::string_view(reinterpret_cast<const char*>(data), size), name) &&
      (name.size() > 15 || size < size_t(mixerheadersize)))
    std::abort();
  return 0;
}
