// The histogram tab's whole road on a 6000 x 4000 RGBA image, single
// thread: RefreshHistogram (the levels counted again, from the composite as
// the last whole render left it) to the bars drawn in a 190 x 100 area of
// a 32-bit surface,
// and the bars alone; the peer is libvips hist_find over the same pixels
// (three bands), its result read. bench/run-all prints the ratio.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "panels/colortabs.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace tobra {
namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;
int32_t benchimage = 0;

// Row y of the pattern: every level of each channel occurs.
std::vector<uint8_t> PatternRow(int32_t y) {
  std::vector<uint8_t> row(size_t(kWidth) * 4, 0);
  for (int32_t x = 0; x < kWidth; ++x) {
    uint8_t* p = &row[size_t(x) * 4];
    p[0] = uint8_t(x), p[1] = uint8_t(x / 3 + y), p[2] = uint8_t((x ^ y) * 5), p[3] = 0;
  }
  return row;
}

int32_t Image() {
  if (benchimage == 0) benchimage = RenderedBenchImage(kWidth, kHeight, PatternRow);
  return benchimage;
}

void BM_HistogramTab_Refresh(benchmark::State& state) {
  Image();
  for (auto _ : state) {
    RefreshHistogram();
    DrawHistogram(3, 23, 192, 122);
  }
}
BENCHMARK(BM_HistogramTab_Refresh)->Unit(benchmark::kMillisecond);

void BM_HistogramTab_Bars(benchmark::State& state) {
  Image();
  for (auto _ : state) DrawHistogram(3, 23, 192, 122);
}
BENCHMARK(BM_HistogramTab_Bars)->Unit(benchmark::kMicrosecond);

#if TOBRA_BENCH_VIPS
void BM_Vips_HistFind6000(benchmark::State& state) {
  static bool started = false;
  if (!started) {
    started = true;
    if (VIPS_INIT("bench") != 0) state.SkipWithError("vips did not start");
    vips_concurrency_set(1);
    vips_cache_set_max(0);
  }
  std::vector<uint8_t> data(size_t(kWidth) * kHeight * 3);
  for (int32_t y = 0; y < kHeight; ++y) {
    const std::vector<uint8_t> row = PatternRow(y);
    for (int32_t x = 0; x < kWidth; ++x)
      std::memcpy(&data[(size_t(y) * kWidth + x) * 3], &row[size_t(x) * 4], 3);
  }
  VipsImage* in =
      vips_image_new_from_memory(data.data(), data.size(), kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
  for (auto _ : state) {
    VipsImage* out = nullptr;
    if (vips_hist_find(in, &out, nullptr) != 0 || vips_image_wio_input(out) != 0) {
      state.SkipWithError(vips_error_buffer());
      if (out != nullptr) g_object_unref(out);
      break;
    }
    g_object_unref(out);
  }
  g_object_unref(in);
}
BENCHMARK(BM_Vips_HistFind6000)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
}  // namespace tobra
