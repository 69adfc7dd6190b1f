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

#include "bench/format_bench_support.h"

namespace {

using namespace tobra;

constexpr int32_t width = 6000, height = 4000;

std::string folder;

// Smooth light with grain: long runs and literals in the Radiance rows.
std::vector<uint8_t> Row(int32_t y) {
  return GrainRow(width, y, [y](int32_t x, uint32_t seed, uint8_t* p) {
    const bool flat = (x / 400 + y / 300) & 1;
    p[0] = uint8_t(x * 255 / width);
    p[1] = uint8_t(flat ? 128 : (seed >> 24));
    p[2] = uint8_t(y * 255 / height);
    p[3] = 255;
  });
}

const std::string& Raw() { return BenchRawFile(height, Row); }

// The source files, made once by convert from the raw pixels.
void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  folder = StartFormatBench(4096);
  MagickSeconds(Raw(), width, height, {"-alpha", "off", "-write", "HDR:" + folder + "/src.hdr"});
  MagickSeconds(Raw(), width, height, {"-alpha", "off", "-write", "PFM:" + folder + "/src.pfm"});
  for (const char* kind : {"piz", "zip"})
    MagickSeconds(Raw(), width, height,
                  {"-compress", kind, "-write", "EXR:" + folder + "/src_" + kind + ".exr"});
}

int32_t Open(const std::string& file) { return OpenForBench(folder, file, width); }

void BM_Open(benchmark::State& state, const char* file) {
  Setup();
  for (auto _ : state) DestroyImage(Open(file));
}

void BM_MagickOpen(benchmark::State& state, const char* file) {
  Setup();
  for (auto _ : state)
    state.SetIterationTime(MagickOpenSeconds(Raw(), width, height, folder + "/" + file));
}

// `vips copy src.hdr out.v`, `pfmtopam src.pfm`: the whole program.
void BM_PeerOpen(benchmark::State& state, const char* which) {
  Setup();
  const std::string name = which;
  TimeProgramRuns(
      state, name == "vips"
                 ? std::vector<std::string>{"vips", "copy", folder + "/src.hdr", folder + "/peer.v"}
                 : std::vector<std::string>{"pfmtopam", folder + "/src.pfm"});
}

// Our save of the HDR picture, compression choice 2 (PIZ) or 3 (ZIP).
void BM_SaveExr(benchmark::State& state, int32_t choice) {
  Setup();
  const int32_t image = Open("src.hdr");
  for (auto _ : state)
    SaveForBench(image, folder, "ours.exr",
                 [choice] { plugininfo.params[0].values[2].i = choice; });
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

TOBRA_CPU_ROW(BM_Open, hdr, "src.hdr")
TOBRA_MANUAL_ROW(BM_MagickOpen, hdr, "src.hdr")
TOBRA_MANUAL_ROW(BM_PeerOpen, vips_hdr, "vips")
TOBRA_CPU_ROW(BM_Open, pfm, "src.pfm")
TOBRA_MANUAL_ROW(BM_MagickOpen, pfm, "src.pfm")
TOBRA_MANUAL_ROW(BM_PeerOpen, pfmtopam, "pfmtopam")
TOBRA_CPU_ROW(BM_Open, exr_piz, "src_piz.exr")
TOBRA_MANUAL_ROW(BM_MagickOpen, exr_piz, "src_piz.exr")
TOBRA_CPU_ROW(BM_Open, exr_zip, "src_zip.exr")
TOBRA_MANUAL_ROW(BM_MagickOpen, exr_zip, "src_zip.exr")
TOBRA_CPU_ROW(BM_SaveExr, piz, 2)
TOBRA_MANUAL_ROW(BM_MagickSaveExr, piz, "piz")
TOBRA_CPU_ROW(BM_SaveExr, zip, 3)
TOBRA_MANUAL_ROW(BM_MagickSaveExr, zip, "zip")
