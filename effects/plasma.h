// The plasma generator: recursive midpoint displacement on a byte map the
// size of a work rectangle, drawing from a module's random seed. Clouds
// and the volumetric fog both use it; each smooths and colours the map its
// own way afterwards.
#pragma once
#include <cstdint>

#include "plugins/sdk/tobra_sdk.h"

namespace tobra {

// A map of w x h bytes, row-major, cleared before the generator runs: 0
// marks a point not computed yet, every computed point is 1 or more.
struct tplasmamap {
  uint8_t* map = nullptr;
  int32_t w = 0, h = 0;
  int32_t ceiling = 255;   // the largest displaced value (not the corners')
  tplgsdk* sdk = nullptr;  // whose seed the draws take
  // The fog's "Roughness:" in percent: the displacement range is scaled by
  // it (100 leaves it as it is, 0 makes every point its corners' mean).
  int32_t roughness = 100;
};

// round(percent x 2.55), halves to even, in integers (50 gives 128).
int32_t PercentToByte(int32_t percent);

inline uint8_t PlasmaGet(const tplasmamap& m, int32_t x, int32_t y) {
  return m.map[int64_t(y) * m.w + x];
}
inline void PlasmaSet(tplasmamap& m, int32_t x, int32_t y, int32_t value) {
  m.map[int64_t(y) * m.w + x] = uint8_t(value);
}

// A new point: the mean of sum over divisor moved by one draw of 2 x len,
// limited to 1..ceiling. The value stays 32 bits wide until it is limited.
int32_t PlasmaDisplace(tplasmamap& m, int32_t len, int32_t sum, int32_t divisor);
// Fills the unset points of the rectangle (map coordinates, inclusive):
// its edge midpoints and centre, then its four quarters depth first.
void PlasmaSubdivide(tplasmamap& m, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The four corners drawn (1..192 each, top-left, bottom-left, top-right,
// bottom-right; on a map one pixel wide or high the later draw wins), then
// the whole map subdivided.
void PlasmaGenerate(tplasmamap& m);

}  // namespace tobra
