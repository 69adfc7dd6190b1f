// Layers made one, one thread, on 4000 x 3000 8-bit RGBA. Flatten layers of
// 8 layers, the render of the changed image included (the command waits for
// it), against libvips' vips_composite (OVER) and ImageMagick's convert
// -background none -flatten (its start-up and reading subtracted); merge
// down of two layers against vips_composite2 (OVER). Every iteration times
// ours and its peers in turn on the same pixels and prints the ratios (peer
// time / ours: above 1 means ours is faster); ours and vips by the
// process's processor time, convert by MagickSeconds. The image is built
// anew before each of our runs, untimed.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "commands/merge.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace {

using namespace tobra;

constexpr int32_t width = 4000, height = 3000;

// The process's processor time in seconds: ours runs on this thread, vips
// on its own worker, and neither is stretched by other load on the machine.
double Processor() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double Since(double from) { return Processor() - from; }

// Layer k's row y as the layers store it (colour, then transparency): the
// bottom layer opaque, the others a mix of opaque, half and clear pixels.
std::vector<uint8_t> LayerRow(int32_t k, int32_t y) {
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* p = &row[size_t(x) * 4];
    p[0] = uint8_t(x / 16 + k * 40);
    p[1] = uint8_t(y / 12 + k * 30);
    p[2] = uint8_t((x + y) / 32 + k * 9);
    p[3] = k == 0 ? 0 : uint8_t((x * 7 + k * 31) % 3 == 0 ? 0 : (x + y + k) & 255);
  }
  return row;
}

// The same row as the peers read it: straight alpha, 255 opaque.
std::vector<uint8_t> PeerRow(int32_t k, int32_t y) {
  std::vector<uint8_t> row = LayerRow(k, y);
  for (size_t i = 3; i < row.size(); i += 4) row[i] = uint8_t(255 - row[i]);
  return row;
}

// The layers one after another, as one raw file of as many frames.
tbenchrow StackedRows() {
  return [](int32_t y) { return PeerRow(y / height, y % height); };
}

int32_t MakeImage(int32_t layers) {
  const int32_t id = CreateImage(width, height, "bench", 72.0f, 0, 1);
  if (!id) std::abort();
  for (int32_t k = 0; k < layers; ++k) {
    const int32_t l = CreateLayer(id, width, height, 0, 0, 0, 0);
    if (l != k + 1) std::abort();
    const int32_t pixels = Layer(images[id], l).pixels;
    for (int32_t y = 0; y < height; ++y)
      MemoryRowWrite(0, y, width * 4 - 1, pixels, LayerRow(k, y).data());
  }
  images[id].currentlayer = layers;
  return id;
}

void Start() {
  static const bool started = [] {
    StartBenchStore(4096);
    ImageUnitInit();
    HistoryUnitInit();
    MergeCommandsInit();
    StartBenchScreen(640, 480);
    // No windows: what would ask or tell says yes and nothing.
    mergequestionhook = [](const std::string&) { return true; };
    mergemessagehook = [](const std::string&) {};
    return true;
  }();
  (void)started;
}

// Our command on a new image of layers layers, the changed image's render
// pending as after the edits that made it; seconds.
template <class F>
double TimeOurs(int32_t layers, F command) {
  const int32_t id = MakeImage(layers);
  drawoncompletion = 0;
  InvalidateImage(id);
  // The whole render is owed, so that the command's wait includes it.
  if (renderareas[id].done) std::abort();
  const double t = Processor();
  command(id);
  const double s = Since(t);
  EraseHistory(id);
  DestroyImage(id);
  return s;
}

#if TOBRA_BENCH_VIPS
// The layers as memory images over one buffer of stacked rows.
struct tvipslayers {
  std::vector<uint8_t> pixels;
  std::vector<VipsImage*> in;
  explicit tvipslayers(int32_t layers) : pixels(BenchPixels(layers * height, StackedRows())) {
    const size_t bytes = size_t(width) * height * 4;
    for (int32_t k = 0; k < layers; ++k) {
      VipsImage* im = vips_image_new_from_memory(pixels.data() + bytes * size_t(k), bytes, width,
                                                 height, 4, VIPS_FORMAT_UCHAR);
      if (!im) std::abort();
      im->Type = VIPS_INTERPRETATION_sRGB;
      in.push_back(im);
    }
  }
  ~tvipslayers() {
    for (VipsImage* im : in) g_object_unref(im);
  }
};

// vips_composite (OVER) of every layer made whole; seconds.
double TimeVipsComposite(tvipslayers& v) {
  const double t = Processor();
  std::vector<int> modes(v.in.size() - 1, VIPS_BLEND_MODE_OVER);
  VipsImage* out = nullptr;
  const int failed = vips_composite(v.in.data(), &out, int(v.in.size()), modes.data(), nullptr);
  if (!VipsMakeAll(failed, out)) std::abort();
  return Since(t);
}

double TimeVipsComposite2(tvipslayers& v) {
  const double t = Processor();
  VipsImage* out = nullptr;
  const int failed = vips_composite2(v.in[0], v.in[1], &out, VIPS_BLEND_MODE_OVER, nullptr);
  if (!VipsMakeAll(failed, out)) std::abort();
  return Since(t);
}
#endif

void Report(benchmark::State& state, const char* what, double ours, double vips, double magick) {
  const double n = double(state.iterations());
  state.counters["ours_s"] = ours / n;
  std::printf("%s: ours %.3f s", what, ours / n);
  if (vips > 0) {
    state.counters["vips_s"] = vips / n;
    std::printf(", vips %.3f s (ratio %.2f)", vips / n, vips / ours);
  }
  if (magick > 0) {
    state.counters["magick_s"] = magick / n;
    std::printf(", convert %.3f s (ratio %.2f)", magick / n, magick / ours);
  }
  std::printf("\n");
}

void BM_Flatten(benchmark::State& state) {
  Start();
  constexpr int32_t layers = 8;
  const std::string& raw = BenchRawFile(layers * height, StackedRows());
#if TOBRA_BENCH_VIPS
  StartVipsOneThread("bench_merge");
  tvipslayers v(layers);
#endif
  double ours = 0, vips = 0, magick = 0;
  for (auto _ : state) {
    const double s = TimeOurs(layers, [](int32_t id) {
      if (!flattenlayers(id, false) || images[id].layercount != 1) std::abort();
    });
    ours += s;
#if TOBRA_BENCH_VIPS
    vips += TimeVipsComposite(v);
#endif
    magick += MagickSeconds(raw, width, height, {"-background", "none", "-flatten"});
    state.SetIterationTime(s);
  }
  Report(state, "flatten 8 layers", ours, vips, magick);
  state.SetItemsProcessed(state.iterations() * int64_t(width) * height * layers);
}
BENCHMARK(BM_Flatten)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_MergeDown(benchmark::State& state) {
  Start();
#if TOBRA_BENCH_VIPS
  StartVipsOneThread("bench_merge");
  tvipslayers v(2);
#endif
  double ours = 0, vips = 0;
  for (auto _ : state) {
    const double s = TimeOurs(2, [](int32_t id) {
      mergedown(id);
      if (images[id].layercount != 1) std::abort();
    });
    ours += s;
#if TOBRA_BENCH_VIPS
    vips += TimeVipsComposite2(v);
#endif
    state.SetIterationTime(s);
  }
  Report(state, "merge down", ours, vips, 0);
  state.SetItemsProcessed(state.iterations() * int64_t(width) * height * 2);
}
BENCHMARK(BM_MergeDown)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace
