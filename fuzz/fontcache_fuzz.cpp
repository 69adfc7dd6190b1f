// Feeds bytes to the font list cache reader as cache.fnt: every family it
// gives has styles, names cut to their fields and offsets that are not
// negative; nothing it reads is opened.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/core/os_text.h"
#include "system/fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  std::vector<tfont> families;
  ParseFontCache(std::string_view(reinterpret_cast<const char*>(data), size), families);
  for (const tfont& f : families) {
    if (f.styles.empty() || f.name.size() > 99 || f.previewoffset < 0) std::abort();
    for (const tfontstyle& s : f.styles)
      if (s.name.size() > 31 || s.upperfile != UpperCaseStr(s.file)) std::abort();
  }
  return 0;
}
