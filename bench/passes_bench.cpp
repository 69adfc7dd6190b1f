// The commands whose passes the pool of workers shares out, each as a
// person runs it on a 6000 x 4000 8-bit RGBA photo in a maximised document
// window (the undo step, the pass, the re-render and the drawing), on one
// thread and on all, against libvips doing the same operation on the same
// pixels at the same thread counts (bench/thread_pairs.h prints the
// ratios and each side's speed-up from one thread to all):
//  - Flip vertical against vips_flip, Turn right against vips_rot d90;
//  - the effects through the host as OK starts them: Posterize (Divider
//    32) against vips_maplut of the same table, Emboss against vips_conv of
//    a 2 x 2 integer mask, Sharpen (medium) against vips_conv of a 3 x 3
//    integer mask, Soften against vips_conv of its 5 x 5 integer mask,
//    Motion blur (Amount 5 at 45 degrees) against vips_conv of the same
//    nine-point line, Pixelate 16 x 16 against vips_subsample and
//    vips_zoom, Gaussian blur at Radius 10 against vips_gaussblur in float
//    with the same taps;
//  - the re-render of the unchanged picture (invalidated, rendered, drawn)
//    against one copy of its pixels.
// Memory: ours writes into the layer it has (a flip in place, an effect
// into the undo copy's shared pages, a turn into a new block); vips writes
// every iteration into one output buffer made once, so neither side pays
// for fresh pages the other does not.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/effect_runs.h"
#include "bench/thread_pairs.h"
#include "commands/turns.h"
#include "helpers/colorops.h"
#include "image/compositor.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/render.h"
#include "toolkit/desktop.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace tobra {
namespace {

using namespace benchruns;

// Every run starts from the view the picture opened with: a turn refits
// the window to the desktop and zooms out, whose drawing costs more than
// the maximised window's at its own zoom.
void OpeningView() {
  static const int32_t zoom = images[Start()].zoom;
  timage& img = images[image];
  if (img.zoom == zoom && IsWindowMaximised(img.window)) return;
  img.zoom = zoom;
  img.scrollx = img.scrolly = 0;
  MaximizeWindow(img.window);  // and drawn, so the view is laid out
}

// The window draws counted where the render's end draws the picture.
int32_t rendereddraws = 0;
void CountRenderedDraws() {
  static void (*const draw)(int32_t) = imagerenderedhook;
  imagerenderedhook = [](int32_t id) {
    ++rendereddraws;
    if (draw) draw(id);
  };
}

// The picture on the screen as a person sees it: the render finished,
// and the window drawn by its end or, when no render drew it, here.
void FinishPicture(int32_t drawsbefore) {
  waitwhilerender(image);
  if (rendereddraws == drawsbefore) DrawWindow(images[image].window);
}

// The command on the active image, its undo step dropped afterwards
// (untimed) so that every run starts from one step.
double TimeCommand(int32_t threads, void (*command)()) {
  OpeningView();
  effectthreads = renderthreads = threads;
  const int32_t draws = rendereddraws;
  const double t = Now(threads);
  command();
  FinishPicture(draws);
  const double s = Now(threads) - t;
  EraseHistory(image);
  return s;
}

#if TOBRA_BENCH_VIPS
// vips's result written into a buffer made on the first run and reused.
template <class F>
double TimeVipsReused(int32_t threads, F op) {
  VipsSource();
  static std::vector<uint8_t> reused(size_t(width) * height * 4);
  vips_concurrency_set(threads);
  const double t = Now(threads);
  VipsImage* out = nullptr;
  if (op(VipsSource().in, &out) != 0) {
    std::fprintf(stderr, "vips: %s\n", vips_error_buffer());
    std::abort();
  }
  // Grown once for a wider format (a float result), then reused.
  const size_t bytes = size_t(VIPS_IMAGE_SIZEOF_LINE(out)) * size_t(out->Ysize);
  if (reused.size() < bytes) reused.resize(bytes);
  VipsImage* target = vips_image_new_from_memory(reused.data(), bytes, out->Xsize, out->Ysize,
                                                 out->Bands, out->BandFmt);
  if (!target || vips_image_write(out, target) != 0) {
    std::fprintf(stderr, "vips: %s\n", vips_error_buffer());
    std::abort();
  }
  const double s = Now(threads) - t;
  g_object_unref(target);
  g_object_unref(out);
  return s;
}
#endif

#if TOBRA_BENCH_VIPS
tthreadrun Peer(int (*op)(VipsImage*, VipsImage**)) {
  return [op](int32_t threads) { return TimeVipsReused(threads, op); };
}
#define VIPS_PEER(...) Peer(__VA_ARGS__)
#else
#define VIPS_PEER(...) nullptr
#endif

// As the program starts: the colour window shows no histogram, so no
// render counts one.
void StartPasses() {
  static const bool started = (Start(), CountRenderedDraws(), true);
  (void)started;
  histogramwantedhook = [](int32_t) { return false; };
}

void BM_FlipVertical(benchmark::State& state) {
  StartPasses();
  RunThreadPairs(
      state, "Flip vertical with its picture",
      [](int32_t threads) { return TimeCommand(threads, [] { image_flip_vert(true); }); },
      VIPS_PEER([](VipsImage* in, VipsImage** out) {
        return vips_flip(in, out, VIPS_DIRECTION_VERTICAL, nullptr);
      }),
      "vips flip");
}
BENCHMARK(BM_FlipVertical)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_TurnRight(benchmark::State& state) {
  StartPasses();
  RunThreadPairs(
      state, "Turn right with its picture",
      [](int32_t threads) { return TimeCommand(threads, [] { image_rotate_right(true, true); }); },
      VIPS_PEER([](VipsImage* in, VipsImage** out) {
        return vips_rot(in, out, VIPS_ANGLE_D90, nullptr);
      }),
      "vips rot");
}
BENCHMARK(BM_TurnRight)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

#if TOBRA_BENCH_VIPS
int VipsMask(VipsImage* in, VipsImage** out, int32_t side, const std::vector<double>& cells,
             double divisor = 1) {
  VipsImage* mask = vips_image_new_matrix_from_array(side, side, cells.data(), int(cells.size()));
  vips_image_set_double(mask, "scale", divisor);
  const int failed = vips_conv(in, out, mask, "precision", VIPS_PRECISION_INTEGER, nullptr);
  g_object_unref(mask);
  return failed;
}
#endif

void BM_Posterize(benchmark::State& state) {
  StartPasses();
  RunThreadPairs(
      state, "Posterize 32 through the host",
      [](int32_t threads) { return TimeOurs(Effect("Posterize"), threads, nullptr); },
      VIPS_PEER([](VipsImage* in, VipsImage** out) {
        std::vector<uint8_t> table(256);
        for (int32_t v = 0; v < 256; ++v) table[size_t(v)] = uint8_t(v - v % 32 + 255 % 32);
        VipsImage* lut =
            vips_image_new_from_memory_copy(table.data(), 256, 256, 1, 1, VIPS_FORMAT_UCHAR);
        const int failed = vips_maplut(in, out, lut, nullptr);
        g_object_unref(lut);
        return failed;
      }),
      "vips maplut");
}
BENCHMARK(BM_Posterize)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Emboss(benchmark::State& state) {
  StartPasses();
  RunThreadPairs(
      state, "Emboss through the host",
      [](int32_t threads) { return TimeOurs(Effect("Emboss"), threads, nullptr); },
      VIPS_PEER([](VipsImage* in, VipsImage** out) {
        return VipsMask(in, out, 2, {-1, 0, 0, 1});
      }),
      "vips conv 2x2 int");
}
BENCHMARK(BM_Emboss)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Sharpen(benchmark::State& state) {
  StartPasses();
  RunThreadPairs(
      state, "Sharpen (medium) through the host",
      [](int32_t threads) { return TimeOurs(Effect("Sharpen"), threads, nullptr); },
      VIPS_PEER([](VipsImage* in, VipsImage** out) {
        return VipsMask(in, out, 3, {0, -1, 0, -1, 5, -1, 0, -1, 0});
      }),
      "vips conv 3x3 int");
}
BENCHMARK(BM_Sharpen)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Soften(benchmark::State& state) {
  StartPasses();
  RunThreadPairs(
      state, "Soften through the host",
      [](int32_t threads) { return TimeOurs(Effect("Soften"), threads, nullptr); },
      VIPS_PEER([](VipsImage* in, VipsImage** out) {
        return VipsMask(
            in, out, 5,
            {0, 1, 2, 1, 0, 1, 3, 10, 3, 1, 2, 10, 90, 10, 2, 1, 3, 10, 3, 1, 0, 1, 2, 1, 0}, 154);
      }),
      "vips conv 5x5 int");
}
BENCHMARK(BM_Soften)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

// The defaults, Amount 5 at 45 degrees: the mean of the nine pixels of a
// diagonal through each, as a 9 x 9 mask with its diagonal set.
void BM_MotionBlur(benchmark::State& state) {
  StartPasses();
  RunThreadPairs(
      state, "Motion blur 5 at 45 degrees through the host",
      [](int32_t threads) { return TimeOurs(Effect("Motion blur"), threads, nullptr); },
      VIPS_PEER([](VipsImage* in, VipsImage** out) {
        std::vector<double> cells(81, 0.0);
        for (int32_t k = 0; k < 9; ++k) cells[size_t(k * 9 + k)] = 1;
        return VipsMask(in, out, 9, cells, 9);
      }),
      "vips conv 9x9 int");
}
BENCHMARK(BM_MotionBlur)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

// Blocks of 16 x 16, each its centre's colour: vips takes a pixel a block
// and zooms it back.
void BM_Pixelate(benchmark::State& state) {
  StartPasses();
  RunThreadPairs(
      state, "Pixelate 16 x 16 through the host",
      [](int32_t threads) {
        return TimeOurs(Effect("Pixelate"), threads, [](tplginfo& r) {
          Value(r, 0, 0, 16);
          Value(r, 1, 0, 16);
        });
      },
      VIPS_PEER([](VipsImage* in, VipsImage** out) {
        VipsImage* points = nullptr;
        if (vips_subsample(in, &points, 16, 16, "point", TRUE, nullptr) != 0) return -1;
        const int failed = vips_zoom(points, out, 16, 16, nullptr);
        g_object_unref(points);
        return failed;
      }),
      "vips subsample + zoom");
}
BENCHMARK(BM_Pixelate)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

// Radius 10: sigma 1 with vips's mask as wide as our kernel.
constexpr int32_t gaussradius = 10;
int32_t GaussHalfWidth() {
  static float w[201];
  static const int32_t h = BuildGaussianKernel(gaussradius, w);
  return h;
}

void BM_Gaussian(benchmark::State& state) {
  StartPasses();
  RunThreadPairs(
      state, "Gaussian blur 10 through the host",
      [](int32_t threads) {
        return TimeOurs(Effect("Gaussian blur"), threads,
                        [](tplginfo& r) { Value(r, 0, 0, gaussradius); });
      },
      VIPS_PEER([](VipsImage* in, VipsImage** out) {
        const double sigma = gaussradius / 10.0;
        const int32_t h = GaussHalfWidth();
        auto g = [&](double x) { return std::exp(-(x * x) / (2.0 * sigma * sigma)); };
        return vips_gaussblur(in, out, sigma, "min_ampl", std::sqrt(g(h) * g(h + 1)), "precision",
                              VIPS_PRECISION_FLOAT, nullptr);
      }),
      "vips gaussblur float");
}
BENCHMARK(BM_Gaussian)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

// The picture unchanged, rendered again and drawn, against one copy of its
// pixels into a buffer made once (one thread: a copy has no threads). Arg
// 0: the colour window does not show the histogram (no count, as at
// start-up); 1: it does (the render counts it).
void BM_RerenderUnchanged(benchmark::State& state) {
  StartPasses();
  static int32_t shown = 0;
  shown = int32_t(state.range(0));
  histogramwantedhook = [](int32_t) { return shown != 0; };
  static std::vector<uint8_t> from(size_t(width) * height * 4, 1), to(from.size());
  RunThreadPairs(
      state,
      std::string("Re-render of the unchanged picture, histogram ") + (shown ? "shown" : "hidden"),
      [](int32_t threads) {
        OpeningView();
        renderthreads = threads;
        const int32_t draws = rendereddraws;
        const double t = Now(threads);
        InvalidateImage(image);
        FinishPicture(draws);
        return Now(threads) - t;
      },
      [](int32_t threads) {
        const double t = Now(threads);
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
        return Now(threads) - t;
      },
      "memcpy of its pixels");
}
BENCHMARK(BM_RerenderUnchanged)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
}  // namespace tobra
