// The "Lighting effects" module: the lens flare. Its row for the module
// frame.
#pragma once
#include <cstdint>

#include "effects/effectmodule.h"

namespace tobra {

extern const teffectrow lghtrows[];
extern const int32_t lghtrowcount;

}  // namespace tobra
