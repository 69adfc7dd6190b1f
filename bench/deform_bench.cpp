// The deformation and artistic effects on a 6000 x 4000 8-bit RGBA image,
// each a whole run through the effect host (the undo copy, the worker, the
// wait, the render), on one thread and on all, against the peers doing the
// same warp:
//  - Twirl at Angle 180 against ImageMagick's -swirl 180;
//  - Wave distort (Amplitude 2, Frequency 5) against -wave 2x31.4 (its
//    wavelength 2 pi x the frequency divisor);
//  - Rotozoomer at Angle 45 against libvips' similarity (bilinear) and
//    ImageMagick's -distort SRT 45;
//  - Pattern displace and Glass against ImageMagick's composite -displace
//    with a map of the picture's size.
// One-thread rows compare processor time, all-thread rows the clock;
// convert's start-up and reading are subtracted. Each row prints the ratio
// (peer time / ours: above 1 means ours is faster).
// The dab and stroke effects run at their defaults on one thread (their
// random order and feedback allow no other), printing their time and the
// pixels their dabs touch a second.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "effects/effectmodule.h"
#include "effects/effects.h"
#include "image/history.h"
#include "plugins/effecthost.h"

namespace tobra {
namespace {

constexpr int32_t width = 6000, height = 4000;

double Processor() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double Clock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double Now(int32_t threads) { return threads == 1 ? Processor() : Clock(); }
int32_t AllThreads() { return int32_t(std::max(1u, std::thread::hardware_concurrency())); }

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  return x ^ (x >> 16);
}
// Noise, opaque as the layers keep it (transparency 0); the peers read
// straight alpha, 255 opaque.
std::vector<uint8_t> Row(int32_t y, uint8_t alpha) {
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t v = Hash(uint32_t(y) * 7919u + uint32_t(x));
    uint8_t* p = &row[size_t(x) * 4];
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = alpha;
  }
  return row;
}

// The pattern Pattern displace maps, 768 x 512 of noise.
std::vector<uint8_t> patternpixels;
tplgpattern pattern{768, 512, nullptr};

int32_t image = 0;
void Start() {
  if (image) return;
  image = RenderedBenchImage(width, height, [](int32_t y) { return Row(y, 0); });
  HistoryUnitInit();
  compiledmodules.clear();
  EffectsInit();
  add_static();
  patternpixels.resize(size_t(768) * 512 * 3);
  for (size_t i = 0; i < patternpixels.size(); ++i) patternpixels[i] = uint8_t(Hash(uint32_t(i)));
  pattern.pixels = patternpixels.data();
  currentpatternhook = [] { return static_cast<void*>(&pattern); };
}

int32_t Effect(const char* name) {
  for (int32_t i = 1; i <= effectcount; ++i)
    if (effects[i] && effects[i]->name == name) return i;
  std::abort();
}

using tvalues = std::vector<std::pair<int32_t, int32_t>>;

// A whole run as OK starts it, to its end; the time it took.
double TimeOurs(const char* name, int32_t threads, const tvalues& values) {
  const int32_t effect = Effect(name);
  PrepareEffectRecord(effect, image);
  tplginfo& r = effects[effect]->info;
  if (effects[effect]->flags & effecthasoptions) {
    r.operation = plgopparams;
    runeffect_dll(effect);
    for (auto [k, v] : values)
      if (k < r.paramcount && r.params[k].count > 0) r.params[k].values[0].i = v;
  }
  effectopacity = 100;
  effectchannel = 1;
  ignoreselection = allowoverflow = 0;
  effectthreads = threads;
  const double t = Now(threads);
  ExecuteEffect(effect);
  for (int32_t turn = 0; runningeffects[image].running; ++turn) {
    ThreadEffects();
    if (turn > 100000000) std::abort();
  }
  const double s = Now(threads) - t;
  EraseHistory(image);
  return s;
}

const std::string& RawFile() {
  return BenchRawFile(height, [](int32_t y) { return Row(y, 255); });
}

// A grey map of the picture's size for convert's displacement.
const std::string& MapFile() {
  static const std::string path = [] {
    const std::string p = BenchScratchFolder() + "/map.gray";
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) std::abort();
    std::vector<uint8_t> row(width);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) row[size_t(x)] = uint8_t(Hash(uint32_t(y * 31 + x)));
      std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
    return p;
  }();
  return path;
}

void Report(const std::string& what, double ours, const char* peer, double theirs,
            const char* peer2 = nullptr, double theirs2 = 0) {
  std::printf("%s: ours %.3f s, %s %.3f s (ratio %.2f)", what.c_str(), ours, peer, theirs,
              theirs / ours);
  if (peer2) std::printf(", %s %.3f s (ratio %.2f)", peer2, theirs2, theirs2 / ours);
  std::printf("\n");
  std::fflush(stdout);
}

struct twarp {
  const char* name;
  tvalues values;
  std::vector<std::string> magick;
};

// Args: the warp, threads (0: all).
void BM_Warp(benchmark::State& state) {
  Start();
  static const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const twarp warps[] = {
      {"Twirl", {{0, 180}}, {"-swirl", "180"}},
      {"Wave distort", {{1, 2}, {3, 2}}, {"-wave", "2x31.4"}},
      {"Rotozoomer", {{0, 45}, {2, 2}}, {"-virtual-pixel", "transparent", "-distort", "SRT", "45"}},
      {"Pattern displace",
       {},
       {"-size", size, "-depth", "8", "gray:" + MapFile(), "-compose", "displace", "-define",
        "compose:args=10x10", "-composite"}},
      {"Glass",
       {},
       {"-size", size, "-depth", "8", "gray:" + MapFile(), "-compose", "displace", "-define",
        "compose:args=15x15", "-composite"}},
  };
  const twarp& w = warps[state.range(0)];
  const int32_t threads = state.range(1) ? int32_t(state.range(1)) : AllThreads();
  double ours = 0, magick = 0, vips = 0;
  for (auto _ : state) {
    const double s = TimeOurs(w.name, threads, w.values);
    ours += s;
    magick += MagickSeconds(RawFile(), width, height, w.magick, threads == 1, threads);
#if TOBRA_BENCH_VIPS
    if (std::string(w.name) == "Rotozoomer") {
      StartVipsOneThread("bench_deform");
      static std::vector<uint8_t> pixels =
          BenchPixels(height, [](int32_t y) { return Row(y, 255); });
      VipsImage* in = vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, 4,
                                                 VIPS_FORMAT_UCHAR);
      vips_concurrency_set(threads);
      const double t = Now(threads);
      VipsImage* out = nullptr;
      const int failed = vips_similarity(in, &out, "angle", 45.0, "interpolate",
                                         vips_interpolate_bilinear_static(), nullptr);
      if (!VipsMakeAll(failed, out)) std::abort();
      vips += Now(threads) - t;
      g_object_unref(in);
    }
#endif
    state.SetIterationTime(s);
  }
  const double n = double(state.iterations());
  const std::string what = std::string(w.name) + ", " + std::to_string(threads) + " threads";
  if (vips > 0) Report(what, ours / n, "convert", magick / n, "vips similarity", vips / n);
  else Report(what, ours / n, "convert", magick / n);
}
BENCHMARK(BM_Warp)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();

// The dabs and strokes at their defaults, one thread: seconds, and the
// pixels their dabs cover a second (the dabs a pixel of the picture starts
// on average, times the pixels of one).
void BM_Strokes(benchmark::State& state) {
  Start();
  struct tstroke {
    const char* name;
    double pixelsperpixel;  // dab pixels a picture pixel starts on average
  } const strokes[] = {
      {"Broken painting", 2.0 / 4 * 28},
      {"Chalk", 5.0 / 8 * 113 / 2},
      {"Halftone pixelate", 1.0 / 6 * 13},
      {"Sponge", 1.0 / 8 * 69},
      {"Paintbrush", 7 * 7 / 5.0},
      {"Graphic pen", 16 / 6.0},
      {"Toxic rain", 3 * 13 / 32.0},
      {"Water painting", 1.0 / 16 * 29},
      {"Shingle", 1.0},
  };
  const tstroke& s = strokes[state.range(0)];
  double ours = 0;
  for (auto _ : state) {
    const double t = TimeOurs(s.name, 1, {});
    ours += t;
    state.SetIterationTime(t);
  }
  const double per = ours / double(state.iterations());
  std::printf("%s: %.3f s, %.1f million dab pixels a second\n", s.name, per,
              s.pixelsperpixel * width * height / per / 1e6);
  std::fflush(stdout);
}
BENCHMARK(BM_Strokes)
    ->DenseRange(0, 8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

}  // namespace
}  // namespace tobra
