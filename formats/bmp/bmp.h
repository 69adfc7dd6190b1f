// The Windows bitmap module (bmp): uncompressed 4- to 32-bit files, either
// row order, bit fields by their masks, read into one layer; seven kinds
// of output from the optimized palette picture or the merged picture.
#pragma once
#include <cstdint>

namespace tobra {

// The procedures of its row (formats/formatmodule.h).
void ReadBmp(int32_t n);
void WriteBmp(int32_t n);
void BmpOptions(int32_t n);
void BmpAbout(int32_t n);

// The ordered dither's 5-bit level of a channel value at a pattern cell;
// green has a pattern of its own.
int32_t DitherLevel(uint8_t value, int32_t x, int32_t y, bool green);

}  // namespace tobra
