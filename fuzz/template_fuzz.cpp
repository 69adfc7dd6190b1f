// Feeds bytes to the template reader as a .ttm file: the fields keep their
// bounds (names cut, colours 0..255, units known or 0).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "image/docwindow.h"
#include "system/templates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  static const bool units = [] {
    rulerunits = {{"px", 1.0f}, {"mm", 25.4f}, {"cm", 2.54f}, {"in", 1.0f}};
    rulerunits[1].sign1 = "mm", rulerunits[2].sign1 = "cm", rulerunits[3].sign1 = "in";
    return true;
  }();
  (void)units;
  ttemplate t;
  ParseTemplateText(std::string_view(reinterpret_cast<const char*>(data), size), t);
  if (t.name.size() > 31 || t.contentimage.size() > 31 || t.comment.size() > 255) std::abort();
  for (int32_t c : {t.red, t.green, t.blue})
    if (c < 0 || c > 255) std::abort();
  for (int32_t u : {t.widthunit, t.heightunit})
    if (u < 0 || u > int32_t(rulerunits.size())) std::abort();
  return 0;
}
