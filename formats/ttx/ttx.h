// The pattern file module (ttx): the program's own fill patterns, at most
// 768 x 512 RGB pixels with a 23 x 23 preview, written from an image and
// read back as one.
#pragma once
#include <cstdint>

namespace tobra {

// The procedures of its row (formats/formatmodule.h).
void ReadTtx(int32_t n);
void WriteTtx(int32_t n);
void TtxAbout(int32_t n);

}  // namespace tobra
