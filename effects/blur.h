// The blur module: its rows for the module frame.
#pragma once
#include <cstdint>

#include "effects/effectmodule.h"

namespace tobra {

extern const teffectrow blurrows[];
extern const int32_t blurrowcount;

}  // namespace tobra
