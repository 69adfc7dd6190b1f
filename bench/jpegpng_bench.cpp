// Opening and saving a 12-megapixel (4000 x 3000) JPEG and PNG through the
// format modules and the host, as the editor does (rows into the paged
// store, rows out of the merged picture), against libvips doing the same
// with the same libjpeg-turbo and libpng on one thread: load, save, and
// load + save (what `vips copy` does). Also the reduced JPEG read at 1/8
// against libjpeg's own scaled decode (what `djpeg -scale 1/8` does), and
// both peers as the command-line programs.
// The cold open of a 24-megapixel (6000 x 4000) JPEG in a new process (the
// open probe) against `vips copy` to a `.v` file and `djpeg`, each with the
// run on a 1 x 1 file beside it, which bench/run-all subtracts as the
// start-up; and the same open in this process, where the store reuses the
// memory of the previous one, against the same copy through libvips.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
// clang-format off: jpeglib.h needs stdio first
#include <jpeglib.h>
// clang-format on

#include "bench/format_bench_support.h"
#include "platform/core/caspeno_tables.h"

namespace {

using namespace tobra;

constexpr int32_t width = 4000, height = 3000;
constexpr int32_t bigwidth = 6000, bigheight = 4000;

std::string folder;

// A photograph-like picture: smooth gradients, edges and some grain, so
// the coders work as they do on real pictures.
std::vector<uint8_t> Picture(int32_t width, int32_t height) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  uint32_t seed = 1;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int32_t grain = int32_t(seed >> 28) - 8;
      uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
      const int32_t edge = ((x / 250 + y / 250) & 1) * 40;
      p[0] = uint8_t(std::clamp(x * 255 / width + grain + edge, 0, 255));
      p[1] = uint8_t(std::clamp(y * 255 / height + grain, 0, 255));
      p[2] = uint8_t(std::clamp((x + y) * 255 / (width + height) + grain - edge, 0, 255));
    }
  return rgb;
}

void WriteJpeg(const std::vector<uint8_t>& rgb, int32_t width, int32_t height, const char* file) {
  FILE* f = std::fopen((folder + "/" + file).c_str(), "wb");
  if (!f) std::abort();
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(width), c.image_height = JDIMENSION(height), c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  for (int32_t y = 0; y < height; ++y) {
    JSAMPROW row = const_cast<uint8_t*>(&rgb[size_t(y) * width * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

// The source files, made once with the library defaults.
void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  folder = StartFormatBench(2048);
  const std::vector<uint8_t> rgb = Picture(width, height);
  WriteJpeg(rgb, width, height, "src.jpg");
  WriteJpeg(Picture(bigwidth, bigheight), bigwidth, bigheight, "big.jpg");
  WriteJpeg(Picture(1, 1), 1, 1, "tiny.jpg");
#if TOBRA_BENCH_VIPS
  if (VIPS_INIT("bench_jpegpng")) std::abort();
  vips_concurrency_set(1);
  vips_cache_set_max(0);
  VipsImage* v =
      vips_image_new_from_memory_copy(rgb.data(), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR);
  if (!v || vips_pngsave(v, (folder + "/src.png").c_str(), "compression", 6, nullptr)) std::abort();
  g_object_unref(v);
#else
  std::abort();
#endif
}

int32_t Open(const char* file, int32_t thumbnail = 0) {
  return OpenForBench(folder, file, 0, thumbnail);
}

// Saves with the save list's defaults, as the options dialog offers them,
// through the module a read of the name picks (the one the open rows time).
void Save(int32_t image, const char* file) {
  SaveForBench(
      image, folder, file, [] {}, fmtread);
}

void BM_Open(benchmark::State& state, const char* file) {
  Setup();
  for (auto _ : state) DestroyImage(Open(file));
}

void BM_Save(benchmark::State& state, const char* file, const char* out) {
  Setup();
  const int32_t image = Open(file);
  for (auto _ : state) Save(image, out);
  DestroyImage(image);
}

void BM_Copy(benchmark::State& state, const char* file, const char* out) {
  Setup();
  for (auto _ : state) {
    const int32_t image = Open(file);
    Save(image, out);
    DestroyImage(image);
  }
}

void BM_ReducedRead(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    const int32_t image = Open("src.jpg", 300);  // 3000 / 10 still reaches 300: 1/8
    if (images[image].width != 500) std::abort();
    DestroyImage(image);
  }
}

TOBRA_CLOCK_ROW(BM_Open, jpeg, "src.jpg")
TOBRA_CLOCK_ROW(BM_Save, jpeg, "src.jpg", "ours.jpg")
TOBRA_CLOCK_ROW(BM_Copy, jpeg, "src.jpg", "ours.jpg")
TOBRA_CLOCK_ROW(BM_Open, big, "big.jpg")
TOBRA_CLOCK_ROW(BM_Open, png, "src.png")
TOBRA_CLOCK_ROW(BM_Save, png, "src.png", "ours.png")
TOBRA_CLOCK_ROW(BM_Copy, png, "src.png", "ours.png")
BENCHMARK(BM_ReducedRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Peers ----

#if TOBRA_BENCH_VIPS
// The save settings our modules' defaults give: JPEG quality 95 with
// optimised Huffman tables and 2 x 2 chroma, PNG level 6 with libpng's
// adaptive filters.
int VipsSave(VipsImage* in, const std::string& out, bool jpeg) {
  if (jpeg)
    return vips_jpegsave(in, out.c_str(), "Q", 95, "optimize_coding", TRUE, "subsample_mode",
                         VIPS_FOREIGN_SUBSAMPLE_ON, nullptr);
  return vips_pngsave(in, out.c_str(), "compression", 6, "filter", VIPS_FOREIGN_PNG_FILTER_ALL,
                      nullptr);
}

// Loaded into memory, as the editor holds a picture.
VipsImage* VipsLoad(const char* file) {
  VipsImage* in = vips_image_new_from_file((folder + "/" + file).c_str(), nullptr);
  VipsImage* mem = in ? vips_image_copy_memory(in) : nullptr;
  if (in) g_object_unref(in);
  if (!mem) std::abort();
  return mem;
}

void BM_VipsOpen(benchmark::State& state, const char* file) {
  Setup();
  for (auto _ : state) g_object_unref(VipsLoad(file));
}

void BM_VipsSave(benchmark::State& state, const char* file, const char* out) {
  Setup();
  VipsImage* in = VipsLoad(file);
  for (auto _ : state)
    if (VipsSave(in, folder + "/" + out, std::strstr(out, ".jpg"))) std::abort();
  g_object_unref(in);
}

// `vips copy in out`: the loader streams into the saver.
void BM_VipsCopy(benchmark::State& state, const char* file, const char* out) {
  Setup();
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_file((folder + "/" + file).c_str(), nullptr);
    if (!in || VipsSave(in, folder + "/" + out, std::strstr(out, ".jpg"))) std::abort();
    g_object_unref(in);
  }
}

// `vips copy in.jpg out.v` in this process.
void BM_VipsCopyV(benchmark::State& state, const char* file) {
  Setup();
  for (auto _ : state) VipsCopyFile(folder + "/" + file, folder + "/vips.v");
}
TOBRA_CLOCK_ROW(BM_VipsCopyV, big, "big.jpg")

TOBRA_CLOCK_ROW(BM_VipsOpen, jpeg, "src.jpg")
TOBRA_CLOCK_ROW(BM_VipsSave, jpeg, "src.jpg", "vips.jpg")
TOBRA_CLOCK_ROW(BM_VipsCopy, jpeg, "src.jpg", "vips.jpg")
TOBRA_CLOCK_ROW(BM_VipsOpen, png, "src.png")
TOBRA_CLOCK_ROW(BM_VipsSave, png, "src.png", "vips.png")
TOBRA_CLOCK_ROW(BM_VipsCopy, png, "src.png", "vips.png")
#endif

// libjpeg's decode into one row buffer, as djpeg runs it: at 1/8, or at
// full size with the integer or the floating-point DCT (the floor under
// any reader of these files).
void BM_Libjpeg(benchmark::State& state) {
  Setup();
  const int32_t scale = int32_t(state.range(0));
  for (auto _ : state) {
    FILE* f = std::fopen((folder + "/src.jpg").c_str(), "rb");
    jpeg_decompress_struct d;
    jpeg_error_mgr e;
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    d.scale_num = 1, d.scale_denom = unsigned(scale);
    d.dct_method = state.range(1) ? JDCT_FLOAT : JDCT_ISLOW;
    jpeg_start_decompress(&d);
    std::vector<uint8_t> row(size_t(d.output_width) * d.output_components);
    while (d.output_scanline < d.output_height) {
      JSAMPROW r = row.data();
      jpeg_read_scanlines(&d, &r, 1);
    }
    benchmark::DoNotOptimize(row.data());
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::fclose(f);
  }
}
BENCHMARK(BM_Libjpeg)
    ->Args({8, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The 24 MP file decoded whole by libjpeg into one image buffer of 4-byte
// pixels made once and reused, as our open decodes into the store's reused
// pages: the peer of that row doing the same work.
void BM_LibjpegImage(benchmark::State& state, const char* name) {
  Setup();
  std::vector<uint8_t> image, line;
  for (auto _ : state) {
    FILE* f = std::fopen((folder + "/" + name).c_str(), "rb");
    jpeg_decompress_struct d;
    jpeg_error_mgr e;
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_RGBX;
    jpeg_start_decompress(&d);
    const size_t row = size_t(d.output_width) * 4;
    image.resize(row * d.output_height);
    // A row at a time as djpeg decodes, then into the picture, as the cold
    // open's peer does.
    line.resize(row);
    while (d.output_scanline < d.output_height) {
      const size_t y = d.output_scanline;
      JSAMPROW r = line.data();
      jpeg_read_scanlines(&d, &r, 1);
      std::memcpy(&image[row * y], line.data(), row);
    }
    benchmark::DoNotOptimize(image.data());
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::fclose(f);
  }
}
TOBRA_CLOCK_ROW(BM_LibjpegImage, big, "big.jpg")

// The command-line programs, started and waited for (their start-up
// counts in their time).
void Run(const std::vector<std::string>& args) { RunProgram(args); }

// A program's runs, timed one by one by their processor time, with the
// time by the clock and the peak memory as counters (the arguments name the
// files of the set-up: it has run).
void Programs(benchmark::State& state, const std::vector<std::string>& args) {
  const tprogramruns runs = TimeProgramRuns(state, args);
  state.counters["peak_MB"] = runs.peakmb;
  state.counters["clock_ms"] = runs.clockms;
}

void BM_OpenProgram(benchmark::State& state, const char* file) {
  Setup();
  Programs(state, {OpenProbePath(), folder, file});
}
void BM_VipsCopyVProgram(benchmark::State& state, const char* file) {
  Setup();
  Programs(state, {"vips", "copy", folder + "/" + file, folder + "/vips.v"});
}
void BM_DjpegProgram(benchmark::State& state, const char* file) {
  Setup();
  Programs(state, {"djpeg", "-outfile", "/dev/null", folder + "/" + file});
}
TOBRA_MANUAL_ROW(BM_OpenProgram, big, "big.jpg")
TOBRA_MANUAL_ROW(BM_OpenProgram, tiny, "tiny.jpg")
TOBRA_MANUAL_ROW(BM_VipsCopyVProgram, big, "big.jpg")
TOBRA_MANUAL_ROW(BM_VipsCopyVProgram, tiny, "tiny.jpg")
TOBRA_MANUAL_ROW(BM_DjpegProgram, big, "big.jpg")
TOBRA_MANUAL_ROW(BM_DjpegProgram, tiny, "tiny.jpg")

// The cold open of the 24 MP file, every side a new process, timed by its
// processor time with its run on the 1 x 1 file (its start-up) taken off,
// the sides in turn in every iteration: ours (the store's fresh pages, the
// format module), libjpeg decoding into fresh memory with djpeg's DCT (the
// target: djpeg's work and the pixels written once) and with the
// floating-point one ours uses, djpeg to the null device, vips copy to .v.
void BM_ColdOpenJpeg(benchmark::State& state) {
  Setup();
  const std::string probe = OpenProbePath(), b = folder + "/big.jpg", t = folder + "/tiny.jpg";
  const auto libjpeg = [&](const std::string& file, bool floating) {
    std::vector<std::string> args = {probe, "--libjpeg", file};
    if (floating) args.push_back("float");
    return args;
  };
  std::vector<tpairedside> sides = {
      ColdOpenSide(folder, "big.jpg", "tiny.jpg"),
      StartupOffSide("libjpeg into fresh memory, integer DCT", "libjpeg_s", libjpeg(b, false),
                     libjpeg(t, false)),
      StartupOffSide("libjpeg into fresh memory, float DCT", "libjpegfloat_s", libjpeg(b, true),
                     libjpeg(t, true)),
      StartupOffSide("djpeg -outfile /dev/null", "djpeg_s", {"djpeg", "-outfile", "/dev/null", b},
                     {"djpeg", "-outfile", "/dev/null", t}),
      StartupOffSide("vips copy to .v", "vips_s", {"vips", "copy", b, folder + "/vips.v"},
                     {"vips", "copy", t, folder + "/vips.v"}),
  };
  RunPaired(state, "JPEG 6000 x 4000 opened in a new process, start-up off", sides);
}
BENCHMARK(BM_ColdOpenJpeg)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_DjpegScale8(benchmark::State& state) {
  Setup();
  for (auto _ : state) Run({"djpeg", "-scale", "1/8", folder + "/src.jpg"});
}
BENCHMARK(BM_DjpegScale8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsCopyProgram(benchmark::State& state, const char* file, const char* out) {
  Setup();
  const std::string options = std::strstr(out, ".jpg") ? "[Q=95,optimize_coding,subsample_mode=on]"
                                                       : "[compression=6,filter=all]";
  for (auto _ : state) Run({"vips", "copy", folder + "/" + file, folder + "/" + out + options});
}
TOBRA_CLOCK_ROW(BM_VipsCopyProgram, jpeg, "src.jpg", "vips.jpg")
TOBRA_CLOCK_ROW(BM_VipsCopyProgram, png, "src.png", "vips.png")

}  // namespace

int main(int argc, char** argv) { return RunFormatBenchmarks(argc, argv, folder); }
