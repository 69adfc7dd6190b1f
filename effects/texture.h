// The "Texturize" module: the current pattern laid into the image and the
// dot mask; its rows for the module frame.
#pragma once
#include <cstdint>

#include "effects/effectmodule.h"

namespace tobra {

extern const teffectrow texturerows[];
extern const int32_t texturerowcount;

}  // namespace tobra
