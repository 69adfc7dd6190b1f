// Rows of the zoomed canvas drawing and the navigator: values repeated for
// enlarging, gathered at a step for reducing, and two rows halved into one.
#pragma once
#include <cstdint>

namespace tobra {

// Each of the n source values count times in a row.
void RepeatValues(int32_t n, int32_t count, const int32_t* source, int32_t* destination);
// destination[i] = source[i * step], i = 0 .. count - 1.
void GatherStrided(int32_t count, int32_t step, const int32_t* source, int32_t* destination);
// Pixel i: the per-byte average (sum div 4) of the 4-byte pixels at i * step
// and i * step + step / 2 of both rows.
void HalveRows(int32_t count, int32_t step, const uint8_t* row1, const uint8_t* row2,
               uint8_t* destination);

}  // namespace tobra
