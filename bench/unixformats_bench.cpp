// Opening and saving through the xx module as the editor does: binary PPM
// at 8 and 16 bits and PGM of 6000 x 4000, an X pixmap of 256 colours of
// 2000 x 2000 both ways, and PostScript written from a 6000 x 4000 RGB
// picture. The peers do the same work on one thread: netpbm's pnmtopnm,
// xpmtoppm and ppmtoxpm (their start-up taken off by a run on a one-pixel
// file), libvips copying to and from a .v file, and ImageMagick's convert
// (its start-up and raw read taken off). Ours by processor time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/format_bench_support.h"
#include "platform/core/os_memory.h"

namespace {

using namespace tobra;

constexpr int32_t width = 6000, height = 4000, xpmside = 2000;

std::string folder;

std::vector<uint8_t> Row(int32_t y) {
  return GrainRow(width, y, [y](int32_t x, uint32_t seed, uint8_t* p) {
    p[0] = uint8_t(x * 255 / width + (seed >> 29));
    p[1] = uint8_t(y * 255 / height);
    p[2] = uint8_t(seed >> 24);
    p[3] = 0;
  });
}

const std::string& Raw() { return BenchRawFile(height, Row); }

void WriteFile(const std::string& name, const std::string& head, const std::vector<uint8_t>& body) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out << head;
  out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
}

// The source files: PPM 8 and 16 bits, PGM, a one-pixel PPM for the peers'
// start-up, and the 256-colour pixmap (made by ppmtoxpm).
void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  folder = StartFormatBench(4096);
  const std::string size = std::to_string(width) + " " + std::to_string(height) + "\n";
  std::vector<uint8_t> rgb, wide, grey;
  rgb.reserve(size_t(width) * height * 3);
  for (int32_t y = 0; y < height; ++y) {
    const std::vector<uint8_t> row = Row(y);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = &row[size_t(x) * 4];
      rgb.insert(rgb.end(), p, p + 3);
      grey.push_back(p[0]);
      for (int c = 0; c < 3; ++c) wide.insert(wide.end(), {p[c], uint8_t(p[c] ^ 0x5A)});
    }
  }
  WriteFile("src.ppm", "P6\n" + size + "255\n", rgb);
  WriteFile("wide.ppm", "P6\n" + size + "65535\n", wide);
  WriteFile("src.pgm", "P5\n" + size + "255\n", grey);
  WriteFile("one.ppm", "P6\n1 1\n255\n", {1, 2, 3});
  std::vector<uint8_t> small;
  for (int32_t y = 0; y < xpmside; ++y)
    for (int32_t x = 0; x < xpmside; ++x) {
      const int32_t i = (x / 7 + y / 5) & 255;
      small.insert(small.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 37)});
    }
  WriteFile("small.ppm", "P6\n2000 2000\n255\n", small);
  RunProgram({"sh", "-c", "ppmtoxpm " + folder + "/small.ppm > " + folder + "/src.xpm"});
  // One pixel as convert reads it (ppmtoxpm's one-colour file is not).
  std::ofstream(folder + "/one.xpm")
      << "/* XPM */\nstatic char *one[] = {\n\"1 1 1 1\",\n\"a c #010203\",\n\"a\"};\n";
}

int32_t Open(const std::string& file) { return OpenForBench(folder, file); }

// A peer's processor time for the command, less its time on the one-pixel
// file (its start-up).
double PeerSeconds(const std::string& command, const std::string& source, const std::string& one) {
  auto line = [&](const std::string& file) {
    std::string c = command;
    c.replace(c.find("%s"), 2, folder + "/" + file);
    return c;
  };
  return RunProgram({"sh", "-c", line(source)}).processor -
         RunProgram({"sh", "-c", line(one)}).processor;
}

void BM_Open(benchmark::State& state, const char* file) {
  Setup();
  for (auto _ : state) DestroyImage(Open(file));
}

// Ours: an 8-bit image saved as PPM, binary PGM, XPM (from its optimized
// picture) and PostScript.
void BM_Save(benchmark::State& state, const char* source, const char* file) {
  Setup();
  const int32_t image = Open(source);
  const std::string kind = file;
  if (kind == "out.xpm") {
    toptimizesettings& o = OptimizedPicture(image, 256, [](int32_t y, uint8_t* indexes) {
      for (int32_t x = 0; x < xpmside; ++x) indexes[x] = uint8_t((x / 7 + y / 5) & 255);
    });
    for (int32_t i = 0; i < 256; ++i)
      o.colortable[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 37), 0};
  }
  const bool binary = kind == "out.pgm";
  for (auto _ : state)
    SaveForBench(image, folder, file, [binary] {
      if (binary && plugininfo.paramcount > 3) plugininfo.params[3].values[2].i = 2;
    });
  DestroyImage(image);
}

void BM_Peer(benchmark::State& state, const char* command, const char* source, const char* one) {
  Setup();
  for (auto _ : state) state.SetIterationTime(PeerSeconds(command, source, one));
}

void BM_MagickPostScript(benchmark::State& state) {
  Setup();
  for (auto _ : state)
    state.SetIterationTime(MagickSeconds(
        Raw(), width, height, {"-alpha", "off", "-write", "eps2:" + folder + "/m.eps"}, true));
}

#define OURS(name, ...) TOBRA_CPU_ROW(name, __VA_ARGS__)
#define PEER(label, command, source, one) TOBRA_MANUAL_ROW(BM_Peer, label, command, source, one)

OURS(BM_Open, ppm8, "src.ppm")
PEER(netpbm_open_ppm8, "pnmtopnm %s > /dev/null", "src.ppm", "one.ppm")
OURS(BM_Open, ppm16, "wide.ppm")
PEER(netpbm_open_ppm16, "pnmtopnm %s > /dev/null", "wide.ppm", "one.ppm")
OURS(BM_Open, pgm, "src.pgm")
PEER(netpbm_open_pgm, "pnmtopnm %s > /dev/null", "src.pgm", "one.ppm")
OURS(BM_Save, ppm8, "src.ppm", "out.ppm")
OURS(BM_Save, pgm, "src.pgm", "out.pgm")
OURS(BM_Open, xpm, "src.xpm")
PEER(netpbm_xpmtoppm, "xpmtoppm %s > /dev/null", "src.xpm", "one.xpm")
PEER(magick_open_xpm, "convert -limit thread 1 %s null:", "src.xpm", "one.xpm")
OURS(BM_Save, xpm, "src.xpm", "out.xpm")
PEER(netpbm_ppmtoxpm, "ppmtoxpm %s > /dev/null", "small.ppm", "one.ppm")
PEER(magick_save_xpm, "convert -limit thread 1 %s xpm:/dev/null", "small.ppm", "one.ppm")
OURS(BM_Save, ps, "src.ppm", "out.ps")
BENCHMARK(BM_MagickPostScript)->Unit(benchmark::kMillisecond)->UseManualTime();

#if TOBRA_BENCH_VIPS
// `vips copy src.ppm out.v` and `vips copy src.v out.ppm`.
void BM_VipsCopy(benchmark::State& state, const char* from, const char* to) {
  Setup();
  StartVipsOneThread("bench_unixformats");
  static bool made = false;
  if (!made) {
    made = true;
    for (const char* s : {"src.ppm", "wide.ppm", "src.pgm"}) {
      VipsCopyFile(folder + "/" + s, folder + "/" + std::string(s) + ".v");
    }
  }
  for (auto _ : state) VipsCopyFile(folder + "/" + from, folder + "/" + to);
}
#define VIPS(label, from, to) TOBRA_CPU_ROW(BM_VipsCopy, label, from, to)
VIPS(open_ppm8, "src.ppm", "vips.v")
VIPS(open_ppm16, "wide.ppm", "vips.v")
VIPS(open_pgm, "src.pgm", "vips.v")
VIPS(save_ppm8, "src.ppm.v", "vips.ppm")
VIPS(save_pgm, "src.pgm.v", "vips.pgm")
#endif

}  // namespace

int main(int argc, char** argv) { return RunFormatBenchmarks(argc, argv, folder); }
