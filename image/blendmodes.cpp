/*
 * Rewrites the colour channels of a layer row in place from a blend mode's function of that row
 * and the composite row under it. The row functions test in a fixed order: an empty row, plug-in
 * modes, Chessboard, the modes that mix channels, and last the per-channel formulas, where the
 * mode is chosen once per row. The float rows have formulas of their own and go through the byte
 * kernels for the remaining modes. InitBlendModeTables must have run before a row uses Screen or
 * Interpolation on bytes, because their tables hold zeros until then.
 */
#include "image/blendmodes.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "helpers/colorops.h"
#include "platform/core/caspeno_tables.h"

namespace tobra {

const tpluginblendmode* (*pluginblendmodehook)(int32_t k) = nullptr;
uint8_t screentable[256][256];
uint8_t cosinetable[256];

namespace {

std::once_flag tablesonce;

void BuildTables() {
  // The last entry doubles as the mark that the shared product tables exist: 255 there means
  // filled, so they are not computed again.
  if (multable[255][255] != 255) PrecalcMulTables();
  // Adding 255, half of the divisor 510, rounds to nearest. For a = b = 128: (2 * 48896 + 255) /
  // 510 = 192.
  for (int32_t a = 0; a < 256; ++a)
    for (int32_t b = 0; b < 256; ++b)
      // a + b - ab/255 has no halves: (255(a+b) - ab) / 255 rounded.
      screentable[a][b] = static_cast<uint8_t>((2 * (255 * (a + b) - a * b) + 255) / 510);
  // The curve climbs from 0 at v = 0 to 128 at v = 255, so two entries add up to 256 at most.
  for (int32_t v = 0; v < 256; ++v)
    cosinetable[v] = static_cast<uint8_t>(
        std::lround(64.0 - 64.0 * std::cos(v * 3.14159265358979323846 / 255.0)));
}

inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The per-channel modes; M is fixed per row so the switch folds away.
template <int32_t M>
inline int32_t Channel(int32_t a, int32_t b) {
  // Here a is the composite value and b the layer value, both 0..255. The caller narrows the
  // result to a byte, so a formula that can leave that range must clamp.
  if constexpr (M == blendmultiply) return multable[a][b];
  else if constexpr (M == blendscreen) return screentable[a][b];
  else if constexpr (M == blendoverlay)
    return a < 128 ? (a * b) >> 7 : 255 - (((255 - a) * (255 - b)) >> 7);
  else if constexpr (M == blenddifference) return a > b ? a - b : b - a;
  else if constexpr (M == blendnegation) return 255 - std::abs(255 - a - b);
  else if constexpr (M == blendexclusion) return a + b - ((a * b) >> 7);
  else if constexpr (M == blendaverage) return (a + b) >> 1;
  else if constexpr (M == blendlighten) return a > b ? a : b;
  else if constexpr (M == blenddarken) return a < b ? a : b;
  else if constexpr (M == blendsoftlight) {
    // m is the darkening product and s the lightening screen; the composite value a sets the
    // position between them. For a = 128, b = 64: m = 32, s = 161, result 32 + (128 * 129 >> 8) =
    // 96.
    const int32_t m = (a * b) >> 8;
    const int32_t s = 255 - (((255 - a) * (255 - b)) >> 8);
    return m + ((a * (s - m)) >> 8);
  } else if constexpr (M == blendhardlight)
    return b < 128 ? (a * b) >> 7 : 255 - (((255 - a) * (255 - b)) >> 7);
  else if constexpr (M == blendcolordodge) {
    // This return also keeps the divisor 255 - b from being zero. For a = 100, b = 128 the
    // quotient is 25600 / 127 = 201.
    if (b == 255) return b;
    const int32_t v = (a * 256) / (255 - b);
    return v > 255 ? 255 : v;
  } else if constexpr (M == blendcolorburn) {
    // A zero layer value must leave before the division. For a = 200, b = 128: 255 - 14080 / 128 =
    // 145.
    if (b == 0) return b;
    const int32_t v = 255 - ((255 - a) * 256) / b;
    return v < 0 ? 0 : v;
  } else if constexpr (M == blendreflect) {
    // Guards the divisor as in the dodge. For a = 100, b = 200: 10000 / 55 = 181.
    if (b == 255) return b;
    const int32_t v = (a * a) / (255 - b);
    return v > 255 ? 255 : v;
  } else if constexpr (M == blendglow) {
    // The formula of Reflect with the two values exchanged, so here the composite value is the one
    // that could make the divisor zero.
    if (a == 255) return 255;
    const int32_t v = (b * b) / (255 - a);
    return v > 255 ? 255 : v;
  } else if constexpr (M == blendfreeze) {
    // For a = 200, b = 100: 255 - 3025 / 100 = 225. Small b drives the result below zero, hence
    // the floor.
    if (b == 0) return b;
    const int32_t v = 255 - ((255 - a) * (255 - a)) / b;
    return v < 0 ? 0 : v;
  } else if constexpr (M == blendheat) {
    // Freeze with the two values exchanged; the zero test therefore moves to a.
    if (a == 0) return 0;
    const int32_t v = 255 - ((255 - b) * (255 - b)) / a;
    return v < 0 ? 0 : v;
  } else if constexpr (M == blendaddition) return a + b > 255 ? 255 : a + b;
  else if constexpr (M == blendsubtraction) return a + b - 256 < 0 ? 0 : a + b - 256;
  else if constexpr (M == blendinterpolation) {
    // Two full values give 128 + 128 = 256, one more than a byte holds.
    const int32_t v = cosinetable[a] + cosinetable[b];
    return v > 255 ? 255 : v;
  } else if constexpr (M == blendstamp) return Clamp255(a + 2 * b - 256);
  else return b;
}

// The blend modes' own HSV: every step in single precision (the general
// RGBToHSV divides in double and can land one hue step away).
void ToHSV(int32_t r, int32_t g, int32_t b, int32_t& h, int32_t& s, int32_t& v) {
  const float rf = bytefloattable[r], gf = bytefloattable[g], bf = bytefloattable[b];
  float mx = rf, mn = rf;
  // v is taken as the original byte of the largest channel, so it needs no rounding back from
  // float.
  v = r;
  if (gf > mx) mx = gf, v = g;
  if (bf > mx) mx = bf, v = b;
  if (gf < mn) mn = gf;
  if (bf < mn) mn = bf;
  const float d = mx - mn;
  s = mx != 0.0f ? RoundFloat(d / mx * 255.0f) : 0;
  h = 0;
  // Black and grey pixels leave here with hue 0; going on would divide by d = 0.
  if (s == 0) return;
  float hh;
  if (rf == mx) hh = (gf - bf) / d;
  else if (gf == mx) hh = (bf - rf) / d + 2.0f;
  else hh = (rf - gf) / d + 4.0f;
  // The sector position 0..6 is scaled to 0..255. Red sectors with more blue than green come out
  // negative and wrap by 256: for 255, 0, 128 the value is -21, stored as 235.
  h = RoundFloat(hh / 6.0f * 255.0f);
  if (h < 0) h += 256;
}

// Hue, Saturation, Luminosity on one pixel of three bytes.
inline void HSVMix(int32_t mode, const uint8_t* a, uint8_t* b) {
  int32_t ha, sa, va, hb, sb, vb;
  ToHSV(a[0], a[1], a[2], ha, sa, va);
  ToHSV(b[0], b[1], b[2], hb, sb, vb);
  // Starts from the composite's three components and takes a single one from the layer. A grey
  // layer pixel in Hue mode thus brings hue 0, not the composite's hue.
  int32_t h = ha, s = sa, v = va;
  if (mode == blendhue) h = hb;
  else if (mode == blendsaturation) s = sb;
  else v = vb;
  int32_t r, g, bl;
  HSVToRGB(h, s, v, r, g, bl);
  b[0] = static_cast<uint8_t>(r);
  b[1] = static_cast<uint8_t>(g);
  b[2] = static_cast<uint8_t>(bl);
}

// Channels: NC colour bytes per pixel of PS bytes; SKIP: layer pixels of
// transparency 255 are left alone.
template <int32_t M, int32_t NC, int32_t PS, bool SKIP>
void ChannelRow(uint8_t* l, const uint8_t* c, int32_t count) {
  for (int32_t i = 0; i < count; ++i, l += PS, c += PS) {
    // The transparency byte follows directly after the colour bytes. The pointers advance in the
    // loop header, so skipping a pixel keeps both rows in step.
    if (SKIP && l[NC] == 255) continue;
    for (int32_t k = 0; k < NC; ++k) l[k] = static_cast<uint8_t>(Channel<M>(c[k], l[k]));
  }
}

// Turns the run-time mode into a ChannelRow instance, so the choice is made once and not per
// pixel. A mode without a per-channel formula returns false and leaves the row as it was; the row
// functions rely on that for Normal and the separators.
template <int32_t NC, int32_t PS, bool SKIP>
bool ChannelRowByMode(int32_t mode, uint8_t* l, const uint8_t* c, int32_t count) {
  switch (mode) {
// clang-format off
#define TOBRA_MODE(m) \
  case m: ChannelRow<m, NC, PS, SKIP>(l, c, count); return true;
    TOBRA_MODE(blendmultiply) TOBRA_MODE(blendscreen) TOBRA_MODE(blendoverlay)
    TOBRA_MODE(blenddifference) TOBRA_MODE(blendnegation) TOBRA_MODE(blendexclusion)
    TOBRA_MODE(blendaverage) TOBRA_MODE(blendlighten) TOBRA_MODE(blenddarken)
    TOBRA_MODE(blendsoftlight) TOBRA_MODE(blendhardlight) TOBRA_MODE(blendcolordodge)
    TOBRA_MODE(blendcolorburn) TOBRA_MODE(blendreflect) TOBRA_MODE(blendglow)
    TOBRA_MODE(blendfreeze) TOBRA_MODE(blendheat) TOBRA_MODE(blendaddition)
    TOBRA_MODE(blendsubtraction) TOBRA_MODE(blendinterpolation) TOBRA_MODE(blendstamp)
#undef TOBRA_MODE
    default: return false;
    // clang-format on
  }
}

// The pattern is anchored to the image position, so a row drawn in pieces matches one drawn whole.
// With x = 10, y = 3 the sum is odd and pixels 0, 2, 4 are copied, transparency byte included.
void Chessboard(uint8_t* l, const uint8_t* c, int32_t x, int32_t y, int32_t count, int32_t ps) {
  // Pixels where x + y is odd take the composite pixel whole.
  for (int32_t i = ((x + y) & 1) ? 0 : 1; i < count; i += 2)
    std::memcpy(l + static_cast<int64_t>(i) * ps, c + static_cast<int64_t>(i) * ps, ps);
}

// Returns true for the whole range 33..255, even with no module to serve the mode, so the caller
// stops and the row stays unchanged.
bool PluginMode(int32_t mode, uint8_t* l, const uint8_t* c, int32_t x, int32_t y, int32_t count) {
  if (mode < firstpluginblendmode || mode > 255) return false;
  if (pluginblendmodehook != nullptr) {
    // Mode 33 asks for entry 1.
    const tpluginblendmode* entry = pluginblendmodehook(mode - 32);
    if (entry != nullptr && entry->proc != nullptr)
      entry->proc(entry->parameter, x, y, count, c, l);
  }
  return true;
}

// RGB and Lab: 4-byte pixels, transparency byte 3.
void Row3(uint8_t* l, const uint8_t* c, int32_t x, int32_t y, int32_t count, int32_t mode) {
  // The count test comes first, so a plug-in procedure is not called for an empty row.
  if (count <= 0 || PluginMode(mode, l, c, x, y, count)) return;
  if (mode == blendchessboard) return Chessboard(l, c, x, y, count, 4);
  if (mode == blendcolor) {
    for (int32_t i = 0; i < count; ++i, l += 4, c += 4) {
      if (l[3] == 255) continue;
      // The layer's channels are multiplied by the composite's mean brightness, which keeps the
      // layer's tint: a composite of 90, 120, 150 gives m = 120.
      const int32_t m = (c[0] + c[1] + c[2]) / 3;
      for (int32_t k = 0; k < 3; ++k) l[k] = static_cast<uint8_t>(multable[l[k]][m]);
    }
    return;
  }
  if (mode == blendhue || mode == blendsaturation || mode == blendluminosity) {
    for (int32_t i = 0; i < count; ++i, l += 4, c += 4)
      if (l[3] != 255) HSVMix(mode, c, l);
    return;
  }
  ChannelRowByMode<3, 4, true>(mode, l, c, count);
}

// Clamping first keeps the result usable as a table index: 1.7 becomes 255 and -0.2 becomes 0.
inline int32_t ToByte(float v) {
  return RoundFloat((v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v)) * 255.0f);
}

}  // namespace

// Threads that arrive during the first call wait until the tables are complete.
void InitBlendModeTables() { std::call_once(tablesonce, BuildTables); }

// Runs a one-pixel row through the same kernel as the byte formats, so both give equal results.
// The layer value is stored beforehand, so a mode without a formula returns b.
uint8_t BlendChannel8(int32_t mode, int32_t a, int32_t b) {
  uint8_t l[4] = {static_cast<uint8_t>(b), 0, 0, 0};
  const uint8_t c[4] = {static_cast<uint8_t>(a), 0, 0, 0};
  ChannelRowByMode<1, 4, false>(mode, l, c, 1);
  return l[0];
}

void BlendRowRGB8(int32_t, uint8_t* layerrow, const uint8_t* compositerow, int32_t x, int32_t y,
                  int32_t count, int32_t mode) {
  Row3(layerrow, compositerow, x, y, count, mode);
}

void BlendRowLab8(int32_t, uint8_t* layerrow, const uint8_t* compositerow, int32_t x, int32_t y,
                  int32_t count, int32_t mode) {
  // a and b are unsigned around 128 like every Lab pixel of the program, so
  // the table lookups stay inside 0..255.
  Row3(layerrow, compositerow, x, y, count, mode);
}

void BlendRowCMYK8(int32_t, uint8_t* l, const uint8_t* c, int32_t x, int32_t y, int32_t count,
                   int32_t mode) {
  if (count <= 0 || PluginMode(mode, l, c, x, y, count)) return;
  if (mode == blendchessboard) return Chessboard(l, c, x, y, count, 8);
  if (mode == blendcolor) {
    for (int32_t i = 0; i < count; ++i, l += 8, c += 8) {
      const int32_t m = (c[0] + c[1] + c[2] + c[3]) / 4;
      for (int32_t k = 0; k < 4; ++k) l[k] = static_cast<uint8_t>(multable[l[k]][m]);
    }
    return;
  }
  // Hue, Saturation and Luminosity have no case there, so they leave CMYK rows unchanged.
  ChannelRowByMode<4, 8, false>(mode, l, c, count);
}

void BlendRowGray8(int32_t, uint8_t* l, const uint8_t* c, int32_t x, int32_t y, int32_t count,
                   int32_t mode) {
  if (count <= 0 || PluginMode(mode, l, c, x, y, count)) return;
  if (mode == blendchessboard) return Chessboard(l, c, x, y, count, 2);
  // Color as well as the three HSV modes end here without effect on grey rows.
  ChannelRowByMode<1, 2, false>(mode, l, c, count);
}

void BlendRowHDR(int32_t, uint8_t* l, const uint8_t* c, int32_t x, int32_t y, int32_t count,
                 int32_t mode) {
  if (count <= 0 || PluginMode(mode, l, c, x, y, count)) return;
  if (mode == blendchessboard) return Chessboard(l, c, x, y, count, 16);
  // Modes that change nothing must leave before the loop below: its default case would clamp their
  // channels to 0..1 and round them to byte steps.
  if (mode == blendnormal || mode < 3 || mode > 31 || mode == 12 || mode == 19 || mode == 28)
    return;
  if (mode == blendmultiply || mode == blendscreen) {
    // The two most used modes without the per-channel choice of mode (the
    // same expressions as below, lane by lane in one vector: the same bits).
    int32_t i = 0;
#if defined(__SSE2__)
    // The arguments run from the highest lane down, so the zero falls on the fourth lane.
    const __m128 low3 = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    // Negative zero has just the sign bit set; clearing that bit with andnot is the vector form of
    // fabs.
    const __m128 sign = _mm_set1_ps(-0.0f);
    const bool multiply = mode == blendmultiply;
    for (; i < count; ++i, l += 16, c += 16) {
      // The fourth lane (transparency byte, padding) is cleared before the
      // arithmetic and put back after it.
      const __m128 old = _mm_loadu_ps(reinterpret_cast<const float*>(l));
      const __m128 a = _mm_and_ps(low3, _mm_loadu_ps(reinterpret_cast<const float*>(c)));
      const __m128 b = _mm_and_ps(low3, old);
      const __m128 ab = _mm_mul_ps(a, b);
      const __m128 v = multiply ? ab : _mm_andnot_ps(sign, _mm_sub_ps(_mm_add_ps(a, b), ab));
      _mm_storeu_ps(reinterpret_cast<float*>(l),
                    _mm_or_ps(_mm_and_ps(low3, v), _mm_andnot_ps(low3, old)));
    }
#endif
    // Goes on from the same i, so it has nothing left after the vector loop and does the whole row
    // where there is none.
    for (; i < count; ++i, l += 16, c += 16) {
      float A[3], B[3];
      // Copying 12 bytes avoids any demand on the row's alignment and leaves the last 4 bytes of
      // the pixel untouched.
      std::memcpy(A, c, 12);
      std::memcpy(B, l, 12);
      for (int32_t k = 0; k < 3; ++k)
        B[k] = mode == blendmultiply ? A[k] * B[k] : std::fabs(A[k] + B[k] - A[k] * B[k]);
      std::memcpy(l, B, 12);
    }
    return;
  }
  for (int32_t i = 0; i < count; ++i, l += 16, c += 16) {
    float A[3], B[3];
    std::memcpy(A, c, 12);
    std::memcpy(B, l, 12);
    const float m = (A[0] + A[1] + A[2]) / 3.0f;
    for (int32_t k = 0; k < 3; ++k) {
      const float a = A[k], b = B[k];
      float v;
      switch (mode) {
        case blendmultiply: v = a * b; break;
        case blendscreen: v = std::fabs(a + b - a * b); break;
        case blendcolor: v = b * m; break;
        case blenddifference: v = std::fabs(a - b); break;
        case blendnegation: v = 1.0f - std::fabs(1.0f - a - b); break;
        case blendaverage: v = (a + b) / 2.0f; break;
        case blendlighten: v = a > b ? a : b; break;
        case blenddarken: v = a < b ? a : b; break;
        // Not capped, unlike the byte form: 0.8 + 0.7 stays 1.5.
        case blendaddition: v = a + b; break;
        case blendsubtraction:
          v = a + b - 1.0f;
          v = v < 0.0f ? 0.0f : v;
          break;
        case blendhue:
        case blendsaturation:
        // The layer value passes through unchanged because these modes need all three channels
        // together; they are mixed after this loop.
        case blendluminosity: v = b; break;
        default: v = bytefloattable[BlendChannel8(mode, ToByte(a), ToByte(b))]; break;
      }
      B[k] = v;
    }
    if (mode == blendhue || mode == blendsaturation || mode == blendluminosity) {
      const uint8_t a8[3] = {static_cast<uint8_t>(ToByte(A[0])), static_cast<uint8_t>(ToByte(A[1])),
                             static_cast<uint8_t>(ToByte(A[2]))};
      uint8_t b8[3] = {static_cast<uint8_t>(ToByte(B[0])), static_cast<uint8_t>(ToByte(B[1])),
                       static_cast<uint8_t>(ToByte(B[2]))};
      HSVMix(mode, a8, b8);
      // The result returns from bytes, so in these modes values above 1.0 are lost and the
      // channels move in 8-bit steps.
      for (int32_t k = 0; k < 3; ++k) B[k] = bytefloattable[b8[k]];
    }
    std::memcpy(l, B, 12);
  }
}

}  // namespace tobra
