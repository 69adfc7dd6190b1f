#include "helpers/rowhelpers.h"

#include <cstddef>

namespace tobra {

void RepeatValues(int32_t n, int32_t count, const int32_t* source, int32_t* destination) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = 0; k < count; ++k) *destination++ = source[i];
}

void GatherStrided(int32_t count, int32_t step, const int32_t* source, int32_t* destination) {
  for (int32_t i = 0; i < count; ++i) destination[i] = source[ptrdiff_t(i) * step];
}

void HalveRows(int32_t count, int32_t step, const uint8_t* row1, const uint8_t* row2,
               uint8_t* destination) {
  for (int32_t i = 0; i < count; ++i) {
    const ptrdiff_t a = ptrdiff_t(i) * step * 4, b = (ptrdiff_t(i) * step + step / 2) * 4;
    for (int32_t c = 0; c < 4; ++c)
      destination[i * 4 + c] =
          uint8_t((int32_t(row1[a + c]) + row1[b + c] + row2[a + c] + row2[b + c]) / 4);
  }
}

}  // namespace tobra
