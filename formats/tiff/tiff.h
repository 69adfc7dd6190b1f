// The TIFF module (tiff): the first image of a strip file read through
// libtiff into one layer (bilevel, grey, palette, RGB with alpha, CMYK,
// YCbCr, CIE Lab; 1 to 32 bits); grey, palette, RGB or CMYK written with
// the chosen compression and byte order.
#pragma once
#include <cstdint>

namespace tobra {

// The library opened at the first read or write ("libtiff.so.6"); without
// it both fail with "Cannot find library" and its name.
extern const char* tifflibraryname;

// The procedures of its row (formats/formatmodule.h).
void ReadTiff(int32_t n);
void WriteTiff(int32_t n);
void TiffOptions(int32_t n);
void TiffAbout(int32_t n);

}  // namespace tobra
