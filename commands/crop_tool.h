// crop_tool: what the crop tool's frame does to the image when it is
// applied. Every layer is resampled bilinearly into an upright image of the
// frame's size (width x height of the unturned frame); at angle 0 that is an
// exact copy of the framed pixels.
#pragma once
#include <cstdint>

#include "tools/crop.h"

namespace tobra {

// The image cropped to the frame, one undo step named "crop". Parts of the
// frame beyond the image repeat its edge pixels; a layer that does not
// cover a point is transparent there (its mask shows it). Masks are
// resampled with the pixels; guides, slices and maps keep their place over
// the frame's top-left; the selection is dropped. False (and the image left
// whole) when memory runs out or the frame is too large.
bool ApplyCropFrame(int32_t image, const tcropframe& frame);

// Assigns the crop tool's apply hook.
void CropToolCommandsInit();

}  // namespace tobra
