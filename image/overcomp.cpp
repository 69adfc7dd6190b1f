#include "image/overcomp.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "helpers/colorops.h"
#include "image/pixel_rows.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/little_endian.h"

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

// The RGB rule is the row composite of the colour unit (CompositeRowRGBT,
// vectorised, proven equal to CompositeRGBTB pixel by pixel): with the
// pixel's own transparency both rules give the same bytes. A mask or a
// layer transparency makes each transparency the effective one as the row
// is read (OverAlpha in multable terms: invmultable is 255 - multable).
void OverRGB8(const toverlayer& layer, int32_t count, uint8_t* d, const uint8_t* s,
              const uint8_t* mask) {
  if (!layer.maskon && layer.transparency == 0) CompositeRowRGBT(d, s, count);
  else
    CompositeRowRGBTWeighted(d, s, layer.maskon ? mask : nullptr, 255 - layer.transparency, count);
}

template <int32_t NC, int32_t PS>
void Over8Row(const toverlayer& layer, int32_t count, uint8_t* d, const uint8_t* s,
              const uint8_t* mask) {
  if (!layer.maskon && layer.transparency == 0) Over8<NC, PS, true>(layer, count, d, s, mask);
  else Over8<NC, PS, false>(layer, count, d, s, mask);
}

template <bool PLAIN>
inline int32_t Alpha8(const toverlayer& layer, int32_t t, const uint8_t* mask, int32_t i) {
  return PLAIN ? t : OverAlpha(layer, t, layer.maskon ? mask[i] : 255);
}

// The cases of the 8-bit rule that need no table are one product per
// channel: channel = Div255(d w + s (255 - w)). Unchanged (a 255) is w 255,
// copied (a 0, or nothing below) w 0, over opaque w a; the transparency
// becomes a when copied and stays otherwise. Only where both transparencies
// lie inside 1..254 does the table rule apply: there the pixels take the
// pixel-by-pixel rule itself.

#if defined(__SSE2__)
// Div255 in 16-bit lanes for v <= 65025 (the rounding shift-and-add is
// (v + 128) * 257 / 65536 rounded down).
inline __m128i Div255x8(__m128i v) {
  return _mm_mulhi_epu16(_mm_add_epi16(v, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// Grey8 eight pixels at a time, the cases chosen lane by lane.
template <bool PLAIN>
void OverGray8Vector(const toverlayer& layer, int32_t count, uint8_t* d, const uint8_t* s,
                     const uint8_t* mask) {
  const __m128i c255 = _mm_set1_epi16(255), zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint8_t* dp = d + 2 * i;
    const uint8_t* sp = s + 2 * i;
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp));
    const __m128i td = _mm_srli_epi16(dv, 8);
    __m128i a;
    if constexpr (PLAIN) {
      a = _mm_srli_epi16(sv, 8);
    } else {
      alignas(16) int16_t e[8];
      for (int32_t k = 0; k < 8; ++k)
        e[k] = int16_t(Alpha8<false>(layer, sp[2 * k + 1], mask, i + k));
      a = _mm_load_si128(reinterpret_cast<const __m128i*>(e));
    }
    const __m128i a255 = _mm_cmpeq_epi16(a, c255);
    if (_mm_movemask_epi8(a255) == 0xFFFF) continue;
    const __m128i a0 = _mm_cmpeq_epi16(a, zero), t255 = _mm_cmpeq_epi16(td, c255);
    const __m128i simple =
        _mm_or_si128(_mm_or_si128(a0, a255), _mm_or_si128(_mm_cmpeq_epi16(td, zero), t255));
    if (_mm_movemask_epi8(simple) != 0xFFFF) {
      Over8<1, 2, PLAIN>(layer, 8, dp, sp, mask != nullptr ? mask + i : nullptr);
      continue;
    }
    const __m128i copied = _mm_andnot_si128(a255, _mm_or_si128(a0, t255));
    const __m128i w = _mm_andnot_si128(copied, a);
    const __m128i grey =
        Div255x8(_mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(dv, c255), w),
                               _mm_mullo_epi16(_mm_and_si128(sv, c255), _mm_sub_epi16(c255, w))));
    const __m128i t = _mm_or_si128(_mm_and_si128(copied, a), _mm_andnot_si128(copied, td));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), _mm_or_si128(grey, _mm_slli_epi16(t, 8)));
  }
  if (i < count)
    Over8<1, 2, PLAIN>(layer, count - i, d + 2 * i, s + 2 * i,
                       mask != nullptr ? mask + i : nullptr);
}

// CMYK8 four pixels at a time: their sixteen inks in two vectors of 16-bit
// lanes, each pixel's transparency in its four lanes, the cases chosen as
// for grey; blocks needing the table take the pixel-by-pixel rule.
template <bool PLAIN>
void OverCMYK8Vector(const toverlayer& layer, int32_t count, uint8_t* d, const uint8_t* s,
                     const uint8_t* mask) {
  const __m128i c255 = _mm_set1_epi16(255), zero = _mm_setzero_si128();
  const __m128i lowbyte = _mm_set1_epi32(255);
  // The inks (dwords 0 and 2) and the transparency dwords (1 and 3) of two
  // vectors of two pixels, each in pixel order.
  auto inks = [](__m128i v0, __m128i v1) {
    return _mm_unpacklo_epi64(_mm_shuffle_epi32(v0, 0x08), _mm_shuffle_epi32(v1, 0x08));
  };
  auto tails = [](__m128i v0, __m128i v1) {
    return _mm_unpacklo_epi64(_mm_shuffle_epi32(v0, 0x0D), _mm_shuffle_epi32(v1, 0x0D));
  };
  // Four 32-bit values, each in four 16-bit lanes: pixels 0, 1 and 2, 3.
  auto spread = [](__m128i v, __m128i& lo, __m128i& hi) {
    const __m128i w = _mm_packs_epi32(v, v);
    const __m128i pairs = _mm_unpacklo_epi16(w, w);
    lo = _mm_unpacklo_epi32(pairs, pairs), hi = _mm_unpackhi_epi32(pairs, pairs);
  };
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint8_t* dp = d + 8 * i;
    const uint8_t* sp = s + 8 * i;
    const __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
    const __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp + 16));
    const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp));
    const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 16));
    const __m128i dtail = tails(d0, d1);
    __m128i a4;
    if constexpr (PLAIN) {
      a4 = _mm_and_si128(tails(s0, s1), lowbyte);
    } else {
      a4 = _mm_set_epi32(
          Alpha8<false>(layer, sp[28], mask, i + 3), Alpha8<false>(layer, sp[20], mask, i + 2),
          Alpha8<false>(layer, sp[12], mask, i + 1), Alpha8<false>(layer, sp[4], mask, i));
    }
    const __m128i t4 = _mm_and_si128(dtail, lowbyte);
    const __m128i c255x4 = _mm_set1_epi32(255);
    const __m128i a255 = _mm_cmpeq_epi32(a4, c255x4);
    if (_mm_movemask_epi8(a255) == 0xFFFF) continue;
    const __m128i a0 = _mm_cmpeq_epi32(a4, _mm_setzero_si128());
    const __m128i t255 = _mm_cmpeq_epi32(t4, c255x4);
    const __m128i simple = _mm_or_si128(
        _mm_or_si128(a0, a255), _mm_or_si128(_mm_cmpeq_epi32(t4, _mm_setzero_si128()), t255));
    if (_mm_movemask_epi8(simple) != 0xFFFF) {
      Over8<4, 8, PLAIN>(layer, 4, dp, sp, mask != nullptr ? mask + i : nullptr);
      continue;
    }
    const __m128i copied = _mm_andnot_si128(a255, _mm_or_si128(a0, t255));
    const __m128i w4 = _mm_andnot_si128(copied, a4);
    const __m128i tnew = _mm_or_si128(_mm_and_si128(copied, a4), _mm_andnot_si128(copied, t4));
    __m128i wlo, whi;
    spread(w4, wlo, whi);
    const __m128i di = inks(d0, d1), si = inks(s0, s1);
    auto lanes = [&](__m128i dv, __m128i sv, __m128i w) {
      return Div255x8(
          _mm_add_epi16(_mm_mullo_epi16(dv, w), _mm_mullo_epi16(sv, _mm_sub_epi16(c255, w))));
    };
    const __m128i rlo = lanes(_mm_unpacklo_epi8(di, zero), _mm_unpacklo_epi8(si, zero), wlo);
    const __m128i rhi = lanes(_mm_unpackhi_epi8(di, zero), _mm_unpackhi_epi8(si, zero), whi);
    const __m128i newinks = _mm_packus_epi16(rlo, rhi);
    const __m128i newtails = _mm_or_si128(_mm_andnot_si128(lowbyte, dtail), tnew);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), _mm_unpacklo_epi32(newinks, newtails));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + 16), _mm_unpackhi_epi32(newinks, newtails));
  }
  if (i < count)
    Over8<4, 8, PLAIN>(layer, count - i, d + 8 * i, s + 8 * i,
                       mask != nullptr ? mask + i : nullptr);
}
#endif

// The vector members when the machine has them; the plain case (no mask,
// layer transparency 0) reads the pixels' own transparencies in vectors.
template <int32_t NC, int32_t PS>
void Over8VectorRow(const toverlayer& layer, int32_t count, uint8_t* d, const uint8_t* s,
                    const uint8_t* mask) {
#if defined(__SSE2__)
  const bool plain = !layer.maskon && layer.transparency == 0;
  if constexpr (NC == 4) {
    (plain ? OverCMYK8Vector<true> : OverCMYK8Vector<false>)(layer, count, d, s, mask);
  } else {
    (plain ? OverGray8Vector<true> : OverGray8Vector<false>)(layer, count, d, s, mask);
  }
#else
  Over8Row<NC, PS>(layer, count, d, s, mask);
#endif
}

inline uint16_t Word(float v) {
  const int32_t r = RoundFloat(v);
  return static_cast<uint16_t>(r < 0 ? 0 : (r > 65535 ? 65535 : r));
}

// The float rule on NC channels of type C at the start of PS-byte pixels,
// transparency at byte TB.
#if defined(__SSE2__)
// One HDR pixel's three channels in the low lanes of a vector, the fourth
// lane (transparency byte and padding) cleared so that no stray bit pattern
// enters the arithmetic.
inline __m128 Channels(const uint8_t* p) {
  const __m128 low3 = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  return _mm_and_ps(_mm_loadu_ps(reinterpret_cast<const float*>(p)), low3);
}
// Stores the three channels of v, keeping bytes 12..15 of the pixel.
inline void StoreChannels(uint8_t* p, __m128 v) {
  const __m128 low3 = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  const __m128 old = _mm_loadu_ps(reinterpret_cast<const float*>(p));
  _mm_storeu_ps(reinterpret_cast<float*>(p),
                _mm_or_ps(_mm_and_ps(low3, v), _mm_andnot_ps(low3, old)));
}
// The NC (3 or 4) words at p as floats in the low lanes.
template <int32_t NC>
inline __m128 Words(const uint8_t* p) {
  const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(w, _mm_setzero_si128()));
}
// RoundFloat of four lanes: the exact double 2v + 0.5 rounded to even and
// halved (lanes outside the int32 range are not used by the callers).
inline __m128i RoundLanes(__m128 v) {
  const __m128d two = _mm_set1_pd(2.0), half = _mm_set1_pd(0.5);
  const __m128i lo = _mm_cvtpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(v), two), half));
  const __m128i hi =
      _mm_cvtpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), two), half));
  return _mm_srai_epi32(_mm_unpacklo_epi64(lo, hi), 1);
}
// Word() of four lanes, in 32-bit lanes.
inline __m128i WordLanes(__m128 v) {
  __m128i r = RoundLanes(v);
  r = _mm_and_si128(r, _mm_cmpgt_epi32(r, _mm_setzero_si128()));
  const __m128i top = _mm_set1_epi32(65535);
  const __m128i over = _mm_cmpgt_epi32(r, top);
  return _mm_or_si128(_mm_andnot_si128(over, r), _mm_and_si128(over, top));
}
// Word() of four lanes; the NC low words are stored.
template <int32_t NC>
inline void StoreWords(uint8_t* p, __m128 v) {
  const __m128i r = WordLanes(v);
  // 0..65535 in 32-bit lanes: subtract 32768 to pack signed, add it back.
  const __m128i bias = _mm_set1_epi32(32768);
  const __m128i packed =
      _mm_add_epi16(_mm_packs_epi32(_mm_sub_epi32(r, bias), r), _mm_set1_epi16(int16_t(-32768)));
  uint16_t out[8];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
  std::memcpy(p, out, 2 * NC);
}
#endif

// VECTOR: the HDR layout's three channels in one vector, the same
// single-precision operations lane by lane (so the same bits).
template <typename C, int32_t NC, int32_t PS, int32_t TB, bool VECTOR = false>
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
    const float os = 1.0f - bytefloattable[a];
#if defined(__SSE2__)
    if constexpr (VECTOR && sizeof(C) == 2) {
      const __m128 dv = Words<NC>(d), sv = Words<NC>(s);
      if (td == 0) {
        StoreWords<NC>(d, _mm_add_ps(dv, _mm_mul_ps(_mm_sub_ps(sv, dv), _mm_set1_ps(os))));
      } else {
        const float od = 1.0f - bytefloattable[td];
        const float e = os + od - os * od;
        const float wd = od * (1.0f - os) / e;
        const float ws = os / e;
        StoreWords<NC>(
            d, _mm_add_ps(_mm_mul_ps(dv, _mm_set1_ps(wd)), _mm_mul_ps(sv, _mm_set1_ps(ws))));
        d[TB] = static_cast<uint8_t>(255 - RoundFloat(e * 255.0f));
      }
      continue;
    }
    if constexpr (VECTOR && sizeof(C) == 4) {
      const __m128 dv = Channels(d), sv = Channels(s);
      if (td == 0) {
        StoreChannels(d, _mm_add_ps(dv, _mm_mul_ps(_mm_sub_ps(sv, dv), _mm_set1_ps(os))));
      } else {
        const float od = 1.0f - bytefloattable[td];
        const float e = os + od - os * od;
        const float wd = od * (1.0f - os) / e;
        const float ws = os / e;
        StoreChannels(d,
                      _mm_add_ps(_mm_mul_ps(dv, _mm_set1_ps(wd)), _mm_mul_ps(sv, _mm_set1_ps(ws))));
        d[TB] = static_cast<uint8_t>(255 - RoundFloat(e * 255.0f));
      }
      continue;
    }
#endif
    C dc[NC], sc[NC];
    std::memcpy(dc, d, sizeof dc);
    std::memcpy(sc, s, sizeof sc);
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

#if defined(__SSE2__)
// Grey16 four pixels at a time: the float rule's weights and results lane
// by lane with the same single-precision operations; each pixel then takes
// the result of its case.
void OverGray16Vector(const toverlayer& layer, int32_t count, uint8_t* d, const uint8_t* s,
                      const uint8_t* mask) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128i low16 = _mm_set1_epi32(0xFFFF);
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint8_t* dp = d + 4 * i;
    const uint8_t* sp = s + 4 * i;
    int32_t a[4], td[4];
    bool any = false;
    for (int32_t k = 0; k < 4; ++k) {
      a[k] = OverAlpha(layer, sp[4 * k + 2], layer.maskon ? mask[i + k] : 255);
      td[k] = dp[4 * k + 2];
      any |= a[k] != 255;
    }
    if (!any) continue;
    const __m128 dc =
        _mm_cvtepi32_ps(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<__m128i*>(dp)), low16));
    const __m128 sc = _mm_cvtepi32_ps(
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sp)), low16));
    const __m128 os = _mm_sub_ps(one, _mm_set_ps(bytefloattable[a[3]], bytefloattable[a[2]],
                                                 bytefloattable[a[1]], bytefloattable[a[0]]));
    const __m128 od = _mm_sub_ps(one, _mm_set_ps(bytefloattable[td[3]], bytefloattable[td[2]],
                                                 bytefloattable[td[1]], bytefloattable[td[0]]));
    const __m128 e = _mm_sub_ps(_mm_add_ps(os, od), _mm_mul_ps(os, od));
    const __m128 wd = _mm_div_ps(_mm_mul_ps(od, _mm_sub_ps(one, os)), e);
    const __m128 ws = _mm_div_ps(os, e);
    alignas(16) int32_t overopaque[4], mixed[4], t[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(overopaque),
                    WordLanes(_mm_add_ps(dc, _mm_mul_ps(_mm_sub_ps(sc, dc), os))));
    _mm_store_si128(reinterpret_cast<__m128i*>(mixed),
                    WordLanes(_mm_add_ps(_mm_mul_ps(dc, wd), _mm_mul_ps(sc, ws))));
    _mm_store_si128(reinterpret_cast<__m128i*>(t), RoundLanes(_mm_mul_ps(e, _mm_set1_ps(255.0f))));
    for (int32_t k = 0; k < 4; ++k) {
      uint8_t* p = dp + 4 * k;
      if (a[k] == 255) continue;
      if (a[k] == 0 || td[k] == 255) {
        std::memcpy(p, sp + 4 * k, 2);
        p[2] = static_cast<uint8_t>(a[k]);
      } else if (td[k] == 0) {
        StoreLE16(p, static_cast<uint16_t>(overopaque[k]));
      } else {
        StoreLE16(p, static_cast<uint16_t>(mixed[k]));
        p[2] = static_cast<uint8_t>(255 - t[k]);
      }
    }
  }
  if (i < count)
    OverFloat<uint16_t, 1, 4, 2>(layer, count - i, d + 4 * i, s + 4 * i,
                                 mask != nullptr ? mask + i : nullptr);
}
#endif

}  // namespace

void InitOverTables() { std::call_once(tablesonce, BuildTables); }

void OverRowRGB8(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r, const uint8_t* m) {
  OverRGB8(l, n, c, r, m);
}
void OverRowCMYK8(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r, const uint8_t* m) {
  Over8VectorRow<4, 8>(l, n, c, r, m);
}
void OverRowCMYK8Scalar(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r,
                        const uint8_t* m) {
  Over8Row<4, 8>(l, n, c, r, m);
}
void OverRowGray8(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r, const uint8_t* m) {
  Over8VectorRow<1, 2>(l, n, c, r, m);
}
void OverRowGray8Scalar(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r,
                        const uint8_t* m) {
  Over8Row<1, 2>(l, n, c, r, m);
}
void OverRowRGB16(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r, const uint8_t* m) {
  OverFloat<uint16_t, 3, 8, 6, true>(l, n, c, r, m);
}
void OverRowCMYK16(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r, const uint8_t* m) {
  OverFloat<uint16_t, 4, 16, 8, true>(l, n, c, r, m);
}
void OverRowRGB16Scalar(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r,
                        const uint8_t* m) {
  OverFloat<uint16_t, 3, 8, 6>(l, n, c, r, m);
}
void OverRowCMYK16Scalar(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r,
                         const uint8_t* m) {
  OverFloat<uint16_t, 4, 16, 8>(l, n, c, r, m);
}
void OverRowGray16(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r, const uint8_t* m) {
#if defined(__SSE2__)
  OverGray16Vector(l, n, c, r, m);
#else
  OverFloat<uint16_t, 1, 4, 2>(l, n, c, r, m);
#endif
}
void OverRowGray16Scalar(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r,
                         const uint8_t* m) {
  OverFloat<uint16_t, 1, 4, 2>(l, n, c, r, m);
}
void OverRowHDR(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r, const uint8_t* m) {
  OverFloat<float, 3, 16, 12, true>(l, n, c, r, m);
}
void OverRowHDRScalar(const toverlayer& l, int32_t n, uint8_t* c, const uint8_t* r,
                      const uint8_t* m) {
  OverFloat<float, 3, 16, 12>(l, n, c, r, m);
}

toverrow OverRowFor(int32_t colormode, int32_t channelsize) {
  const int32_t layout = PixelLayoutIndex(colormode, channelsize);
  return layout >= 0 ? layoutrows[layout].over : nullptr;
}

}  // namespace tobra
