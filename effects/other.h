// The "Other" module: its rows for the module frame.
#pragma once
#include <cstdint>

#include "effects/effectmodule.h"

namespace tobra {

extern const teffectrow otherrows[];
extern const int32_t otherrowcount;

}  // namespace tobra
