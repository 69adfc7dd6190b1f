// The JPEG format module (jpeg): RGB, grey and CMYK files, baseline or
// progressive, read into one layer with their ICC profile, and written from
// the merged picture with the save dialog's coding options.
#pragma once
#include <cstdint>

#include "plugins/sdk/tobra_sdk.h"

namespace tobra {

// The procedures of its row (formats/formatmodule.h). A file's EXIF block
// and ICC profile stay with the image and are written again on saving.
void ReadJpeg(int32_t n);
void WriteJpeg(int32_t n);
void JpegOptions(int32_t n);
void JpegWebOptions(int32_t n);
void JpegAbout(int32_t n);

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
