// Feeds bytes to both preset readers: the names are the file's whole
// records and write back as the same bytes' names; the values write back
// as read, and set on a list they stay within each item's range.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plugins/effectpresets.h"

namespace {

using namespace tobra;

// A list of a meter (10..20), a 3 x 3 matrix (-5..5) and a check box.
struct tlist {
  tvalue meter[3], matrix[27], check[1];
  tparameter params[3];
  tplginfo info{};
  tlist() {
    meter[0].i = 15, meter[1].i = 10, meter[2].i = 20;
    for (int32_t k = 0; k < 9; ++k)
      matrix[k * 3].i = 0, matrix[k * 3 + 1].i = -5, matrix[k * 3 + 2].i = 5;
    check[0].i = 0;
    params[0] = {{}, paramkindmeter, 3, meter};
    params[1] = {{}, paramkindmatrix3x3, 27, matrix};
    params[2] = {{}, paramkindcheckbox, 1, check};
    info.params = params;
    info.paramcount = 3;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> names = ParsePresetNames(bytes);
  if (names.size() != size / presetrecordsize) std::abort();
  for (const std::string& n : names)
    if (n.size() > size_t(presetnamemax)) std::abort();
  if (ParsePresetNames(PresetFileBytes(names)) != names) std::abort();

  const std::vector<tpresetvalues> values = ParsePresetValues(bytes);
  const std::string again = PresetValuesBytes(values);
  if (PresetValuesBytes(ParsePresetValues(again)) != again) std::abort();
  if (again != bytes.substr(0, again.size())) std::abort();
  tlist list;
  for (const tpresetvalues& v : values) ApplyPresetValues(list.info, v);
  if (list.meter[0].i < 10 || list.meter[0].i > 20) std::abort();
  for (int32_t k = 0; k < 9; ++k)
    if (list.matrix[k * 3].i < -5 || list.matrix[k * 3].i > 5) std::abort();
  if (list.check[0].i != 0 && list.check[0].i != 1) std::abort();
  return 0;
}
