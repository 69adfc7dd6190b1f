// The Targa module (tga): uncompressed true-colour files (type 2) at 15,
// 16, 24 and 32 bits, read into one layer and written from the merged
// picture at the depth of the options dialog.
#pragma once
#include <cstdint>

namespace tobra {

// The procedures of its row (formats/formatmodule.h).
void ReadTga(int32_t n);
void WriteTga(int32_t n);
void TgaOptions(int32_t n);
void TgaAbout(int32_t n);

}  // namespace tobra
