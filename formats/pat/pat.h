// The GIMP pattern module (pat): RGB pattern files of the GIMP paint
// program opened as new images.
#pragma once
#include <cstdint>

namespace tobra {

// The procedures of its row (formats/formatmodule.h).
void ReadGimpPattern(int32_t n);
void GimpPatternAbout(int32_t n);

}  // namespace tobra
