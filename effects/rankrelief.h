// The "Special" module: the rank filters and the alpha stroke, the
// embosses and the metal and relief effects; its rows for the module frame.
#pragma once
#include <cstdint>

#include "effects/effectmodule.h"

namespace tobra {

extern const teffectrow specialrows[];
extern const int32_t specialrowcount;

}  // namespace tobra
