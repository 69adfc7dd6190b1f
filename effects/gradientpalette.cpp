/*
 * Turns a gradient's stops into a 256-entry lookup table. Stop positions become entry numbers,
 * neighbouring stops are joined by linear ramps, and entries outside every ramp are then filled
 * from the nearest stop.
 */
#include "effects/gradientpalette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "effects/plasma.h"

namespace tobra {

void FillPaletteSegment(tgradientpalette& palette, int32_t a, int32_t b, const uint8_t A[4],
                        const uint8_t B[4]) {
  if (b < a || a < 0 || b > 255) return;
  float step[4], value[4];
  for (int32_t c = 0; c < 4; ++c) {
    // The + 1 leaves colour B to the next segment, which starts on entry b: 0 to 100 over entries
    // 0..3 steps by 25 and gives 0, 25, 50, 75.
    step[c] = float(int32_t(B[c]) - int32_t(A[c])) / float(b - a + 1);
    value[c] = float(A[c]);
  }
  for (int32_t i = a; i <= b; ++i)
    for (int32_t c = 0; c < 4; ++c) {
      palette[i][c] = uint8_t(std::clamp(int32_t(std::nearbyint(value[c])), 0, 255));
      value[c] += step[c];
    }
}

bool BuildGradientPalette(const tplggradient* gradient, tgradientpalette& palette) {
  if (!gradient || gradient->count < 2 || gradient->count > TOBRA_GRADIENT_MAXSTOPS) return false;
  const int32_t count = gradient->count;
  int32_t at[TOBRA_GRADIENT_MAXSTOPS];
  uint8_t colour[TOBRA_GRADIENT_MAXSTOPS][4];
  for (int32_t k = 0; k < count; ++k) {
    const tplggradpoint& p = gradient->stops[k];
    at[k] = PercentToByte(std::clamp(int32_t(p.position), 0, 100));
    colour[k][0] = p.red, colour[k][1] = p.green, colour[k][2] = p.blue;
    colour[k][3] = p.transparency;
  }
  bool written[256] = {};
  // Neighbouring segments share an entry, which the later one overwrites with the stop's exact
  // colour. A pair whose positions descend writes and marks nothing.
  for (int32_t k = 0; k + 1 < count; ++k) {
    FillPaletteSegment(palette, at[k], at[k + 1], colour[k], colour[k + 1]);
    for (int32_t i = at[k]; i <= at[k + 1]; ++i) written[i] = true;
  }
  for (int32_t i = 0; i < 256; ++i) {
    if (written[i]) continue;
    int32_t nearest = 0;
    for (int32_t k = 1; k < count; ++k)
      if (std::abs(at[k] - i) < std::abs(at[nearest] - i)) nearest = k;
    std::copy(colour[nearest], colour[nearest] + 4, palette[i]);
  }
  return true;
}

}  // namespace tobra
