// Colour channels packed under bit masks (bitmap files and the clipboard's
// bitmaps): a mask's place and width, and a channel widened to 8 bits.
#pragma once
#include <cstdint>

namespace tobra {

struct tbitmask {
  uint32_t mask = 0;
  int32_t shift = 0, width = 0;
};

// The mask's lowest set bit and its run of set bits; holes above the run
// are ignored. A mask of no bits reads 0 everywhere.
inline tbitmask BitMask(uint32_t m) {
  tbitmask r;
  r.mask = m;
  if (m == 0) return r;
  while (!(m & 1)) m >>= 1, ++r.shift;
  while (m & 1) m >>= 1, ++r.width;
  return r;
}

// The channel of v under m, scaled to 0..255: a 5-bit 31 becomes 255, a
// wider channel keeps its top 8 bits.
inline uint8_t WidenMasked(uint32_t v, const tbitmask& m) {
  if (m.width == 0) return 0;
  const uint32_t c = (v & m.mask) >> m.shift & ((m.width >= 32 ? 0 : 1u << m.width) - 1);
  if (m.width >= 8) return uint8_t(c >> (m.width - 8));
  const uint32_t top = (1u << m.width) - 1;
  return uint8_t((c * 255 + top / 2) / top);
}

}  // namespace tobra
