// Live effects on 4000 x 3000 8-bit RGBA: a drop shadow of Size 50 (sigma
// 5) and an outside stroke of size 3 on one layer of soft-edged discs. Ours:
// the first preparation of both effects (the blurred and the dilated
// planes) and a full render of the image with them; the peer: libvips'
// gaussblur of the alpha at sigma 5, shifted by the shadow's offset,
// coloured and laid under the layer with composite, plus a 7 x 7 morph
// dilation of the alpha for the stroke, made whole on one thread and on
// all. Every iteration times ours and the peer in turn by wall time and
// prints the ratio (peer time / ours: above 1 means ours is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "adjust/liveeffects.h"
#include "bench/bench_support.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "system/lookup_tables.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace {

using namespace tobra;

constexpr int32_t width = 4000, height = 3000;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Row y of the layer: discs of 300 pixels with a soft rim on clear ground.
std::vector<uint8_t> LayerRow(int32_t y) {
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* p = &row[size_t(x) * 4];
    const int32_t dx = x % 500 - 250, dy = y % 500 - 250;
    const int32_t d = dx * dx + dy * dy;
    p[0] = uint8_t(x / 16), p[1] = uint8_t(y / 12), p[2] = 120;
    p[3] = d < 140 * 140 ? 0 : d < 150 * 150 ? 128 : 255;
  }
  return row;
}

void Start() {
  static const bool started = [] {
    StartBenchStore(4096);
    ImageUnitInit();
    HistoryUnitInit();
    PrecalcTables();
    LiveEffectsUnitInit();
    StartBenchScreen(640, 480);
    return true;
  }();
  (void)started;
}

int32_t MakeImage() {
  const int32_t id = CreateImage(width, height, "bench", 72.0f, 3, 1);
  if (!id) std::abort();
  const int32_t pixels = Layer(images[id], 1).pixels;
  for (int32_t y = 0; y < height; ++y)
    MemoryRowWrite(0, y, width * 4 - 1, pixels, LayerRow(y).data());
  drawoncompletion = 0;
  if (AppendLiveEffect(id, 1, fxdropshadow) != 1 || AppendLiveEffect(id, 1, fxstroke) != 2)
    std::abort();
  SetLiveEffectParam(id, 1, 2, 1, 3);
  SetLiveEffectParam(id, 1, 2, 3, 255);
  int32_t x1, y1, x2, y2;
  LiveEffectsReach(id, 1, x1, y1, x2, y2);
  return id;
}

// Drops both effects' caches, as before their first preparation.
void ForgetPreparation(int32_t id) {
  for (int32_t e = 1; e <= 2; ++e) {
    tliveeffect& fx = Layer(images[id], 1).effects[e - 1];
    if (fx.destroyer) fx.destroyer(id, 1, e);
    ResetLiveEffectData(id, 1, e, 0);
  }
}

#if TOBRA_BENCH_VIPS
struct tvipsinput {
  std::vector<uint8_t> pixels;
  VipsImage* in = nullptr;
  tvipsinput() : pixels(size_t(width) * height * 4) {
    for (int32_t y = 0; y < height; ++y) {
      std::vector<uint8_t> row = LayerRow(y);
      for (size_t i = 3; i < row.size(); i += 4) row[i] = uint8_t(255 - row[i]);
      std::copy(row.begin(), row.end(), pixels.begin() + ptrdiff_t(y) * width * 4);
    }
    in = vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, 4,
                                    VIPS_FORMAT_UCHAR);
    if (!in) std::abort();
    in->Type = VIPS_INTERPRETATION_sRGB;
  }
  ~tvipsinput() { g_object_unref(in); }
};

// The shadow and the stroke laid under the layer, made whole; seconds.
double TimeVips(tvipsinput& v, int threads) {
  vips_concurrency_set(threads);
  const double t = Now();
  VipsImage *alpha = nullptr, *blur = nullptr, *shift = nullptr, *shadowa = nullptr,
            *black = nullptr, *shadow = nullptr, *mask = nullptr, *dilated = nullptr,
            *red = nullptr, *stroke = nullptr, *out = nullptr, *cast = nullptr;
  mask = vips_image_new_matrix(7, 7);
  for (int i = 0; i < 49; ++i) VIPS_MATRIX(mask, i % 7, i / 7)[0] = 255;
  int failed = vips_extract_band(v.in, &alpha, 3, nullptr);
  failed |= vips_gaussblur(alpha, &blur, 5.0, "precision", VIPS_PRECISION_INTEGER, nullptr);
  failed |= vips_embed(blur, &shift, 4, 4, width, height, nullptr);
  failed |= vips_linear1(shift, &shadowa, 0.75, 0.0, "uchar", TRUE, nullptr);
  failed |= vips_black(&black, width, height, "bands", 3, nullptr);
  failed |= vips_cast(black, &cast, VIPS_FORMAT_UCHAR, nullptr);
  failed |= vips_bandjoin2(cast, shadowa, &shadow, nullptr);
  failed |= vips_morph(alpha, &dilated, mask, VIPS_OPERATION_MORPHOLOGY_DILATE, nullptr);
  failed |= vips_bandjoin2(cast, dilated, &stroke, nullptr);
  if (!failed) {
    shadow->Type = VIPS_INTERPRETATION_sRGB;
    stroke->Type = VIPS_INTERPRETATION_sRGB;
    VipsImage* layers[3] = {shadow, stroke, v.in};
    int modes[2] = {VIPS_BLEND_MODE_OVER, VIPS_BLEND_MODE_OVER};
    failed = vips_composite(layers, &out, 3, modes, nullptr);
  }
  if (!VipsMakeAll(failed, out)) std::abort();
  for (VipsImage* im :
       {alpha, blur, shift, shadowa, black, shadow, mask, dilated, red, stroke, cast})
    if (im) g_object_unref(im);
  return Now() - t;
}
#endif

void Report(benchmark::State& state, const char* what, double ours, double one, double all) {
  const double n = double(state.iterations());
  state.counters["ours_s"] = ours / n;
  std::printf("%s: ours %.3f s", what, ours / n);
  if (one > 0) {
    state.counters["vips1_s"] = one / n;
    state.counters["vipsall_s"] = all / n;
    std::printf(", vips one thread %.3f s (ratio %.2f), all threads %.3f s (ratio %.2f)", one / n,
                one / ours, all / n, all / ours);
  }
  std::printf("\n");
}

// Arg 0: the first preparation; 1: a full render after it.
void BM_ShadowAndStroke(benchmark::State& state) {
  Start();
  const int32_t id = MakeImage();
#if TOBRA_BENCH_VIPS
  StartVipsOneThread("bench_liveeffects");
  tvipsinput v;
#endif
  double ours = 0, one = 0, all = 0;
  for (auto _ : state) {
    double s = 0;
    if (state.range(0) == 0) {
      ForgetPreparation(id);
      const double t = Now();
      int32_t x1, y1, x2, y2;
      LiveEffectsReach(id, 1, x1, y1, x2, y2);
      s = Now() - t;
    } else {
      InvalidateImage(id);
      const double t = Now();
      waitwhilerender(id);
      s = Now() - t;
    }
    ours += s;
#if TOBRA_BENCH_VIPS
    one += TimeVips(v, 1);
    all += TimeVips(v, 0);
#endif
    state.SetIterationTime(s);
  }
  Report(state,
         state.range(0) == 0 ? "shadow and stroke, first preparation"
                             : "shadow and stroke, full render",
         ours, one, all);
  EraseHistory(id);
  DestroyImage(id);
}
BENCHMARK(BM_ShadowAndStroke)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

}  // namespace
