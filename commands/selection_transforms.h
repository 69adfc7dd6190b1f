// Changes of the selection mask as a whole: the two flips, Feather, Grow
// and Shrink (the last three also on the current layer's mask), and the
// alignment of the selection on the image.
#pragma once
#include <cstdint>

namespace tobra {

void selection_flip_horiz(int32_t image);
void FlipSelectionVert(int32_t image);
// onmask: the layer's mask instead of the selection.
void selection_smooth(int32_t image, int32_t layer, bool onmask);
void GrowSelection(int32_t image, int32_t layer, bool onmask);
void ShrinkSelection(int32_t image, int32_t layer, bool onmask);
// 1 centre, 2 horizontal centre, 3 vertical centre, 4 left, 5 right, 6 top,
// 7 bottom.
void selection_align(int32_t image, int32_t mode);

// One output row of Grow (largest) or Shrink (smallest) over the diamond
// |dx| + |dy| <= 5: rows[dy + 5] is source row y + dy, readable five bytes
// either side of its w bytes (the border extended by the caller).
void DiamondRow(const uint8_t* const rows[11], uint8_t* out, int32_t w, bool grow);

// The live-effect engine's in-place blur of a byte plane (paged handle,
// rows of width bytes) with its Gaussian kernel of the size (standard
// deviation size / 10), outside the plane counting as 255; Feather's blur.
// Assigned by the live-effect unit's init; nil: Feather changes nothing.
extern void (*planeblurhook)(int32_t handle, int32_t width, int32_t height, int32_t size);

void SelectionTransformsInit();

}  // namespace tobra
