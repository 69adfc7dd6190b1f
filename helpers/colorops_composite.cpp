// Compositing with transparency: one rule in three kinds (tables for 8-bit
// layouts, single precision for float RGB, single-precision weights with
// RoundFloat for 16-bit layouts).
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/colorops_simd.h"
#include "platform/core/caspeno_tables.h"

namespace tobra {
namespace {

// Byte and 16-bit stores saturate: five transpairtable cells have weights
// that add up to 256, and keeping only the low bits would turn white black.
inline uint8_t Sat8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline uint16_t Sat16(int32_t v) {
  return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

// Table kind on n channels.
template <int N>
void TableKind(const int32_t (&d)[N], int32_t td, const int32_t (&s)[N], int32_t ts,
               int32_t (&c)[N], int32_t& t) {
  if (ts == 0) {
    for (int i = 0; i < N; ++i) c[i] = s[i];
    t = 0;
  } else if (ts == 255) {
    for (int i = 0; i < N; ++i) c[i] = d[i];
    t = td;
  } else if (td == 0) {
    const int32_t* row = blendtable[ts] + blendzero;
    for (int i = 0; i < N; ++i) c[i] = d[i] + row[s[i] - d[i]];
    t = 0;
  } else if (td == 255) {
    for (int i = 0; i < N; ++i) c[i] = s[i];
    t = ts;
  } else {
    const ttranspair& w = transpairtable[td][ts];
    for (int i = 0; i < N; ++i)
      c[i] = multable[d[i]][w.destweight] + multable[s[i]][w.sourceweight];
    t = w.transparency;
  }
}

// Float kind; also the weights of the 16-bit kind. Every named value is a
// 32-bit float; unnamed sub-expressions are evaluated in double (products of
// two floats are exact there) and rounded once.
template <int N>
void FloatKind(const float (&d)[N], int32_t td, const float (&s)[N], int32_t ts, float (&c)[N],
               int32_t& t) {
  if (ts == 0) {
    for (int i = 0; i < N; ++i) c[i] = s[i];
    t = 0;
  } else if (ts == 255) {
    for (int i = 0; i < N; ++i) c[i] = d[i];
    t = td;
  } else if (td == 0) {
    const float o = 1.0f - bytefloattable[ts];
    for (int i = 0; i < N; ++i)
      c[i] = static_cast<float>(static_cast<double>(d[i]) + (static_cast<double>(s[i]) - d[i]) * o);
    t = 0;
  } else if (td == 255) {
    for (int i = 0; i < N; ++i) c[i] = s[i];
    t = ts;
  } else {
    const float as = 1.0f - bytefloattable[ts];
    const float ad = 1.0f - bytefloattable[td];
    const float aout =
        static_cast<float>(static_cast<double>(as) + ad - static_cast<double>(as) * ad);
    if (aout == 0.0f) {  // guards the division only; td, ts in 1..254 never get here
      for (int i = 0; i < N; ++i) c[i] = 1.0f;
      t = 255;
      return;
    }
    const float oneminusas = 1.0f - as;
    const float wd = static_cast<float>(static_cast<double>(oneminusas) * ad / aout);
    const float ws = as / aout;
    for (int i = 0; i < N; ++i)
      c[i] = static_cast<float>(static_cast<double>(wd) * d[i] + static_cast<double>(ws) * s[i]);
    t = 255 - RoundFloat(255.0f * aout);
  }
}

// 16-bit kind: integer channels, the float kind's weights, RoundFloat of the
// single-precision mix. blank is the guard's channel value (white for RGB
// and grey, no ink for CMYK).
template <int N>
void Kind16(const int32_t (&d)[N], int32_t td, const int32_t (&s)[N], int32_t ts, int32_t (&c)[N],
            int32_t& t, int32_t blank) {
  if (ts == 0) {
    for (int i = 0; i < N; ++i) c[i] = s[i];
    t = 0;
  } else if (ts == 255) {
    for (int i = 0; i < N; ++i) c[i] = d[i];
    t = td;
  } else if (td == 0) {
    const float o = 1.0f - bytefloattable[ts];
    for (int i = 0; i < N; ++i)
      c[i] = RoundFloat(static_cast<float>(d[i] + static_cast<double>(s[i] - d[i]) * o));
    t = 0;
  } else if (td == 255) {
    for (int i = 0; i < N; ++i) c[i] = s[i];
    t = ts;
  } else {
    const float as = 1.0f - bytefloattable[ts];
    const float ad = 1.0f - bytefloattable[td];
    const float aout =
        static_cast<float>(static_cast<double>(as) + ad - static_cast<double>(as) * ad);
    if (aout == 0.0f) {
      for (int i = 0; i < N; ++i) c[i] = blank;
      t = 255;
      return;
    }
    const float oneminusas = 1.0f - as;
    const float wd = static_cast<float>(static_cast<double>(oneminusas) * ad / aout);
    const float ws = as / aout;
    for (int i = 0; i < N; ++i)
      c[i] = RoundFloat(
          static_cast<float>(static_cast<double>(d[i]) * wd + static_cast<double>(s[i]) * ws));
    t = 255 - RoundFloat(255.0f * aout);
  }
}

}  // namespace

void CompositeRGBT(int32_t dr, int32_t dg, int32_t db, int32_t td, int32_t sr, int32_t sg,
                   int32_t sb, int32_t ts, int32_t& r, int32_t& g, int32_t& b, int32_t& t) {
  int32_t c[3];
  TableKind<3>({dr, dg, db}, td, {sr, sg, sb}, ts, c, t);
  r = c[0];
  g = c[1];
  b = c[2];
}

void CompositeRGBTB(int32_t dr, int32_t dg, int32_t db, int32_t td, int32_t sr, int32_t sg,
                    int32_t sb, int32_t ts, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& t) {
  int32_t c[3], tt;
  TableKind<3>({dr, dg, db}, td, {sr, sg, sb}, ts, c, tt);
  r = Sat8(c[0]);
  g = Sat8(c[1]);
  b = Sat8(c[2]);
  t = Sat8(tt);
}

void CompositeGreyT(int32_t dv, int32_t td, int32_t sv, int32_t ts, int32_t& v, int32_t& t) {
  int32_t c[1];
  TableKind<1>({dv}, td, {sv}, ts, c, t);
  v = c[0];
}

void CompositeGreyTB(int32_t dv, int32_t td, int32_t sv, int32_t ts, uint8_t& v, uint8_t& t) {
  int32_t c[1], tt;
  TableKind<1>({dv}, td, {sv}, ts, c, tt);
  v = Sat8(c[0]);
  t = Sat8(tt);
}

void CompositeCMYKT(int32_t dc, int32_t dm, int32_t dy, int32_t dk, int32_t td, int32_t sc,
                    int32_t sm, int32_t sy, int32_t sk, int32_t ts, int32_t& c, int32_t& m,
                    int32_t& y, int32_t& k, int32_t& t) {
  int32_t o[4];
  TableKind<4>({dc, dm, dy, dk}, td, {sc, sm, sy, sk}, ts, o, t);
  c = o[0];
  m = o[1];
  y = o[2];
  k = o[3];
}

void CompositeCMYKTB(int32_t dc, int32_t dm, int32_t dy, int32_t dk, int32_t td, int32_t sc,
                     int32_t sm, int32_t sy, int32_t sk, int32_t ts, uint8_t& c, uint8_t& m,
                     uint8_t& y, uint8_t& k, uint8_t& t) {
  int32_t o[4], tt;
  TableKind<4>({dc, dm, dy, dk}, td, {sc, sm, sy, sk}, ts, o, tt);
  c = Sat8(o[0]);
  m = Sat8(o[1]);
  y = Sat8(o[2]);
  k = Sat8(o[3]);
  t = Sat8(tt);
}

void CompositeLabTB(int32_t dl, int32_t da, int32_t db, int32_t td, int32_t sl, int32_t sa,
                    int32_t sb, int32_t ts, uint8_t& l, uint8_t& a, uint8_t& b, uint8_t& t) {
  // With a and b offset by 128 the signed rule (look-ups at value + 128, then
  // minus 128) is exactly the rule of L.
  CompositeRGBTB(dl, da, db, td, sl, sa, sb, ts, l, a, b, t);
}

void CompositeFloatRGBT(float dr, float dg, float db, uint8_t td, float sr, float sg, float sb,
                        uint8_t ts, float& r, float& g, float& b, int32_t& t) {
  float c[3];
  FloatKind<3>({dr, dg, db}, td, {sr, sg, sb}, ts, c, t);
  r = c[0];
  g = c[1];
  b = c[2];
}

void CompositeFloatRGBTB(float dr, float dg, float db, uint8_t td, float sr, float sg, float sb,
                         uint8_t ts, float& r, float& g, float& b, uint8_t& t) {
  int32_t tt;
  CompositeFloatRGBT(dr, dg, db, td, sr, sg, sb, ts, r, g, b, tt);
  t = Sat8(tt);
}

void CompositeRGB16T(int32_t dr, int32_t dg, int32_t db, uint8_t td, int32_t sr, int32_t sg,
                     int32_t sb, uint8_t ts, int32_t& r, int32_t& g, int32_t& b, int32_t& t) {
  int32_t c[3];
  Kind16<3>({dr, dg, db}, td, {sr, sg, sb}, ts, c, t, 65535);
  r = c[0];
  g = c[1];
  b = c[2];
}

void CompositeRGB16TB(int32_t dr, int32_t dg, int32_t db, uint8_t td, int32_t sr, int32_t sg,
                      int32_t sb, uint8_t ts, uint16_t& r, uint16_t& g, uint16_t& b, uint8_t& t) {
  int32_t c[3], tt;
  Kind16<3>({dr, dg, db}, td, {sr, sg, sb}, ts, c, tt, 65535);
  r = Sat16(c[0]);
  g = Sat16(c[1]);
  b = Sat16(c[2]);
  t = Sat8(tt);
}

void CompositeCMYK16T(int32_t dc, int32_t dm, int32_t dy, int32_t dk, uint8_t td, int32_t sc,
                      int32_t sm, int32_t sy, int32_t sk, uint8_t ts, int32_t& c, int32_t& m,
                      int32_t& y, int32_t& k, int32_t& t) {
  int32_t o[4];
  Kind16<4>({dc, dm, dy, dk}, td, {sc, sm, sy, sk}, ts, o, t, 0);
  c = o[0];
  m = o[1];
  y = o[2];
  k = o[3];
}

void CompositeCMYK16TB(int32_t dc, int32_t dm, int32_t dy, int32_t dk, uint8_t td, int32_t sc,
                       int32_t sm, int32_t sy, int32_t sk, uint8_t ts, uint16_t& c, uint16_t& m,
                       uint16_t& y, uint16_t& k, uint8_t& t) {
  int32_t o[4], tt;
  Kind16<4>({dc, dm, dy, dk}, td, {sc, sm, sy, sk}, ts, o, tt, 0);
  c = Sat16(o[0]);
  m = Sat16(o[1]);
  y = Sat16(o[2]);
  k = Sat16(o[3]);
  t = Sat8(tt);
}

void CompositeGrey16T(int32_t dv, uint8_t td, int32_t sv, uint8_t ts, int32_t& v, int32_t& t) {
  int32_t c[1];
  Kind16<1>({dv}, td, {sv}, ts, c, t, 65535);
  v = c[0];
}

void CompositeGrey16TB(int32_t dv, uint8_t td, int32_t sv, uint8_t ts, uint16_t& v, uint8_t& t) {
  int32_t c[1], tt;
  Kind16<1>({dv}, td, {sv}, ts, c, tt, 65535);
  v = Sat16(c[0]);
  t = Sat8(tt);
}

void CompositeRowRGBTScalar(uint8_t* dest, const uint8_t* source, int32_t count) {
  for (int32_t i = 0; i < count; ++i, dest += 4, source += 4)
    CompositeRGBTB(dest[0], dest[1], dest[2], dest[3], source[0], source[1], source[2], source[3],
                   dest[0], dest[1], dest[2], dest[3]);
}

#if defined(__SSE2__)
namespace {

// Per (td, ts) the row form needs three multipliers and the result
// transparency, so that every case becomes one expression,
//   c = round((d a + s b) / 255) + round(s w / 255):
// over an opaque destination a = ts, b = 255 - ts, w = 0 (d + blendtable of
// the difference is the rounded weighted sum, no quotient being a half);
// for an invisible source a = 255 (the destination, [255][255] included);
// otherwise a = destination weight, b = 0, w = source weight (the two
// multable look-ups). Packed a | b << 8 | w << 16 | t << 24.
struct trowweights {
  uint32_t cell[256][256];
};

const trowweights& RowWeights() {
  static const trowweights* table = [] {
    auto* t = new trowweights;
    for (int td = 0; td < 256; ++td)
      for (int ts = 0; ts < 256; ++ts) {
        const ttranspair& w = transpairtable[td][ts];
        uint32_t a, b, c;
        if (ts == 255) {
          a = 255, b = 0, c = 0;
        } else if (td == 0) {
          a = static_cast<uint32_t>(ts), b = static_cast<uint32_t>(255 - ts), c = 0;
        } else {
          a = static_cast<uint32_t>(w.destweight), b = 0, c = static_cast<uint32_t>(w.sourceweight);
        }
        const uint32_t tout =
            ts == 255 ? static_cast<uint32_t>(td) : static_cast<uint32_t>(w.transparency);
        t->cell[td][ts] = a | b << 8 | c << 16 | tout << 24;
      }
    return t;
  }();
  return *table;
}

// round(x / 255) for 0 <= x <= 65025 in 16-bit lanes: equals multable,
// which the tests prove over every input pair.
// (t + (t >> 8)) >> 8 with t = x + 128 is (257 t) >> 16 for t < 65536.
inline __m128i Div255(__m128i x) {
  return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// Two pixels (16-bit lanes r, g, b, t each) with their packed weights.
inline __m128i MixTwo(__m128i d, __m128i s, __m128i w) {
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, 0x00), 0x00);
  const __m128i b = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, 0x55), 0x55);
  const __m128i c = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, 0xAA), 0xAA);
  const __m128i t = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, 0xFF), 0xFF);
  const __m128i x = _mm_add_epi16(_mm_mullo_epi16(d, a), _mm_mullo_epi16(s, b));
  const __m128i v = _mm_add_epi16(Div255(x), Div255(_mm_mullo_epi16(s, c)));
  const __m128i alpha = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  return _mm_or_si128(_mm_andnot_si128(alpha, v), _mm_and_si128(alpha, t));
}

#define TOBRA_AVX2 __attribute__((target("avx2")))

TOBRA_AVX2 inline __m256i Div255x(__m256i x) {
  return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// The opaque-destination path keeps each pixel in its own 32-bit lane,
// split into even bytes (r, b) and odd bytes (g, transparency) in 16-bit
// halves, so it needs no byte shuffles. Both copies a byte per lane into
// both 16-bit halves.
TOBRA_AVX2 inline __m256i Both(__m256i v) { return _mm256_or_si256(v, _mm256_slli_epi32(v, 16)); }

// Saturate the 16-bit results to 255 (a mix of 256 is stored as 255) and
// put the even and odd bytes back together.
TOBRA_AVX2 inline __m256i Join(__m256i even, __m256i odd) {
  const __m256i full = _mm256_set1_epi16(255);
  return _mm256_or_si256(_mm256_min_epu16(even, full),
                         _mm256_slli_epi16(_mm256_min_epu16(odd, full), 8));
}

// The general mix when no destination of the group is opaque: the b
// multipliers are all zero.
TOBRA_AVX2 inline __m256i MixFourNoOpaque(__m256i d, __m256i s, __m256i w, __m256i ca, __m256i cc) {
  const __m256i a = _mm256_shuffle_epi8(w, ca);
  const __m256i c = _mm256_shuffle_epi8(w, cc);
  return _mm256_add_epi16(Div255x(_mm256_mullo_epi16(d, a)), Div255x(_mm256_mullo_epi16(s, c)));
}

// Four pixels (two in each 128-bit half) in 16-bit lanes. The weights are
// spread from their packed bytes by byte shuffles; the transparency lane
// comes out of the same expression, with the destination's transparency
// set to 255 and its multiplier to the result transparency (255 t / 255 is
// t) and the source's cleared.
TOBRA_AVX2 inline __m256i MixFour(__m256i d, __m256i s, __m256i w, __m256i ca, __m256i cb,
                                  __m256i cc) {
  const __m256i a = _mm256_shuffle_epi8(w, ca);
  const __m256i b = _mm256_shuffle_epi8(w, cb);
  const __m256i c = _mm256_shuffle_epi8(w, cc);
  const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(d, a), _mm256_mullo_epi16(s, b));
  return _mm256_add_epi16(Div255x(x), Div255x(_mm256_mullo_epi16(s, c)));
}

// Shuffle control: for pixels p0 and p1 of each half (weights at byte
// 4 p + k), 16-bit lanes r, g, b take byte k, the transparency lane byte
// alphabyte; 0x80 clears the high bytes.
TOBRA_AVX2 inline __m256i Spread(int p0, int p1, int k, int alphabyte) {
  alignas(32) int8_t c[32];
  for (int half = 0; half < 2; ++half)
    for (int px = 0; px < 2; ++px) {
      const int base = 4 * (px == 0 ? p0 : p1);
      for (int lane = 0; lane < 4; ++lane) {
        c[half * 16 + px * 8 + lane * 2] = static_cast<int8_t>(base + (lane == 3 ? alphabyte : k));
        c[half * 16 + px * 8 + lane * 2 + 1] = static_cast<int8_t>(0x80);
      }
    }
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(c));
}

// The source transparencies made effective in place of a pass of their
// own (the rows are read once): opacity 255 - t times the mask byte (MASK),
// then times shown (SHOWN), each product rounded like multable. Lanes hold
// values below 65536, so 16-bit products and Div255x serve; 255 - x is
// taken as the low byte of ~x, which needs no constant register.
template <bool MASK, bool SHOWN>
TOBRA_AVX2 inline __m256i Weighted(__m256i s, const uint8_t* mask, __m256i shown, __m256i alphas) {
  const __m256i ones = _mm256_cmpeq_epi32(s, s);
  __m256i opacity = _mm256_srli_epi32(_mm256_xor_si256(s, ones), 24);
  if constexpr (MASK) {
    const __m256i m = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask)));
    opacity = Div255x(_mm256_mullo_epi16(opacity, m));
  }
  if constexpr (SHOWN) opacity = Div255x(_mm256_mullo_epi16(opacity, shown));
  return _mm256_or_si256(_mm256_andnot_si256(alphas, s),
                         _mm256_slli_epi32(_mm256_xor_si256(opacity, ones), 24));
}

// Eight pixels a step; the weights come in one gather (index td * 256 + ts).
// MASK, SHOWN: the source's transparencies are first made effective
// (Weighted).
template <bool MASK, bool SHOWN>
TOBRA_AVX2 int32_t RowAvx2(uint8_t* dest, const uint8_t* source, int32_t count,
                           const trowweights& rw, const uint8_t* mask = nullptr,
                           int32_t shown = 255) {
  const __m256i alphas = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m256i evens = _mm256_set1_epi32(0x00FF00FF);
  const __m256i zero = _mm256_setzero_si256();
  // Pixels 0, 1 of each half go to the low unpack, 2, 3 to the high one.
  const __m256i alo = Spread(0, 1, 0, 3), blo = Spread(0, 1, 1, 1), clo = Spread(0, 1, 2, 2);
  const __m256i ahi = Spread(2, 3, 0, 3), bhi = Spread(2, 3, 1, 1), chi = Spread(2, 3, 2, 2);
  const int* cells = reinterpret_cast<const int*>(&rw.cell[0][0]);
  const __m256i shownlanes = _mm256_set1_epi32(shown);
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint8_t* dp = dest + 4 * i;
    // Layer rows come from memory far larger than the caches: ask for them
    // ahead of use.
    _mm_prefetch(reinterpret_cast<const char*>(source + 4 * i + 1024), _MM_HINT_T0);
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i));
    if constexpr (MASK) {
      if ((i & 63) == 0) _mm_prefetch(reinterpret_cast<const char*>(mask + i + 512), _MM_HINT_T0);
    }
    if constexpr (MASK || SHOWN)
      s = Weighted<MASK, SHOWN>(s, MASK ? mask + i : nullptr, shownlanes, alphas);
    const __m256i sa = _mm256_and_si256(s, alphas);
    // The two source cases that need no arithmetic come first.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, zero)) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp), s);
      continue;
    }
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, alphas)) == -1) continue;
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dp));
    const int opaque = _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(d, alphas), zero));
    if (opaque == -1) {
      // An opaque destination (the usual background): weights ts and
      // 255 - ts straight from the source, one rounding, transparency 0.
      const __m256i de = _mm256_and_si256(d, evens);
      const __m256i se = _mm256_and_si256(s, evens);
      const __m256i doo =
          _mm256_and_si256(_mm256_srli_epi32(_mm256_andnot_si256(alphas, d), 8), evens);
      const __m256i so =
          _mm256_and_si256(_mm256_srli_epi32(_mm256_andnot_si256(alphas, s), 8), evens);
      const __m256i t = Both(_mm256_srli_epi32(s, 24));
      const __m256i u = _mm256_sub_epi16(_mm256_set1_epi16(255), t);
      const __m256i ve =
          Div255x(_mm256_add_epi16(_mm256_mullo_epi16(de, t), _mm256_mullo_epi16(se, u)));
      const __m256i vo =
          Div255x(_mm256_add_epi16(_mm256_mullo_epi16(doo, t), _mm256_mullo_epi16(so, u)));
      // The transparency lanes multiply zeros: the result is opaque.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp), Join(ve, vo));
      continue;
    }
    const __m256i index =
        _mm256_or_si256(_mm256_slli_epi32(_mm256_srli_epi32(d, 24), 8), _mm256_srli_epi32(s, 24));
    const __m256i w = _mm256_i32gather_epi32(cells, index, 4);
    // The general mix on 16-bit lanes; with no opaque destination in the
    // group the b multipliers are all zero and drop out.
    const __m256i d1 = _mm256_or_si256(d, alphas);
    const __m256i s0 = _mm256_andnot_si256(alphas, s);
    __m256i lo, hi;
    if (opaque == 0) {
      lo = MixFourNoOpaque(_mm256_unpacklo_epi8(d1, zero), _mm256_unpacklo_epi8(s0, zero), w, alo,
                           clo);
      hi = MixFourNoOpaque(_mm256_unpackhi_epi8(d1, zero), _mm256_unpackhi_epi8(s0, zero), w, ahi,
                           chi);
    } else {
      lo =
          MixFour(_mm256_unpacklo_epi8(d1, zero), _mm256_unpacklo_epi8(s0, zero), w, alo, blo, clo);
      hi =
          MixFour(_mm256_unpackhi_epi8(d1, zero), _mm256_unpackhi_epi8(s0, zero), w, ahi, bhi, chi);
    }
    // packus saturates: a mix of 256 is stored as 255.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp), _mm256_packus_epi16(lo, hi));
  }
  return i;
}

}  // namespace

void CompositeRowRGBT(uint8_t* dest, const uint8_t* source, int32_t count) {
  const trowweights& rw = RowWeights();
  if (colorops_avx2) {
    const int32_t done = RowAvx2<false, false>(dest, source, count, rw);
    dest += 4 * done;
    source += 4 * done;
    count -= done;
  }
  const __m128i alphas = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint8_t* dp = dest + 4 * i;
    const uint8_t* sp = source + 4 * i;
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp));
    const __m128i sa = _mm_and_si128(s, alphas);
    // The two source cases that need no arithmetic come first.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, zero)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), s);
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, alphas)) == 0xFFFF) continue;
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
    const __m128i w = _mm_set_epi32(static_cast<int32_t>(rw.cell[dp[15]][sp[15]]),
                                    static_cast<int32_t>(rw.cell[dp[11]][sp[11]]),
                                    static_cast<int32_t>(rw.cell[dp[7]][sp[7]]),
                                    static_cast<int32_t>(rw.cell[dp[3]][sp[3]]));
    const __m128i lo =
        MixTwo(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(w, zero));
    const __m128i hi =
        MixTwo(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(w, zero));
    // packus saturates: a mix of 256 is stored as 255.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), _mm_packus_epi16(lo, hi));
  }
  CompositeRowRGBTScalar(dest + 4 * i, source + 4 * i, count - i);
}
#else
void CompositeRowRGBT(uint8_t* dest, const uint8_t* source, int32_t count) {
  CompositeRowRGBTScalar(dest, source, count);
}
#endif

#if defined(__SSE2__)
namespace {
TOBRA_AVX2 int32_t OpaqueToScreenAvx2(const uint8_t* source, uint8_t* screen, int32_t count,
                                      bool streamed) {
  const __m256i alphas = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  // b, g, r, 0 from r, g, b, t: the transparency byte of an opaque pixel
  // is 0 already, so it may stay in place.
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1,
                                         0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i));
    if (!_mm256_testz_si256(v, alphas)) break;
    auto* out = reinterpret_cast<__m256i*>(screen + 4 * i);
    if (streamed) _mm256_stream_si256(out, _mm256_shuffle_epi8(v, order));
    else _mm256_storeu_si256(out, _mm256_shuffle_epi8(v, order));
  }
  return i;
}
}  // namespace
#endif

int32_t OpaqueRowToScreen(const uint8_t* source, uint8_t* screen, int32_t count, bool streamed) {
  int32_t i = 0;
#if defined(__SSE2__)
  // Stores past the cache need whole aligned vectors.
  streamed = streamed && (reinterpret_cast<uintptr_t>(screen) & 31) == 0;
  if (colorops_avx2) i = OpaqueToScreenAvx2(source, screen, count, streamed);
  const __m128i low = _mm_set1_epi32(0xFF), green = _mm_set1_epi32(0xFF00);
  for (; i + 4 <= count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(v, 24), _mm_setzero_si128())) != 0xFFFF)
      break;
    // Only the red and blue bytes change places.
    const __m128i swapped = _mm_or_si128(
        _mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, low), 16), _mm_and_si128(v, green)),
        _mm_and_si128(_mm_srli_epi32(v, 16), low));
    auto* out = reinterpret_cast<__m128i*>(screen + 4 * i);
    if (streamed) _mm_stream_si128(out, swapped);
    else _mm_storeu_si128(out, swapped);
  }
#else
  (void)streamed;
#endif
  for (; i < count && source[4 * i + 3] == 0; ++i) {
    screen[4 * i] = source[4 * i + 2], screen[4 * i + 1] = source[4 * i + 1];
    screen[4 * i + 2] = source[4 * i], screen[4 * i + 3] = 0;
  }
  return i;
}

void FenceStreamedStores() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

namespace {

// The source row with its transparencies made effective, count pixels.
void WeightedRow(const uint8_t* source, const uint8_t* mask, int32_t shown, int32_t count,
                 uint8_t* out) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i c255 = _mm_set1_epi32(255);
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF), zero = _mm_setzero_si128();
  const __m128i shownlanes = _mm_set1_epi32(shown);
  for (; i + 4 <= count; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
    // Products below 65536 fit the low 16 bits of each lane.
    __m128i opacity = _mm_sub_epi32(c255, _mm_srli_epi32(sv, 24));
    if (mask != nullptr) {
      int32_t m4;
      std::memcpy(&m4, mask + i, 4);
      const __m128i m = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(m4), zero), zero);
      opacity = Div255(_mm_mullo_epi16(opacity, m));
    }
    opacity = Div255(_mm_mullo_epi16(opacity, shownlanes));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + 4 * i),
        _mm_or_si128(_mm_and_si128(sv, colour), _mm_slli_epi32(_mm_sub_epi32(c255, opacity), 24)));
  }
#endif
  for (; i < count; ++i) {
    const uint8_t* p = source + 4 * i;
    const int32_t opacity = multable[255 - p[3]][mask != nullptr ? mask[i] : 255];
    std::memcpy(out + 4 * i, p, 3);
    out[4 * i + 3] = static_cast<uint8_t>(255 - multable[opacity][shown]);
  }
}

}  // namespace

void CompositeRowRGBTWeighted(uint8_t* dest, const uint8_t* source, const uint8_t* mask,
                              int32_t shown, int32_t count) {
#if defined(__SSE2__)
  if (colorops_avx2) {
    const trowweights& rw = RowWeights();
    const int32_t done = mask == nullptr
                             ? RowAvx2<false, true>(dest, source, count, rw, mask, shown)
                         : shown == 255 ? RowAvx2<true, false>(dest, source, count, rw, mask, shown)
                                        : RowAvx2<true, true>(dest, source, count, rw, mask, shown);
    dest += 4 * done;
    source += 4 * done;
    if (mask != nullptr) mask += done;
    count -= done;
  }
#endif
  // A chunk that stays in the cache, then the row rule over it.
  constexpr int32_t chunk = 512;
  alignas(16) uint8_t weighted[chunk * 4];
  for (int32_t i = 0; i < count; i += chunk) {
    const int32_t n = std::min(chunk, count - i);
    WeightedRow(source + 4 * i, mask != nullptr ? mask + i : nullptr, shown, n, weighted);
    CompositeRowRGBT(dest + 4 * i, weighted, n);
  }
}

#if defined(__SSE2__)
namespace {
// Four pixels at a time where all four lie over an opaque destination with
// a partial source (td 0, ts 1..254): the rule's arithmetic in four double
// lanes, operation for operation as the scalar code does it (no fused
// multiply-add, the same roundings), so the results are the same. Groups
// of another kind are left to the scalar loop; the pixels done.
// True when the four pixels at p (size bytes each, transparency at
// offset toffset) lie over an opaque destination with a partial source;
// o gets their source weights in double lanes.
TOBRA_AVX2 bool PartialOverOpaque(const uint8_t* p, int32_t size, int32_t toffset,
                                  const uint8_t* ts, __m256d& o) {
  for (int k = 0; k < 4; ++k)
    if (p[size * k + toffset] != 0 || ts[k] == 0 || ts[k] == 255) return false;
  float w[4];
  for (int k = 0; k < 4; ++k) w[k] = 1.0f - bytefloattable[ts[k]];
  o = _mm256_cvtps_pd(_mm_loadu_ps(w));
  return true;
}

// One pixel's lanes r, g, b and its transparency word over an opaque
// destination: the 16-bit rule's mix and rounding, lane for lane.
TOBRA_AVX2 inline __m128i Mix16Lanes(__m128i words, __m256d colour, __m256d o) {
  const __m256d d = _mm256_cvtepi32_pd(words);
  const __m256d v = _mm256_add_pd(d, _mm256_mul_pd(_mm256_sub_pd(colour, d), o));
  const __m128 f = _mm256_cvtpd_ps(v);
  const __m256d twice =
      _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(f), _mm256_set1_pd(2.0)), _mm256_set1_pd(0.5));
  // The saturation to 0..65535 is left to the caller's unsigned pack.
  return _mm_srai_epi32(_mm256_cvtpd_epi32(twice), 1);
}

// The four pixels are loaded and stored as one block (a pixel per vector of
// lanes), so no word passes through a scalar load or store; the transparency
// word is put back as it was.
TOBRA_AVX2 void Row16OverOpaqueAvx2(uint8_t* dest, const int32_t (&colour)[3], const uint8_t* ts,
                                    int32_t count, uint8_t* done) {
  const __m256d sv = _mm256_set_pd(0.0, colour[2], colour[1], colour[0]);
  for (int32_t i = 0; i + 4 <= count; i += 4) {
    uint8_t* p = dest + 8 * i;
    __m256d ov;
    if (!PartialOverOpaque(p, 8, 6, ts + i, ov)) continue;
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i lo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(px));
    const __m256i hi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(px, 1));
    const __m128i n0 = Mix16Lanes(_mm256_castsi256_si128(lo), sv, _mm256_permute4x64_pd(ov, 0x00));
    const __m128i n1 =
        Mix16Lanes(_mm256_extracti128_si256(lo, 1), sv, _mm256_permute4x64_pd(ov, 0x55));
    const __m128i n2 = Mix16Lanes(_mm256_castsi256_si128(hi), sv, _mm256_permute4x64_pd(ov, 0xAA));
    const __m128i n3 =
        Mix16Lanes(_mm256_extracti128_si256(hi, 1), sv, _mm256_permute4x64_pd(ov, 0xFF));
    const __m256i out = _mm256_set_m128i(_mm_packus_epi32(n2, n3), _mm_packus_epi32(n0, n1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blend_epi16(out, px, 0x88));
    for (int k = 0; k < 4; ++k) done[i + k] = 1;  // transparency stays 0
  }
}

// The float rule's opaque-destination case likewise, a pixel per vector.
TOBRA_AVX2 void RowFloatOverOpaqueAvx2(uint8_t* dest, const float (&colour)[3], const uint8_t* ts,
                                       int32_t count, uint8_t* done) {
  const __m256d sv = _mm256_set_pd(0.0, colour[2], colour[1], colour[0]);
  for (int32_t i = 0; i + 4 <= count; i += 4) {
    uint8_t* p = dest + 16 * i;
    __m256d ov;
    if (!PartialOverOpaque(p, 16, 12, ts + i, ov)) continue;
    alignas(32) double o[4];
    _mm256_store_pd(o, ov);
    for (int k = 0; k < 4; ++k) {
      float* q = reinterpret_cast<float*>(p + 16 * k);
      const __m128 f = _mm_loadu_ps(q);
      const __m256d d = _mm256_cvtps_pd(f);
      const __m128 v = _mm256_cvtpd_ps(
          _mm256_add_pd(d, _mm256_mul_pd(_mm256_sub_pd(sv, d), _mm256_set1_pd(o[k]))));
      _mm_storeu_ps(q, _mm_blend_ps(v, f, 8));  // the transparency bytes as they were
    }
    for (int k = 0; k < 4; ++k) done[i + k] = 1;
  }
}
}  // namespace
#endif

namespace {
// One flag a pixel for the vector forms to mark what they laid, cleared;
// the buffer is the thread's own and reused from row to row.
uint8_t* ClearedLaidFlags(int32_t count) {
  thread_local std::vector<uint8_t> done;
  done.assign(static_cast<size_t>(std::max(count, 0)), 0);
  return done.data();  // held by the caller: the thread-local is not read per pixel
}
}  // namespace

void CompositeRowRGB16Colour(uint8_t* dest, const int32_t (&colour)[3], const uint8_t* ts,
                             int32_t count) {
  uint8_t* const laid = ClearedLaidFlags(count);
#if defined(__SSE2__)
  if (colorops_avx2) Row16OverOpaqueAvx2(dest, colour, ts, count, laid);
#endif
  for (int32_t i = 0; i < count; ++i, dest += 8) {
    if (ts[i] == 255 || laid[i]) continue;
    // Word by word: a copy of the three words through one block would make
    // the processor wait for stores it cannot forward.
    uint16_t r, g, b;
    std::memcpy(&r, dest, 2), std::memcpy(&g, dest + 2, 2), std::memcpy(&b, dest + 4, 2);
    int32_t c[3], t;
    Kind16<3>({r, g, b}, dest[6], colour, ts[i], c, t, 65535);
    r = Sat16(c[0]), g = Sat16(c[1]), b = Sat16(c[2]);
    std::memcpy(dest, &r, 2), std::memcpy(dest + 2, &g, 2), std::memcpy(dest + 4, &b, 2);
    dest[6] = Sat8(t);
  }
}

void CompositeRowFloatRGBColour(uint8_t* dest, const float (&colour)[3], const uint8_t* ts,
                                int32_t count) {
  uint8_t* const laid = ClearedLaidFlags(count);
#if defined(__SSE2__)
  if (colorops_avx2) RowFloatOverOpaqueAvx2(dest, colour, ts, count, laid);
#endif
  for (int32_t i = 0; i < count; ++i, dest += 16) {
    if (ts[i] == 255 || laid[i]) continue;
    float f[3], c[3];
    std::memcpy(f, dest, sizeof f);
    int32_t t;
    FloatKind<3>(f, dest[12], colour, ts[i], c, t);
    std::memcpy(dest, c, sizeof c);
    dest[12] = Sat8(t);
  }
}

}  // namespace tobra
