// Opening a 6000 x 4000 high-dynamic-range picture in Radiance (run-length
// rows), PFM and OpenEXR (PIZ and ZIP) through the hdr module and the
// host, and saving it as OpenEXR, as the editor does. Against ImageMagick's
// convert on one thread (its start-up and the raw read taken off), libvips
// copying the Radiance file to a .v file on one thread, and netpbm's
// pfmtopam (its start-up included, which is small). Every side by its
// processor time, which the load of a shared machine does not stretch.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "formats/formats.h"
#include "image/image.h"
#include "plugins/host.h"
#include "plugins/registry.h"

namespace {

using namespace tobra;

constexpr int32_t width = 6000, height = 4000;

std::string folder;

// Smooth light with grain: long runs and literals in the Radiance rows.
std::vector<uint8_t> Row(int32_t y) {
  std::vector<uint8_t> row(size_t(width) * 4);
  uint32_t seed = uint32_t(y) * 2654435761u + 1;
  for (int32_t x = 0; x < width; ++x) {
    seed = seed * 1103515245u + 12345u;
    uint8_t* p = &row[size_t(x) * 4];
    const bool flat = (x / 400 + y / 300) & 1;
    p[0] = uint8_t(x * 255 / width);
    p[1] = uint8_t(flat ? 128 : (seed >> 24));
    p[2] = uint8_t(y * 255 / height);
    p[3] = 255;
  }
  return row;
}

const std::string& Raw() { return BenchRawFile(height, Row); }

// The source files, made once by convert from the raw pixels.
void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  folder = BenchScratchFolder();
  setenv("VIPS_CONCURRENCY", "1", 1);
  StartBenchStore(4096);
  ImageUnitInit();
  FormatsInit();
  add_static();
  MagickSeconds(Raw(), width, height, {"-alpha", "off", "-write", "HDR:" + folder + "/src.hdr"});
  MagickSeconds(Raw(), width, height, {"-alpha", "off", "-write", "PFM:" + folder + "/src.pfm"});
  for (const char* kind : {"piz", "zip"})
    MagickSeconds(Raw(), width, height,
                  {"-compress", kind, "-write", "EXR:" + folder + "/src_" + kind + ".exr"});
}

int32_t Open(const std::string& file) {
  const int32_t image = ReadThroughModule(FindFormatForFile(file), folder, file);
  if (!image || !images[image].inuse || images[image].width != width) std::abort();
  return image;
}

void BM_Open(benchmark::State& state, const char* file) {
  Setup();
  for (auto _ : state) DestroyImage(Open(file));
}

// convert reading the source file: the raw read is dropped first and taken
// off with the start-up.
void BM_MagickOpen(benchmark::State& state, const char* file) {
  Setup();
  for (auto _ : state)
    state.SetIterationTime(
        MagickSeconds(Raw(), width, height, {"-delete", "0", folder + "/" + file}, true));
}

// `vips copy src.hdr out.v`, `pfmtopam src.pfm`: the whole program.
void BM_PeerOpen(benchmark::State& state, const char* which) {
  Setup();
  const std::string name = which;
  for (auto _ : state) {
    const tprogramrun run =
        name == "vips" ? RunProgram({"vips", "copy", folder + "/src.hdr", folder + "/peer.v"})
                       : RunProgram({"pfmtopam", folder + "/src.pfm"});
    state.SetIterationTime(run.processor);
  }
}

// Our save of the HDR picture, compression choice 2 (PIZ) or 3 (ZIP).
void BM_SaveExr(benchmark::State& state, int32_t choice) {
  Setup();
  const int32_t image = Open("src.hdr");
  const int32_t format = FindFormatForFile("ours.exr", fmtwrite);
  for (auto _ : state)
    if (!WriteThroughModule(format, image, folder, "ours.exr",
                            [choice] { plugininfo.params[0].values[2].i = choice; }))
      std::abort();
  DestroyImage(image);
}

void BM_MagickSaveExr(benchmark::State& state, const char* kind) {
  Setup();
  for (auto _ : state)
    state.SetIterationTime(MagickSeconds(
        Raw(), width, height,
        {"-compress", kind, "-write", "EXR:" + folder + "/magick_" + kind + ".exr"}, true));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Open, hdr, "src.hdr")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_MagickOpen, hdr, "src.hdr")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_PeerOpen, vips_hdr, "vips")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Open, pfm, "src.pfm")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_MagickOpen, pfm, "src.pfm")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_PeerOpen, pfmtopam, "pfmtopam")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_Open, exr_piz, "src_piz.exr")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_MagickOpen, exr_piz, "src_piz.exr")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_Open, exr_zip, "src_zip.exr")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_MagickOpen, exr_zip, "src_zip.exr")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_SaveExr, piz, 2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_MagickSaveExr, piz, "piz")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_SaveExr, zip, 3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_MagickSaveExr, zip, "zip")->Unit(benchmark::kMillisecond)->UseManualTime();
