/*
 * Stretches, thins out and halves rows of 32-bit pixels. HalveRowsAhead does the halving: at
 * strides 2 and 4 the AVX2 kernel takes blocks of eight output pixels if the colorops_avx2 flag is
 * on, the SSE2 kernel goes on in blocks of four from where that stopped, and a plain loop finishes
 * the row. The three must give the same bytes, since the point where one hands over to the next
 * depends on count and processor. Nothing is kept between calls.
 */
#include "helpers/rowhelpers.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "helpers/colorops_simd.h"

namespace tobra {

void RepeatValues(const uint32_t* source, int32_t count, int32_t times, uint32_t* dest) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t v = source[i];
    for (int32_t k = 0; k < times; ++k) *dest++ = v;
  }
}

void GatherStrided(const uint32_t* source, int32_t count, int32_t stride, uint32_t* dest) {
  // The index is widened before the product: i and stride of 50000 give 2500000000, too much for
  // 32 bits.
  for (int32_t i = 0; i < count; ++i) dest[i] = source[int64_t(i) * stride];
}

namespace {

#if defined(__SSE2__)
// HalveRows of strides 2 and 4, four view pixels at a time: the samples at
// 0 and stride / 2 of each block picked out of the row's 32-bit pixels,
// summed in 16 bits, the sum shifted. Returns the pixels done.
__m128i Pick(__m128i a, __m128i b, bool even) {
  // The casts relabel the bits without converting them, so pixels pass through the float shuffle
  // unaltered. Even takes pixels 0 and 2 of a, then of b; odd takes 1 and 3.
  const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
  return _mm_castps_si128(even ? _mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))
                               : _mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
}
// The two samples of four blocks of one row: pixels 0 and stride / 2.
void BlockSamples(const uint8_t* row, int32_t stride, __m128i& first, __m128i& second) {
  auto load = [row](int32_t k) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * k));
  };
  if (stride == 2) {
    first = Pick(load(0), load(1), true), second = Pick(load(0), load(1), false);
  } else {
    // Two rounds of picking: the first keeps pixels 0, 2, .. 14 of the sixteen, the second splits
    // them into 0, 4, 8, 12 and 2, 6, 10, 14.
    const __m128i a = Pick(load(0), load(1), true), b = Pick(load(2), load(3), true);
    first = Pick(a, b, true), second = Pick(a, b, false);
  }
}
// ahead: when not 0, the byte distance to the rows of the next view row,
// fetched line by line on the way (a burst of fetches at once would stall
// on the processor's few outstanding misses).
int32_t HalveRowsVector(const uint8_t* row0, const uint8_t* row1, int32_t count, int32_t stride,
                        uint8_t* dest, int64_t ahead) {
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  // Whole blocks are loaded, so both rows must hold count * stride pixels, even those after the
  // last sample.
  for (; i + 4 <= count; i += 4) {
    if (ahead != 0) {
      _mm_prefetch(reinterpret_cast<const char*>(row0 + int64_t(i) * stride * 4 + ahead),
                   _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(row1 + int64_t(i) * stride * 4 + ahead),
                   _MM_HINT_T0);
    }
    __m128i s[4];
    BlockSamples(row0 + int64_t(i) * stride * 4, stride, s[0], s[1]);
    BlockSamples(row1 + int64_t(i) * stride * 4, stride, s[2], s[3]);
    __m128i lo = zero, hi = zero;
    // Four bytes add up to at most 1020, which fits 16 bits; shifted by two that is 255, so the
    // packing below does not clip.
    for (const __m128i& v : s)
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero)),
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 4 * int64_t(i)),
                     _mm_packus_epi16(_mm_srli_epi16(lo, 2), _mm_srli_epi16(hi, 2)));
  }
  return i;
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// Compiles single functions for AVX2 without asking it of the whole program; they may run only
// behind the colorops_avx2 check.
#define TOBRA_AVX2 __attribute__((target("avx2")))
// The same eight view pixels at a time: the picks of the two 128-bit halves
// leave the pixels in an order one permutation puts right.
TOBRA_AVX2 __m256 Load8(const uint8_t* row, int32_t k) {
  return _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32 * k)));
}
// The shuffles work inside each 128-bit half, so at stride 2 first holds pixels 0, 2, 8, 10, 4, 6,
// 12, 14 and at stride 4 pixels 0, 8, 16, 24, 4, 12, 20, 28. HalveRowsAvx2 sorts the packed result
// with the order that belongs to the stride.
TOBRA_AVX2 void BlockSamples8(const uint8_t* row, int32_t stride, __m256& first, __m256& second) {
  if (stride == 2) {
    const __m256 a = Load8(row, 0), b = Load8(row, 1);
    first = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    second = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
  } else {
    const __m256 a = _mm256_shuffle_ps(Load8(row, 0), Load8(row, 1), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 b = _mm256_shuffle_ps(Load8(row, 2), Load8(row, 3), _MM_SHUFFLE(2, 0, 2, 0));
    first = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    second = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
  }
}
TOBRA_AVX2 int32_t HalveRowsAvx2(const uint8_t* row0, const uint8_t* row1, int32_t count,
                                 int32_t stride, uint8_t* dest, int64_t ahead) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i order = stride == 2 ? _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7)
                                    : _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const int64_t at = int64_t(i) * stride * 4;
    if (ahead != 0)
      for (int32_t b = 0; b < 8 * stride * 4; b += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(row0 + at + ahead + b), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(row1 + at + ahead + b), _MM_HINT_T0);
      }
    __m256 s[4];
    BlockSamples8(row0 + at, stride, s[0], s[1]);
    BlockSamples8(row1 + at, stride, s[2], s[3]);
    __m256i lo = zero, hi = zero;
    for (const __m256& f : s) {
      const __m256i v = _mm256_castps_si256(f);
      lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(v, zero));
      hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(v, zero));
    }
    const __m256i packed = _mm256_packus_epi16(_mm256_srli_epi16(lo, 2), _mm256_srli_epi16(hi, 2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + 4 * int64_t(i)),
                        _mm256_permutevar8x32_epi32(packed, order));
  }
  return i;
}
#endif

}  // namespace

void HalveRowsAhead(const uint8_t* row0, const uint8_t* row1, int32_t count, int32_t stride,
                    uint8_t* dest, int64_t ahead) {
  // At an odd stride the division rounds down: stride 3 pairs pixels 0 and 1, stride 1 counts
  // pixel 0 twice.
  const int64_t half = int64_t(stride / 2) * 4;
  int32_t i = 0;
#if defined(__SSE2__)
  if (stride == 2 || stride == 4) {
#if defined(__x86_64__) || defined(__i386__)
    if (colorops_avx2) i = HalveRowsAvx2(row0, row1, count, stride, dest, ahead);
#endif
    const int64_t done = int64_t(i) * stride * 4;
    i += HalveRowsVector(row0 + done, row1 + done, count - i, stride, dest + 4 * int64_t(i), ahead);
  }
#endif
  // Takes the last pixels, and the whole row at other strides, where ahead has no effect. With
  // count 15 and stride 2, AVX2 does eight pixels, SSE2 four and this loop three; samples 10, 11,
  // 12, 14 give 47 >> 2 = 11.
  for (; i < count; ++i) {
    const uint8_t* a = row0 + int64_t(i) * stride * 4;
    const uint8_t* c = row1 + int64_t(i) * stride * 4;
    for (int32_t k = 0; k < 4; ++k)
      dest[4 * i + k] = uint8_t((a[k] + a[half + k] + c[k] + c[half + k]) >> 2);
  }
}

void HalveRows(const uint8_t* row0, const uint8_t* row1, int32_t count, int32_t stride,
               uint8_t* dest) {
  HalveRowsAhead(row0, row1, count, stride, dest, 0);
}

}  // namespace tobra
