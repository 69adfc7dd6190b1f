// Rounding, the random generator and the scalar helpers.
#include "helpers/colorops.h"
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "helpers/colorops_simd.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_text.h"

namespace tobra {

std::atomic<uint32_t> randseed{0};

void RandomizeSeed() { randseed.store(GetMilliseconds(), std::memory_order_relaxed); }

void MixRGB(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2, int32_t t,
            int32_t& r, int32_t& g, int32_t& b) {
  const int32_t* row = blendtable[t] + blendzero;
  r = r1 + row[r2 - r1];
  g = g1 + row[g2 - g1];
  b = b1 + row[b2 - b1];
}

int32_t LumaInt(int32_t r, int32_t g, int32_t b) {
  return RoundFloat(static_cast<float>(0.2126 * r + 0.7152 * g + 0.0722 * b));
}

namespace {

// LumaInt by integer sums: the weights in units of 2^-22, each rounded, so
// the weighted sum is within 383 units of the exact one, and LumaInt's float
// step moves its own sum by at most 67. Only sums within 512 units (1.2e-4)
// of a half, where the two roundings could differ, are left to LumaInt;
// elsewhere both give the same level.
constexpr uint32_t lumaone = 1u << 22, lumahalf = lumaone / 2, lumamargin = 512;
constexpr uint32_t lumared = uint32_t(0.2126 * lumaone + 0.5);
constexpr uint32_t lumagreen = uint32_t(0.7152 * lumaone + 0.5);
constexpr uint32_t lumablue = uint32_t(0.0722 * lumaone + 0.5);

uint8_t LumaLevel(const uint8_t* p) {
  const uint32_t sum = p[0] * lumared + p[1] * lumagreen + p[2] * lumablue;
  return (sum & (lumaone - 1)) - (lumahalf - lumamargin) < 2 * lumamargin
             ? uint8_t(LumaInt(p[0], p[1], p[2]))
             : uint8_t((sum + lumahalf) >> 22);
}

#if defined(__x86_64__)
// The same sums eight pixels at a time; returns the pixels done.
__attribute__((target("avx2"))) int32_t LumaLevelsAvx2(const uint8_t* pixels, int32_t count,
                                                       uint8_t* levels) {
  const __m256i byte = _mm256_set1_epi32(255), fraction = _mm256_set1_epi32(lumaone - 1);
  const __m256i red = _mm256_set1_epi32(lumared), green = _mm256_set1_epi32(lumagreen),
                blue = _mm256_set1_epi32(lumablue), half = _mm256_set1_epi32(lumahalf);
  const __m256i low = _mm256_set1_epi32(lumahalf - lumamargin),
                span = _mm256_set1_epi32(2 * lumamargin - 1);
  // The low byte of each level into the first four bytes of each lane.
  const __m256i gather =
      _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  int32_t x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 4 * x));
    const __m256i r = _mm256_and_si256(v, byte);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(v, 8), byte);
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(v, 16), byte);
    const __m256i sum =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(r, red), _mm256_mullo_epi32(g, green)),
                         _mm256_mullo_epi32(b, blue));
    const __m256i t = _mm256_sub_epi32(_mm256_and_si256(sum, fraction), low);
    const __m256i near = _mm256_cmpeq_epi32(_mm256_min_epu32(t, span), t);
    const __m256i level =
        _mm256_shuffle_epi8(_mm256_srli_epi32(_mm256_add_epi32(sum, half), 22), gather);
    const uint64_t eight = uint32_t(_mm256_extract_epi32(level, 0)) |
                           uint64_t(uint32_t(_mm256_extract_epi32(level, 4))) << 32;
    std::memcpy(levels + x, &eight, 8);
    for (uint32_t m = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(near))); m != 0; m &= m - 1) {
      const int32_t k = x + std::countr_zero(m);
      const uint8_t* p = pixels + 4 * k;
      levels[k] = uint8_t(LumaInt(p[0], p[1], p[2]));
    }
  }
  return x;
}
#endif

}  // namespace

void LumaLevelsRGB8(const uint8_t* pixels, int32_t count, uint8_t* levels) {
  int32_t x = 0;
#if defined(__x86_64__)
  if (colorops_avx2) x = LumaLevelsAvx2(pixels, count, levels);
#endif
  for (; x < count; ++x) levels[x] = LumaLevel(pixels + 4 * x);
}

float LumaFloat(float r, float g, float b) {
  return static_cast<float>(0.2126 * static_cast<double>(r) + 0.7152 * static_cast<double>(g) +
                            0.0722 * static_cast<double>(b));
}

float Min2Float(float a, float b) { return a < b ? a : b; }

float Min3Float(float a, float b, float c) {
  float m = a;
  if (b < m) m = b;
  if (c < m) m = c;
  return m;
}

float Max3Float(float a, float b, float c) {
  float m = a;
  if (b > m) m = b;
  if (c > m) m = c;
  return m;
}

int32_t Min3Int(int32_t a, int32_t b, int32_t c) {
  int32_t m = a;
  if (b < m) m = b;
  if (c < m) m = c;
  return m;
}

int32_t Min4Int(int32_t a, int32_t b, int32_t c, int32_t d) {
  int32_t m = Min3Int(a, b, c);
  if (d < m) m = d;
  return m;
}

int32_t Max4Int(int32_t a, int32_t b, int32_t c, int32_t d) {
  int32_t m = a;
  if (b > m) m = b;
  if (c > m) m = c;
  if (d > m) m = d;
  return m;
}

}  // namespace tobra
