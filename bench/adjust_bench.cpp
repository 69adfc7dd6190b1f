// Apply passes of the adjustments over a 6000 x 4000 8-bit RGBA layer, one
// thread, the undo snapshot included and the re-render of the result not:
// Levels (input 50..200) against convert -level and vips_maplut, Invert
// against -negate and vips_invert, Threshold against -threshold, Posterize
// against -posterize; auto levels (analysis and stretch) beside vips
// hist_find followed by hist_equal. The preview band: 128 rows of a
// 1920-pixel-wide view through the levels, composited.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "adjust/adjustpreview.h"
#include "adjust/levels.h"
#include "adjust/tones.h"
#include "bench/bench_support.h"
#include "image/canvas.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"

namespace {

using namespace tobra;

constexpr int32_t width = 6000, height = 4000;

// A fixed opaque pattern, the same for every peer; levels 20..235 so that
// auto levels has something to stretch.
std::vector<uint8_t> Row(int32_t y) {
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int32_t x = 0; x < width; ++x) {
    for (int32_t c = 0; c < 3; ++c)
      row[size_t(x) * 4 + c] = uint8_t(20 + (x * (c + 3) + y * (7 - c)) % 216);
    row[size_t(x) * 4 + 3] = 0;
  }
  return row;
}

int32_t MakeImage(int32_t w, int32_t h) {
  const int32_t id = CreateImage(w, h, "bench", 72.0f, 0, 1);
  if (id == 0 || CreateLayer(id, w, h, 255, 255, 255, 255) != 1) std::abort();
  const int32_t pixels = Layer(images[id], 1).pixels;
  for (int32_t y = 0; y < h; ++y) {
    std::vector<uint8_t> r = Row(y);
    MemoryRowWrite(0, y, w * 4 - 1, pixels, r.data());
  }
  images[id].currentlayer = 1;
  return id;
}

void SetLevels() {
  levels = tlevels{};
  levels.inputblack = 50, levels.inputwhite = 200;
  ComputeLevelsTable(levels, levels.table);
}

// One apply pass per iteration on a fresh image (made untimed).
void Apply(benchmark::State& state, void (*prepare)(), tadjustrow row) {
  StartBenchStore(4096);
  HistoryUnitInit();
  for (auto _ : state) {
    state.PauseTiming();
    const int32_t id = MakeImage(width, height);
    prepare();
    state.ResumeTiming();
    // The pass itself; the whole-image render that follows an apply is the
    // compositor's and is timed by its own benchmark.
    const timage& img = images[id];
    SaveState(id, 1, 1, 0, 0, img.width - 1, img.height - 1, "bench");
    for (int32_t y = 0; y < img.height; ++y) row(id, 1, 0, y, img.width - 1);
    state.PauseTiming();
    EraseHistory(id);
    DestroyImage(id);
    state.ResumeTiming();
  }
  ShutdownMemoryEngine();
}

void BM_TobraLevels(benchmark::State& state) { Apply(state, SetLevels, LevelsRow8); }
BENCHMARK(BM_TobraLevels)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_TobraInvert(benchmark::State& state) {
  Apply(
      state, [] {}, InvertRow);
}
BENCHMARK(BM_TobraInvert)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_TobraThreshold(benchmark::State& state) {
  Apply(
      state, [] { threshold.threshold = 128; }, ThresholdRow8);
}
BENCHMARK(BM_TobraThreshold)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_TobraPosterize(benchmark::State& state) {
  Apply(
      state, [] { BuildPosterizeTable(16, posterize.table); }, PosterizeRow8);
}
BENCHMARK(BM_TobraPosterize)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TobraAutoLevels(benchmark::State& state) {
  StartBenchStore(4096);
  HistoryUnitInit();
  for (auto _ : state) {
    state.PauseTiming();
    const int32_t id = MakeImage(width, height);
    state.ResumeTiming();
    tautolevels a;
    AutoLevelsAnalyse(id, a);
    const timage& img = images[id];
    SaveState(id, 1, 1, 0, 0, img.width - 1, img.height - 1, "bench");
    // The stretch as its row procedure makes it.
    for (int32_t y = 0; y < img.height; ++y)
      MapAdjustRow(id, 1, 0, y, img.width - 1, [&a](int32_t layout, uint8_t* row, int32_t count) {
        AutoLevelsMapRow(a, layout, row, count);
      });
    state.PauseTiming();
    EraseHistory(id);
    DestroyImage(id);
    state.ResumeTiming();
  }
  ShutdownMemoryEngine();
}
BENCHMARK(BM_TobraAutoLevels)->Unit(benchmark::kMillisecond)->Iterations(3);

// One preview band of a 1920 x 1080 view: 128 rows through the levels,
// composited and drawn (the view is off screen here: DrawImageArea finds no
// window and returns).
void BM_TobraPreviewBand(benchmark::State& state) {
  const int32_t id = RenderedBenchImage(1920, 1080, [](int32_t y) {
    std::vector<uint8_t> r = Row(y);
    r.resize(1920 * 4);
    return r;
  });
  SetLevels();
  int32_t y = 0;
  for (auto _ : state) {
    const int32_t y2 = std::min(y + 127, 1079);
    for (int32_t r = y; r <= y2; ++r) LevelsRow8(id, 1, 0, r, 1919);
    ShowImageArea(id, 0, y, 1919, y2);
    y = y2 >= 1079 ? 0 : y2 + 1;
  }
}
BENCHMARK(BM_TobraPreviewBand)->Unit(benchmark::kMillisecond);

// ---- ImageMagick ----

void Magick(benchmark::State& state, std::vector<std::string> operations) {
  const std::string& src = BenchRawFile(height, Row);
  for (auto _ : state) state.SetIterationTime(MagickSeconds(src, width, height, operations, true));
}
void BM_MagickLevel(benchmark::State& state) { Magick(state, {"-level", "19.6%,78.4%"}); }
BENCHMARK(BM_MagickLevel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
void BM_MagickNegate(benchmark::State& state) { Magick(state, {"-channel", "RGB", "-negate"}); }
BENCHMARK(BM_MagickNegate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
void BM_MagickThreshold(benchmark::State& state) { Magick(state, {"-threshold", "50%"}); }
BENCHMARK(BM_MagickThreshold)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
void BM_MagickPosterize(benchmark::State& state) { Magick(state, {"-posterize", "16"}); }
BENCHMARK(BM_MagickPosterize)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// ---- libvips ----

#if TOBRA_BENCH_VIPS
template <class F>
void Vips(benchmark::State& state, F operation) {
  StartVipsOneThread("bench_adjust");
  std::vector<uint8_t> pixels = BenchPixels(height, Row);
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, 4,
                                               VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    const int failed = operation(in, &out);
    if (!VipsMakeAll(failed, out)) state.SkipWithError(vips_error_buffer());
    g_object_unref(in);
  }
}

void BM_VipsMaplut(benchmark::State& state) {
  SetLevels();
  uint8_t lut[256];
  for (int32_t i = 0; i < 256; ++i) lut[i] = levels.table[i];
  VipsImage* table = vips_image_new_from_memory_copy(lut, 256, 256, 1, 1, VIPS_FORMAT_UCHAR);
  Vips(state, [&](VipsImage* in, VipsImage** out) { return vips_maplut(in, out, table, nullptr); });
  g_object_unref(table);
}
BENCHMARK(BM_VipsMaplut)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_VipsInvert(benchmark::State& state) {
  Vips(state, [](VipsImage* in, VipsImage** out) { return vips_invert(in, out, nullptr); });
}
BENCHMARK(BM_VipsInvert)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_VipsHistEqual(benchmark::State& state) {
  Vips(state, [](VipsImage* in, VipsImage** out) {
    VipsImage* hist = nullptr;
    if (vips_hist_find(in, &hist, nullptr) != 0) return -1;
    g_object_unref(hist);
    return vips_hist_equal(in, out, nullptr);
  });
}
BENCHMARK(BM_VipsHistEqual)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(BenchScratchFolder(), ec);
  return 0;
}
