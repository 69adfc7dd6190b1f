// The Sun raster format module (ras): 24- and 32-bit uncompressed files,
// read into one layer and written from the merged picture.
#pragma once
#include <cstdint>

#include "plugins/sdk/tobra_sdk.h"

namespace tobra {

// The module's query entry.
void ras_query(int32_t* count, tplgdata** first);

}  // namespace tobra
