// packcolor on a 6000 x 4000 8-bit RGB picture: an Auto palette of 256
// colours by median cut, mapped with Diffusion, Ordered and No dither on
// one thread, the size estimate through the GIF module timed apart
// (BM_SizeEstimate). The peers do the same reduction: pngquant 256 with
// and without --nofs (its PNG decode and encode included: it has no way to
// skip them), and ImageMagick's -colors 256 with -dither FloydSteinberg and
// +dither (its reading of the raw file subtracted). Each of our rows prints
// its PSNR against the picture and the ratio to the faster peer of its
// kind.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "exchange/optimize.h"
#include "formats/formats.h"
#include "image/image.h"
#include "image/memory.h"
#include "plugins/registry.h"
#include "system/config_keys.h"
#include "system/memorystream.h"
#include "tools/slices.h"

namespace {

using namespace tobra;

constexpr int32_t width = 6000, height = 4000;

// A smooth photograph-like field with some detail: many colours, few
// repeats.
std::vector<uint8_t> Row(int32_t y) {
  std::vector<uint8_t> r(size_t(width) * 4);
  for (int32_t x = 0; x < width; ++x) {
    const double fx = x / double(width), fy = y / double(height);
    r[size_t(x) * 4 + 0] = uint8_t(127.5 + 127 * std::sin(6.0 * fx + 2.0 * fy));
    r[size_t(x) * 4 + 1] = uint8_t(127.5 + 127 * std::sin(4.0 * fy - 3.0 * fx + (x % 7) * 0.05));
    r[size_t(x) * 4 + 2] = uint8_t((x ^ y) & 255) / 2 + uint8_t(60 * fx + 60 * fy);
    r[size_t(x) * 4 + 3] = 0;
  }
  return r;
}

int32_t Fixture() {
  static const int32_t id = [] {
    const int32_t image = RenderedBenchImage(width, height, Row);
    ClearModuleTables();
    FormatsInit();
    add_static();
    FilterWebExportPlugins();
    int32_t gif = 1;
    for (size_t i = 0; i < WebExportFormatList.size(); ++i)
      if (WebExportFormatList[i].label == "GIF") gif = int32_t(i) + 1;
    WebFormat = gif;
    AddSlice(image, 0, 0, width - 1, height - 1);
    return image;
  }();
  return id;
}

double Psnr(int32_t id) {
  const timage& img = images[id];
  std::vector<uint8_t> a(size_t(width) * 4), b(size_t(width) * 4);
  double sum = 0;
  for (int32_t y = 0; y < height; ++y) {
    MemoryRowRead(0, y, width * 4 - 1, img.optimview, a.data());
    b = Row(y);
    for (int32_t x = 0; x < width; ++x)
      for (int32_t c = 0; c < 3; ++c) {
        const double d = double(a[size_t(x) * 4 + c]) - b[size_t(x) * 4 + c];
        sum += d * d;
      }
  }
  const double mse = sum / (double(width) * height * 3);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The peers' seconds, each measured once per run of the program.
double PngquantSeconds(bool nofs) {
  static double seconds[2] = {0, 0};
  double& s = seconds[nofs];
  if (s > 0) return s;
  const std::string raw = BenchRawFile(height, Row);
  const std::string png = BenchScratchFolder() + "/src.png", out = BenchScratchFolder() + "/q.png";
  static const bool made = [&] {
    RunProgram({"/usr/bin/convert", "-size", std::to_string(width) + "x" + std::to_string(height),
                "-depth", "8", "rgba:" + raw, "-alpha", "off", png});
    return true;
  }();
  (void)made;
  setenv("OMP_NUM_THREADS", "1", 1);  // one thread, as ours
  std::vector<std::string> args = {"pngquant", "--force", "--output", out};
  if (nofs) args.push_back("--nofs");
  args.insert(args.end(), {"256", png});
  s = RunProgram(args).processor;
  return s;
}

double MagickColorSeconds(bool dither) {
  static double seconds[2] = {0, 0};
  double& s = seconds[dither];
  if (s > 0) return s;
  const std::string raw = BenchRawFile(height, Row);
  std::vector<std::string> ops = {"-alpha", "off"};
  if (dither) ops.insert(ops.end(), {"-dither", "FloydSteinberg"});
  else ops.push_back("+dither");
  ops.insert(ops.end(), {"-colors", "256"});
  s = MagickSeconds(raw, width, height, ops, true);
  return s;
}

void BM_PackColor(benchmark::State& state) {
  const int32_t id = Fixture();
  const int32_t method = int32_t(state.range(0));
  toptimizesettings& o = images[id].slices[0].settings;
  o.palettekind = paletteauto, o.colors = 256, o.transparency = transparencynone;
  o.dithermethod = method, o.ditheramount = 100;
  optimizeestimate = false;
  double ours = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    OptimizeImage(id);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  optimizeestimate = true;
  ours /= double(std::max<int64_t>(int64_t(state.iterations()), 1));
  state.counters["PSNR"] = Psnr(id);
  double peer = 0;
  if (method == ditherdiffusion) peer = std::min(PngquantSeconds(false), MagickColorSeconds(true));
  else peer = std::min(PngquantSeconds(true), MagickColorSeconds(false));
  state.counters["peer_s"] = peer;
  state.counters["ratio"] = ours > 0 ? peer / ours : 0;  // above 1: ours is faster
  state.counters["pngquant_s"] = PngquantSeconds(method != ditherdiffusion);
  state.counters["magick_s"] = MagickColorSeconds(method == ditherdiffusion);
}
BENCHMARK(BM_PackColor)
    ->Arg(ditherdiffusion)
    ->Arg(ditherordered)
    ->Arg(dithernone)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The GIF module's size estimate of the whole picture, apart from the
// mapping.
void BM_SizeEstimate(benchmark::State& state) {
  const int32_t id = Fixture();
  toptimizesettings& o = images[id].slices[0].settings;
  o.palettekind = paletteauto, o.colors = 256, o.dithermethod = dithernone;
  optimizeestimate = false;
  OptimizeImage(id);
  optimizeestimate = true;
  const twebfilter& wf = WebExportFormatList[size_t(o.webformat - 1)];
  for (auto _ : state) {
    MemoryStream_InitCount();
    RunSliceModule(id, 1, images[id].slices[0], *filters[wf.format], plgopstreamwrite);
    MemoryStream_Done();
  }
}
BENCHMARK(BM_SizeEstimate)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
