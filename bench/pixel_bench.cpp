// Row compositing of 8-bit RGB with transparency (the over case), ours
// against pixman's OVER on a8r8g8b8 of the same size. Throughput only:
// pixman works on premultiplied pixels and another rounding. Each iteration
// composites a fresh copy of the destination (copying is not timed).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/colorops_simd.h"
#include "platform/core/caspeno_tables.h"

#if TOBRA_BENCH_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int kWidth = 1024, kHeight = 1024;

enum Mix { kRandom = 0, kOpaqueDest = 1, kLayer = 2, kSmooth = 3 };

// kRandom: every transparency equally likely on both sides (the general
// case nearly always). kOpaqueDest: a soft source over an opaque image.
// kLayer: a typical layer: mostly opaque or invisible, soft edges.
// kSmooth: both sides partly transparent, changing smoothly (a soft brush
// stroke on a soft layer): the general case with coherent transparencies.
void MakePixels(int mix, std::vector<uint8_t>& dest, std::vector<uint8_t>& src) {
  std::mt19937 rng(1);
  const size_t n = static_cast<size_t>(kWidth) * kHeight;
  dest.resize(n * 4);
  src.resize(n * 4);
  for (size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      dest[i * 4 + c] = static_cast<uint8_t>(rng());
      src[i * 4 + c] = static_cast<uint8_t>(rng());
    }
    uint8_t td = static_cast<uint8_t>(rng()), ts = static_cast<uint8_t>(rng());
    if (mix == kOpaqueDest) td = 0;
    if (mix == kLayer) {
      td = 0;
      const size_t x = i % kWidth;
      ts = x < 400 ? 0 : (x < 432 ? static_cast<uint8_t>((x - 400) * 8) : 255);
    }
    if (mix == kSmooth) {
      const size_t x = i % kWidth, y = i / kWidth;
      td = static_cast<uint8_t>(1 + (y / 4) % 254);
      ts = static_cast<uint8_t>(1 + (x / 4) % 254);
    }
    dest[i * 4 + 3] = td;
    src[i * 4 + 3] = ts;
  }
}

void Setup() {
  static bool done = false;
  if (!done) {
    tobra::InitBlendTables();
    tobra::PrecalcMulTables();
    done = true;
  }
}

template <void (*Row)(uint8_t*, const uint8_t*, int32_t)>
void BM_Composite(benchmark::State& state) {
  Setup();
  std::vector<uint8_t> dest, src;
  MakePixels(static_cast<int>(state.range(0)), dest, src);
  std::vector<uint8_t> work(dest.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), dest.data(), dest.size());
    state.ResumeTiming();
    for (int y = 0; y < kHeight; ++y)
      Row(work.data() + static_cast<size_t>(y) * kWidth * 4,
          src.data() + static_cast<size_t>(y) * kWidth * 4, kWidth);
    benchmark::DoNotOptimize(work.data());
  }
  state.counters["MPix"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
}
BENCHMARK_TEMPLATE(BM_Composite, tobra::CompositeRowRGBT)
    ->Arg(kRandom)
    ->Arg(kOpaqueDest)
    ->Arg(kLayer)
    ->Arg(kSmooth)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Composite, tobra::CompositeRowRGBTScalar)
    ->Arg(kRandom)
    ->Arg(kOpaqueDest)
    ->Arg(kLayer)
    ->Arg(kSmooth)
    ->Unit(benchmark::kMillisecond);

#if TOBRA_BENCH_PIXMAN
// The same pixels premultiplied, alpha = 255 - transparency.
void ToPremultiplied(const std::vector<uint8_t>& in, std::vector<uint32_t>& out) {
  out.resize(in.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t a = 255u - in[i * 4 + 3];
    auto pm = [&](int c) { return (in[i * 4 + c] * a + 127) / 255; };
    out[i] = a << 24 | pm(0) << 16 | pm(1) << 8 | pm(2);
  }
}

void BM_PixmanOver(benchmark::State& state) {
  std::vector<uint8_t> dest8, src8;
  MakePixels(static_cast<int>(state.range(0)), dest8, src8);
  std::vector<uint32_t> dest, src, work;
  ToPremultiplied(dest8, dest);
  ToPremultiplied(src8, src);
  work = dest;
  pixman_image_t* s =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, src.data(), kWidth * 4);
  pixman_image_t* d =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, work.data(), kWidth * 4);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), dest.data(), dest.size() * 4);
    state.ResumeTiming();
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(work.data());
  }
  state.counters["MPix"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
  pixman_image_unref(s);
  pixman_image_unref(d);
}
BENCHMARK(BM_PixmanOver)
    ->Arg(kRandom)
    ->Arg(kOpaqueDest)
    ->Arg(kLayer)
    ->Arg(kSmooth)
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace
