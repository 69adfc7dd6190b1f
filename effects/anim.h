// The "Animation" module: effects that, run over the frames one by one,
// give moving results. Its rows for the module frame.
#pragma once
#include <cstdint>

#include "effects/effectmodule.h"

namespace tobra {

extern const teffectrow animrows[];
extern const int32_t animrowcount;

}  // namespace tobra
