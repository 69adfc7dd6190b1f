// The "Video" module: thresholds, tints, scanlines, block pixels and level
// stretches. Its rows for the module frame.
#pragma once
#include <cstdint>

#include "effects/effectmodule.h"

namespace tobra {

extern const teffectrow videorows[];
extern const int32_t videorowcount;

}  // namespace tobra
