// A crash backup of a modified 4000 x 3000 image of four 8-bit RGBA layers:
// the round's work on the GUI thread (the copy-on-write snapshot and the
// worker's start, its processor time against 5 ms) and the worker's write of the native
// layered file (against 3 s), each printed. While the worker writes, a
// stroke's rows go on being written into the image: the longest of those
// row writes is printed too (the snapshot's pages are the image's until it
// writes them, so a row write may copy a page but never waits for the
// worker). The write is timed by the clock from the round's start, with
// the processor time of the process over the same span beside it.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "commands/backups.h"
#include "formats/formats.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "plugins/registry.h"

namespace {

using namespace tobra;
using clockid = std::chrono::steady_clock;

constexpr int32_t width = 4000, height = 3000, layers = 4;

double Since(clockid::time_point from) {
  return std::chrono::duration<double>(clockid::now() - from).count();
}

// The processor time in seconds of the process or of this thread, which
// other load on the machine does not stretch.
double Processor(clockid_t which = CLOCK_PROCESS_CPUTIME_ID) {
  timespec t{};
  clock_gettime(which, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Photograph-like layers: smooth ramps with a little noise, the bottom one
// opaque.
int32_t MakeImage() {
  const int32_t id = CreateImage(width, height, "bench", 300.0f, 0, 1);
  if (!id) std::abort();
  std::vector<uint8_t> row(size_t(width) * 4);
  uint32_t seed = 1;
  for (int32_t k = 0; k < layers; ++k) {
    if (CreateLayer(id, width, height, 0, 0, 0, 0) != k + 1) std::abort();
    const int32_t pixels = Layer(images[id], k + 1).pixels;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t n = int32_t(seed >> 29);
        uint8_t* p = &row[size_t(x) * 4];
        p[0] = uint8_t(x / 16 + k * 40 + n);
        p[1] = uint8_t(y / 12 + n);
        p[2] = uint8_t((x + y) / 32 + k * 9);
        p[3] = uint8_t(k == 0 ? 0 : (x / 400) * 25);
      }
      MemoryRowWrite(0, y, width * 4 - 1, pixels, row.data());
    }
  }
  images[id].currentlayer = layers;
  return id;
}

void BM_Backup(benchmark::State& state) {
  StartBenchStore(4096);
  ImageUnitInit();
  ClearModuleTables();
  FormatsInit();
  add_static();
  const int32_t id = MakeImage();
  const int32_t top = Layer(images[id], layers).pixels;
  std::vector<uint8_t> stroke(size_t(width) * 4);
  double gui = 0, worker = 0, workercpu = 0, longestrow = 0, gtmax = 0;
  int32_t stamp = images[id].changestamp;
  const std::string file = BackupFolder() + "/img" + std::to_string(id) + ".bkp";
  for (auto _ : state) {
    // Each round must make its own file.
    unlink(file.c_str());
    // A change since the last round, as an edit leaves it.
    images[id].modified = 1;
    images[id].changestamp = ++stamp;
    const double cpu = Processor();
    const double gcpu = Processor(CLOCK_THREAD_CPUTIME_ID);
    const auto t = clockid::now();
    WriteBackups();
    const double g = Processor(CLOCK_THREAD_CPUTIME_ID) - gcpu;
    // A stroke meanwhile: every row of the top layer written once, each
    // timed, while the worker writes.
    std::fill(stroke.begin(), stroke.end(), uint8_t(stamp));
    for (int32_t y = 0; y < height; ++y) {
      const auto r = clockid::now();
      MemoryRowWrite(0, y, width * 4 - 1, top, stroke.data());
      longestrow = std::max(longestrow, Since(r));
    }
    WaitForBackups();
    const double w = Since(t);
    struct stat st {};
    if (stat(file.c_str(), &st) != 0 || st.st_size < (1 << 20)) state.SkipWithError("no backup");
    workercpu += Processor() - cpu;
    gui += g;
    gtmax = std::max(gtmax, g);
    worker += w;
    state.SetIterationTime(g);
  }
  const double n = double(state.iterations());
  state.counters["gui_ms"] = gui / n * 1e3;
  state.counters["gui_max_ms"] = gtmax * 1e3;
  state.counters["worker_s"] = worker / n;
  state.counters["worker_cpu_s"] = workercpu / n;
  state.counters["row_max_ms"] = longestrow * 1e3;
  std::printf(
      "backup of %d x %d, %d layers: GUI thread %.2f ms (longest %.2f ms, within 5 ms: %s), "
      "written %.3f s (within 3 s: %s; processor %.3f s), longest stroke row meanwhile %.3f ms\n",
      width, height, layers, gui / n * 1e3, gtmax * 1e3, gtmax <= 0.005 ? "yes" : "no", worker / n,
      worker / n <= 3.0 ? "yes" : "no", workercpu / n, longestrow * 1e3);
  FinishBackups();
  DestroyImage(id);
  FreePluginParams(plugininfo);
  ClearModuleTables();
  ShutdownMemoryEngine();
}
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace
