// The row routines of each pixel layout, indexed like pixellayouts
// (helpers/pixel_layouts.h): the over rule, the blend modes and the screen
// conversion. The compositor, the display conversion and the units to come
// pick their routine here by the layout index.
#pragma once
#include <cstdint>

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

struct tlayoutrows {
  toverrow over;
  tblendrow blend;
  tscreenrow screen;
};

extern const tlayoutrows layoutrows[pixellayoutcount];

}  // namespace tobra
