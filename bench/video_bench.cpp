// The video effects on a 6000 x 4000 8-bit RGBA image, each a whole run
// through the effect host as the dialog's OK starts it, at their defaults
// unless named, on one thread (processor time) against a peer doing the
// like work (ImageMagick's start-up and reading subtracted), and on all
// threads beside:
//  - Negative against libvips' invert, Normalize against libvips' max then
//    linear, Gradient colorize against libvips' maplut;
//  - Posterize against convert -posterize, Black & White against
//    -ordered-dither o8x8, Expand histogram against -level, Pixelate
//    against -sample down and up;
//  - Lens flare on one thread and on all, the speed-up beside the count of
//    processors; Volumetric fog against ImageMagick's plasma:.
// Ratios are peer time / ours: above 1 means ours is faster.
#include "bench/effect_bench_support.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace tobra {
namespace {

using namespace effectbench;

// The source as the peers read it: straight alpha, 255 opaque.
std::vector<uint8_t> PeerRow(int32_t y) {
  std::vector<uint8_t> row = LayerRow(y);
  for (size_t i = 3; i < row.size(); i += 4) row[i] = 255;
  return row;
}

#if TOBRA_BENCH_VIPS
VipsImage* VipsSource() {
  StartVipsOneThread("bench_video");
  static std::vector<uint8_t> pixels = BenchPixels(height, PeerRow);
  static VipsImage* in = [] {
    VipsImage* v = vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, 4,
                                              VIPS_FORMAT_UCHAR);
    if (!v) std::abort();
    v->Type = VIPS_INTERPRETATION_sRGB;
    return v;
  }();
  return in;
}
template <class F>
double TimeVips(F op) {
  vips_concurrency_set(1);
  const double t = Processor();
  VipsImage* out = nullptr;
  const int failed = op(VipsSource(), &out);
  if (!VipsMakeAll(failed, out)) {
    std::fprintf(stderr, "vips: %s\n", vips_error_buffer());
    std::abort();
  }
  return Processor() - t;
}
#endif

double Magick(const std::vector<std::string>& operations) {
  return MagickSeconds(BenchRawFile(height, PeerRow), width, height, operations, true, 1);
}

// Ours on one thread and on all, the peer beside the one-thread run.
void Compare(benchmark::State& state, const char* name, const std::function<double()>& peer,
             const char* peerlabel) {
  Start();
  double one = 0, all = 0, other = 0;
  for (auto _ : state) {
    const double s = TimeOurs(name, 1, nullptr);
    one += s;
    all += TimeOurs(name, AllThreads(), nullptr);
    other += peer ? peer() : 0;
    state.SetIterationTime(s);
  }
  Report(state, std::string(name) + ", 1 thread", one, other, peerlabel);
  std::printf("%s, %d threads: %.3f s\n", name, AllThreads(), all / double(state.iterations()));
}

void BM_Negative(benchmark::State& state) {
  Compare(
      state, "Negative",
#if TOBRA_BENCH_VIPS
      [] {
        return TimeVips(
            [](VipsImage* in, VipsImage** out) { return vips_invert(in, out, nullptr); });
      },
#else
      nullptr,
#endif
      "vips invert");
}
void BM_Normalize(benchmark::State& state) {
  Compare(
      state, "Normalize",
#if TOBRA_BENCH_VIPS
      [] {
        return TimeVips([](VipsImage* in, VipsImage** out) {
          double max = 0;
          if (vips_max(in, &max, nullptr) != 0) return -1;
          return vips_linear1(in, out, 255.0 / std::max(max, 1.0), 0.0, "uchar", TRUE, nullptr);
        });
      },
#else
      nullptr,
#endif
      "vips max + linear");
}
void BM_GradientColorize(benchmark::State& state) {
  Compare(
      state, "Gradient colorize",
#if TOBRA_BENCH_VIPS
      [] {
        return TimeVips([](VipsImage* in, VipsImage** out) {
          VipsImage* lut = nullptr;
          if (vips_identity(&lut, "bands", 4, nullptr) != 0) return -1;
          const int failed = vips_maplut(in, out, lut, nullptr);
          g_object_unref(lut);
          return failed;
        });
      },
#else
      nullptr,
#endif
      "vips maplut");
}
void BM_Posterize(benchmark::State& state) {
  Compare(
      state, "Posterize",
      [] {
        return Magick({"-posterize", "8"});
      },
      "convert -posterize 8");
}
void BM_BlackWhite(benchmark::State& state) {
  Compare(
      state, "Black & White",
      [] {
        return Magick({"-ordered-dither", "o8x8"});
      },
      "convert -ordered-dither o8x8");
}
void BM_ExpandHistogram(benchmark::State& state) {
  Compare(
      state, "Expand histogram",
      [] {
        return Magick({"-level", "12.5%,87.5%"});
      },
      "convert -level");
}
void BM_Pixelate(benchmark::State& state) {
  Compare(
      state, "Pixelate",
      [] {
        return Magick({"-sample", "25%", "-sample", "400%"});
      },
      "convert -sample down and up");
}
void BM_VolumetricFog(benchmark::State& state) {
  Compare(
      state, "Volumetric fog", [] { return MagickMaking("plasma:"); }, "plasma:");
}
void BM_LensFlare(benchmark::State& state) { Compare(state, "Lens flare", nullptr, ""); }

#define ROW(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime()
ROW(BM_Negative);
ROW(BM_Normalize);
ROW(BM_GradientColorize);
ROW(BM_Posterize);
ROW(BM_BlackWhite);
ROW(BM_ExpandHistogram);
ROW(BM_Pixelate);
ROW(BM_VolumetricFog);
ROW(BM_LensFlare);

}  // namespace
}  // namespace tobra
