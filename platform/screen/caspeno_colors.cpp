#include "platform/screen/caspeno_colors.h"

#include "platform/core/caspeno_tables.h"
#include "platform/core/little_endian.h"

namespace tobra {

namespace {

// The 15- and 16-bit conversions read the shared bit-width tables, built by
// InitBlendTables at start-up.

inline uint8_t B(int32_t v) { return static_cast<uint8_t>(v); }

// One description per layout: field shifts, and whether a field is 5 or 6
// bits (15/16-bit) or a whole byte (8/32-bit).
// 8 bits: the palette index; truncates, no nearest-entry search.
uint32_t Rgb8(int32_t r, int32_t g, int32_t b) {
  return ((B(r) >> 5) << 5) | ((B(g) >> 5) << 2) | (B(b) >> 6);
}
void Back8(uint32_t c, int32_t& r, int32_t& g, int32_t& b) {
  r = static_cast<int32_t>(c & 0xE0);
  g = static_cast<int32_t>((c & 0x1C) << 3);
  b = static_cast<int32_t>((c & 3) << 6);
}
void Row8(const uint8_t* s, int32_t step, int32_t n, uint8_t* d) {
  for (int32_t i = 0; i < n; ++i, s += step) d[i] = static_cast<uint8_t>(Rgb8(s[0], s[1], s[2]));
}
void RowBack8(const uint8_t* s, int32_t n, uint8_t* d, int32_t step) {
  for (int32_t i = 0; i < n; ++i, d += step) {
    int32_t r, g, b;
    Back8(s[i], r, g, b);
    d[0] = B(r), d[1] = B(g), d[2] = B(b);
  }
}

// 15 and 16 bits: RS and BS are the red and blue shifts, G6 a 6-bit green.
template <int RS, int BS, bool G6>
uint32_t Rgb16(int32_t r, int32_t g, int32_t b) {
  const uint32_t gv = G6 ? to6bittable[B(g)] : to5bittable[B(g)];
  return (uint32_t{to5bittable[B(r)]} << RS) | (gv << 5) | (uint32_t{to5bittable[B(b)]} << BS);
}
template <int RS, int BS, bool G6>
void Back16(uint32_t c, int32_t& r, int32_t& g, int32_t& b) {
  r = from5bittable[(c >> RS) & 31];
  g = G6 ? from6bittable[(c >> 5) & 63] : from5bittable[(c >> 5) & 31];
  b = from5bittable[(c >> BS) & 31];
}
template <int RS, int BS, bool G6>
void Row16(const uint8_t* s, int32_t step, int32_t n, uint8_t* d) {
  for (int32_t i = 0; i < n; ++i, s += step, d += 2)
    StoreLE16(d, Rgb16<RS, BS, G6>(s[0], s[1], s[2]));
}
// The row conversion back widens by shifting alone (low bits zero), unlike
// colortorgb: the display read-back of subsystem 4 relies on it.
template <int RS, int BS, bool G6>
void RowBack16(const uint8_t* s, int32_t n, uint8_t* d, int32_t step) {
  for (int32_t i = 0; i < n; ++i, s += 2, d += step) {
    const uint32_t c = LoadLE16(s);
    d[0] = B(((c >> RS) & 31) << 3);
    d[1] = G6 ? B(((c >> 5) & 63) << 2) : B(((c >> 5) & 31) << 3);
    d[2] = B(((c >> BS) & 31) << 3);
  }
}

// 32 bits: RS, GS, BS are the byte shifts of red, green and blue.
template <int RS, int GS, int BS>
uint32_t Rgb32(int32_t r, int32_t g, int32_t b) {
  return (uint32_t{B(r)} << RS) | (uint32_t{B(g)} << GS) | (uint32_t{B(b)} << BS);
}
template <int RS, int GS, int BS>
void Back32(uint32_t c, int32_t& r, int32_t& g, int32_t& b) {
  r = static_cast<int32_t>((c >> RS) & 255);
  g = static_cast<int32_t>((c >> GS) & 255);
  b = static_cast<int32_t>((c >> BS) & 255);
}
template <int RS, int GS, int BS>
void Row32(const uint8_t* s, int32_t step, int32_t n, uint8_t* d) {
  for (int32_t i = 0; i < n; ++i, s += step, d += 4)
    StoreLE32(d, Rgb32<RS, GS, BS>(s[0], s[1], s[2]));
}
template <int RS, int GS, int BS>
void RowBack32(const uint8_t* s, int32_t n, uint8_t* d, int32_t step) {
  for (int32_t i = 0; i < n; ++i, s += 4, d += step) {
    const uint32_t c = LoadLE32(s);
    d[0] = B(c >> RS), d[1] = B(c >> GS), d[2] = B(c >> BS);
  }
}

template <int RS, int GS, int BS>
constexpr tcolorconversions Set32() {
  return {Rgb32<RS, GS, BS>, Row32<RS, GS, BS>, Back32<RS, GS, BS>, RowBack32<RS, GS, BS>};
}
template <int RS, int BS, bool G6>
constexpr tcolorconversions Set16() {
  return {Rgb16<RS, BS, G6>, Row16<RS, BS, G6>, Back16<RS, BS, G6>, RowBack16<RS, BS, G6>};
}

}  // namespace

uint32_t RgbToColor32(int32_t r, int32_t g, int32_t b) { return Rgb32<16, 8, 0>(r, g, b); }
void ColorToRgb32(uint32_t c, int32_t& r, int32_t& g, int32_t& b) { Back32<16, 8, 0>(c, r, g, b); }
void ColorToRgb24(uint32_t c, int32_t& r, int32_t& g, int32_t& b) { Back32<16, 8, 0>(c, r, g, b); }
void RgbRowToColor32(const uint8_t* s, int32_t step, int32_t n, uint8_t* d) {
  Row32<16, 8, 0>(s, step, n, d);
}
void RgbRowToColor32Endian(const uint8_t* s, int32_t step, int32_t n, uint8_t* d) {
  Row32<8, 16, 24>(s, step, n, d);
}

tcolorconversions ColorConversionsFor(int32_t depth, tchannelorder order) {
  switch (depth) {
    case 8: return {Rgb8, Row8, Back8, RowBack8};
    case 15:
      if (order == orderrgbendian) break;
      return order == orderrgb ? Set16<0, 10, false>() : Set16<10, 0, false>();
    case 16:
      if (order == orderrgbendian) break;
      return order == orderrgb ? Set16<0, 11, true>() : Set16<11, 0, true>();
    case 32:
      if (order == orderrgbendian) return Set32<8, 16, 24>();
      return order == orderrgb ? Set32<0, 8, 16>() : Set32<16, 8, 0>();
    default: break;
  }
  return {nullptr, nullptr, nullptr, nullptr};
}

}  // namespace tobra
