// One apply pass of gamma and of hue and saturation over a 6000 x 4000
// 8-bit RGBA layer, one thread: the row procedure on every row, reading and
// writing the layer as the apply step does, and once more with the apply
// step's undo snapshot taken first (its copy of every page the pass writes
// included; the re-render that follows is the compositor's), against
// ImageMagick's convert -gamma and -modulate on the same pixels (its
// start-up and reading subtracted; it keeps no copy). Ours and convert by
// processor time; every iteration times them in turn and prints the ratios
// (peer time / ours: above 1 means ours is faster).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "adjust/adjustpreview.h"
#include "adjust/colorrows.h"
#include "bench/bench_support.h"
#include "image/history.h"
#include "image/image.h"

namespace {

using namespace tobra;

constexpr int32_t width = 6000, height = 4000;

double Processor() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A photo-like mix: smooth ramps in each channel with a little texture,
// opaque.
std::vector<uint8_t> SourceRow(int32_t y) {
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* p = &row[size_t(x) * 4];
    p[0] = uint8_t((x * 255) / (width - 1));
    p[1] = uint8_t((y * 255) / (height - 1));
    p[2] = uint8_t((x * 7 + y * 13) & 255);
    p[3] = 0;
  }
  return row;
}

int32_t Image() {
  static const int32_t id = RenderedBenchImage(width, height, SourceRow);
  return id;
}

void Run(benchmark::State& state, const char* label, tadjustrow row,
         const std::vector<std::string>& magickops) {
  const int32_t id = Image();
  const std::string& raw = BenchRawFile(height, SourceRow);
  HistoryUnitInit();
  double ours = 0, withundo = 0, magick = 0;
  for (auto _ : state) {
    double t = Processor();
    for (int32_t y = 0; y < height; ++y) row(id, 1, 0, y, width - 1);
    const double s = Processor() - t;
    ours += s;
    magick += MagickSeconds(raw, width, height, magickops, true);
    t = Processor();
    SaveState(id, 1, snaparea, 0, 0, width - 1, height - 1, label);
    for (int32_t y = 0; y < height; ++y) row(id, 1, 0, y, width - 1);
    withundo += Processor() - t;
    EraseHistory(id);
    state.SetIterationTime(s);
  }
  const double n = double(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["ours_undo_s"] = withundo / n;
  state.counters["magick_s"] = magick / n;
  std::printf(
      "%s: ours %.3f s, convert %.3f s (ratio %.2f); with the undo snapshot %.3f s (ratio %.2f)\n",
      label, ours / n, magick / n, magick / ours, withundo / n, magick / withundo);
}

void BM_Gamma(benchmark::State& state) {
  coloradjust.gamma = 122;
  GammaTable(coloradjust.gamma, coloradjust.gammatable);
  Run(state, "gamma 1.22", GammaRow, {"-gamma", "1.22"});
  state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}
BENCHMARK(BM_Gamma)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_HueSaturation(benchmark::State& state) {
  coloradjust.huesat = {21, 150, 110, 0};
  Run(state, "hue and saturation", HueSaturationRow8, {"-modulate", "110,150,116"});
  state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}
BENCHMARK(BM_HueSaturation)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace
