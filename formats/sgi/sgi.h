// The SGI image module (sgi): uncompressed three-channel files written
// from the merged picture of an 8-bit RGB image; it does not read them.
#pragma once
#include <cstdint>

namespace tobra {

// The procedures of its row (formats/formatmodule.h).
void WriteSgi(int32_t n);
void SgiAbout(int32_t n);

}  // namespace tobra
