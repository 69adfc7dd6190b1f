// Row kernels of 32-bit pixels for the zoomed canvas drawing and the
// navigator: each value repeated for enlarging, every stride-th value for
// reducing, and two rows halved into one.
#pragma once
#include <cstdint>

namespace tobra {

// Each of the count source values times times in a row.
void RepeatValues(const uint32_t* source, int32_t count, int32_t times, uint32_t* dest);
// dest[i] = source[i * stride], i = 0 .. count - 1.
void GatherStrided(const uint32_t* source, int32_t count, int32_t stride, uint32_t* dest);
// Output pixel i: the per-byte truncated mean (sum div 4) of the 4-byte
// pixels at i * stride and i * stride + stride / 2 of both rows.
void HalveRows(const uint8_t* row0, const uint8_t* row1, int32_t count, int32_t stride,
               uint8_t* dest);
// The same; ahead, when not 0, is the byte distance to the rows of the next
// output row, fetched on the way.
void HalveRowsAhead(const uint8_t* row0, const uint8_t* row1, int32_t count, int32_t stride,
                    uint8_t* dest, int64_t ahead);

}  // namespace tobra
