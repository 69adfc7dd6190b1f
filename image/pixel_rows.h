// The row routines of each pixel layout, indexed like pixellayouts
// (helpers/pixel_layouts.h): the over rule, the blend modes, the screen
// conversion and laying one colour over one pixel. The compositor, the
// display conversion, the layer rows and the painting tools pick their
// routine here by the layout index.
#pragma once
#include <cstdint>

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/overcomp.h"

namespace tobra {

// A blend mode over one row (image, layer row, composite row, x, y, count,
// mode); nil for the layouts without blend modes.
using tblendrow = void (*)(int32_t image, uint8_t* layerrow, const uint8_t* compositerow, int32_t x,
                           int32_t y, int32_t count, int32_t mode);
// Row y, pixels x1..x2, of a composite row (pixel 0 = x1) into the screen
// composite handle, without colour management. exposure is the HDR image's.
using tscreenrow = void (*)(float exposure, int32_t x1, int32_t y, int32_t x2, int32_t handle,
                            const uint8_t* row);
// count pixels of the layout into screen-composite pixels (bytes B, G, R,
// 0), without colour management: what ConvertRowToScreen does.
using tscreenpixels = void (*)(float exposure, const uint8_t* source, int32_t count,
                               uint8_t* destination);

struct tlayoutrows {
  toverrow over;
  tblendrow blend;
  tscreenrow screen;
  tscreenpixels screenpixels;
};

extern const tlayoutrows layoutrows[pixellayoutcount];

// Laying one colour over one pixel of a layer row with a source
// transparency t (0 opaque .. 255 none): the byte rule of the colour unit's
// compositing for 8-bit layouts, its 16-bit and float rules for the others.
// colour is a pixel of the same layout (as GetPaintColorPixel gives it);
// the pixel's bytes past its transparency byte are left as they are. Dab
// loops pick their routine once per row.
using tpaintpixel = void (*)(uint8_t* pixel, const coloruniv& colour, uint8_t t);
extern const tpaintpixel paintpixels[pixellayoutcount];

// The routine of an image's layout; nil for a mode outside 1..5.
tpaintpixel PaintPixelFor(int32_t colormode, int32_t channelsize);

}  // namespace tobra
