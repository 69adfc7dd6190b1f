// The layered-document reader (psd): the layers of a version 1 document
// with their names, places, opacity, visibility, transparency and masks,
// at 8 or 16 bits in grey, indexed, RGB, CMYK or Lab; its profile and its
// slices. No writer.
#pragma once
#include <cstdint>

namespace tobra {

// The procedures of its row (formats/formatmodule.h).
void ReadPsd(int32_t n);
void PsdAbout(int32_t n);

}  // namespace tobra
