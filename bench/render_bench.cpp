// The render effects on a 6000 x 4000 8-bit RGBA image, each a whole run
// through the effect host as the dialog's OK starts it (the undo copy, the
// worker, the wait, the render and the drawing of the result), at their
// defaults unless named:
//  - Clouds against ImageMagick's plasma: of the same size, Sine plasma
//    against libvips' sines, Chessboard against ImageMagick's
//    pattern:checkerboard, all on one thread (processor time; convert's
//    start-up subtracted by a run that makes a plain canvas);
//  - Julia, Mandelbrot (defaults and Colors 128), Disco fractal and Super
//    Nova on one thread and on all, the speed-up printed beside the count
//    of processors;
//  - Feedback, Tiles, Mosaic tiles and Glated tiles on one thread, each to
//    stay under half a second.
// Ratios are peer time / ours: above 1 means ours is faster.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "effects/effectmodule.h"
#include "effects/effects.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "plugins/effecthost.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "system/config_keys.h"
#include "system/gradients.h"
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
double Now(int32_t threads) { return threads == 1 ? Processor() : Clock(); }
int32_t AllThreads() { return int32_t(std::max(1u, std::thread::hardware_concurrency())); }

std::vector<uint8_t> LayerRow(int32_t y) {
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* p = &row[size_t(x) * 4];
    p[0] = uint8_t(x * 7 + y), p[1] = uint8_t(x ^ y), p[2] = uint8_t(y * 3), p[3] = 0;
  }
  return row;
}

int32_t image = 0;

void Start() {
  if (image) return;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) std::abort();
  StartBenchDesktop(4096);
  ImageUnitInit();
  DocWindowUnitInit();
  HistoryUnitInit();
  screenupdate = 0;
  compiledmodules.clear();
  EffectsInit();
  add_static();
  tgradient g;
  g.name = "Bench";
  g.count = 3;
  g.stops[0] = {0, 0, 0, 80, 0, gradsourcestored};
  g.stops[1] = {50, 250, 120, 0, 0, gradsourcestored};
  g.stops[2] = {100, 255, 255, 255, 0, gradsourcestored};
  GradientTable = {g};
  ActiveGradient = 1;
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
  MaximizeWindow(win);
  DrawWindow(win);
  layersactiveimagehook = [] { return image; };
}

int32_t Effect(const char* name) {
  for (int32_t i = 1; i <= effectcount; ++i)
    if (effects[i] && effects[i]->name == name) return i;
  std::abort();
}

// A whole run as OK starts it, to the result drawn; seconds by processor
// time on one thread, by the clock on more.
double TimeOurs(const char* name, int32_t threads, const std::function<void(tplginfo&)>& set) {
  const int32_t effect = Effect(name);
  PrepareEffectRecord(effect, image);
  tplginfo& r = effects[effect]->info;
  r.operation = plgopparams;
  runeffect_dll(effect);
  if (set) set(r);
  effectopacity = 100;
  effectchannel = 1;
  ignoreselection = allowoverflow = 0;
  effectthreads = threads;
  const double t = Now(threads);
  ExecuteEffect(effect);
  for (int32_t turn = 0; runningeffects[image].running; ++turn) {
    ThreadEffects();
    if (turn > 10000000) std::abort();
  }
  const double s = Now(threads) - t;
  EraseHistory(image);
  return s;
}

// convert making a picture of this size from source, its start-up and a
// plain canvas subtracted; processor time of one thread.
double MagickMaking(const std::string& source) {
  AllowMagickMemory();
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  auto run = [&](const std::string& what) {
    return RunProgram({"/usr/bin/convert", "-limit", "thread", "1", "-size", size, what, "-depth",
                       "8", "null:"})
        .processor;
  };
  return run(source) - run("xc:black");
}

void Report(benchmark::State& state, const std::string& what, double ours, double peer,
            const char* peerlabel) {
  const double n = double(state.iterations());
  state.counters["ours_s"] = ours / n;
  std::printf("%s: ours %.3f s", what.c_str(), ours / n);
  if (peer > 0) std::printf(", %s %.3f s (ratio %.2f)", peerlabel, peer / n, peer / ours);
  std::printf("\n");
  std::fflush(stdout);
}

void BM_AgainstMagick(benchmark::State& state, const char* name, const char* source) {
  Start();
  double ours = 0, magick = 0;
  for (auto _ : state) {
    const double s = TimeOurs(name, 1, nullptr);
    ours += s;
    magick += MagickMaking(source);
    state.SetIterationTime(s);
  }
  Report(state, std::string(name) + ", 1 thread", ours, magick, source);
}
BENCHMARK_CAPTURE(BM_AgainstMagick, Clouds, "Clouds", "plasma:")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_AgainstMagick, Chessboard, "Chessboard", "pattern:checkerboard")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();

// Clouds' colouring on all threads, the one-thread time beside.
void BM_CloudsThreads(benchmark::State& state) {
  Start();
  double one = 0, all = 0;
  for (auto _ : state) {
    one += TimeOurs("Clouds", 1, nullptr);
    const double s = TimeOurs("Clouds", AllThreads(), nullptr);
    all += s;
    state.SetIterationTime(s);
  }
  std::printf("Clouds: 1 thread %.3f s, %d threads %.3f s\n", one / double(state.iterations()),
              AllThreads(), all / double(state.iterations()));
}
BENCHMARK(BM_CloudsThreads)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

void BM_SinePlasma(benchmark::State& state) {
  Start();
  double ours = 0, vips = 0;
#if TOBRA_BENCH_VIPS
  StartVipsOneThread("bench_render");
#endif
  for (auto _ : state) {
    const double s = TimeOurs("Sine plasma", 1, nullptr);
    ours += s;
#if TOBRA_BENCH_VIPS
    vips_concurrency_set(1);
    const double t = Processor();
    VipsImage* out = nullptr;
    const int failed = vips_sines(&out, width, height, nullptr);
    if (!VipsMakeAll(failed, out)) {
      std::fprintf(stderr, "vips sines %d %p\n", failed, static_cast<void*>(out));
      std::fprintf(stderr, "vips: %s\n", vips_error_buffer());
      std::abort();
    }
    vips += Processor() - t;
#endif
    state.SetIterationTime(s);
  }
  Report(state, "Sine plasma, 1 thread", ours, vips, "vips sines");
}
BENCHMARK(BM_SinePlasma)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

// The effects whose pixels are independent: rows on every processor.
void BM_Threads(benchmark::State& state, const char* name, int32_t colors) {
  Start();
  auto set = [&](tplginfo& r) {
    if (colors) r.params[3].values[0].i = colors;
  };
  double one = 0, all = 0;
  for (auto _ : state) {
    one += TimeOurs(name, 1, set);
    const double s = TimeOurs(name, AllThreads(), set);
    all += s;
    state.SetIterationTime(s);
  }
  const double n = double(state.iterations());
  std::printf("%s%s: 1 thread %.3f s, %d threads %.3f s, speed-up %.2f (0.8 x %d = %.1f wanted)\n",
              name, colors ? " (Colors 128)" : "", one / n, AllThreads(), all / n, one / all,
              AllThreads(), 0.8 * AllThreads());
  std::fflush(stdout);
}
BENCHMARK_CAPTURE(BM_Threads, Julia, "Julia fractal", 0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_Threads, Mandelbrot, "Mandelbrot fractal", 0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_Threads, Mandelbrot128, "Mandelbrot fractal", 128)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_Threads, Disco, "Disco fractal", 0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_Threads, SuperNova, "Super Nova", 0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();

// One thread, at the defaults: each under half a second.
void BM_OneThread(benchmark::State& state, const char* name) {
  Start();
  double ours = 0;
  for (auto _ : state) {
    const double s = TimeOurs(name, 1, nullptr);
    ours += s;
    state.SetIterationTime(s);
  }
  const double n = double(state.iterations());
  std::printf("%s, 1 thread: %.3f s (%s)\n", name, ours / n,
              ours / n < 0.5 ? "under 0.5 s" : "OVER 0.5 s");
  std::fflush(stdout);
}
BENCHMARK_CAPTURE(BM_OneThread, Feedback, "Feedback")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_OneThread, Tiles, "Tiles")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_OneThread, MosaicTiles, "Mosaic tiles")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_OneThread, GlatedTiles, "Glated tiles")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();

}  // namespace
}  // namespace tobra
