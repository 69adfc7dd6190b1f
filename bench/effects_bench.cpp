// The effects on a 6000 x 4000 8-bit RGBA image, each a whole run through
// the effect host as the dialog's OK starts it (the undo copy, the worker,
// the wait, the render and the drawing of the result into a maximised
// document window on a 1920 x 1080 dummy screen), on one thread and on all:
//  - Gaussian blur at Radius 5 and 40 against libvips' gaussblur (sigma
//    Radius / 10, its min_ampl chosen so that its mask has our 2h + 1 taps;
//    both counts are printed) and ImageMagick's -gaussian-blur hxsigma;
//  - Unsharp mask (Amount 50, Radius 10) against ImageMagick's -unsharp with
//    the same taps and weight, libvips' sharpen reported beside;
//  - "Custom filter 5x5" with a kernel of no zero cell against vips_conv of
//    the same mask (its default float precision, integer beside).
// One-thread rows compare processor time, all-thread rows the clock;
// convert's start-up and reading are subtracted (MagickSeconds). Every
// iteration times ours and the peers in turn and prints the ratios (peer
// time / ours: above 1 means ours is faster).
// Also Esc: a run started, Esc pushed into the event queue from another
// thread once three quarters of the run's progress are reported (the
// column pass half done, its rows on the layer), timed until the
// restored pixels stand on the screen surface (checked against the view
// before the run), at Radius 40 and 500.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "effects/effectmodule.h"
#include "effects/effects.h"
#include "helpers/colorops.h"
#include "image/display.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/os_events.h"
#include "plugins/effecthost.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "toolkit/desktop.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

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
// One thread: processor time; all threads: the clock.
double Now(int32_t threads) { return threads == 1 ? Processor() : Clock(); }
int32_t AllThreads() { return int32_t(std::max(1u, std::thread::hardware_concurrency())); }

// Noise, opaque, as the layers store it (transparency 0).
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  return x ^ (x >> 16);
}
std::vector<uint8_t> LayerRow(int32_t y) {
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t v = Hash(uint32_t(y) * 7919u + uint32_t(x));
    uint8_t* p = &row[size_t(x) * 4];
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = 0;
  }
  return row;
}
// The same row as the peers read it: straight alpha, 255 opaque.
std::vector<uint8_t> PeerRow(int32_t y) {
  std::vector<uint8_t> row = LayerRow(y);
  for (size_t i = 3; i < row.size(); i += 4) row[i] = 255;
  return row;
}

int32_t image = 0;

int32_t Start() {
  if (image) return image;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) std::abort();  // the event queue
  StartBenchDesktop(4096);
  ImageUnitInit();
  DocWindowUnitInit();
  HistoryUnitInit();
  screenupdate = 0;  // drawn into the surface only: no display to update
  compiledmodules.clear();
  EffectsInit();
  add_static();
  image = CreateImage(width, height, "bench", 72.0f, 0, 1);
  const int32_t l = CreateLayer(image, width, height, 0, 0, 0, 0);
  for (int32_t y = 0; y < height; ++y)
    MemoryRowWrite(0, y, width * 4 - 1, Layer(images[image], l).pixels, LayerRow(y).data());
  images[image].currentlayer = l;
  InvalidateImage(image);
  drawoncompletion = 0;
  waitwhilerender(image);
  const int32_t win = OpenImageWindow(image);
  if (win == 0) std::abort();
  RestoreWindow(win);
  ActivateWindow(win);
  MaximizeWindow(win);
  DrawWindow(win);
  layersactiveimagehook = [] { return image; };
  return image;
}

int32_t Effect(const char* name) {
  for (int32_t i = 1; i <= effectcount; ++i)
    if (effects[i] && effects[i]->name == name) return i;
  std::abort();
}

// The effect's list asked for, set, and the run as OK starts it, to its
// end (the host's wait returns with the result drawn).
void PrepareRun(int32_t effect, const std::function<void(tplginfo&)>& set) {
  PrepareEffectRecord(effect, image);
  tplginfo& r = effects[effect]->info;
  r.operation = plgopparams;
  runeffect_dll(effect);
  if (r.paramcount < 1) std::abort();
  set(r);
  effectopacity = 100;
  effectchannel = 1;
  ignoreselection = allowoverflow = 0;
}
void FinishRun() {
  for (int32_t turn = 0; runningeffects[image].running; ++turn) {
    ThreadEffects();
    if (turn > 1000000) std::abort();
  }
}
double TimeOurs(int32_t effect, int32_t threads, const std::function<void(tplginfo&)>& set) {
  PrepareRun(effect, set);
  effectthreads = renderthreads = threads;
  const double t = Now(threads);
  ExecuteEffect(effect);
  FinishRun();
  const double s = Now(threads) - t;
  EraseHistory(image);  // the next run blurs the result again: the same work
  return s;
}

void Value(tplginfo& r, int32_t index, int32_t slot, int32_t v) {
  if (index >= r.paramcount || slot >= r.params[index].count) std::abort();
  r.params[index].values[slot].i = v;
}

const std::string& RawFile() { return BenchRawFile(height, PeerRow); }

void Report(benchmark::State& state, const std::string& what, double ours, double vips,
            double magick, const char* vipslabel = "vips", double extra = 0,
            const char* extralabel = nullptr) {
  const double n = double(state.iterations());
  state.counters["ours_s"] = ours / n;
  std::printf("%s: ours %.3f s", what.c_str(), ours / n);
  if (vips > 0) {
    state.counters["vips_s"] = vips / n;
    std::printf(", %s %.3f s (ratio %.2f)", vipslabel, vips / n, vips / ours);
  }
  if (magick > 0) {
    state.counters["magick_s"] = magick / n;
    std::printf(", convert %.3f s (ratio %.2f)", magick / n, magick / ours);
  }
  if (extra > 0 && extralabel) {
    state.counters["vips1_s"] = extra / n;
    std::printf(", %s %.3f s (ratio %.2f)", extralabel, extra / n, extra / ours);
  }
  std::printf("\n");
  std::fflush(stdout);
}

#if TOBRA_BENCH_VIPS
struct tvipsimage {
  std::vector<uint8_t> pixels = BenchPixels(height, PeerRow);
  VipsImage* in = nullptr;
  tvipsimage() {
    in = vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, 4,
                                    VIPS_FORMAT_UCHAR);
    if (!in) std::abort();
    in->Type = VIPS_INTERPRETATION_sRGB;
  }
  ~tvipsimage() { g_object_unref(in); }
};
tvipsimage& VipsSource() {
  StartVipsOneThread("bench_effects");
  static tvipsimage v;
  return v;
}
template <class F>
double TimeVips(int32_t threads, F op) {
  vips_concurrency_set(threads);
  const double t = Now(threads);
  VipsImage* out = nullptr;
  const int failed = op(VipsSource().in, &out);
  if (!VipsMakeAll(failed, out)) {
    std::fprintf(stderr, "vips: %s\n", vips_error_buffer());
    std::abort();
  }
  return Now(threads) - t;
}
// The min_ampl that makes vips' mask 2h + 1 wide: its half width is one
// less than the first x whose exp(-x^2 / 2 sigma^2) falls below min_ampl,
// so the geometric mean of the values at h and h + 1.
double MinAmplitude(double sigma, int32_t h) {
  auto g = [&](double x) { return std::exp(-(x * x) / (2.0 * sigma * sigma)); };
  return std::sqrt(g(h) * g(h + 1));
}
int32_t VipsTaps(double sigma, double minampl) {
  VipsImage* mask = nullptr;
  if (vips_gaussmat(&mask, sigma, minampl, "separable", TRUE, "precision", VIPS_PRECISION_INTEGER,
                    nullptr) != 0)
    std::abort();
  const int32_t taps = mask->Xsize;
  g_object_unref(mask);
  return taps;
}
#endif

int32_t Taps(int32_t radius) {
  float w[201];
  return BuildGaussianKernel(radius, w);
}

void BM_GaussianBlur(benchmark::State& state) {
  Start();
  const int32_t radius = int32_t(state.range(0));
  const int32_t threads = state.range(1) ? int32_t(state.range(1)) : AllThreads();
  const int32_t gauss = Effect("Gaussian blur"), h = Taps(radius);
  const double sigma = radius / 10.0;
  char geometry[64];
  std::snprintf(geometry, sizeof geometry, "%dx%g", h, sigma);
#if TOBRA_BENCH_VIPS
  const double minampl = MinAmplitude(sigma, h);
  std::printf("Radius %d: our taps %d, vips taps %d (min_ampl %g), convert -gaussian-blur %s\n",
              radius, 2 * h + 1, VipsTaps(sigma, minampl), minampl, geometry);
#endif
  double ours = 0, vips = 0, magick = 0;
  for (auto _ : state) {
    const double s = TimeOurs(gauss, threads, [&](tplginfo& r) { Value(r, 0, 0, radius); });
    ours += s;
#if TOBRA_BENCH_VIPS
    vips += TimeVips(threads, [&](VipsImage* in, VipsImage** out) {
      // Ours weighs in single-precision floats: vips's float precision.
      return vips_gaussblur(in, out, sigma, "min_ampl", minampl, "precision", VIPS_PRECISION_FLOAT,
                            nullptr);
    });
#endif
    magick += MagickSeconds(RawFile(), width, height, {"-gaussian-blur", geometry}, threads == 1,
                            threads);
    state.SetIterationTime(s);
  }
  Report(state,
         "Gaussian blur " + std::to_string(radius) + ", " + std::to_string(threads) + " threads",
         ours, vips, magick, "vips gaussblur");
}
BENCHMARK(BM_GaussianBlur)
    ->ArgsProduct({{5, 40}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

void BM_UnsharpMask(benchmark::State& state) {
  Start();
  const int32_t threads = state.range(0) ? int32_t(state.range(0)) : AllThreads();
  const int32_t unsharp = Effect("Unsharp mask"), h = Taps(10);
  // Ours: (pixel - blurred) x Amount / 25 + blurred, that is pixel +
  // (Amount / 25 - 1) x (pixel - blurred): 1 at Amount 50.
  char geometry[64];
  std::snprintf(geometry, sizeof geometry, "%dx1+1+0", h);
  double ours = 0, magick = 0, vips = 0;
  for (auto _ : state) {
    const double s = TimeOurs(unsharp, threads, [&](tplginfo& r) {
      Value(r, 0, 0, 50);
      Value(r, 1, 0, 10);
    });
    ours += s;
    magick +=
        MagickSeconds(RawFile(), width, height, {"-unsharp", geometry}, threads == 1, threads);
#if TOBRA_BENCH_VIPS
    vips += TimeVips(threads, [&](VipsImage* in, VipsImage** out) {
      return vips_sharpen(in, out, "sigma", 1.0, nullptr);
    });
#endif
    state.SetIterationTime(s);
  }
  Report(state, "Unsharp mask 50/10, " + std::to_string(threads) + " threads", ours, vips, magick,
         "vips sharpen (reported)");
}
BENCHMARK(BM_UnsharpMask)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

// A 5 x 5 kernel without a zero cell: (3 - |dy|) (3 - |dx|), divided by 81.
int32_t Cell(int32_t c) { return (3 - std::abs(c / 5 - 2)) * (3 - std::abs(c % 5 - 2)); }

void BM_CustomFilter5x5(benchmark::State& state) {
  Start();
  const int32_t threads = state.range(0) ? int32_t(state.range(0)) : AllThreads();
  const int32_t custom = Effect("Custom filter 5x5");
#if TOBRA_BENCH_VIPS
  VipsSource();
  double cells[25];
  for (int32_t c = 0; c < 25; ++c) cells[c] = Cell(c);
  VipsImage* mask = vips_image_new_matrix_from_array(5, 5, cells, 25);
  if (!mask) std::abort();
  vips_image_set_double(mask, "scale", 81.0);
  vips_image_set_double(mask, "offset", 0.0);
#endif
  double ours = 0, vips = 0, vipsint = 0;
  for (auto _ : state) {
    const double s = TimeOurs(custom, threads, [&](tplginfo& r) {
      for (int32_t c = 0; c < 25; ++c) Value(r, 0, 3 * c, Cell(c));
      Value(r, 1, 0, 81);
    });
    ours += s;
#if TOBRA_BENCH_VIPS
    vips += TimeVips(threads, [&](VipsImage* in, VipsImage** out) {
      VipsImage* f = nullptr;
      if (vips_conv(in, &f, mask, nullptr) != 0) return -1;
      // Back to bytes as ours leaves them.
      const int failed = vips_cast_uchar(f, out, nullptr);
      g_object_unref(f);
      return failed;
    });
    vipsint += TimeVips(threads, [&](VipsImage* in, VipsImage** out) {
      return vips_conv(in, out, mask, "precision", VIPS_PRECISION_INTEGER, nullptr);
    });
#endif
    state.SetIterationTime(s);
  }
#if TOBRA_BENCH_VIPS
  g_object_unref(mask);
#endif
  Report(state, "Custom filter 5x5, " + std::to_string(threads) + " threads", ours, vips, 0,
         "vips conv", vipsint, "vips conv integer");
}
BENCHMARK(BM_CustomFilter5x5)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

// The view's pixels on the screen surface.
std::vector<uint8_t> ViewPixels() {
  const twinrecord& w = windows[images[image].window];
  SDL_Surface* s = screensurface;
  std::vector<uint8_t> out;
  for (int32_t y = w.y1 + w.viewy1; y <= w.y1 + w.viewy2; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + int64_t(y) * s->pitch;
    out.insert(out.end(), row + (w.x1 + w.viewx1) * 4, row + (w.x1 + w.viewx2 + 1) * 4);
  }
  return out;
}

void BM_EscRestores(benchmark::State& state) {
  Start();
  const int32_t radius = int32_t(state.range(0));
  const int32_t gauss = Effect("Gaussian blur");
  const std::vector<uint8_t> before = ViewPixels();
  double total = 0, worst = 0;
  for (auto _ : state) {
    PrepareRun(gauss, [&](tplginfo& r) { Value(r, 0, 0, radius); });
    effectthreads = 0;
    ResetInputState();
    const tplginfo& r = effects[gauss]->info;
    std::atomic<double> pressed{0};
    std::atomic<bool> over{false};
    // Three quarters of the progress reported (half the rows written back):
    // Esc, as a person's key reaches the queue.
    std::thread presser([&] {
      while (!over.load()) {
        const int32_t max = PluginLoadShared(&r.progressmax);
        const int32_t done = PluginLoadShared(&r.progress);
        if (max > 0 && done * 4 >= max * 3 && runningeffects[image].running) {
          SDL_Event e{};
          e.type = SDL_KEYDOWN;
          e.key.type = SDL_KEYDOWN;
          e.key.state = SDL_PRESSED;
          e.key.keysym.sym = SDLK_ESCAPE;
          e.key.keysym.unicode = 27;
          pressed.store(Clock());
          SDL_PushEvent(&e);
          return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
    ExecuteEffect(gauss);
    FinishRun();
    const double end = Clock();
    over.store(true);
    presser.join();
    if (pressed.load() == 0) {
      state.SkipWithError("the run ended before Esc");
      break;
    }
    if (ViewPixels() != before || histories[image].count != 0) {
      state.SkipWithError("Esc did not give the view back");
      break;
    }
    const double s = end - pressed.load();
    total += s;
    worst = std::max(worst, s);
    state.SetIterationTime(s);
  }
  state.counters["worst_ms"] = worst * 1e3;
  std::printf("Esc at Radius %d: restored on the screen in %.1f ms (worst %.1f ms; 50 ms asked)\n",
              radius, total / double(std::max<int64_t>(1, state.iterations())) * 1e3, worst * 1e3);
  std::fflush(stdout);
}
BENCHMARK(BM_EscRestores)
    ->Arg(40)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

}  // namespace
}  // namespace tobra
