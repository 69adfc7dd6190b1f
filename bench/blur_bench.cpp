// GaussianBlur8 on a 4096 x 4096 mask at strengths 10 and 50 (sigma 1 and
// 5), against libvips gaussblur at matched extent: min_ampl 0.015 keeps 5
// and 29 taps at those sigmas, as the kernel here does, in float precision
// like ours; on one thread and on all of them. Wall time: vips computes on
// its worker threads. Each iteration blurs a fresh copy (copying is not
// timed for ours; vips wraps the memory in place).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/colorops_simd.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace {

constexpr int kSide = 4096;

std::vector<uint8_t> MakeMask() {
  // A brush-like mask: soft discs on a noisy ground.
  std::vector<uint8_t> m(static_cast<size_t>(kSide) * kSide);
  std::mt19937 rng(2);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const int dx = x % 256 - 128, dy = y % 256 - 128;
      m[static_cast<size_t>(y) * kSide + x] =
          dx * dx + dy * dy < 90 * 90 ? 255 : static_cast<uint8_t>(rng() & 63);
    }
  return m;
}

void BM_GaussianBlur8(benchmark::State& state) {
  const auto mask = MakeMask();
  std::vector<uint8_t> work(mask.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), mask.data(), mask.size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        tobra::GaussianBlur8(work.data(), kSide, kSide, static_cast<int32_t>(state.range(0))));
  }
  state.counters["MPix"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSide * kSide / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GaussianBlur8)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scalar passes alone, for the record of what the vector passes gain.
void BM_GaussianBlur8Scalar(benchmark::State& state) {
  const auto mask = MakeMask();
  std::vector<uint8_t> work(mask.size()), scratch(kSide);
  float tap[201];
  const int r = tobra::BuildGaussianKernel(static_cast<int32_t>(state.range(0)), tap);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), mask.data(), mask.size());
    state.ResumeTiming();
    tobra::GaussianPassScalar(work.data(), kSide, 1, kSide, kSide, tap, r, scratch.data());
    tobra::GaussianPassScalar(work.data(), kSide, kSide, kSide, 1, tap, r, scratch.data());
  }
  state.counters["MPix"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSide * kSide / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GaussianBlur8Scalar)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

#if TOBRA_BENCH_VIPS
// Args: strength, threads (0: all).
void BM_VipsGaussblur(benchmark::State& state) {
  static const bool started = [] {
    VIPS_INIT("bench_blur");
    vips_cache_set_max(0);
    return true;
  }();
  (void)started;
  vips_concurrency_set(static_cast<int>(state.range(1)));
  const auto mask = MakeMask();
  std::vector<uint8_t> out(mask.size());
  const double sigma = static_cast<double>(state.range(0)) / 10.0;
  for (auto _ : state) {
    VipsImage* in =
        vips_image_new_from_memory(mask.data(), mask.size(), kSide, kSide, 1, VIPS_FORMAT_UCHAR);
    VipsImage* blurred = nullptr;
    if (vips_gaussblur(in, &blurred, sigma, "min_ampl", 0.015, "precision", VIPS_PRECISION_FLOAT,
                       nullptr) != 0) {
      state.SkipWithError("vips_gaussblur failed");
      g_object_unref(in);
      break;
    }
    VipsImage* bytes = nullptr;
    VipsImage* target =
        vips_image_new_from_memory(out.data(), out.size(), kSide, kSide, 1, VIPS_FORMAT_UCHAR);
    if (vips_cast(blurred, &bytes, VIPS_FORMAT_UCHAR, nullptr) != 0 ||
        vips_image_write(bytes, target) != 0)
      state.SkipWithError("vips write failed");
    benchmark::DoNotOptimize(out.data());
    if (bytes) g_object_unref(bytes);
    g_object_unref(target);
    g_object_unref(blurred);
    g_object_unref(in);
  }
  state.counters["MPix"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSide * kSide / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VipsGaussblur)
    ->Args({10, 1})
    ->Args({50, 1})
    ->Args({10, 0})
    ->Args({50, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace
