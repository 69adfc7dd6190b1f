// The PCX format module (pcx): 8-bit one-, three- and four-plane
// run-length files read into one layer; true colour written from the
// merged picture.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tobra {

// The procedures of its row (formats/formatmodule.h).
void ReadPcx(int32_t n);
void WritePcx(int32_t n);
void PcxAbout(int32_t n);

// One plane line of count bytes, run-length coded into out (at most
// 2 x count bytes); the number of bytes written.
size_t EncodeRleRow(const uint8_t* line, size_t count, uint8_t* out);

}  // namespace tobra
