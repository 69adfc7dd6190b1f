// Laying one colour over one pixel of a layer row with a source
// transparency t (0 opaque .. 255 none), per pixel layout: the byte rule of
// the colour unit's compositing for 8-bit layouts, its 16-bit and float
// rules for the others. A column of the pixel-layout table, indexed the
// same way, so dab loops pick their routine once per row.
#pragma once
#include <cstdint>

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"

namespace tobra {

// colour is a pixel of the same layout (as GetPaintColorPixel gives it).
using tpaintpixel = void (*)(uint8_t* pixel, const coloruniv& colour, uint8_t t);
extern const tpaintpixel paintpixels[pixellayoutcount];

// The routine of an image's layout; nil for a mode outside 1..5.
tpaintpixel PaintPixelFor(int32_t colormode, int32_t channelsize);

}  // namespace tobra
