// Message catalogues built byte by byte, as GNU msgfmt lays them out.
#include "system/tests/catalogue_support.h"

namespace tobra {

void Put32(std::vector<uint8_t>& out, std::size_t at, uint32_t v, bool bigendian) {
  for (int i = 0; i < 4; ++i)
    out[at + i] = static_cast<uint8_t>(v >> (bigendian ? 24 - 8 * i : 8 * i));
}

// A catalogue as GNU msgfmt lays it out: header, the two tables of
// (length, offset), then the strings, each ended by a NUL.
std::vector<uint8_t> BuildCatalogue(const std::vector<std::pair<std::string, std::string>>& pairs,
                                    bool bigendian) {
  const uint32_t n = static_cast<uint32_t>(pairs.size());
  const uint32_t originals = 28, translations = originals + 8 * n;
  std::vector<uint8_t> out(translations + 8 * n);
  Put32(out, 0, 0x950412DEu, bigendian);
  Put32(out, 4, 0, bigendian);
  Put32(out, 8, n, bigendian);
  Put32(out, 12, originals, bigendian);
  Put32(out, 16, translations, bigendian);
  const auto add = [&](std::size_t entry, const std::string& text) {
    Put32(out, entry, static_cast<uint32_t>(text.size()), bigendian);
    Put32(out, entry + 4, static_cast<uint32_t>(out.size()), bigendian);
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
  };
  for (uint32_t i = 0; i < n; ++i) add(originals + 8 * i, pairs[i].first);
  for (uint32_t i = 0; i < n; ++i) add(translations + 8 * i, pairs[i].second);
  return out;
}

}  // namespace tobra
