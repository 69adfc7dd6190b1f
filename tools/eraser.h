// The eraser's dabs: to the background colour, or to transparency. Both
// walk the active brush over the current layer (or edit target) of
// PaintImage through the row services, in every pixel layout, and leave the
// paint opacity and the fade-out to the stroke.
#pragma once
#include <cstdint>

#include "tools/dabs.h"

namespace tobra {

// Lays the background colour under the brush: mask 255 replaces the pixel,
// a partial mask composites the colour with transparency 255 - mask.
void EraserDab(int32_t x, int32_t y);
// Scales each pixel's opacity by (255 - mask) / 255, keeping its colour.
void TransparentEraseDab(int32_t x, int32_t y);
// The eraser stroke's dab for PaintImage: transparent erase with Alt or
// above the bottom layer (never on an animation or a mask or selection
// target; refused on a layer with locked transparency), else the
// background colour taken as the paint colour.
void SetupEraserDab(tdabproc& dab);
// True for a transparent-erase stroke: it paints the layer directly.
bool ErasesToTransparency(tdabproc dab);

}  // namespace tobra
