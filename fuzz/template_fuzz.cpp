// Feeds bytes to the template reader as a .ttm file: the fields keep their
// bounds (names cut, colours 0..255, units known or 0 for
// pixels, guides bounded).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "system/templates.h"
#include "system/units.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  static const bool units = [] {
    unitlist = {{"mm", 25.4f}, {"cm", 2.54f}, {"in", 1.0f}};
    unitlist[0].sign1 = "mm", unitlist[1].sign1 = "cm", unitlist[2].sign1 = "in";
    return true;
  }();
  (void)units;
  ttemplate t;
  ParseTemplateText(std::string_view(reinterpret_cast<const char*>(data), size), t);
  if (t.name.size() > 31 || t.contentimage.size() > 31 || t.comment.size() > 255) std::abort();
  for (int32_t c : {t.red, t.green, t.blue})
    if (c < 0 || c > 255) std::abort();
  for (int32_t u : {t.widthunit, t.heightunit})
    if (u < 0 || u > int32_t(unitlist.size())) std::abort();
  if (int32_t(t.guides.size()) > maxtemplateguides) std::abort();
  for (const ttemplateguiderec& g : t.guides)
    if (g.unit < 0 || g.unit > int32_t(unitlist.size())) std::abort();
  return 0;
}
