// Linear and circular gradients, black to white, over an 8000 x 8000 8-bit
// RGBA layer, one thread: ours (every row laid and composited into the
// layer, the undo step and the re-render not) against ImageMagick's convert
// with gradient: and radial-gradient: to null: (its start-up and the same
// canvas made plain, xc:black, subtracted in the same iteration) and
// libvips: vips_grey scaled to bytes for the linear one, the distance from
// the centre out of vips_xyz for the circular one, four bands written to
// memory so that every pixel is made.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "image/blendmodes.h"
#include "image/image.h"
#include "system/config_keys.h"
#include "tools/gradienttool.h"
#include "tools/toolsettings.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace {

using namespace tobra;

constexpr int32_t side = 8000;

// kind 1 linear across the width, 2 circular from the centre to the edges.
void BM_TobraGradient(benchmark::State& state) {
  StartBenchStore(4096);
  ImageUnitInit();
  ToolSettingsInit();
  const int32_t kind = int32_t(state.range(0));
  const int32_t id = CreateImage(side, side, "bench", 72.0f, 0, 1);
  if (id == 0 || CreateLayer(id, side, side, 255, 255, 255, 255) != 1) std::abort();
  images[id].currentlayer = 1;
  images[id].edittarget = editpixels;
  ToolOpacity = 100;
  PaintMode = blendnormal;
  GradientDrawEnds = 1;
  GradientSmooth = 0;
  tgradient g;
  g.count = 2;
  g.stops[0] = {0, 0, 0, 0, 0, gradsourcestored};
  g.stops[1] = {100, 255, 255, 255, 0, gradsourcestored};
  static tgradientramp ramp;
  BuildGradientRamp(g, 1, 1, ramp);
  for (auto _ : state) {
    const bool done = kind == gradientlinear
                          ? RenderGradient(id, kind, ramp, 0, 0, side - 1, 0, 0)
                          : RenderGradient(id, kind, ramp, side / 2, side / 2, 0, 0, side / 2);
    if (!done) state.SkipWithError("gradient");
  }
  state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
  DestroyImage(id);
  ShutdownMemoryEngine();
}
BENCHMARK(BM_TobraGradient)
    ->ArgName("kind")
    ->Arg(gradientlinear)
    ->Arg(gradientcircular)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// ---- ImageMagick ----

void BM_MagickGradient(benchmark::State& state, const char* source) {
  AllowMagickMemory();
  const std::string size = std::to_string(side) + "x" + std::to_string(side);
  const std::vector<std::string> head = {
      "/usr/bin/convert", "-limit", "thread", "1", "-size", size};
  std::vector<std::string> plain = head, gradient = head;
  plain.insert(plain.end(), {"xc:black", "null:"});
  gradient.insert(gradient.end(), {source, "null:"});
  for (auto _ : state)
    state.SetIterationTime(RunProgram(gradient).seconds - RunProgram(plain).seconds);
}
BENCHMARK_CAPTURE(BM_MagickGradient, linear, "gradient:")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_MagickGradient, circular, "radial-gradient:")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();

// ---- libvips ----

#if TOBRA_BENCH_VIPS
// Every image made on the way goes to objects, unreferenced at the end.
struct tvipschain {
  std::vector<VipsImage*> objects;
  VipsImage* Keep(VipsImage* im) {
    if (im) objects.push_back(im);
    return im;
  }
  ~tvipschain() {
    for (VipsImage* im : objects) g_object_unref(im);
  }
};

// The byte image of a one-band float image scaled by scale, as four bands.
VipsImage* FourBytes(tvipschain& c, VipsImage* in, double scale) {
  VipsImage *scaled = nullptr, *bytes = nullptr, *out = nullptr;
  if (vips_linear1(in, &scaled, scale, 0.0, nullptr) || !c.Keep(scaled)) return nullptr;
  if (vips_cast_uchar(scaled, &bytes, nullptr) || !c.Keep(bytes)) return nullptr;
  VipsImage* bands[4] = {bytes, bytes, bytes, bytes};
  if (vips_bandjoin(bands, &out, 4, nullptr)) return nullptr;
  return c.Keep(out);
}

void BM_VipsGradient(benchmark::State& state) {
  static const bool started = [] {
    VIPS_INIT("bench_gradient");
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    return true;
  }();
  (void)started;
  const int32_t kind = int32_t(state.range(0));
  for (auto _ : state) {
    tvipschain c;
    VipsImage* out = nullptr;
    if (kind == gradientlinear) {
      VipsImage* grey = nullptr;
      if (!vips_grey(&grey, side, side, nullptr) && c.Keep(grey)) out = FourBytes(c, grey, 255.0);
    } else {
      VipsImage *xy = nullptr, *d = nullptr, *sq = nullptr, *dx = nullptr, *dy = nullptr,
                *sum = nullptr, *r = nullptr;
      const double a[2] = {1, 1}, b[2] = {-side / 2.0, -side / 2.0};
      if (!vips_xyz(&xy, side, side, nullptr) && c.Keep(xy) &&
          !vips_linear(xy, &d, a, b, 2, nullptr) && c.Keep(d) &&
          !vips_multiply(d, d, &sq, nullptr) && c.Keep(sq) &&
          !vips_extract_band(sq, &dx, 0, nullptr) && c.Keep(dx) &&
          !vips_extract_band(sq, &dy, 1, nullptr) && c.Keep(dy) &&
          !vips_add(dx, dy, &sum, nullptr) && c.Keep(sum) &&
          !vips_pow_const1(sum, &r, 0.5, nullptr) && c.Keep(r))
        out = FourBytes(c, r, 255.0 / (side / 2.0));
    }
    size_t bytes = 0;
    void* made = out ? vips_image_write_to_memory(out, &bytes) : nullptr;
    if (!made) state.SkipWithError(vips_error_buffer());
    g_free(made);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}
BENCHMARK(BM_VipsGradient)
    ->ArgName("kind")
    ->Arg(gradientlinear)
    ->Arg(gradientcircular)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
#endif

}  // namespace
