// The PNG format module (png): every colour type and depth of the format,
// interlaced or not, read into one layer with its palette and profile, and
// written from the merged picture as grey, palette or RGB, 8 or 16 bits,
// with or without alpha; the web export reads and writes through the
// host's memory stream.
#pragma once
#include <cstdint>

namespace tobra {

// The procedures of its row (formats/formatmodule.h).
void ReadPng(int32_t n);
void WritePng(int32_t n);
void PngOptions(int32_t n);
void PngAbout(int32_t n);

}  // namespace tobra
