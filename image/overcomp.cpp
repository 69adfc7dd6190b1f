#include "image/overcomp.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "helpers/colorops.h"
#include "platform/core/caspeno_tables.h"

namespace tobra {

uint8_t invmultable[256][256];

namespace {

std::once_flag tablesonce;

void BuildTables() {
  if (transpairtable[255][255].transparency != 255) InitBlendTables();
  if (multable[255][255] != 255) PrecalcMulTables();
  for (int32_t a = 0; a < 256; ++a)
    for (int32_t b = 0; b < 256; ++b)
      invmultable[a][b] = static_cast<uint8_t>(255 - multable[a][b]);
}

// The 8-bit rule on NC channels of PS-byte pixels, transparency at byte NC.
// The table products are computed exactly in integers (Div255 equals the
// rounded table entries over their whole range; overcomp_test proves it),
// which keeps the half-megabyte tables out of the inner loop. PLAIN: no
// mask and layer transparency 0, so a is the pixel's own transparency.
template <int32_t NC, int32_t PS, bool PLAIN>
void Over8(const toverlayer& layer, int32_t count, uint8_t* d, const uint8_t* s,
           const uint8_t* mask) {
  for (int32_t i = 0; i < count; ++i, d += PS, s += PS) {
    const int32_t a = PLAIN ? s[NC] : OverAlpha(layer, s[NC], layer.maskon ? mask[i] : 255);
    if (a == 255) continue;
    const int32_t td = d[NC];
    if (a == 0 || td == 255) {
      for (int32_t k = 0; k < NC; ++k) d[k] = s[k];
      d[NC] = static_cast<uint8_t>(a);
    } else if (td == 0) {
      // d + round((255 - a)(s - d) / 255) = round((a d + (255 - a) s) / 255).
      for (int32_t k = 0; k < NC; ++k)
        d[k] = static_cast<uint8_t>(Div255(a * d[k] + (255 - a) * s[k]));
    } else {
      const ttranspair& p = transpairtable[td][a];
      for (int32_t k = 0; k < NC; ++k) {
        const int32_t v = Div255(d[k] * p.destweight) + Div255(s[k] * p.sourceweight);
        d[k] = static_cast<uint8_t>(v > 255 ? 255 : v);
      }
      d[NC] = static_cast<uint8_t>(p.transparency);
    }
  }
}

#if defined(__SSE2__)
// Plain 4-byte layers, four pixels at a time, where all four composite
// pixels are opaque (then every layer transparency, 0 and 255 included,
// gives round((a d + (255 - a) s) / 255) with the composite staying
// opaque) or all four are empty (the layer pixels are taken as they are).
// Other quads go through the scalar rule. Identical to it bit for bit:
// overcomp_test runs every (a, d, s).
int32_t OverQuadsRGB8(int32_t count, uint8_t* d, const uint8_t* s) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphabyte = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m128i c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    const __m128i dt = _mm_and_si128(dv, alphabyte);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(dt, alphabyte)) == 0xFFFF) {
      // Invisible layer pixels leave the empty composite pixel as it is.
      const __m128i keep = _mm_cmpeq_epi32(_mm_and_si128(sv, alphabyte), alphabyte);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i),
                       _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, sv)));
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(dt, zero)) != 0xFFFF) return i;
    // The layer transparency of each pixel in all four of its lanes.
    __m128i a = _mm_srli_epi32(sv, 24);
    a = _mm_or_si128(a, _mm_slli_epi32(a, 16));  // lanes 0 and 2 of each pixel
    a = _mm_or_si128(a, _mm_slli_epi32(a, 8));   // bytes 0..3: a a a a
    const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
    auto half = [&](__m128i d16, __m128i s16, __m128i a16) {
      __m128i v =
          _mm_add_epi16(_mm_mullo_epi16(a16, d16), _mm_mullo_epi16(_mm_sub_epi16(c255, a16), s16));
      v = _mm_add_epi16(v, c128);
      return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
    };
    const __m128i lo = half(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero), alo);
    const __m128i hi = half(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero), ahi);
    const __m128i out = _mm_andnot_si128(alphabyte, _mm_packus_epi16(lo, hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), out);
  }
  return i;
}
#endif

template <int32_t NC, int32_t PS>
void Over8Row(const toverlayer& layer, int32_t count, uint8_t* d, const uint8_t* s,
              const uint8_t* mask) {
  if (!layer.maskon && layer.transparency == 0) {
#if defined(__SSE2__)
    if constexpr (NC == 3 && PS == 4) {
      // Runs of quads take the vector path; a mixed quad goes pixel by
      // pixel, then the vector path is tried again.
      int32_t i = 0;
      while (i < count) {
        i += OverQuadsRGB8(count - i, d + 4 * i, s + 4 * i);
        const int32_t n = std::min(4, count - i);
        if (n > 0) Over8<NC, PS, true>(layer, n, d + 4 * i, s + 4 * i, mask);
        i += n;
      }
      return;
    }
#endif
    Over8<NC, PS, true>(layer, count, d, s, mask);
  } else Over8<NC, PS, false>(layer, count, d, s, mask);
}

inline uint16_t Word(float v) {
  const int32_t r = RoundFloat(v);
  return static_cast<uint16_t>(r < 0 ? 0 : (r > 65535 ? 65535 : r));
}

// The float rule on NC channels of type C at the start of PS-byte pixels,
// transparency at byte TB.
template <typename C, int32_t NC, int32_t PS, int32_t TB>
void OverFloat(const toverlayer& layer, int32_t count, uint8_t* d, const uint8_t* s,
               const uint8_t* mask) {
  for (int32_t i = 0; i < count; ++i, d += PS, s += PS) {
    const int32_t a = OverAlpha(layer, s[TB], layer.maskon ? mask[i] : 255);
    if (a == 255) continue;
    const int32_t td = d[TB];
    if (a == 0 || td == 255) {
      std::memcpy(d, s, sizeof(C) * NC);
      d[TB] = static_cast<uint8_t>(a);
      continue;
    }
    C dc[NC], sc[NC];
    std::memcpy(dc, d, sizeof dc);
    std::memcpy(sc, s, sizeof sc);
    const float os = 1.0f - bytefloattable[a];
    if (td == 0) {
      for (int32_t k = 0; k < NC; ++k) {
        const float dv = static_cast<float>(dc[k]);
        const float v = dv + (static_cast<float>(sc[k]) - dv) * os;
        if constexpr (sizeof(C) == 2) dc[k] = Word(v);
        else dc[k] = v;
      }
    } else {
      const float od = 1.0f - bytefloattable[td];
      const float e = os + od - os * od;
      const float wd = od * (1.0f - os) / e;
      const float ws = os / e;
      for (int32_t k = 0; k < NC; ++k) {
        const float v = static_cast<float>(dc[k]) * wd + static_cast<float>(sc[k]) * ws;
        if constexpr (sizeof(C) == 2) dc[k] = Word(v);
        else dc[k] = v;
      }
      d[TB] = static_cast<uint8_t>(255 - RoundFloat(e * 255.0f));
    }
    std::memcpy(d, dc, sizeof dc);
  }
}

}  // namespace

void InitOverTables() { std::call_once(tablesonce, BuildTables); }

void OverRowRGB8(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r, const uint8_t* m) {
  Over8Row<3, 4>(l, n, c, r, m);
}
void OverRowCMYK8(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r, const uint8_t* m) {
  Over8Row<4, 8>(l, n, c, r, m);
}
void OverRowGray8(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r, const uint8_t* m) {
  Over8Row<1, 2>(l, n, c, r, m);
}
void OverRowRGB16(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r, const uint8_t* m) {
  OverFloat<uint16_t, 3, 8, 6>(l, n, c, r, m);
}
void OverRowCMYK16(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r, const uint8_t* m) {
  OverFloat<uint16_t, 4, 16, 8>(l, n, c, r, m);
}
void OverRowGray16(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r, const uint8_t* m) {
  OverFloat<uint16_t, 1, 4, 2>(l, n, c, r, m);
}
void OverRowHDR(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r, const uint8_t* m) {
  OverFloat<float, 3, 16, 12>(l, n, c, r, m);
}

toverrow OverRowFor(int32_t colormode, int32_t channelsize) {
  if (colormode == 5) return OverRowHDR;
  const bool wide = channelsize == 2;
  switch (colormode) {
    case 1:
    case 2: return wide ? OverRowRGB16 : OverRowRGB8;
    case 3: return wide ? OverRowCMYK16 : OverRowCMYK8;
    case 4: return wide ? OverRowGray16 : OverRowGray8;
    default: return nullptr;
  }
}

}  // namespace tobra
