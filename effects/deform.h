// The deformation module: warps, the rotozoomer, radial pixelation, the
// displacement maps, wind and blinds, for the module frame.
#pragma once
#include <cstdint>

#include "effects/effectmodule.h"

namespace tobra {

extern const teffectrow deformrows[];
extern const int32_t deformrowcount;

}  // namespace tobra
