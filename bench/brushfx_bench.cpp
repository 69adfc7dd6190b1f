// Dabs per second of the BrushFX blur (type 1) and unsharp mask (type 2)
// with a round brush 100 pixels across at radius 20 and 100, on an 8-bit
// RGB layer, one thread. Peer: libvips gaussblur of the same widened block
// (the brush plus the kernel's half-width on every side, four bands of
// bytes) at the same sigma and tail cut, one thread, timed once in the
// same run. Every row prints ours ("dabs/s"), the peer ("vips_dabs/s") and
// ours over theirs ("x_vips": above 1 means ours is faster).
//
// Also the smear (type 3) with the same brush along a path back and forth
// across the ramp, one thread. Peer: libmypaint's smudge on its fixed tiled
// surface holding the same ramp, each dab the colour under the brush
// (mypaint_surface_get_color) painted back opaque at the brush's hardness
// (mypaint_surface_draw_dab) along the same path, its OpenMP workers held
// to one thread, timed once in the same run ("mypaint_dabs/s", "x_mypaint").
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <map>
#include <vector>

#include "bench/bench_support.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/overcomp.h"
#include "system/config_keys.h"
#include "tools/brushes.h"
#include "tools/brushfx.h"
#include "tools/dabs.h"
#include "tools/toolsettings.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif
#if TOBRA_BENCH_MYPAINT
#include <libmypaint/mypaint-fixed-tiled-surface.h>
#endif

namespace tobra {
namespace {

constexpr int32_t kSide = 512;  // the layer; the dab sits in its middle
constexpr int32_t kBrush = 100;

void StartStore() {
  static bool started = false;
  if (started) return;
  started = true;
  StartBenchStore(1024);
  ImageUnitInit();
  InitOverTables();
  ToolSettingsInit();
  proc1_init();  // the BrushFX table
}

// The ramp's pixel at x, y: red, green, blue, transparency (0 opaque).
void RampPixel(int32_t x, int32_t y, uint8_t* p) {
  p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y), p[3] = 0;
}

// An 8-bit RGB image of a ramp, so the blur has something to mix.
int32_t MakeImage() {
  const int32_t id = CreateImage(kSide, kSide, "bench", 72.0f, 0, colormodergb);
  CreateLayer(id, kSide, kSide, 255, 255, 255, 0);
  timage& img = images[id];
  img.currentlayer = 1;
  img.edittarget = editpixels;
  std::vector<uint8_t> row(size_t(kSide) * 4);
  for (int32_t y = 0; y < kSide; ++y) {
    for (int32_t x = 0; x < kSide; ++x) RampPixel(x, y, &row[size_t(x) * 4]);
    LayerRowPut(id, 1, 0, y, kSide - 1, row.data());
  }
  return id;
}

int32_t KernelRadius(int32_t radius) {
  float tap[201];
  return BuildGaussianKernel(radius, tap);
}

#if TOBRA_BENCH_VIPS
// The peer's blurs of the widened block per second, measured once per radius.
double VipsRate(int32_t radius) {
  static std::map<int32_t, double> rates;
  if (auto it = rates.find(radius); it != rates.end()) return it->second;
  static const bool started = [] {
    VIPS_INIT("bench_brushfx");
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    return true;
  }();
  (void)started;
  const int32_t side = kBrush + 2 * KernelRadius(radius);
  std::vector<uint8_t> block(size_t(side) * side * 4), out(block.size());
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
  const auto blur = [&] {
    VipsImage* in =
        vips_image_new_from_memory(block.data(), block.size(), side, side, 4, VIPS_FORMAT_UCHAR);
    VipsImage* blurred = nullptr;
    VipsImage* bytes = nullptr;
    VipsImage* target =
        vips_image_new_from_memory(out.data(), out.size(), side, side, 4, VIPS_FORMAT_UCHAR);
    if (vips_gaussblur(in, &blurred, radius / 10.0, "min_ampl", 0.5 / 255.0, "precision",
                       VIPS_PRECISION_FLOAT, nullptr) == 0 &&
        vips_cast(blurred, &bytes, VIPS_FORMAT_UCHAR, nullptr) == 0)
      vips_image_write(bytes, target);
    benchmark::DoNotOptimize(out.data());
    if (bytes) g_object_unref(bytes);
    if (blurred) g_object_unref(blurred);
    g_object_unref(target);
    g_object_unref(in);
  };
  for (int i = 0; i < 5; ++i) blur();
  int64_t n = 0;
  const auto t0 = std::chrono::steady_clock::now();
  double seconds = 0;
  while (seconds < 0.5) {
    for (int i = 0; i < 5; ++i) blur();
    n += 5;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  return rates[radius] = double(n) / seconds;
}
#endif

// Arguments: BrushFX type (1 blur, 2 unsharp mask), radius.
void BM_BlurSharpenDab(benchmark::State& state) {
  StartStore();
  const int32_t id = MakeImage();
  PaintImage = id;
  BrushTable.clear();
  tbrush b;
  b.size = kBrush;
  b.hardness = 128;
  BrushTable.push_back(b);
  SetActiveBrush(1);
  BrushSpacing = 0;
  ToolBrushFX = int32_t(state.range(0));
  BrushFxRadius = int32_t(state.range(1));
  BrushFxSharpen = 26;
  tdabproc dab = nullptr;
  SetupBrushFxDab(dab);
  if (dab == nullptr) {
    state.SkipWithError("no dab");
    return;
  }
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    PrevDabX = PrevDabY = nodab;  // the same point again is a new dab
    dab(kSide / 2, kSide / 2);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EndBrushFxStroke();
  DestroyImage(id);
  const double ours = double(state.iterations()) / seconds;
  state.counters["dabs/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["kernel_r"] = KernelRadius(BrushFxRadius);
#if TOBRA_BENCH_VIPS
  const double theirs = VipsRate(BrushFxRadius);
  state.counters["vips_dabs/s"] = theirs;
  state.counters["x_vips"] = ours / theirs;
#else
  (void)ours;
#endif
}
BENCHMARK(BM_BlurSharpenDab)
    ->ArgNames({"type", "radius"})
    ->Args({1, 20})
    ->Args({1, 100})
    ->Args({2, 20})
    ->Args({2, 100})
    ->Unit(benchmark::kMillisecond);

// The smear's path: dab n's centre, stepping kSmearStep pixels right and
// back over kSmearReach pixels through the middle of the layer.
constexpr int32_t kSmearStep = 4, kSmearReach = 200;
int32_t SmearX(int64_t n) {
  const int64_t steps = kSmearReach / kSmearStep, phase = n % (2 * steps);
  const int64_t at = phase < steps ? phase : 2 * steps - phase;
  return kSide / 2 - kSmearReach / 2 + int32_t(at) * kSmearStep;
}

#if TOBRA_BENCH_MYPAINT
// The peer's smudge dabs per second along the path, measured once.
double MyPaintSmearRate() {
  static double rate = 0;
  if (rate > 0) return rate;
  if (auto set = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
    set(1);
  MyPaintFixedTiledSurface* fixed = mypaint_fixed_tiled_surface_new(kSide, kSide);
  MyPaintSurface* s = mypaint_fixed_tiled_surface_interface(fixed);
  // The ramp into its tiles: premultiplied RGBA, 1 << 15 for full.
  auto* tiled = reinterpret_cast<MyPaintTiledSurface*>(s);
  const int32_t ts = tiled->tile_size, tiles = (kSide + ts - 1) / ts;
  for (int32_t ty = 0; ty < tiles; ++ty)
    for (int32_t tx = 0; tx < tiles; ++tx) {
      MyPaintTileRequest req;
      mypaint_tile_request_init(&req, 0, tx, ty, FALSE);
      mypaint_tiled_surface_tile_request_start(tiled, &req);
      for (int32_t y = 0; req.buffer != nullptr && y < ts; ++y)
        for (int32_t x = 0; x < ts; ++x) {
          uint8_t p[4];
          RampPixel(tx * ts + x, ty * ts + y, p);
          guint16* q = &req.buffer[(size_t(y) * ts + x) * 4];
          for (int32_t c = 0; c < 3; ++c) q[c] = guint16((p[c] * (1 << 15) + 127) / 255);
          q[3] = 1 << 15;
        }
      mypaint_tiled_surface_tile_request_end(tiled, &req);
    }
  const float hardness = 128 / 255.0f;
  const auto dab = [&](int64_t n) {
    const float x = float(SmearX(n)), y = kSide / 2.0f;
    float r = 0, g = 0, b = 0, a = 0;
    mypaint_surface_begin_atomic(s);
    mypaint_surface_get_color(s, x, y, kBrush / 2.0f, &r, &g, &b, &a);
    mypaint_surface_draw_dab(s, x, y, kBrush / 2.0f, r, g, b, 1.0f, hardness, 1.0f, 1.0f, 0.0f,
                             0.0f, 0.0f);
    mypaint_surface_end_atomic(s, nullptr);
  };
  int64_t n = 0;
  for (; n < 20; ++n) dab(n);  // tiles exist, caches warm
  const int64_t first = n;
  const auto t0 = std::chrono::steady_clock::now();
  double seconds = 0;
  while (seconds < 0.5) {
    for (int i = 0; i < 50; ++i, ++n) dab(n);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  mypaint_surface_unref(s);
  return rate = double(n - first) / seconds;
}
#endif

void BM_SmearDab(benchmark::State& state) {
  StartStore();
  const int32_t id = MakeImage();
  PaintImage = id;
  BrushTable.clear();
  tbrush b;
  b.size = kBrush;
  b.hardness = 128;
  BrushTable.push_back(b);
  SetActiveBrush(1);
  BrushSpacing = 0;
  ToolBrushFX = 3;
  tdabproc dab = nullptr;
  SetupBrushFxDab(dab);
  if (dab == nullptr) {
    state.SkipWithError("no dab");
    return;
  }
  PrevDabX = PrevDabY = nodab;
  int64_t n = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) dab(SmearX(n++), kSide / 2);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EndBrushFxStroke();
  DestroyImage(id);
  const double ours = double(state.iterations()) / seconds;
  state.counters["dabs/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
#if TOBRA_BENCH_MYPAINT
  const double theirs = MyPaintSmearRate();
  state.counters["mypaint_dabs/s"] = theirs;
  state.counters["x_mypaint"] = ours / theirs;
#else
  (void)ours;
#endif
}
BENCHMARK(BM_SmearDab)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tobra
