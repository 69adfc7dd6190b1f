// The gradient palette: 256 colours (red, green, blue, transparency) laid
// from the host's current gradient, which the render and video effects
// colour their values through.
#pragma once
#include <cstdint>

#include "plugins/sdk/tobra_sdk.h"

namespace tobra {

using tgradientpalette = uint8_t[256][4];

// Entries a..b of colour A to one step short of colour B (each channel a
// single-precision running value from A stepped by (B - A) / (b - a + 1),
// rounded halves to even); nothing when b < a. a and b must lie in 0..255.
void FillPaletteSegment(tgradientpalette& palette, int32_t a, int32_t b, const uint8_t A[4],
                        const uint8_t B[4]);
// The palette of the gradient: a segment per pair of neighbouring stops,
// from round(position x 2.55) to the next stop's, positions limited to
// 0..100 first; entries no segment wrote take the colour of the stop whose
// entry is nearest (the first of equals), so a gradient not reaching 0 or
// 100 continues in its end colours. False (palette untouched) for no
// gradient or a stop count outside 2..16.
bool BuildGradientPalette(const tplggradient* gradient, tgradientpalette& palette);

}  // namespace tobra
