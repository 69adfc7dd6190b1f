// The artistic module: soft round dabs, strokes, drips and tiles, for the
// module frame.
#pragma once
#include <cstdint>

#include "effects/effectmodule.h"

namespace tobra {

extern const teffectrow artrows[];
extern const int32_t artrowcount;

}  // namespace tobra
