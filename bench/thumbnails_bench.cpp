// Thumbnails of a folder of 24-megapixel (6000 x 4000) JPEGs, one thread,
// processor time: the image browser's loader over the listed folder (each
// file opened quietly at reduced size, which the JPEG module decodes at
// 1/8, composited and shrunk to 128) and the file requester's preview
// (MakeThumbnail into a 128 x 128 box), against `vipsthumbnail -s 128`
// over the same files in one process (VIPS_CONCURRENCY=1) and ImageMagick's
// `convert -limit thread 1 -define jpeg:size=256x256 file -thumbnail
// 128x128 null:` for each file, its start-up (the same run on an 8 x 8
// JPEG) subtracted. Every iteration runs each side once, in turn.
//
// TOBRA_THUMB_COUNT: the number of files (default 200; fewer for a quick
// run). The files are made once per run in the scratch folder and removed
// at the end; TOBRA_THUMB_FOLDER names a folder to make them in once and
// keep for later runs (a run finding the right count there reuses them).
// TOBRA_THUMB_ITERATIONS: paired runs (default 3).
//
// BM_BrowserRedraw: the browser's grid of 1000 x 700 drawn by the GUI thread
// every 16 ms while the loader makes the folder's thumbnails on its own
// thread, by the clock: the median and longest drawing against a frame at
// 60 Hz (16 ms). The loader needs a processor of its own beside the GUI's.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
// clang-format off: jpeglib.h needs stdio first
#include <jpeglib.h>
// clang-format on

#include "bench/bench_support.h"
#include "bench/paired_runs.h"
#include "exchange/browser.h"
#include "exchange/import.h"
#include "formats/formats.h"
#include "image/image.h"
#include "platform/screen/caspeno_icons.h"
#include "plugins/registry.h"
#include "system/config_keys.h"

namespace {

using namespace tobra;
namespace fs = std::filesystem;

constexpr int32_t width = 6000, height = 4000, size = 128;

int32_t EnvCount(const char* name, int32_t fallback) {
  const char* v = std::getenv(name);
  const int32_t n = v ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

// A photograph-like picture, different for each seed: smooth gradients,
// edges and grain, so the decoder works as on a real photo.
void WriteJpeg(const std::string& path, int32_t w, int32_t h, uint32_t seed) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(w), c.image_height = JDIMENSION(h), c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(w) * 3);
  uint32_t noise = seed * 2654435761u + 1;
  const int32_t shift = int32_t(seed % 97) * 31, cell = 180 + int32_t(seed % 7) * 20;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int32_t grain = int32_t(noise >> 29) - 4;
      const int32_t edge = (((x + shift) / cell + y / cell) & 1) * 40;
      uint8_t* p = &row[size_t(x) * 3];
      p[0] = uint8_t(std::clamp((x + shift) % w * 255 / w + grain + edge, 0, 255));
      p[1] = uint8_t(std::clamp(y * 255 / h + grain, 0, 255));
      p[2] = uint8_t(std::clamp((x + y) * 255 / (w + h) + grain - edge, 0, 255));
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

bool setmade = false;

struct tthumbset {
  std::string folder, out, tiny;
  std::vector<std::string> files;  // full paths, in name order
  bool keep = false;
};

const tthumbset& Set() {
  static const tthumbset set = [] {
    tthumbset s;
    const int32_t count = EnvCount("TOBRA_THUMB_COUNT", 200);
    const char* given = std::getenv("TOBRA_THUMB_FOLDER");
    s.keep = given != nullptr && *given != 0;
    s.folder = s.keep ? std::string(given) : BenchScratchFolder() + "/photos";
    s.out = BenchScratchFolder() + "/thumbs";
    s.tiny = BenchScratchFolder() + "/tiny.jpg";
    fs::create_directories(s.folder);
    fs::create_directories(s.out);
    for (int32_t i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "photo%04d.jpg", i);
      s.files.push_back(s.folder + "/" + name);
    }
    // A kept folder is reused when it holds exactly these files.
    size_t present = 0;
    for (const auto& entry : fs::directory_iterator(s.folder)) present += entry.is_regular_file();
    bool whole = present == s.files.size();
    for (const std::string& f : s.files) whole = whole && fs::exists(f);
    if (!whole) {
      for (const auto& entry : fs::directory_iterator(s.folder)) fs::remove(entry.path());
      std::fprintf(stderr, "making %d JPEGs of %d x %d in %s\n", count, width, height,
                   s.folder.c_str());
      for (int32_t i = 0; i < count; ++i) WriteJpeg(s.files[size_t(i)], width, height, uint32_t(i));
    }
    WriteJpeg(s.tiny, 8, 8, 1);
    setmade = true;
    return s;
  }();
  return set;
}

void Start() {
  static const bool started = [] {
    Set();
    StartBenchDesktop(2048);  // the grid's drawing target and font
    ImageUnitInit();
    ClearModuleTables();
    FormatsInit();
    add_static();
    ColorManagement = 0;  // the files carry no profile
    BrowseThumbnailSize = size;
    BrowseSorting = 2;
    setenv("VIPS_CONCURRENCY", "1", 1);
    AllowMagickMemory();
    return true;
  }();
  (void)started;
}

// The browser showing the folder: listed, then every thumbnail loaded (on
// this thread, as the loader's thread would).
double BrowserRun() {
  const double t = ProcessSeconds();
  ListBrowserFolder(Set().folder);
  LoadThumbnailsThread(0);
  const double s = ProcessSeconds() - t;
  size_t made = 0;
  for (const auto& f : tbwfilelist) {
    const timagebuffer* b = f->thumbnail.load();
    made += b && b->width == size && b->height == 85;
  }
  if (made != Set().files.size()) {
    std::fprintf(stderr, "the browser made %zu of %zu thumbnails\n", made, Set().files.size());
    std::abort();
  }
  FreeBrowserList();
  return s;
}

double MakeThumbnailRun() {
  double s = 0;
  for (const std::string& file : Set().files) {
    timagebuffer* image = nullptr;
    tthumbinfo info;
    const double t = ProcessSeconds();
    const bool made = MakeThumbnail(file, size, size, image, info);
    s += ProcessSeconds() - t;
    // The box is met in tenths of the factor: a side a little short of it.
    if (!made || info.width != width || info.height != height || image->width > size ||
        image->width < size - 8) {
      std::fprintf(stderr, "MakeThumbnail of %s: %d, %d x %d of %d x %d\n", file.c_str(), made,
                   made ? image->width : 0, made ? image->height : 0, info.width, info.height);
      std::abort();
    }
    FreeInterfaceImage(image);
  }
  return s;
}

double VipsthumbnailRun() {
  std::vector<std::string> args = {"vipsthumbnail", "-s", std::to_string(size), "-o",
                                   Set().out + "/%s.jpg"};
  args.insert(args.end(), Set().files.begin(), Set().files.end());
  return RunProgram(args).processor;
}

std::vector<std::string> Convert(const std::string& file) {
  return {"/usr/bin/convert",  "-limit", "thread",     "1",       "-define",
          "jpeg:size=256x256", file,     "-thumbnail", "128x128", "null:"};
}

double MagickRun() {
  std::vector<double> startup;
  for (int32_t i = 0; i < 5; ++i) startup.push_back(RunProgram(Convert(Set().tiny)).processor);
  double s = 0;
  for (const std::string& file : Set().files) s += RunProgram(Convert(file)).processor;
  return std::max(0.0, s - Median(startup) * double(Set().files.size()));
}

void BM_Thumbnails(benchmark::State& state) {
  Start();
  std::vector<tpairedside> sides = {
      {"ours, the browser's loader", "ours_s", BrowserRun, true, {}},
      {"ours, MakeThumbnail 128 x 128", "make_s", MakeThumbnailRun, true, {}},
      {"vipsthumbnail -s 128, 1 thread", "vips_s", VipsthumbnailRun, false, {}},
      {"convert -thumbnail 128x128, start-up off", "magick_s", MagickRun, false, {}},
  };
  RunPaired(state, "Thumbnails of " + std::to_string(Set().files.size()) + " JPEGs of 6000 x 4000",
            sides);
  state.SetItemsProcessed(state.iterations() * int64_t(Set().files.size()));
}
BENCHMARK(BM_Thumbnails)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(EnvCount("TOBRA_THUMB_ITERATIONS", 3))
    ->UseManualTime();

void BM_BrowserRedraw(benchmark::State& state) {
  Start();
  std::vector<double> frames;
  for (auto _ : state) {
    ListBrowserFolder(Set().folder);
    StartThumbnailLoader();
    while (loaderbusy.load() != 0) {
      const auto t = std::chrono::steady_clock::now();
      chessboard(10, 10, 1010, 710);
      frames.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    StopThumbnailLoader();
    FreeBrowserList();
  }
  if (frames.empty()) return;
  const double longest = *std::max_element(frames.begin(), frames.end());
  state.counters["frames"] = double(frames.size());
  state.counters["frame_median_ms"] = Median(frames) * 1e3;
  state.counters["frame_max_ms"] = longest * 1e3;
  std::fprintf(stderr,
               "Browser grid drawn while loading: %zu frames, median %.2f ms, longest %.2f ms "
               "(a frame at 60 Hz: 16 ms)\n",
               frames.size(), Median(frames) * 1e3, longest * 1e3);
}
BENCHMARK(BM_BrowserRedraw)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // 200 photos are a gigabyte: gone with the run unless a folder was named.
  std::error_code ec;
  if (setmade && !Set().keep) fs::remove_all(Set().folder, ec);
  if (setmade) fs::remove_all(BenchScratchFolder(), ec);
  return 0;
}
