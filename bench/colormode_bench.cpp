// Image > Mode > CMYK of a managed 6000 x 4000 RGB image (the conversion
// through the paged store, one undo snapshot, the new profile set up)
// against cmsDoTransform over the same rows with the same profiles, intent
// and flags, and vips_icc_transform of the same pixels; one thread each.
// The command's time includes building its transform and the converted
// image's display transform, and rendering it; the conversion is also timed
// without the render, and the display transform alone, so the conversion's
// own share is the difference of those two. The loop's
// transform is built before its timing starts. The command and vips run on
// one thread and on all (argument 0).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "adjust/adjust.h"
#include "adjust/colormode.h"
#include "bench/bench_support.h"
#include "bench/thread_pairs.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/display.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/core/os_startup.h"
#include "plugins/colourpolicy.h"
#include "system/config_keys.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace {

using namespace tobra;

constexpr int32_t width = 6000, height = 4000;

std::string Profile(const char* file) { return programfolder + "/System/ICM/" + file; }

void Row(int32_t y, uint8_t* row) {
  for (int32_t x = 0; x < width; ++x) {
    row[4 * x] = uint8_t(x * 7 + y), row[4 * x + 1] = uint8_t(x + y * 3);
    row[4 * x + 2] = uint8_t(x ^ y), row[4 * x + 3] = 0;
  }
}

void Start() {
  static const bool started = [] {
    programfolder = TOBRA_BENCH_PROGRAM_DIR;  // the working profiles' folder
    StartBenchStore(4096);
    ImageUnitInit();
    InitColorManagement();
    ColourPolicyInit();
    WaitForColorTransforms();
    // Perceptual: the intent the CMYK working profile's tables carry.
    ColorManagement = 1, ColorManagementIntent = 1, ColorProofing = 0;
    WorkingRGB = WorkingMonitor = "sRGB IEC61966-2.1";
    WorkingCMYK = "ISO Coated";
    adjustmessagehook = [](const std::string&) {};
    return true;
  }();
  (void)started;
}

int32_t MakeRgbImage() {
  std::vector<uint8_t> row(size_t(width) * 4);
  const int32_t image = CreateImage(width, height, "bench", 72.0f, 1, colormodergb);
  for (int32_t y = 0; y < height; ++y) {
    Row(y, row.data());
    MemoryRowWrite(0, y, width * 4 - 1, Layer(images[image], 1).pixels, row.data());
  }
  SetImageProfile(image, "sRGB IEC61966-2.1");
  return image;
}

bool Converted(int32_t image) {
  return images[image].colormode == colormodecmyk && images[image].profilename &&
         std::string(images[image].profilename) == "ISO Coated";
}

// Converts a new RGB image a run, on the bench's thread count (the
// conversion's and the display transform's of the render); convert says
// whether it converted.
template <class F>
void TimeConversions(benchmark::State& state, F convert) {
  Start();
  conversionthreads = renderthreads = int32_t(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    const int32_t image = MakeRgbImage();
    state.ResumeTiming();
    const bool done = convert(image);
    state.PauseTiming();
    if (!done || !Converted(image)) state.SkipWithError("not converted through the profiles");
    EraseHistory(image);
    DestroyImage(image);
    state.ResumeTiming();
  }
  conversionthreads = 0;
  renderthreads = 1;
  state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

void BM_ConvertRgbToCmyk(benchmark::State& state) {
  TimeConversions(state, [](int32_t image) {
    colormgmt_convert(image, colormodecmyk, 1);
    return true;
  });
}
// One thread by processor time (the process's, render threads included),
// which other load on the machine does not stretch; all threads by the
// clock.
BENCHMARK(BM_ConvertRgbToCmyk)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ConvertRgbToCmyk)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same conversion without the render it ends with: timing the render
// apart and taking it off the command leaves the render's swings in the
// difference, larger than the conversion itself on all threads.
void BM_ConvertRgbToCmykAlone(benchmark::State& state) {
  TimeConversions(state, [](int32_t image) { return ConvertImageMode(image, colormodecmyk, 1); });
}
BENCHMARK(BM_ConvertRgbToCmykAlone)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ConvertRgbToCmykAlone)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole render the conversion ends with, of the converted image, on
// the bench's thread count (not the one a row before it left).
void BM_RenderConvertedCmyk(benchmark::State& state) {
  Start();
  const int32_t image = MakeRgbImage();
  colormgmt_convert(image, colormodecmyk, 1);
  if (!Converted(image)) state.SkipWithError("not converted through the profiles");
  renderthreads = int32_t(state.range(0));
  for (auto _ : state) {
    FreeImageComposites(image);
    InvalidateImage(image);
    waitwhilerender(image);
  }
  renderthreads = 1;
  EraseHistory(image);
  DestroyImage(image);
  state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}
BENCHMARK(BM_RenderConvertedCmyk)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_RenderConvertedCmyk)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The converted image's display transform, which the conversion sets up
// when it assigns the new profile and the peers do not make either: the
// profile assigned again, its transform made anew each time.
void BM_DisplaySetUpCmyk(benchmark::State& state) {
  Start();
  const int32_t image = MakeRgbImage();
  colormgmt_convert(image, colormodecmyk, 1);
  if (!Converted(image)) state.SkipWithError("not converted through the profiles");
  for (auto _ : state) SetImageProfile(image, "ISO Coated");
  if (images[image].displaytransform == nullptr) state.SkipWithError("no display transform");
  EraseHistory(image);
  DestroyImage(image);
}
BENCHMARK(BM_DisplaySetUpCmyk)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_DisplaySetUpCmyk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainLittleCmsLoop(benchmark::State& state) {
  Start();
  cmsHPROFILE in = cmsOpenProfileFromFile(Profile("sRGB.icc").c_str(), "r");
  cmsHPROFILE out = cmsOpenProfileFromFile(Profile("ISO Coated.icc").c_str(), "r");
  if (!in || !out) {
    state.SkipWithError("no profiles");
    return;
  }
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGBA_8, out, ImagePixelFormat(colormodecmyk, 1), 0,
                                       cmsFLAGS_HIGHRESPRECALC);
  std::vector<uint8_t> pixels(size_t(width) * height * 4), result(size_t(width) * height * 8);
  for (int32_t y = 0; y < height; ++y) Row(y, &pixels[size_t(y) * width * 4]);
  for (auto _ : state) {
    for (int32_t y = 0; y < height; ++y)
      cmsDoTransform(t, &pixels[size_t(y) * width * 4], &result[size_t(y) * width * 8], width);
    benchmark::ClobberMemory();
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}
BENCHMARK(BM_PlainLittleCmsLoop)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The picture's share alone: cmsDoTransform of the converted pixels (four
// inks and four padding bytes a pixel, as the image holds them) to the
// monitor's pixels with the display transform's profiles, intent and flags,
// on one thread: the floor of the render's transform work.
void BM_PlainLittleCmsDisplayLoop(benchmark::State& state) {
  Start();
  cmsHPROFILE in = cmsOpenProfileFromFile(Profile("ISO Coated.icc").c_str(), "r");
  cmsHPROFILE out = cmsOpenProfileFromFile(Profile("sRGB.icc").c_str(), "r");
  if (!in || !out) {
    state.SkipWithError("no profiles");
    return;
  }
  cmsHTRANSFORM toink = cmsCreateTransform(out, TYPE_RGBA_8, in, ImagePixelFormat(colormodecmyk, 1),
                                           0, cmsFLAGS_HIGHRESPRECALC);
  cmsHTRANSFORM t = cmsCreateTransform(in, ImagePixelFormat(colormodecmyk, 1), out,
                                       monitorpixelformat, 0, cmsFLAGS_HIGHRESPRECALC);
  std::vector<uint8_t> row(size_t(width) * 4), inks(size_t(width) * height * 8),
      screen(size_t(width) * height * 4);
  for (int32_t y = 0; y < height; ++y) {
    Row(y, row.data());
    cmsDoTransform(toink, row.data(), &inks[size_t(y) * width * 8], width);
  }
  for (auto _ : state) {
    for (int32_t y = 0; y < height; ++y)
      cmsDoTransform(t, &inks[size_t(y) * width * 8], &screen[size_t(y) * width * 4], width);
    benchmark::ClobberMemory();
  }
  cmsDeleteTransform(t);
  cmsDeleteTransform(toink);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}
BENCHMARK(BM_PlainLittleCmsDisplayLoop)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

#if TOBRA_BENCH_VIPS
void BM_VipsIccTransform(benchmark::State& state) {
  Start();
  static const bool started = [] {
    VIPS_INIT("bench_colormode");
    vips_cache_set_max(0);
    return true;
  }();
  (void)started;
  // All threads named as a number: 0 may leave the count the one-thread
  // row set before it.
  vips_concurrency_set(state.range(0) > 0 ? int(state.range(0))
                                          : int(std::max(1u, std::thread::hardware_concurrency())));
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (int32_t y = 0; y < height; ++y) Row(y, &pixels[size_t(y) * width * 4]);
  VipsImage* in =
      vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, 4, VIPS_FORMAT_UCHAR);
  const std::string cmyk = Profile("ISO Coated.icc"), srgb = Profile("sRGB.icc");
  for (auto _ : state) {
    VipsImage* out = nullptr;
    void* result = nullptr;
    size_t size = 0;
    if (vips_icc_transform(in, &out, cmyk.c_str(), "input_profile", srgb.c_str(), "intent",
                           VIPS_INTENT_PERCEPTUAL, "embedded", FALSE, nullptr) != 0 ||
        (result = vips_image_write_to_memory(out, &size)) == nullptr)
      state.SkipWithError(vips_error_buffer());
    benchmark::DoNotOptimize(result);
    g_free(result);
    if (out) g_object_unref(out);
  }
  g_object_unref(in);
  state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}
BENCHMARK(BM_VipsIccTransform)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_VipsIccTransform)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The command with its picture against vips to CMYK and back to sRGB, on
// one thread and on all, paired; both write fresh memory (a new CMYK image
// ours, a new output buffer vips's).
void BM_CmykWithPicturePaired(benchmark::State& state) {
  Start();
  if (VIPS_INIT("bench_colormode") != 0) std::abort();
  vips_cache_set_max(0);
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (int32_t y = 0; y < height; ++y) Row(y, &pixels[size_t(y) * width * 4]);
  VipsImage* in =
      vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, 4, VIPS_FORMAT_UCHAR);
  const std::string cmyk = Profile("ISO Coated.icc"), srgb = Profile("sRGB.icc");
  RunThreadPairs(
      state, "RGB to CMYK with its picture",
      [](int32_t threads) {
        conversionthreads = renderthreads = threads;
        const int32_t image = MakeRgbImage();
        const double t = PairClock(threads);
        colormgmt_convert(image, colormodecmyk, 1);
        const double s = PairClock(threads) - t;
        if (!Converted(image)) std::abort();
        EraseHistory(image);
        DestroyImage(image);
        conversionthreads = 0;
        renderthreads = 1;
        return s;
      },
      [&](int32_t threads) {
        vips_concurrency_set(threads);
        const double t = PairClock(threads);
        VipsImage *mid = nullptr, *out = nullptr;
        size_t size = 0;
        void* result = nullptr;
        if (vips_icc_transform(in, &mid, cmyk.c_str(), "input_profile", srgb.c_str(), "intent",
                               VIPS_INTENT_PERCEPTUAL, "embedded", FALSE, nullptr) != 0 ||
            vips_icc_transform(mid, &out, srgb.c_str(), "input_profile", cmyk.c_str(), "intent",
                               VIPS_INTENT_PERCEPTUAL, "embedded", FALSE, nullptr) != 0 ||
            (result = vips_image_write_to_memory(out, &size)) == nullptr)
          std::abort();
        const double s = PairClock(threads) - t;
        g_free(result);
        g_object_unref(out);
        g_object_unref(mid);
        return s;
      },
      "vips to CMYK and back");
  g_object_unref(in);
}
BENCHMARK(BM_CmykWithPicturePaired)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();
#endif

}  // namespace
