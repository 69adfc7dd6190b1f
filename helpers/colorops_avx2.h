// The AVX2 steps several vector routines share. Only for code that checks
// colorops_avx2 (helpers/colorops_simd.h) before calling them.
#pragma once
#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

#define TOBRA_AVX2 __attribute__((target("avx2,fma")))

namespace tobra {

// RoundFloat of four lanes (2x + 0.5, exact in double, rounded to even and
// halved): four 32-bit integers.
TOBRA_AVX2 inline __m128i RoundFour(__m128 f) {
  const __m256d d = _mm256_cvtps_pd(f);
  return _mm_srai_epi32(_mm256_cvtpd_epi32(_mm256_add_pd(_mm256_add_pd(d, d), _mm256_set1_pd(0.5))),
                        1);
}

// Eight lanes clamped to 0..255 and rounded by RoundFloat, as eight bytes.
TOBRA_AVX2 inline uint64_t ClampRoundEight(__m256 acc) {
  acc = _mm256_min_ps(_mm256_max_ps(acc, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  const __m128i lo = RoundFour(_mm256_castps256_ps128(acc));
  const __m128i hi = RoundFour(_mm256_extractf128_ps(acc, 1));
  const __m128i w = _mm_packs_epi32(lo, hi);
  return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(w, w)));
}

}  // namespace tobra
#endif
