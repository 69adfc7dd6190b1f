// The histogram of a rendered 6000 x 4000 image (Image > Histogram's count,
// four channels) against libvips hist_find of the same three channels and
// of those with the luminance as a fourth band (the same work), and
// the colour count (Image > Count colors) against ImageMagick's %k of the
// same pixels read from a raw file, its run that only reads the file
// subtracted. One thread each.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "adjust/adjust.h"
#include "adjust/imageinfo.h"
#include "bench/bench_support.h"

namespace tobra {
namespace {

constexpr int32_t width = 6000, height = 4000;

// Many colours, none transparent (a transparency byte of 0 is opaque).
std::vector<uint8_t> PatternRow(int32_t y) {
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int32_t x = 0; x < width; ++x) {
    row[size_t(4 * x)] = uint8_t(x * 7 + y), row[size_t(4 * x + 1)] = uint8_t(x + y * 3);
    row[size_t(4 * x + 2)] = uint8_t(x ^ y), row[size_t(4 * x + 3)] = 0;
  }
  return row;
}

int32_t Image() {
  static const int32_t image = [] {
    adjustmessagehook = [](const std::string&) {};
    return RenderedBenchImage(width, height, PatternRow);
  }();
  return image;
}

void BM_HistogramCreate(benchmark::State& state) {
  const int32_t image = Image();
  thistogram h;
  for (auto _ : state) {
    histogram_create(image, h);
    benchmark::DoNotOptimize(h.counts[0][0]);
  }
  if (h.pixelcount != 0 && h.pixelcount != width * height) state.SkipWithError("pixels missed");
}
BENCHMARK(BM_HistogramCreate)->Unit(benchmark::kMillisecond);

void BM_CountUniqueColors(benchmark::State& state) {
  const int32_t image = Image();
  int64_t count = 0;
  for (auto _ : state) benchmark::DoNotOptimize(count = CountUniqueColors(image));
  state.counters["colours"] = double(count);
}
BENCHMARK(BM_CountUniqueColors)->Unit(benchmark::kMillisecond);

// The same pixels as three 8-bit channels in the scratch folder.
const std::string& RgbFile() {
  static const std::string path = [] {
    const std::string p = BenchScratchFolder() + "/src.rgb";
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) std::abort();
    std::vector<uint8_t> rgb(size_t(width) * 3);
    for (int32_t y = 0; y < height; ++y) {
      const std::vector<uint8_t> row = PatternRow(y);
      for (int32_t x = 0; x < width; ++x) std::memcpy(&rgb[size_t(3 * x)], &row[size_t(4 * x)], 3);
      std::fwrite(rgb.data(), 1, rgb.size(), f);
    }
    std::fclose(f);
    return p;
  }();
  return path;
}

void BM_Magick_CountColors(benchmark::State& state) {
  AllowMagickMemory();
  const std::vector<std::string> read = {"/usr/bin/convert",
                                         "-limit",
                                         "thread",
                                         "1",
                                         "-size",
                                         std::to_string(width) + "x" + std::to_string(height),
                                         "-depth",
                                         "8",
                                         "rgb:" + RgbFile()};
  std::vector<std::string> count = read, only = read;
  for (const char* a : {"-format", "%k", "-write", "info:", "null:"}) count.push_back(a);
  only.push_back("null:");
  for (auto _ : state) {
    // Processor time: other load on the machine does not stretch it.
    const double t = RunProgram(count).processor - RunProgram(only).processor;
    state.SetIterationTime(std::max(t, 1e-6));
  }
}
BENCHMARK(BM_Magick_CountColors)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

#if TOBRA_BENCH_VIPS
// The pattern's three channels as a vips image over its own pixels.
struct tvipsrgb {
  std::vector<uint8_t> rgb;
  VipsImage* image = nullptr;
};

tvipsrgb VipsRgb() {
  StartVipsOneThread("bench_imageinfo");
  tvipsrgb v;
  v.rgb.resize(size_t(width) * height * 3);
  for (int32_t y = 0; y < height; ++y) {
    const std::vector<uint8_t> row = PatternRow(y);
    for (int32_t x = 0; x < width; ++x)
      std::memcpy(&v.rgb[(size_t(y) * width + x) * 3], &row[size_t(4 * x)], 3);
  }
  v.image =
      vips_image_new_from_memory(v.rgb.data(), v.rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR);
  return v;
}

// hist_find of the three channels alone: less than ours counts.
void BM_Vips_HistFindRgb(benchmark::State& state) {
  tvipsrgb v = VipsRgb();
  for (auto _ : state) {
    VipsImage* out = nullptr;
    const bool failed =
        vips_hist_find(v.image, &out, nullptr) != 0 || vips_image_wio_input(out) != 0;
    if (out) g_object_unref(out);
    if (failed) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
  }
  g_object_unref(v.image);
}
// Processor time of the process: vips counts on a thread of its own.
BENCHMARK(BM_Vips_HistFindRgb)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The same work as ours: the rounded BT.709 luminance joined to the three
// channels as a fourth band, and hist_find of the four.
void BM_Vips_HistFindRgbLuma(benchmark::State& state) {
  tvipsrgb v = VipsRgb();
  double weights[3] = {0.2126, 0.7152, 0.0722};
  VipsImage* matrix = vips_image_new_matrix_from_array(3, 1, weights, 3);
  for (auto _ : state) {
    VipsImage *sum = nullptr, *rounded = nullptr, *luma = nullptr, *four = nullptr, *out = nullptr;
    const bool failed = vips_recomb(v.image, &sum, matrix, nullptr) != 0 ||
                        vips_linear1(sum, &rounded, 1.0, 0.5, nullptr) != 0 ||
                        vips_cast_uchar(rounded, &luma, nullptr) != 0 ||
                        vips_bandjoin2(v.image, luma, &four, nullptr) != 0 ||
                        vips_hist_find(four, &out, nullptr) != 0 || vips_image_wio_input(out) != 0;
    for (VipsImage* i : {sum, rounded, luma, four, out})
      if (i) g_object_unref(i);
    if (failed) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
  }
  g_object_unref(matrix);
  g_object_unref(v.image);
}
BENCHMARK(BM_Vips_HistFindRgbLuma)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
#endif

}  // namespace
}  // namespace tobra
