// Small services of the system unit: positions in measurement units, the
// gradient stops that follow the paint colours, and the small bitmap area
// of the tool windows. (Font look-up: system/fonts.h; recent fonts:
// system/config_keys.h; one-pixel RGB and Lab: helpers/lcms_adapter.h; the
// generator: image/image.h; the zoomed-drawing rows: helpers/rowhelpers.h.)
#pragma once
#include <cstdint>

#include "toolkit/controls.h"

namespace tobra {

// The paint colour of slot 1 (foreground) or 2 (background) as 8-bit RGB;
// the paint-colour unit assigns it. Nil: black and white.
extern void (*paintcolorrgbhook)(int32_t slot, uint8_t& r, uint8_t& g, uint8_t& b);

// A pixel position in unit 1 (pixels: unchanged) or unit u >= 2 (the
// measurement unit u - 1, factor units per inch) at the resolutions; a
// y resolution of 0 takes the x one, an x resolution of 0 gives 0, 0.
void PixelsToUnits(int32_t unit, int32_t x, int32_t y, float xresolution, float yresolution,
                   float& xout, float& yout);
// Every stop that follows the foreground or background colour takes it.
void UpdateGradientColors();
// The built-in 13 x 13 bitmap at the area's top-left corner of the window
// being built, and a click area over the rectangle when a procedure is given.
void AddBitmapArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, tclickareaproc click);
// The bitmap, a 32-bit BMP record.
const uint8_t* BitmapAreaImage();

}  // namespace tobra
