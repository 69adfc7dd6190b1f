// Opening and saving a 6000 x 4000 picture in each of the common formats
// through the format modules and the host, as the editor does: RGB, or
// RGBA where the format holds alpha (BMP and Targa at 32 bits, the layered
// reader, TIFF's read); GIF and WBMP from an optimized picture of the same
// pixels (216 colours, black and white). Against ImageMagick's convert on
// one thread at the same settings, its start-up and the raw read taken off,
// and libvips copying to and from a .v file (TIFF and GIF), one thread.
// Every side by its processor time, all threads, which the load of a
// shared machine does not stretch as it does the clock.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/format_bench_support.h"
#include "platform/core/os_memory.h"

namespace {

using namespace tobra;

constexpr int32_t width = 6000, height = 4000;

std::string folder;

// An ordered-dither-like photograph: gradients and edges on the 6 x 6 x 6
// colour cube with a level of grain, so that the GIF holds every pixel
// exactly; alpha rises across the width.
std::vector<uint8_t> Row(int32_t y) {
  return GrainRow(width, y, [y](int32_t x, uint32_t seed, uint8_t* p) {
    const int32_t grain = int32_t(seed >> 30) & 1;
    const int32_t edge = (x / 250 + y / 250) & 1;
    p[0] = uint8_t(51 * std::min(5, x * 5 / width + grain));
    p[1] = uint8_t(51 * std::min(5, y * 5 / height + edge));
    p[2] = uint8_t(51 * std::min(5, (x + y) * 5 / (width + height) + (grain ^ edge)));
    p[3] = uint8_t(64 + x * 191 / width);
  });
}

// A format: our file, ImageMagick's coder and the options it needs to
// write what our save writes, whether it keeps alpha, and our option list
// item 0's choice (0: the module's default).
struct tbenchformat {
  const char* name;
  const char* magick;
  std::vector<std::string> magickwrite;
  bool alpha;
  int32_t option;
};

const std::vector<tbenchformat>& Formats() {
  static const std::vector<tbenchformat> list = {
      {"bmp", "BMP3", {"-define", "bmp3:alpha=true"}, true, 7},
      {"gif", "GIF", {}, false, 0},
      {"pcx", "PCX", {"-compress", "RLE"}, false, 0},
      {"wbmp", "WBMP", {"-threshold", "50%"}, false, 0},
      {"psd", "PSD", {"-compress", "RLE"}, true, 0},
      {"tga", "TGA", {"-compress", "none"}, true, 3},
      {"tif", "TIFF", {"-compress", "none"}, false, 0},
  };
  return list;
}

const tbenchformat& Named(const std::string& name) {
  for (const tbenchformat& f : Formats())
    if (name == f.name) return f;
  std::abort();
}

// convert's options for f from the raw RGBA file: what it writes, and the
// write itself into file.
std::vector<std::string> MagickWrite(const tbenchformat& f, const std::string& file) {
  std::vector<std::string> ops;
  if (!f.alpha) ops = {"-alpha", "off"};
  ops.insert(ops.end(), f.magickwrite.begin(), f.magickwrite.end());
  ops.insert(ops.end(), {"-write", std::string(f.magick) + ":" + folder + "/" + file});
  return ops;
}

const std::string& Raw() { return BenchRawFile(height, Row); }

// The source files, made once by convert from the raw pixels, the TIFF
// with its alpha.
void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  folder = StartFormatBench(4096);
  for (tbenchformat f : Formats()) {
    if (std::string(f.name) == "tif") f.alpha = true;
    MagickSeconds(Raw(), width, height, MagickWrite(f, std::string("src.") + f.name));
  }
  // The TIFF again, Deflate and LZW compressed by libtiff's own tool.
  // 1 x 1 files of the same kinds: the start-up of a new process on them.
  RunProgram({"convert", "-size", "1x1", "xc:#808080", "-alpha", "on", folder + "/tiny.tif"});
  for (const char* c : {"zip", "lzw"}) {
    RunProgram({"tiffcp", "-c", c, folder + "/src.tif", folder + "/src" + c + ".tif"});
    RunProgram({"tiffcp", "-c", c, folder + "/tiny.tif", folder + "/tiny" + c + ".tif"});
  }
  // And as 16-bit RGB, uncompressed, for the peak memory of an open.
  RunProgram({"convert", folder + "/src.tif", "-alpha", "off", "-depth", "16", "-compress", "none",
              folder + "/src16.tif"});
}

int32_t Open(const std::string& file) { return OpenForBench(folder, file, width); }

// What the web tools leave for GIF and WBMP: one slice with the palette
// and the index of every pixel of the source.
void Optimize(int32_t image, bool blackandwhite) {
  toptimizesettings& o = OptimizedPicture(
      image, blackandwhite ? 2 : 216, [blackandwhite](int32_t y, uint8_t* indexes) {
        const std::vector<uint8_t> row = Row(y);
        for (int32_t x = 0; x < width; ++x) {
          const uint8_t* p = &row[size_t(x) * 4];
          indexes[x] = blackandwhite ? uint8_t(p[0] * 3 + p[1] * 6 + p[2] >= 1280)
                                     : uint8_t(p[0] / 51 * 36 + p[1] / 51 * 6 + p[2] / 51);
        }
      });
  if (blackandwhite) {
    o.colortable[0] = {0, 0, 0, 0};
    o.colortable[1] = {255, 255, 255, 0};
  } else {
    for (int32_t i = 0; i < 216; ++i)
      o.colortable[i] = {uint8_t(51 * (i / 36)), uint8_t(51 * (i / 6 % 6)), uint8_t(51 * (i % 6)),
                         0};
  }
}

void Save(int32_t image, const tbenchformat& f, const std::string& file) {
  const int32_t option = f.option;
  // The module a read of the name picks: the one the open rows time.
  SaveForBench(
      image, folder, file,
      [option] {
        if (option && plugininfo.paramcount > 0) plugininfo.params[0].values[2].i = option;
      },
      fmtread);
}

void BM_Open(benchmark::State& state, const char* name) {
  Setup();
  const std::string file = std::string("src.") + name;
  for (auto _ : state) DestroyImage(Open(file));
}

void BM_Save(benchmark::State& state, const char* name) {
  Setup();
  const tbenchformat& f = Named(name);
  const int32_t image = Open(std::string("src.") + name);
  const std::string kind = name;
  if (kind == "gif" || kind == "wbmp") Optimize(image, kind == "wbmp");
  for (auto _ : state) Save(image, f, std::string("ours.") + name);
  DestroyImage(image);
}

void BM_MagickOpen(benchmark::State& state, const char* name) {
  Setup();
  for (auto _ : state)
    state.SetIterationTime(MagickOpenSeconds(Raw(), width, height, folder + "/src." + name));
}

void BM_MagickSave(benchmark::State& state, const char* name) {
  Setup();
  const tbenchformat& f = Named(name);
  for (auto _ : state)
    state.SetIterationTime(
        MagickSeconds(Raw(), width, height, MagickWrite(f, std::string("magick.") + name), true));
}

#define FORMAT_BENCH(kind)            \
  TOBRA_CPU_ROW(BM_Open, kind, #kind) \
  TOBRA_MANUAL_ROW(BM_MagickOpen, kind, #kind)
#define FORMAT_SAVE_BENCH(kind)       \
  TOBRA_CPU_ROW(BM_Save, kind, #kind) \
  TOBRA_MANUAL_ROW(BM_MagickSave, kind, #kind)
FORMAT_BENCH(bmp)
FORMAT_BENCH(gif)
FORMAT_BENCH(pcx)
FORMAT_BENCH(wbmp)
FORMAT_BENCH(psd)
FORMAT_BENCH(tga)
FORMAT_BENCH(tif)
FORMAT_SAVE_BENCH(bmp)
FORMAT_SAVE_BENCH(gif)
FORMAT_SAVE_BENCH(pcx)
FORMAT_SAVE_BENCH(wbmp)
FORMAT_SAVE_BENCH(tga)
FORMAT_SAVE_BENCH(tif)

// The compressed TIFFs opened in this process (the store's memory reused
// from the open before), reported.
void BM_OpenTiff(benchmark::State& state, const char* compression) {
  Setup();
  const std::string file = std::string("src") + compression + ".tif";
  for (auto _ : state) DestroyImage(Open(file));
}

// The compressed TIFF opened in a new process, against tiffcp decoding the
// same file into an uncompressed one (libtiff's own row handling over the
// same decoder, its pixels written once to the file): both new processes,
// by processor time with their start-up on a 1 x 1 file of the same
// compression taken off, in turn in every iteration.
void BM_ColdOpenTiff(benchmark::State& state, const char* compression) {
  Setup();
  const std::string c = compression;
  const std::string big = "src" + c + ".tif", tiny = "tiny" + c + ".tif";
  std::vector<tpairedside> sides = {
      ColdOpenSide(folder, big, tiny),
      StartupOffSide("tiffcp -c none", "tiffcp_s",
                     {"tiffcp", "-c", "none", folder + "/" + big, folder + "/tiffcp.tif"},
                     {"tiffcp", "-c", "none", folder + "/" + tiny, folder + "/tiffcp.tif"}),
  };
  RunPaired(state, "TIFF " + c + " 6000 x 4000 opened in a new process, start-up off", sides);
}
// Peak resident memory of opening the 16-bit TIFF in a new process and
// compositing its first picture (our probe keeps the layer, its native
// composite and the screen composite), against ImageMagick reading it as
// `display` does before it shows it (the same peak on this file: `display`
// holds no more than the picture it read). The time is the process's.
void BM_PeakTiff16(benchmark::State& state, bool ours) {
  Setup();
  const std::vector<std::string> args =
      ours ? std::vector<std::string>{OpenProbePath(), folder, "src16.tif", "shown"}
           : std::vector<std::string>{"convert", folder + "/src16.tif", "null:"};
  state.counters["peak_MB"] = TimeProgramRuns(state, args).peakmb;
}
BENCHMARK_CAPTURE(BM_PeakTiff16, ours, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_PeakTiff16, magick, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

TOBRA_CPU_ROW(BM_OpenTiff, zip, "zip")
TOBRA_CPU_ROW(BM_OpenTiff, lzw, "lzw")
BENCHMARK_CAPTURE(BM_ColdOpenTiff, zip, "zip")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_ColdOpenTiff, lzw, "lzw")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

#if TOBRA_BENCH_VIPS
// `vips copy src.tif out.v`: the loader streamed into the .v writer.
void BM_VipsOpen(benchmark::State& state, const char* name) {
  Setup();
  StartVipsOneThread("bench_commonformats");
  for (auto _ : state) VipsCopyFile(folder + "/src." + name, folder + "/vips.v");
}

// `vips copy src.v out.tif` at our save's settings: RGB, no compression;
// the GIF from the same 216 colours, without dithering.
void BM_VipsSave(benchmark::State& state, const char* name) {
  Setup();
  StartVipsOneThread("bench_commonformats");
  static const std::string source = [] {
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(width) * height * 3);
    for (int32_t y = 0; y < height; ++y) {
      const std::vector<uint8_t> row = Row(y);
      for (int32_t x = 0; x < width; ++x)
        rgb.insert(rgb.end(), &row[size_t(x) * 4], &row[size_t(x) * 4 + 3]);
    }
    VipsImage* v = vips_image_new_from_memory_copy(rgb.data(), rgb.size(), width, height, 3,
                                                   VIPS_FORMAT_UCHAR);
    const std::string path = folder + "/src.v";
    if (!v || vips_image_write_to_file(v, path.c_str(), nullptr)) std::abort();
    g_object_unref(v);
    return path;
  }();
  const bool gif = std::strcmp(name, "gif") == 0;
  const std::string out = folder + "/vips." + name;
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_file(source.c_str(), nullptr);
    const int failed = !in || (gif ? vips_gifsave(in, out.c_str(), "dither", 0.0, nullptr)
                                   : vips_tiffsave(in, out.c_str(), "compression",
                                                   VIPS_FOREIGN_TIFF_COMPRESSION_NONE, nullptr));
    if (failed) std::abort();
    g_object_unref(in);
  }
}
TOBRA_CPU_ROW(BM_VipsOpen, gif, "gif")
TOBRA_CPU_ROW(BM_VipsOpen, tif, "tif")
TOBRA_CPU_ROW(BM_VipsSave, gif, "gif")
TOBRA_CPU_ROW(BM_VipsSave, tif, "tif")
#endif

}  // namespace

int main(int argc, char** argv) { return RunFormatBenchmarks(argc, argv, folder); }
