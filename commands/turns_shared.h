// turns: what the turn and crop halves of the unit share (not for clients).
#pragma once
#include <cstdint>
#include <string>

#include "helpers/pixel_layouts.h"
#include "image/image.h"

namespace tobra::turns {

bool ImageReady(int32_t image);
// The active image when it is ready for a command, else 0.
int32_t ActiveImage();
void Tell(const std::string& text);
void OutOfMemory();
const tpixellayout& LayoutOf(const timage& img);
// All bytes 0, the transparency byte 255.
void TransparentPattern(const timage& img, uint8_t pattern[16]);
// A width x height block of elements with its fill pattern; 0 when it
// cannot be had.
int32_t NewBlock(int32_t& handle, int32_t width, int32_t height, int32_t element,
                 const uint8_t* pattern);
// Modified, change stamp, panels.
void Changed(int32_t image);
void Render(int32_t image);
// The image's size changed: scroll, composites, zoom and window.
void AfterResize(int32_t image);
// The layer's content bounds found again from its pixels.
void RescanContent(int32_t image, int32_t layer);
// The guides, slices and maps moved by (-dx, -dy), so that they keep their
// place over pixels that moved so.
void ShiftPlacedRecords(timage& img, int32_t dx, int32_t dy);
// One undo step for a whole-image change: the guides (which the
// whole-image snapshot leaves out) and the image.
void RecordWholeImage(int32_t image, const std::string& name);
// The selection mask freed and the image left without a selection.
void DropSelectionMask(timage& img);

}  // namespace tobra::turns
