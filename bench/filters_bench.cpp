// The noise, rank, relief and texture effects on a 6000 x 4000 8-bit RGBA
// image, each a whole run through the effect host as the dialog's OK
// starts it, on one thread (processor time) and on all (the clock), with
// the peers doing the nearest work on the same pixels:
//  - Median filter at "Area size:" 2 and 8 against ImageMagick's
//    -statistic Median and libvips' rank, with square windows of about the
//    diamond's sample count (2r^2 + 2r + 1);
//  - Maximum and Minimum filter at 1, 8 and 32 and Stroke alpha channel at
//    2 and 32 against -morphology Dilate / Erode Diamond:r;
//  - Add noise at 32 against +noise Uniform and vips gaussnoise + add;
//  - Chrome texture (vips maplut of the grey), Emboss (vips conv with a
//    2 x 2 mask), Water paper, Add pattern (vips add of a replicated
//    pattern) and Pointilize (vips multiply by a replicated mask);
//  - Diffusion (against -spread of the same distance) and Blizzard, one
//    thread: each should stay under a second.
// Ratios are peer time / ours: above 1 means ours is faster.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/effect_runs.h"
#include "system/config_keys.h"
#include "system/resources.h"

namespace tobra {
namespace {

using namespace benchruns;

// The active pattern for Add pattern: 64 x 48 of noise.
void StartPattern() {
  if (!PatternTable.empty()) return;
  tpattern p;
  p.name = "Bench";
  p.filename = "bench.ttx";
  p.width = 64;
  p.height = 48;
  p.pixels.resize(size_t(p.width) * p.height * 3);
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = uint8_t(Hash(uint32_t(i)));
  PatternTable.push_back(p);
  ActivePattern = 1;
  currentpatternhook = CurrentPatternRecord;
}

#if TOBRA_BENCH_VIPS
// op on the source, unreferencing what it made on the way.
using tvipsop = std::function<int(VipsImage*, VipsImage**)>;
double Vips(int32_t threads, const tvipsop& op) { return TimeVips(threads, op); }
#endif

struct trow {
  const char* effect;
  int32_t value;                    // the first option's value; -1: no options
  std::vector<std::string> magick;  // convert's operations; empty: none
  const char* vipslabel;            // nil: no vips peer
};

// One table for every row; the vips peers by index below.
const trow rows[] = {
    {"Median filter", 2, {"-statistic", "Median", "4x4"}, "vips rank 4x4"},
    {"Median filter", 8, {"-statistic", "Median", "12x12"}, "vips rank 12x12"},
    {"Maximum filter", 1, {"-morphology", "Dilate", "Diamond:1"}, nullptr},
    {"Maximum filter", 8, {"-morphology", "Dilate", "Diamond:8"}, nullptr},
    {"Maximum filter", 32, {"-morphology", "Dilate", "Diamond:32"}, nullptr},
    {"Minimum filter", 1, {"-morphology", "Erode", "Diamond:1"}, nullptr},
    {"Minimum filter", 8, {"-morphology", "Erode", "Diamond:8"}, nullptr},
    {"Minimum filter", 32, {"-morphology", "Erode", "Diamond:32"}, nullptr},
    {"Stroke alpha channel", 2, {"-channel", "A", "-morphology", "Dilate", "Diamond:2"}, nullptr},
    {"Stroke alpha channel", 32, {"-channel", "A", "-morphology", "Dilate", "Diamond:32"}, nullptr},
    {"Add noise", 32, {"+noise", "Uniform"}, "vips gaussnoise + add"},
    {"Chrome texture", -1, {}, "vips maplut"},
    {"Emboss", -1, {}, "vips conv 2x2"},
    {"Water paper", 16, {}, nullptr},
    {"Add pattern", 1, {}, "vips add replicate"},
    {"Pointilize", -1, {}, "vips multiply replicate"},
    {"Diffusion", 8, {"-spread", "8"}, nullptr},
    {"Blizzard", 16, {}, nullptr},
};

#if TOBRA_BENCH_VIPS
int Unref(int failed, VipsImage* a, VipsImage* b = nullptr) {
  if (a) g_object_unref(a);
  if (b) g_object_unref(b);
  return failed;
}

tvipsop VipsPeer(int32_t row) {
  const std::string e = rows[row].effect;
  if (e == "Median filter") {
    const int side = rows[row].value == 2 ? 4 : 12;
    return [side](VipsImage* in, VipsImage** out) {
      return vips_rank(in, out, side, side, side * side / 2, nullptr);
    };
  }
  if (e == "Add noise")
    return [](VipsImage* in, VipsImage** out) {
      VipsImage* noise = nullptr;
      if (vips_gaussnoise(&noise, width, height, "sigma", 32.0, nullptr)) return -1;
      VipsImage* sum = nullptr;
      const int failed = vips_add(in, noise, &sum, nullptr) || vips_cast_uchar(sum, out, nullptr);
      return Unref(failed, noise, sum);
    };
  if (e == "Chrome texture")
    return [](VipsImage* in, VipsImage** out) {
      uint8_t ramp[256];
      for (int i = 0; i < 256; ++i)
        ramp[i] = uint8_t((i / 64) % 2 ? 255 - 4 * (i % 64) : 4 * (i % 64));
      VipsImage* lut = vips_image_new_from_memory_copy(ramp, 256, 256, 1, 1, VIPS_FORMAT_UCHAR);
      VipsImage* grey = nullptr;
      const int failed = vips_colourspace(in, &grey, VIPS_INTERPRETATION_B_W, nullptr) ||
                         vips_maplut(grey, out, lut, nullptr);
      return Unref(failed, lut, grey);
    };
  if (e == "Emboss")
    return [](VipsImage* in, VipsImage** out) {
      double cells[4] = {-1, 0, 0, 1};
      VipsImage* mask = vips_image_new_matrix_from_array(2, 2, cells, 4);
      vips_image_set_double(mask, "offset", 127.0);
      const int failed = vips_conv(in, out, mask, "precision", VIPS_PRECISION_INTEGER, nullptr);
      return Unref(failed, mask);
    };
  if (e == "Add pattern")
    return [](VipsImage* in, VipsImage** out) {
      std::vector<uint8_t> tile(64 * 48 * 4);
      for (size_t i = 0; i < tile.size(); ++i) tile[i] = uint8_t(Hash(uint32_t(i)));
      VipsImage* t =
          vips_image_new_from_memory_copy(tile.data(), tile.size(), 64, 48, 4, VIPS_FORMAT_UCHAR);
      VipsImage *big = nullptr, *cut = nullptr, *sum = nullptr;
      const int failed = vips_replicate(t, &big, width / 64 + 1, height / 48 + 1, nullptr) ||
                         vips_crop(big, &cut, 0, 0, width, height, nullptr) ||
                         vips_add(in, cut, &sum, nullptr) || vips_cast_uchar(sum, out, nullptr);
      Unref(0, t, big);
      return Unref(failed, cut, sum);
    };
  // Pointilize.
  return [](VipsImage* in, VipsImage** out) {
    std::vector<uint8_t> tile(8 * 8 * 4, 1);
    VipsImage* t =
        vips_image_new_from_memory_copy(tile.data(), tile.size(), 8, 8, 4, VIPS_FORMAT_UCHAR);
    VipsImage *big = nullptr, *cut = nullptr, *product = nullptr;
    const int failed = vips_replicate(t, &big, width / 8, height / 8, nullptr) ||
                       vips_crop(big, &cut, 0, 0, width, height, nullptr) ||
                       vips_multiply(in, cut, &product, nullptr) ||
                       vips_cast_uchar(product, out, nullptr);
    Unref(0, t, big);
    return Unref(failed, cut, product);
  };
}
#endif

// Args: row, threads (0: all).
void BM_Filter(benchmark::State& state) {
  Start();
  StartPattern();
  const trow& row = rows[state.range(0)];
  const int32_t threads = state.range(1) ? int32_t(state.range(1)) : AllThreads();
  const int32_t effect = Effect(row.effect);
  double ours = 0, vips = 0, magick = 0;
  for (auto _ : state) {
    const double s = TimeOurs(
        effect, threads, row.value < 0 ? std::function<void(tplginfo&)>() : [&](tplginfo& r) {
          Value(r, 0, 0, row.value);
        });
    ours += s;
#if TOBRA_BENCH_VIPS
    if (row.vipslabel) vips += Vips(threads, VipsPeer(int32_t(state.range(0))));
#endif
    if (!row.magick.empty())
      magick += MagickSeconds(RawFile(), width, height, row.magick, threads == 1, threads);
    state.SetIterationTime(s);
  }
  std::string what = row.effect;
  if (row.value >= 0) what += " " + std::to_string(row.value);
  Report(state, what + ", " + std::to_string(threads) + " threads", ours, vips, magick,
         row.vipslabel ? row.vipslabel : "vips");
}

void Rows(benchmark::internal::Benchmark* b) {
  for (int32_t i = 0; i < int32_t(sizeof rows / sizeof rows[0]); ++i) {
    const std::string e = rows[i].effect;
    b->Args({i, 1});
    if (e != "Diffusion" && e != "Blizzard") b->Args({i, 0});
  }
}
BENCHMARK(BM_Filter)->Apply(Rows)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace tobra
