// The JPEG format module (jpeg): RGB, grey and CMYK files, baseline or
// progressive, read into one layer with their ICC profile, and written from
// the merged picture with the save dialog's coding options.
#pragma once
#include <cstdint>

#include "plugins/sdk/tobra_sdk.h"

namespace tobra {

// The module's query entry.
void jpeg_query(int32_t* count, tplgdata** first);

// Joins the "ICC_PROFILE" APP2 chunks of one file (each chunk's data as
// saved by the library, with its 14-byte header) in sequence order; empty
// when there is none or the chunks disagree, repeat or leave a gap.
struct ticcchunk {
  const uint8_t* data;
  uint32_t length;
};
bool JoinIccChunks(const ticcchunk* chunks, int32_t count, uint8_t** out, int64_t* length,
                   void* (*allocate)(int64_t));

}  // namespace tobra
