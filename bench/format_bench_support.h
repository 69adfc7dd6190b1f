// What the format benchmarks share: the start of the format modules in a
// scratch folder, our open and save through them (a failure ends the run,
// since a row that timed a failed read measures nothing), the peer programs
// timed beside them, the sides of a paired cold open, and the end of the
// run. Inline, as bench_support.h, so that a benchmark links only the
// libraries of what it calls.
#pragma once
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_support.h"
#include "bench/paired_runs.h"
#include "formats/formats.h"
#include "image/image.h"
#include "image/memory.h"
#include "platform/core/os_memory.h"
#include "plugins/host.h"
#include "plugins/registry.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

// A row of ours or a peer's in milliseconds: by the clock, by this
// process's processor time, or by the time the row sets itself.
#define TOBRA_CLOCK_ROW(fn, ...) \
  BENCHMARK_CAPTURE(fn, __VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime();
#define TOBRA_CPU_ROW(fn, ...) \
  BENCHMARK_CAPTURE(fn, __VA_ARGS__)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
#define TOBRA_MANUAL_ROW(fn, ...) \
  BENCHMARK_CAPTURE(fn, __VA_ARGS__)->Unit(benchmark::kMillisecond)->UseManualTime();

namespace tobra {

// The scratch folder with the store of budgetmb, the images, the format
// modules and the built-in ones registered, the peers' libvips on one
// thread. The folder.
inline std::string StartFormatBench(int32_t budgetmb) {
  const std::string folder = BenchScratchFolder();
  setenv("VIPS_CONCURRENCY", "1", 1);
  StartBenchStore(budgetmb);
  ImageUnitInit();
  FormatsInit();
  add_static();
  return folder;
}

// A source row of width RGBA pixels, pixel(x, seed, p) filling each from
// the next step of a random sequence started by y, so that every row has
// grain of its own and every run the same pixels.
template <class tpixel>
std::vector<uint8_t> GrainRow(int32_t width, int32_t y, const tpixel& pixel) {
  std::vector<uint8_t> row(size_t(width) * 4);
  uint32_t seed = uint32_t(y) * 2654435761u + 1;
  for (int32_t x = 0; x < width; ++x) {
    seed = seed * 1103515245u + 12345u;
    pixel(x, seed, &row[size_t(x) * 4]);
  }
  return row;
}

// folder/file read through the format its name picks, reduced to about
// thumbnail pixels when thumbnail > 0; the image must be whole and, when
// width > 0, that wide.
inline int32_t OpenForBench(const std::string& folder, const std::string& file, int32_t width = 0,
                            int32_t thumbnail = 0) {
  const int32_t format = FindFormatForFile(file);
  if (format <= 0) std::abort();
  const int32_t image = ReadThroughModule(format, folder, file, thumbnail);
  if (!image || !images[image].inuse || (width > 0 && images[image].width != width)) std::abort();
  return image;
}

// image written whole to folder/file through the format its name picks
// among those of needflags, options changing the module's option list.
inline void SaveForBench(
    int32_t image, const std::string& folder, const std::string& file,
    const std::function<void()>& options = [] {}, int32_t needflags = fmtwrite) {
  const int32_t format = FindFormatForFile(file, needflags);
  if (format <= 0) std::abort();
  if (!WriteThroughModule(format, image, folder, file, options)) std::abort();
}

// What the web tools leave on image for a save of its optimized picture:
// one slice, without a transparent index, of palettesize colours, and
// room for the index of every pixel, which index(y, row) gives a row at a
// time. The slice's settings, for its palette.
template <class tindexrow>
toptimizesettings& OptimizedPicture(int32_t image, int32_t palettesize, const tindexrow& index) {
  timage& img = images[image];
  MemAlloc(img.slices, int64_t(sizeof(tslice)));
  std::memset(img.slices, 0, sizeof(tslice));
  img.slicecount = 1;
  toptimizesettings& o = img.slices[0].settings;
  o.transparentindex = notransparentindex;
  o.palettesize = palettesize;
  const int32_t w = img.width, h = img.height;
  if (AllocateMemory(img.optimdata, int64_t(w) * h, w) != 1) std::abort();
  std::vector<uint8_t> indexes(static_cast<size_t>(w));
  for (int32_t y = 0; y < h; ++y) {
    index(y, indexes.data());
    if (MemoryRowWrite(0, y, w - 1, img.optimdata, indexes.data()) != 1) std::abort();
  }
  return o;
}

// The seconds convert takes to read path, one thread, by processor time:
// the raw read is dropped first and taken off with the start-up.
inline double MagickOpenSeconds(const std::string& rawfile, int32_t width, int32_t height,
                                const std::string& path) {
  return MagickSeconds(rawfile, width, height, {"-delete", "0", path}, true);
}

// A program run once each iteration, timed by its processor time; the
// largest peak of its runs and the mean of their times by the clock.
struct tprogramruns {
  double peakmb = 0;
  double clockms = 0;
};

inline tprogramruns TimeProgramRuns(benchmark::State& state, const std::vector<std::string>& args) {
  tprogramruns runs;
  double clock = 0;
  for (auto _ : state) {
    const tprogramrun run = RunProgram(args);
    state.SetIterationTime(run.processor);
    clock += run.seconds;
    runs.peakmb = std::max(runs.peakmb, run.peakmb);
  }
  if (state.iterations() > 0) runs.clockms = clock * 1e3 / double(state.iterations());
  return runs;
}

// A side of a paired run of new processes: work's processor time less
// that of startup, the same program on a 1 x 1 file of the same kind.
inline tpairedside StartupOffSide(const std::string& label, const std::string& counter,
                                  const std::vector<std::string>& work,
                                  const std::vector<std::string>& startup, bool ours = false) {
  return {label,
          counter,
          [work, startup] { return ProgramSecondsLessStartup(work, startup); },
          ours,
          {}};
}

// Our side of a cold open: the open probe on folder/file against its run
// on folder/tiny.
inline tpairedside ColdOpenSide(const std::string& folder, const std::string& file,
                                const std::string& tiny) {
  const std::string probe = OpenProbePath();
  return StartupOffSide("ours, new process", "ours_s", {probe, folder, file}, {probe, folder, tiny},
                        true);
}

#if TOBRA_BENCH_VIPS
// `vips copy from to` in this process: the loader streamed into the saver
// that to's name picks.
inline void VipsCopyFile(const std::string& from, const std::string& to) {
  VipsImage* in = vips_image_new_from_file(from.c_str(), nullptr);
  if (!in || vips_image_write_to_file(in, to.c_str(), nullptr)) std::abort();
  g_object_unref(in);
}
#endif

// Runs the benchmarks the command line asks for, then frees every image,
// ends the store and removes folder. main's result.
inline int RunFormatBenchmarks(int argc, char** argv, const std::string& folder) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int32_t i = 1; i <= maximages; ++i)
    if (images[i].inuse || images[i].layercount) DestroyImage(i);
  ShutdownMemoryEngine();
  std::error_code ec;
  if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  return 0;
}

}  // namespace tobra
