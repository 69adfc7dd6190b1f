// Dabs per second of a round brush 100 pixels across, at hardness 0 and
// 255, painted by the brush tool's colour dab into the current layer of an
// image in 8-bit RGB with transparency, 16-bit RGB and float RGB, on one
// thread. Peer: libmypaint's mypaint_surface_draw_dab on its fixed tiled
// surface (15-bit fixed point RGBA tiles), radius 50, hardness 1/255 and 1.0,
// opaque, each dab rendered by its end_atomic; its own OpenMP workers held
// to one thread. Every row prints ours ("dabs/s"), the peer at the same
// hardness timed in the same run ("mypaint_dabs/s") and ours over theirs
// ("x_mypaint": above 1 means ours is faster).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "bench/bench_support.h"
#include "system/config_keys.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/overcomp.h"
#include "platform/core/caspeno_tables.h"
#include "tools/brushes.h"
#include "tools/dabs.h"
#include "tools/toolsettings.h"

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
}

// An image of the layout with one white opaque layer, made the paint target.
int32_t MakeImage(int32_t mode, int32_t channelsize) {
  const int32_t id = CreateImage(kSide, kSide, "bench", 72.0f, 0, mode);
  timage& img = images[id];
  if (mode != colormodehdr) {
    img.channelsize = channelsize;
    img.pixelsize = (img.channels + img.pixelpad) * channelsize;
  }
  CreateLayer(id, kSide, kSide, 255, 255, 255, 0);
  img.currentlayer = 1;
  img.edittarget = editpixels;
  return id;
}

void UseRoundBrush(int32_t hardness) {
  BrushTable.clear();
  tbrush b;
  b.size = kBrush;
  b.hardness = hardness;
  BrushTable.push_back(b);
  SetActiveBrush(1);
  BrushSpacing = 0;
  BrushFadeout = 0;
  PaintColorRGB[0] = 200, PaintColorRGB[1] = 20, PaintColorRGB[2] = 40;
  PaintColorHDR[0] = 0.78f, PaintColorHDR[1] = 0.08f, PaintColorHDR[2] = 0.16f;
}

#if TOBRA_BENCH_MYPAINT
// The peer skips a dab of hardness 0.0 (nothing but an infinitely small
// centre), so our softest brush meets its softest drawing hardness, 1/255.
float PeerHardness(int32_t hardness) { return std::max(hardness, 1) / 255.0f; }

// The peer's dabs per second at a hardness, measured once per run.
double MyPaintRate(int32_t hardness) {
  static std::map<int32_t, double> rates;
  if (auto it = rates.find(hardness); it != rates.end()) return it->second;
  if (auto set = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
    set(1);
  MyPaintFixedTiledSurface* fixed = mypaint_fixed_tiled_surface_new(kSide, kSide);
  MyPaintSurface* s = mypaint_fixed_tiled_surface_interface(fixed);
  const auto dab = [&] {
    mypaint_surface_begin_atomic(s);
    mypaint_surface_draw_dab(s, kSide / 2.0f, kSide / 2.0f, kBrush / 2.0f, 0.78f, 0.08f, 0.16f,
                             1.0f, PeerHardness(hardness), 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    mypaint_surface_end_atomic(s, nullptr);
  };
  for (int i = 0; i < 20; ++i) dab();  // tiles exist, caches warm
  int64_t n = 0;
  const auto t0 = std::chrono::steady_clock::now();
  double seconds = 0;
  while (seconds < 0.5) {
    for (int i = 0; i < 50; ++i) dab();
    n += 50;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  mypaint_surface_unref(s);
  return rates[hardness] = double(n) / seconds;
}

void BM_MyPaintDab(benchmark::State& state) {
  const int32_t hardness = int32_t(state.range(0));
  if (auto set = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
    set(1);
  MyPaintFixedTiledSurface* fixed = mypaint_fixed_tiled_surface_new(kSide, kSide);
  MyPaintSurface* s = mypaint_fixed_tiled_surface_interface(fixed);
  for (auto _ : state) {
    mypaint_surface_begin_atomic(s);
    mypaint_surface_draw_dab(s, kSide / 2.0f, kSide / 2.0f, kBrush / 2.0f, 0.78f, 0.08f, 0.16f,
                             1.0f, PeerHardness(hardness), 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    mypaint_surface_end_atomic(s, nullptr);
  }
  mypaint_surface_unref(s);
  state.counters["dabs/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MyPaintDab)->Arg(0)->Arg(255)->Unit(benchmark::kMicrosecond);
#endif

// Arguments: pixel layout (0 RGB 8-bit, 4 RGB 16-bit, 8 float), hardness.
void BM_BrushDab(benchmark::State& state) {
  StartStore();
  const int32_t li = int32_t(state.range(0)), hardness = int32_t(state.range(1));
  const tpixellayout& layout = pixellayouts[li];
  const int32_t id = MakeImage(layout.colormode, layout.channelsize);
  PaintImage = id;
  UseRoundBrush(hardness);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    PrevDabX = PrevDabY = nodab;  // the same point again is a new dab
    BrushDabColor(kSide / 2, kSide / 2);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  DestroyImage(id);
  const double ours = double(state.iterations()) / seconds;
  state.counters["dabs/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  // The pixels a dab touches: the soft brush's mask reaches past its size.
  int64_t touched = 0;
  EnsureBrushMask(1);
  for (uint8_t m : BrushTable[0].mask) touched += m > 0;
  state.counters["pixels"] = double(touched);
#if TOBRA_BENCH_MYPAINT
  const double theirs = MyPaintRate(hardness);
  state.counters["mypaint_dabs/s"] = theirs;
  state.counters["x_mypaint"] = ours / theirs;
#else
  (void)ours;
#endif
}
BENCHMARK(BM_BrushDab)
    ->ArgNames({"layout", "hardness"})
    ->Args({layoutrgb8, 0})
    ->Args({layoutrgb8, 255})
    ->Args({layoutrgb16, 0})
    ->Args({layoutrgb16, 255})
    ->Args({layouthdr, 0})
    ->Args({layouthdr, 255})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tobra
