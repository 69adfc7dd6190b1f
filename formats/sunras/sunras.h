// The Sun raster format module (ras): 24- and 32-bit uncompressed files,
// read into one layer and written from the merged picture.
#pragma once
#include <cstdint>

namespace tobra {

// The procedures of its row (formats/formatmodule.h).
void ReadRas(int32_t n);
void WriteRas(int32_t n);
void RasOptions(int32_t n);
void RasAbout(int32_t n);

}  // namespace tobra
