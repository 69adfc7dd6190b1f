// Gaussian blur of 8-bit one-channel buffers (brush masks): one kernel
// construction, a row pass and a column pass. The vector passes compute the
// same sequence of IEEE operations per pixel as the scalar pass (each step
// rounded to a 32-bit float), lane by lane, so their results are identical.
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "helpers/colorops.h"
#include "helpers/colorops_avx2.h"
#include "helpers/colorops_simd.h"
#include "platform/core/os_memory.h"

namespace tobra {
namespace {

// One output value: taps -r..r over the clamped neighbours; each step forms
// the product exactly and rounds the running sum once to a 32-bit float (a
// fused multiply-add), so vector lanes give the same bits.
inline uint8_t Tap(const float* line, const float* tap, int32_t r) {
  float acc = 0.0f;
  for (int32_t i = -r; i <= r; ++i) acc = std::fma(line[i], tap[100 + i], acc);
  if (acc < 0.0f) acc = 0.0f;
  if (acc > 255.0f) acc = 255.0f;
  return static_cast<uint8_t>(RoundFloat(acc));
}

// Copies one line (n values, neighbours step bytes apart) into a float line
// framed by r repeats of its edge values on either side.
void LoadLine(const uint8_t* base, int32_t n, int64_t step, int32_t r, float* padded) {
  for (int32_t i = 0; i < r; ++i) padded[i] = base[0];
  for (int32_t x = 0; x < n; ++x) padded[r + x] = base[x * step];
  for (int32_t i = 0; i < r; ++i) padded[r + n + i] = base[(n - 1) * step];
}

#if defined(__x86_64__)

constexpr int kLanes = 64;  // outputs per block: eight chains of eight

// 64 outputs whose neighbours lie at src[k + i * stride] for lane k.
TOBRA_AVX2 void Block64(const float* src, int64_t stride, const float* tap, int32_t r,
                        uint8_t* out) {
  __m256 a[8];
  for (auto& v : a) v = _mm256_setzero_ps();
  for (int32_t i = -r; i <= r; ++i) {
    const __m256 t = _mm256_set1_ps(tap[100 + i]);
    const float* p = src + i * stride;
    for (int k = 0; k < 8; ++k) a[k] = _mm256_fmadd_ps(_mm256_loadu_ps(p + 8 * k), t, a[k]);
  }
  for (int k = 0; k < 8; ++k) {
    const uint64_t eight = ClampRoundEight(a[k]);
    std::memcpy(out + 8 * k, &eight, 8);
  }
}

TOBRA_AVX2 void RowPassAvx2(uint8_t* buffer, int32_t width, int32_t height, const float* tap,
                            int32_t r, float* padded) {
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = buffer + static_cast<int64_t>(y) * width;
    LoadLine(row, width, 1, r, padded);
    const float* centre = padded + r;
    int32_t x = 0;
    for (; x + kLanes <= width; x += kLanes) Block64(centre + x, 1, tap, r, row + x);
    for (; x < width; ++x) row[x] = Tap(centre + x, tap, r);
  }
}

// Columns in strips of 64: the strip is copied (with r repeated edge rows
// above and below), so results go straight back into the buffer.
TOBRA_AVX2 void ColumnPassAvx2(uint8_t* buffer, int32_t width, int32_t height, const float* tap,
                               int32_t r, float* strip) {
  const int64_t rows = static_cast<int64_t>(height) + 2 * r;
  int32_t x0 = 0;
  for (; x0 + kLanes <= width; x0 += kLanes) {
    for (int64_t j = 0; j < rows; ++j) {
      int64_t y = j - r;
      y = y < 0 ? 0 : (y >= height ? height - 1 : y);
      const uint8_t* src = buffer + y * width + x0;
      float* dst = strip + j * kLanes;
      for (int k = 0; k < kLanes; k += 16) {
        const __m256i v =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + k)));
        const __m256i w =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + k + 8)));
        _mm256_storeu_ps(dst + k, _mm256_cvtepi32_ps(v));
        _mm256_storeu_ps(dst + k + 8, _mm256_cvtepi32_ps(w));
      }
    }
    for (int32_t y = 0; y < height; ++y)
      Block64(strip + static_cast<int64_t>(y + r) * kLanes, kLanes, tap, r,
              buffer + static_cast<int64_t>(y) * width + x0);
  }
  if (x0 < width) {
    auto* scratch = reinterpret_cast<uint8_t*>(strip + rows * kLanes);
    GaussianPassScalar(buffer + x0, height, width, width - x0, 1, tap, r, scratch);
  }
}

#endif

void BlurInPlace(uint8_t* buffer, int32_t width, int32_t height, const float* tap, int32_t r) {
  if (width <= 0 || height <= 0) return;
  const int32_t longest = width > height ? width : height;
#if defined(__x86_64__)
  if (colorops_avx2) {
    const int64_t stripfloats = (static_cast<int64_t>(height) + 2 * r) * kLanes;
    const int64_t linefloats = static_cast<int64_t>(width) + 2 * r;
    const int64_t floats =
        (stripfloats > linefloats ? stripfloats : linefloats) + (longest + 3) / 4 + 1;
    float* work = nullptr;
    MemAlloc(work, floats * 4);
    RowPassAvx2(buffer, width, height, tap, r, work);
    ColumnPassAvx2(buffer, width, height, tap, r, work);
    MemFree(work);
    return;
  }
#endif
  uint8_t* scratch = nullptr;
  MemAlloc(scratch, longest);
  GaussianPassScalar(buffer, width, 1, height, width, tap, r, scratch);
  GaussianPassScalar(buffer, height, width, width, 1, tap, r, scratch);
  MemFree(scratch);
}

}  // namespace

#if defined(__x86_64__)
bool colorops_avx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}();
#else
bool colorops_avx2 = false;
#endif

void GaussianPassScalar(uint8_t* buffer, int32_t n, int64_t step, int32_t count, int64_t linestep,
                        const float* tap, int32_t r, uint8_t* scratch) {
  if (n <= 0) return;
  float* padded = nullptr;
  MemAlloc(padded, (static_cast<int64_t>(n) + 2 * r) * 4);
  for (int32_t line = 0; line < count; ++line) {
    uint8_t* base = buffer + line * linestep;
    LoadLine(base, n, step, r, padded);
    for (int32_t x = 0; x < n; ++x) scratch[x] = Tap(padded + r + x, tap, r);
    for (int32_t x = 0; x < n; ++x) base[x * step] = scratch[x];
  }
  MemFree(padded);
}

int32_t BuildGaussianKernel(int32_t strength, float (&tap)[201]) {
  if (strength == 0) {  // sigma 0: no kernel, nothing to blur
    for (float& t : tap) t = 0.0f;
    return 0;
  }
  return BuildGaussianKernelSigma(static_cast<float>(static_cast<long double>(strength) / 10.0L),
                                  tap);
}

int32_t BuildGaussianKernelSigma(float sigma, float (&tap)[201]) {
  for (float& t : tap) t = 0.0f;
  if (sigma == 0.0f) return 0;
  for (int i = -100; i <= 100; ++i) {
    const float t = static_cast<float>(i) / sigma;
    const float e = -(t * t) / 2.0f;
    tap[100 + i] =
        (e > -87.0f && e < 87.0f) ? static_cast<float>(std::exp(static_cast<double>(e))) : 0.0f;
  }
  float s = 0.0f;
  for (float t : tap) s += t;
  if (s > 0.0f)
    for (float& t : tap) t /= s;
  // Cut the tails in pairs while the mass removed before them is below half
  // a grey level; the pair that crosses the threshold goes as well.
  const float threshold = static_cast<float>(0.5 / 255.0);
  int32_t r = 100;
  float m = 0.0f;
  while (m < threshold && r > 1) {
    m = m + 2.0f * tap[100 + r];
    --r;
  }
  float s2 = 0.0f;
  for (int i = -r; i <= r; ++i) s2 += tap[100 + i];
  // Every kept tap, the centre included, is divided by the kept sum, so a
  // flat area keeps its value (leaving the centre out turned 255 into 253).
  for (int i = -100; i <= 100; ++i) tap[100 + i] = (i >= -r && i <= r) ? tap[100 + i] / s2 : 0.0f;
  return r;
}

int32_t GaussianBlur8(uint8_t* buffer, int32_t width, int32_t height, int32_t strength) {
  float tap[201];
  const int32_t r = BuildGaussianKernel(strength, tap);
  if (r == 0) return 0;
  BlurInPlace(buffer, width, height, tap, r);
  return r;
}

uint8_t* GaussianBlurExpand(const uint8_t* source, int32_t width, int32_t height, int32_t strength,
                            int32_t& newwidth, int32_t& newheight) {
  float tap[201];
  const int32_t r = BuildGaussianKernel(strength, tap);
  const int32_t w = width > 0 ? width : 0;
  const int32_t h = height > 0 ? height : 0;
  const int32_t bigw = w + 2 * r, bigh = h + 2 * r;
  uint8_t* big = nullptr;
  MemAlloc(big, static_cast<int64_t>(bigw) * bigh);
  if (big) {
    ZeroMem(big, static_cast<int64_t>(bigw) * bigh);
    for (int32_t y = 0; y < h; ++y)
      memoryhooks.move(source + static_cast<int64_t>(y) * w,
                       big + static_cast<int64_t>(y + r) * bigw + r, w);
    if (r > 0) BlurInPlace(big, bigw, bigh, tap, r);
  }
  newwidth = bigw;
  newheight = bigh;
  return big;
}

}  // namespace tobra
