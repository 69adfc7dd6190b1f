/*
 * Turns rows of four-byte pixels into filtered rows: float weighted sums along a line or across
 * several rows, an unsharp mix, and integer kernels. Each public function tests colorops_avx2 at
 * run time and either hands the whole call to its vector twin or runs the plain loop. The weighted
 * sums work on flipped transparency and flip it back on storing, so a line converted once by
 * LineToFloats4 can feed WeightedTaps4 or WeightedFloatRows4 without further flipping. A change to
 * the arithmetic or order of one form has to be made in its twin too, or the output would depend
 * on the processor.
 */
#include "effects/effectrows.h"

#include <algorithm>
#include <cstring>

#include "helpers/colorops.h"
#include "helpers/colorops_avx2.h"
#include "helpers/colorops_simd.h"

namespace tobra {

namespace {

// For a byte value, XOR with 255 equals 255 minus it, so the same mask serves before and after a
// sum: 200 becomes 55, and 55 becomes 200 again. Colour bytes get 0 and pass unchanged.
constexpr uint8_t Flip(int32_t byte) { return byte % 4 == 3 ? 255 : 0; }

// 255 from a sum reaching it, else rounded half up; the transparency byte
// as 255 minus that.
inline uint8_t Finished(float s, int32_t byte) {
  // The limit comes before the flip: a transparency sum of 300 becomes 255 and is stored as 0, and
  // one of 54.5 rounds to 55 and is stored as 200. Only the top is limited, so s must not be
  // negative.
  return uint8_t((s >= 255.0f ? 255 : RoundFloat(s)) ^ Flip(byte));
}

inline uint8_t Limited(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// One byte of a weighted sum's input: transparency flipped, or the float.
inline float Value(const uint8_t* row, int64_t b) { return float(row[b] ^ Flip(int32_t(b))); }
// Floats come from LineToFloats4 with the transparency already flipped; flipping here would undo
// it.
inline float Value(const float* row, int64_t b) { return row[b]; }

#if defined(__x86_64__)
// On this little-endian target the set bytes are numbers 3 and 7, the transparency of two pixels.
// It serves as the XOR mask when storing and as a select mask in the unsharp mix.
constexpr uint64_t flipeight = 0xFF000000FF000000ull;

// Eight bytes (two pixels) as floats, transparency bytes flipped.
TOBRA_AVX2 inline __m256 Floats8(const uint8_t* p) {
  const __m256i flip = _mm256_setr_epi32(0, 0, 0, 255, 0, 0, 0, 255);
  const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  return _mm256_cvtepi32_ps(_mm256_xor_si256(v, flip));
}

// Eight sums of 0 and up, 255 from a sum reaching it, else rounded half up
// (RoundFloat: nearest, ties away from zero): the nearest integer, one more
// where the sum lies exactly half way (the difference is exact), as bytes.
TOBRA_AVX2 inline uint64_t RoundEight(__m256 acc) {
  const __m256 x = _mm256_min_ps(_mm256_max_ps(acc, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  // This rounding takes ties to the even neighbour, so 2.5 gives 2 and leaves a difference of 0.5,
  // which the next step raises to 3. 3.5 already gives 4, its difference is -0.5, and nothing is
  // added.
  const __m256 n = _mm256_round_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256 tie = _mm256_cmp_ps(_mm256_sub_ps(x, n), _mm256_set1_ps(0.5f), _CMP_EQ_OQ);
  const __m256i v = _mm256_cvtps_epi32(_mm256_add_ps(n, _mm256_and_ps(tie, _mm256_set1_ps(1.0f))));
  // The halves are split before packing because a 256-bit pack works within each half and would
  // leave the bytes out of order. The values are already 0..255, so neither pack saturates.
  const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(w, w)));
}

// Lanes 3 and 7 must be transparency, so out has to point at the start of a pixel.
TOBRA_AVX2 inline void Store8(uint8_t* out, __m256 acc) {
  const uint64_t eight = RoundEight(acc) ^ flipeight;
  std::memcpy(out, &eight, 8);
}

TOBRA_AVX2 void LineToFloats4Avx2(const uint8_t* p, int32_t n, float* out) {
  const int64_t bytes = int64_t(n) * 4;
  int64_t b = 0;
  for (; b + 8 <= bytes; b += 8) _mm256_storeu_ps(out + b, Floats8(p + b));
  for (; b < bytes; ++b) out[b] = float(p[b] ^ Flip(int32_t(b)));
}

// Takes 8 pixels at a time, then 2, then the last one bytewise: 11 pixels are 44 bytes, done as 32
// + 8 + 4. The offset b indexes line and out alike, so pixel from lands at out + 4 * from, not at
// the start of out. The weights are centred on w[100], which limits h to 100.
TOBRA_AVX2 void WeightedTaps4Avx2(const float* line, uint8_t* out, int32_t from, int32_t to,
                                  const float* w, int32_t h) {
  int64_t b = int64_t(from) * 4;
  const int64_t end = int64_t(to) * 4;
  for (; b + 32 <= end; b += 32) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    for (int32_t i = -h; i <= h; ++i) {
      const __m256 k = _mm256_set1_ps(w[100 + i]);
      const float* q = line + b + 4 * i;
      // Multiply and add stay separate steps, since a fused one would round once instead of twice
      // and could change a byte. The four sums are independent blocks of two pixels, so each still
      // adds its taps from -h to h.
      a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_loadu_ps(q), k));
      a1 = _mm256_add_ps(a1, _mm256_mul_ps(_mm256_loadu_ps(q + 8), k));
      a2 = _mm256_add_ps(a2, _mm256_mul_ps(_mm256_loadu_ps(q + 16), k));
      a3 = _mm256_add_ps(a3, _mm256_mul_ps(_mm256_loadu_ps(q + 24), k));
    }
    Store8(out + b, a0);
    Store8(out + b + 8, a1);
    Store8(out + b + 16, a2);
    Store8(out + b + 24, a3);
  }
  for (; b + 8 <= end; b += 8) {
    __m256 a = _mm256_setzero_ps();
    for (int32_t i = -h; i <= h; ++i)
      a = _mm256_add_ps(
          a, _mm256_mul_ps(_mm256_loadu_ps(line + b + 4 * i), _mm256_set1_ps(w[100 + i])));
    Store8(out + b, a);
  }
  for (; b < end; ++b) {
    float s = 0.0f;
    for (int32_t i = -h; i <= h; ++i) s += line[b + 4 * i] * w[100 + i];
    out[b] = Finished(s, int32_t(b));
  }
}

// The loads of the weighted sums: bytes with their transparency flipped,
// or the floats of a converted strip.
TOBRA_AVX2 inline __m256 Load8(const uint8_t* p) { return Floats8(p); }
TOBRA_AVX2 inline __m256 Load8(const float* p) { return _mm256_loadu_ps(p); }

// One body serves byte rows and float rows; the overloads of Load8 and Value decide whether the
// flip happens on loading. The taps are added in row order for each block, because float addition
// in another order could round differently.
template <typename T>
TOBRA_AVX2 void WeightedRows4Avx2(const T* const* rows, const float* weights, int32_t taps,
                                  uint8_t* out, int32_t n) {
  const int64_t end = int64_t(n) * 4;
  int64_t b = 0;
  for (; b + 32 <= end; b += 32) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    for (int32_t t = 0; t < taps; ++t) {
      const __m256 k = _mm256_set1_ps(weights[t]);
      const T* q = rows[t] + b;
      a0 = _mm256_add_ps(a0, _mm256_mul_ps(Load8(q), k));
      a1 = _mm256_add_ps(a1, _mm256_mul_ps(Load8(q + 8), k));
      a2 = _mm256_add_ps(a2, _mm256_mul_ps(Load8(q + 16), k));
      a3 = _mm256_add_ps(a3, _mm256_mul_ps(Load8(q + 24), k));
    }
    Store8(out + b, a0);
    Store8(out + b + 8, a1);
    Store8(out + b + 16, a2);
    Store8(out + b + 24, a3);
  }
  for (; b + 8 <= end; b += 8) {
    __m256 a = _mm256_setzero_ps();
    for (int32_t t = 0; t < taps; ++t)
      a = _mm256_add_ps(a, _mm256_mul_ps(Load8(rows[t] + b), _mm256_set1_ps(weights[t])));
    Store8(out + b, a);
  }
  for (; b < end; ++b) {
    float s = 0.0f;
    for (int32_t t = 0; t < taps; ++t) s += Value(rows[t], b) * weights[t];
    out[b] = Finished(s, int32_t(b));
  }
}

// Works on unflipped bytes. With original 100, blurred 80 and amount 0.5 a colour byte becomes 20
// * 0.5 + 80 = 90; with 200, 100 and 2 it reaches 300 and is stored as 255.
TOBRA_AVX2 void UnsharpCombine4Avx2(const uint8_t* original, uint8_t* blurred, float amount,
                                    int32_t n) {
  const int64_t end = int64_t(n) * 4;
  const __m256 a = _mm256_set1_ps(amount);
  int64_t b = 0;
  for (; b + 8 <= end; b += 8) {
    const __m256 o = _mm256_cvtepi32_ps(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(original + b))));
    const __m256 u = _mm256_cvtepi32_ps(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(blurred + b))));
    const __m256 v = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(o, u), a), u);
    // The blurred bytes are fetched again before the store overwrites them, so that the
    // transparency computed in lanes 3 and 7 can be replaced by the old one.
    uint64_t kept = 0;
    std::memcpy(&kept, blurred + b, 8);
    const uint64_t eight = (RoundEight(v) & ~flipeight) | (kept & flipeight);
    std::memcpy(blurred + b, &eight, 8);
  }
  for (; b < end; ++b) {
    if (b % 4 == 3) continue;
    const float v = (float(original[b]) - float(blurred[b])) * amount + float(blurred[b]);
    blurred[b] = Limited(RoundFloat(v));
  }
}

// Four lanes of sums divided towards zero: exact in double for sums and
// divisors of int32 (a quotient is never within rounding of an integer it
// does not reach).
TOBRA_AVX2 inline __m128i DivideFour(__m128i s, __m256d d) {
  return _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(s), d));
}

// Loads exactly eight bytes, so the vector loops read nothing beyond the pixels they handle.
// Unlike Floats8 it leaves transparency unflipped: the kernels treat the four bytes alike.
TOBRA_AVX2 inline __m256i Bytes8(const uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// The two saturating packs do the limiting: a result of 70000 goes to 32767 and then 255, and -5
// stays -5 and then becomes 0. With divisor 9 a sum of 1000 is stored as 111.
TOBRA_AVX2 inline void StoreLimited8(uint8_t* out, __m256i s, int32_t divisor) {
  __m128i lo = _mm256_castsi256_si128(s), hi = _mm256_extracti128_si256(s, 1);
  if (divisor) {
    const __m256d d = _mm256_set1_pd(double(divisor));
    lo = DivideFour(lo, d);
    hi = DivideFour(hi, d);
  }
  const __m128i w = _mm_packs_epi32(lo, hi);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(w, w));
}

// Gathers the non-zero cells first, so a sparse kernel costs only the cells it uses; integer sums
// do not depend on order, so the result is the same. Sums must fit in 32 bits. A kernel of zeros
// leaves no cells and writes 0.
TOBRA_AVX2 void KernelRows4Avx2(const uint8_t* const* rows, const int32_t* k, int32_t size,
                                int32_t divisor, uint8_t* out, int32_t n) {
  // The cells that count, with their rows' bytes under the first output.
  const uint8_t* at[25];
  // Room for 25 cells means size may be at most 5.
  __m256i cell[25];
  int32_t cells = 0;
  for (int32_t dy = 0; dy < size; ++dy)
    for (int32_t dx = 0; dx < size; ++dx)
      if (k[dy * size + dx] != 0) {
        // Moving the pointer dx pixels on lets one offset b address every cell, and each row must
        // hold n + size - 1 pixels.
        at[cells] = rows[dy] + 4 * dx;
        cell[cells++] = _mm256_set1_epi32(k[dy * size + dx]);
      }
  const int64_t end = int64_t(n) * 4;
  int64_t b = 0;
  for (; b + 32 <= end; b += 32) {
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    for (int32_t c = 0; c < cells; ++c) {
      const uint8_t* q = at[c] + b;
      a0 = _mm256_add_epi32(a0, _mm256_mullo_epi32(Bytes8(q), cell[c]));
      a1 = _mm256_add_epi32(a1, _mm256_mullo_epi32(Bytes8(q + 8), cell[c]));
      a2 = _mm256_add_epi32(a2, _mm256_mullo_epi32(Bytes8(q + 16), cell[c]));
      a3 = _mm256_add_epi32(a3, _mm256_mullo_epi32(Bytes8(q + 24), cell[c]));
    }
    StoreLimited8(out + b, a0, divisor);
    StoreLimited8(out + b + 8, a1, divisor);
    StoreLimited8(out + b + 16, a2, divisor);
    StoreLimited8(out + b + 24, a3, divisor);
  }
  for (; b + 8 <= end; b += 8) {
    __m256i a = _mm256_setzero_si256();
    for (int32_t c = 0; c < cells; ++c)
      a = _mm256_add_epi32(a, _mm256_mullo_epi32(Bytes8(at[c] + b), cell[c]));
    StoreLimited8(out + b, a, divisor);
  }
  for (; b < end; ++b) {
    int32_t s = 0;
    // The weight is read back from the first lane, as all eight lanes hold the same value.
    for (int32_t c = 0; c < cells; ++c) s += _mm256_cvtsi256_si32(cell[c]) * at[c][b];
    out[b] = Limited(divisor ? s / divisor : s);
  }
}
#endif

}  // namespace

void LineToFloats4(const uint8_t* p, int32_t n, float* out) {
#if defined(__x86_64__)
  if (colorops_avx2) return LineToFloats4Avx2(p, n, out);
#endif
  for (int64_t b = 0; b < int64_t(n) * 4; ++b) out[b] = float(p[b] ^ Flip(int32_t(b)));
}

void WeightedTaps4(const float* line, uint8_t* out, int32_t from, int32_t to, const float* w,
                   int32_t h) {
#if defined(__x86_64__)
  if (colorops_avx2) return WeightedTaps4Avx2(line, out, from, to, w, h);
#endif
  for (int64_t b = int64_t(from) * 4; b < int64_t(to) * 4; ++b) {
    float s = 0.0f;
    for (int32_t i = -h; i <= h; ++i) s += line[b + 4 * i] * w[100 + i];
    out[b] = Finished(s, int32_t(b));
  }
}

namespace {
// Chooses the form once for both public entry points, so byte and float rows cannot drift apart.
template <typename T>
void WeightedRowsOf4(const T* const* rows, const float* weights, int32_t taps, uint8_t* out,
                     int32_t n) {
#if defined(__x86_64__)
  if (colorops_avx2) return WeightedRows4Avx2(rows, weights, taps, out, n);
#endif
  for (int64_t b = 0; b < int64_t(n) * 4; ++b) {
    float s = 0.0f;
    for (int32_t t = 0; t < taps; ++t) s += Value(rows[t], b) * weights[t];
    out[b] = Finished(s, int32_t(b));
  }
}
}  // namespace

void WeightedRows4(const uint8_t* const* rows, const float* weights, int32_t taps, uint8_t* out,
                   int32_t n) {
  WeightedRowsOf4(rows, weights, taps, out, n);
}

void WeightedFloatRows4(const float* const* rows, const float* weights, int32_t taps, uint8_t* out,
                        int32_t n) {
  WeightedRowsOf4(rows, weights, taps, out, n);
}

void UnsharpCombine4(const uint8_t* original, uint8_t* blurred, float amount, int32_t n) {
#if defined(__x86_64__)
  if (colorops_avx2) return UnsharpCombine4Avx2(original, blurred, amount, n);
#endif
  for (int64_t b = 0; b < int64_t(n) * 4; ++b) {
    // Skipping the byte keeps the blurred transparency, which is already in place.
    if (b % 4 == 3) continue;
    const float v = (float(original[b]) - float(blurred[b])) * amount + float(blurred[b]);
    blurred[b] = Limited(RoundFloat(v));
  }
}

void KernelRows4(const uint8_t* const* rows, const int32_t* k, int32_t size, int32_t divisor,
                 uint8_t* out, int32_t n) {
#if defined(__x86_64__)
  if (colorops_avx2) return KernelRows4Avx2(rows, k, size, divisor, out, n);
#endif
  for (int64_t b = 0; b < int64_t(n) * 4; ++b) {
    int32_t s = 0;
    for (int32_t dy = 0; dy < size; ++dy)
      for (int32_t dx = 0; dx < size; ++dx) s += k[dy * size + dx] * rows[dy][b + 4 * dx];
    out[b] = Limited(divisor ? s / divisor : s);
  }
}

}  // namespace tobra
