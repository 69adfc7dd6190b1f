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
//    the same mask (its default float precision, integer beside);
//  - "Blur" against vips_conv of the 3 x 3 cross (integer) and
//    -morphology Convolve of the same kernel; Motion blur at Amount 5 and
//    64 against -motion-blur with as many taps; Radial blur at Angle 10 and
//    90 against -rotational-blur; Area blur 5 x 5 and 63 x 63 against
//    vips_convsep of the same box; Depth of field at Strength 40, Quality
//    50 over a gradient mask against our Gaussian blur at Radius 40 and
//    -gaussian-blur at sigma 4 with our taps; Cross, Diagonal, Fire and
//    Smart blur at their defaults on one thread.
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
#include "bench/effect_runs.h"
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

using namespace benchruns;

#if TOBRA_BENCH_VIPS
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

// ---- The blur module's other effects ----------------------------------------

// A horizontal gradient mask on the bench layer while a benchmark needs it
// (Depth of field reads it as its depth map); switched on before each run,
// since a completed run switches it off.
struct tbenchmask {
  tbenchmask() {
    tlayer& l = Layer(images[image], images[image].currentlayer);
    if (!AllocateMemory(l.mask, int64_t(width) * height, width)) std::abort();
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) row[size_t(x)] = uint8_t(x * 255 / (width - 1));
    for (int32_t y = 0; y < height; ++y) MemoryWrite(row.data(), width, l.mask, int64_t(y) * width);
    l.maskpresent = 1;
  }
  ~tbenchmask() {
    tlayer& l = Layer(images[image], images[image].currentlayer);
    DeallocateMemory(l.mask);
    l.mask = l.maskpresent = l.maskenabled = 0;
  }
  static void On() { Layer(images[image], images[image].currentlayer).maskenabled = 1; }
};

// "Blur": the 3 x 3 cross of the four direct neighbours, / 4.
void BM_Blur(benchmark::State& state) {
  Start();
  const int32_t threads = state.range(0) ? int32_t(state.range(0)) : AllThreads();
  const int32_t blur = Effect("Blur");
#if TOBRA_BENCH_VIPS
  VipsSource();
  double cells[9] = {0, 1, 0, 1, 0, 1, 0, 1, 0};
  VipsImage* mask = vips_image_new_matrix_from_array(3, 3, cells, 9);
  if (!mask) std::abort();
  vips_image_set_double(mask, "scale", 4.0);
  vips_image_set_double(mask, "offset", 0.0);
#endif
  double ours = 0, vips = 0, magick = 0;
  for (auto _ : state) {
    const double s = TimeOurs(blur, threads, nullptr);
    ours += s;
#if TOBRA_BENCH_VIPS
    vips += TimeVips(threads, [&](VipsImage* in, VipsImage** out) {
      return vips_conv(in, out, mask, "precision", VIPS_PRECISION_INTEGER, nullptr);
    });
#endif
    magick += MagickSeconds(RawFile(), width, height,
                            {"-morphology", "Convolve", "3x3: 0,0.25,0 0.25,0,0.25 0,0.25,0"},
                            threads == 1, threads);
    state.SetIterationTime(s);
  }
#if TOBRA_BENCH_VIPS
  g_object_unref(mask);
#endif
  Report(state, "Blur, " + std::to_string(threads) + " threads", ours, vips, magick,
         "vips conv integer");
}
BENCHMARK(BM_Blur)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The feedback blurs at their defaults, one thread by nature.
void BM_FeedbackBlur(benchmark::State& state) {
  Start();
  const char* names[] = {"Cross blur", "Diagonal blur", "Fire blur", "Smart blur"};
  const char* name = names[state.range(0)];
  const int32_t effect = Effect(name);
  double ours = 0;
  for (auto _ : state) {
    const double s = TimeOurs(effect, 1, nullptr);
    ours += s;
    state.SetIterationTime(s);
  }
  Report(state, std::string(name) + " at its defaults, 1 thread (1 s asked)", ours, 0, 0);
}
BENCHMARK(BM_FeedbackBlur)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();

// Motion blur at Angle 0 against -motion-blur with as many taps.
void BM_MotionBlur(benchmark::State& state) {
  Start();
  const int32_t amount = int32_t(state.range(0));
  const int32_t threads = state.range(1) ? int32_t(state.range(1)) : AllThreads();
  const int32_t motion = Effect("Motion blur");
  const int32_t taps = 2 * amount + 1;
  char geometry[64];
  std::snprintf(geometry, sizeof geometry, "%dx%g+0", taps, taps / 2.0);
  double ours = 0, magick = 0;
  for (auto _ : state) {
    const double s = TimeOurs(motion, threads, [&](tplginfo& r) {
      Value(r, 0, 0, amount);
      Value(r, 1, 0, 0);
    });
    ours += s;
    magick +=
        MagickSeconds(RawFile(), width, height, {"-motion-blur", geometry}, threads == 1, threads);
    state.SetIterationTime(s);
  }
  Report(state,
         "Motion blur " + std::to_string(amount) + " (" + std::to_string(taps) + " taps), " +
             std::to_string(threads) + " threads",
         ours, 0, magick);
}
BENCHMARK(BM_MotionBlur)
    ->ArgsProduct({{5, 64}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();

void BM_RadialBlur(benchmark::State& state) {
  Start();
  const int32_t angle = int32_t(state.range(0));
  const int32_t threads = state.range(1) ? int32_t(state.range(1)) : AllThreads();
  const int32_t radial = Effect("Radial blur");
  double ours = 0, magick = 0;
  for (auto _ : state) {
    const double s = TimeOurs(radial, threads, [&](tplginfo& r) { Value(r, 0, 0, angle); });
    ours += s;
    magick += MagickSeconds(RawFile(), width, height, {"-rotational-blur", std::to_string(angle)},
                            threads == 1, threads);
    state.SetIterationTime(s);
  }
  Report(state,
         "Radial blur " + std::to_string(angle) + ", " + std::to_string(threads) + " threads", ours,
         0, magick);
}
BENCHMARK(BM_RadialBlur)
    ->ArgsProduct({{10, 90}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();

// Area blur with a square window against vips_convsep of the same box.
void BM_AreaBlur(benchmark::State& state) {
  Start();
  const int32_t half = int32_t(state.range(0));
  const int32_t area = Effect("Area blur");
#if TOBRA_BENCH_VIPS
  VipsSource();
  std::vector<double> ones(size_t(2 * half + 1), 1.0);
  VipsImage* mask = vips_image_new_matrix_from_array(2 * half + 1, 1, ones.data(), 2 * half + 1);
  if (!mask) std::abort();
  vips_image_set_double(mask, "scale", double(2 * half + 1));
  vips_image_set_double(mask, "offset", 0.0);
#endif
  double ours = 0, vips = 0;
  for (auto _ : state) {
    const double s = TimeOurs(area, 1, [&](tplginfo& r) {
      Value(r, 0, 0, half);
      Value(r, 1, 0, half);
    });
    ours += s;
#if TOBRA_BENCH_VIPS
    vips += TimeVips(1, [&](VipsImage* in, VipsImage** out) {
      return vips_convsep(in, out, mask, "precision", VIPS_PRECISION_INTEGER, nullptr);
    });
#endif
    state.SetIterationTime(s);
  }
#if TOBRA_BENCH_VIPS
  g_object_unref(mask);
#endif
  const std::string side = std::to_string(2 * half + 1);
  Report(state, "Area blur " + side + " x " + side + ", 1 thread", ours, vips, 0,
         "vips convsep integer");
}
BENCHMARK(BM_AreaBlur)
    ->Arg(2)
    ->Arg(31)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();

// Depth of field at Strength 40, Quality 50 over the gradient mask, against
// our Gaussian blur at Radius 40 and -gaussian-blur at sigma 4 with our taps.
void BM_DepthOfField(benchmark::State& state) {
  Start();
  const int32_t threads = state.range(0) ? int32_t(state.range(0)) : AllThreads();
  const int32_t depth = Effect("Depth of field"), gauss = Effect("Gaussian blur"), h = Taps(40);
  char geometry[64];
  std::snprintf(geometry, sizeof geometry, "%dx4", h);
  tbenchmask mask;
  double ours = 0, gaussian = 0, magick = 0;
  for (auto _ : state) {
    tbenchmask::On();
    const double s = TimeOurs(depth, threads, [&](tplginfo& r) {
      Value(r, 0, 0, 40);
      Value(r, 1, 0, 50);
    });
    ours += s;
    tbenchmask::On();  // the same composite for both runs
    gaussian += TimeOurs(gauss, threads, [&](tplginfo& r) { Value(r, 0, 0, 40); });
    magick += MagickSeconds(RawFile(), width, height, {"-gaussian-blur", geometry}, threads == 1,
                            threads);
    state.SetIterationTime(s);
  }
  Report(state, "Depth of field 40/50, " + std::to_string(threads) + " threads", ours, 0, magick,
         "vips", gaussian, "our Gaussian blur 40 (2x allowed)");
}
BENCHMARK(BM_DepthOfField)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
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
