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
#include "bench/effect_bench_support.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace tobra {
namespace {

using namespace effectbench;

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
