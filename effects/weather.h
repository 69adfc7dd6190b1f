// The "Weather" module: snow, rain and fog drawn over the picture. Its rows
// for the module frame.
#pragma once
#include <cstdint>

#include "effects/effectmodule.h"

namespace tobra {

extern const teffectrow weatherrows[];
extern const int32_t weatherrowcount;

}  // namespace tobra
