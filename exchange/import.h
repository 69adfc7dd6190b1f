// import: the previews of image files. The file requester's preview of the
// file under the cursor comes from MakeThumbnail, which reads the file
// through the format modules at reduced size and shrinks it into an image
// buffer in the screen's pixel format.
#pragma once
#include <cstdint>
#include <string>

#include "platform/screen/caspeno_clip.h"
#include "toolkit/filerequester.h"

namespace tobra {

// Opens path quietly in thumbnail mode (the requester's folder and name are
// kept as they were) and fits it into maxwidth x maxheight; false, and
// nothing written, when the file does not open.
bool MakeThumbnail(const std::string& path, int32_t maxwidth, int32_t maxheight,
                   timagebuffer*& image, tthumbinfo& info);
// The reduction factor and size: f grows by 0.1 from 1 until both sides fit.
void ThumbnailFit(int32_t width, int32_t height, int32_t maxwidth, int32_t maxheight, float& f,
                  int32_t& tw, int32_t& th);

// Unit start-up: the requester's thumbnail hook.
void InitImport();

}  // namespace tobra
