// The PNG format module (png): every colour type and depth read into one
// layer; grey or RGB at 8 or 16 bits, with or without alpha, written from
// the merged picture.
#pragma once
#include <cstdint>

#include "plugins/sdk/tobra_sdk.h"

namespace tobra {

// The module's query entry.
void png_query(int32_t* count, tplgdata** first);

}  // namespace tobra
