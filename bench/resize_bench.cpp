// Image size: an 8000 x 8000 8-bit RGBA image resized to 50 % and 200 %,
// one thread, by nearest, bilinear and box average (the undo step and the
// layer handles included, the re-render of the result not), against libvips
// (vips_resize nearest and linear, vips_shrink) and ImageMagick's convert
// -resize with -filter Point, Triangle and Box. convert's time is the
// resize alone: a run that only reads the same file is subtracted, in the
// same iteration.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "commands/geometry_size.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

// Puts one generated pattern through three resizers and leaves Google Benchmark to print the times
// side by side. Row builds the pixels, which MakeImage writes into a store layer, SourceFile into
// a raw file for convert, and BM_VipsResize into one memory block. The in-process cases are timed
// around their loops by wall clock, while the convert cases hand in seconds they worked out
// themselves. The raw file is shared by the convert cases, so the scratch folder must last until
// main removes it after the last benchmark.
extern char** environ;

namespace {

using namespace tobra;

constexpr int32_t side = 8000;

// A fixed pattern, the same for every peer.
uint8_t Value(int32_t x, int32_t y, int32_t c) { return uint8_t(x * (c + 3) + y * (7 - c)); }

// Value keeps only the low eight bits: x 100, y 50, channel 2 gives 100 * 5 + 50 * 5 = 750, stored
// as 238.
std::vector<uint8_t> Row(int32_t y) {
  std::vector<uint8_t> row(size_t(side) * 4);
  for (int32_t x = 0; x < side; ++x)
    for (int32_t c = 0; c < 4; ++c) row[size_t(x) * 4 + c] = Value(x, y, c);
  return row;
}

// Aborts on failure, so callers need not test the id. The layer must come out as number 1, because
// its pixel handle is looked up by that number.
int32_t MakeImage() {
  const int32_t id = CreateImage(side, side, "bench", 72.0f, 0, 1);
  if (id == 0 || CreateLayer(id, side, side, 255, 255, 255, 255) != 1) std::abort();
  const int32_t pixels = Layer(images[id], 1).pixels;
  // The third argument is the offset of the row's last byte, 31999, not its length. Row's
  // temporary vector lives until the call returns.
  for (int32_t y = 0; y < side; ++y) MemoryRowWrite(0, y, side * 4 - 1, pixels, Row(y).data());
  return id;
}

void BM_TobraResize(benchmark::State& state) {
  StartBenchStore(4096);
  HistoryUnitInit();
  const int32_t percent = int32_t(state.range(0)), remap = int32_t(state.range(1));
  // Multiplied before dividing: 8000 * 50 / 100 is 4000, whereas 50 / 100 first would give 0.
  const int32_t target = side * percent / 100;
  for (auto _ : state) {
    // The resize changes the image itself, so each iteration needs a fresh one; reusing it at 50 %
    // would start the second from 4000 pixels.
    state.PauseTiming();
    const int32_t id = MakeImage();
    state.ResumeTiming();
    if (!ResizeImageContent(id, target, target, true, remap, 5)) state.SkipWithError("resize");
    state.PauseTiming();
    DestroyImage(id);
    state.ResumeTiming();
  }
  // Counts pixels of the result, not the source: 16 million an iteration at 50 %, 256 million at
  // 200 %.
  state.SetItemsProcessed(state.iterations() * int64_t(target) * target);
  ShutdownMemoryEngine();
}
BENCHMARK(BM_TobraResize)
    ->ArgNames({"percent", "remap"})
    ->Args({50, remapnone})
    ->Args({50, remapbilinear})
    ->Args({50, remapbox})
    ->Args({200, remapnone})
    ->Args({200, remapbilinear})
    ->Args({200, remapbox})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// ---- ImageMagick ----

std::string SourceFile() {
  // The static initialiser writes the file on the first call only; later calls just return the
  // path.
  static const std::string path = [] {
    const std::string p = BenchScratchFolder() + "/src.rgba";
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) std::abort();
    for (int32_t y = 0; y < side; ++y) std::fwrite(Row(y).data(), 1, size_t(side) * 4, f);
    std::fclose(f);
    return p;
  }();
  return path;
}

void BM_MagickResize(benchmark::State& state, const char* filter) {
  AllowMagickMemory();
  const std::string src = "rgba:" + SourceFile();
  const std::string size = std::to_string(side) + "x" + std::to_string(side);
  const std::string percent = std::to_string(state.range(0)) + "%";
  // Raw RGBA has no header, so the size and depth must come before the input name.
  const std::vector<std::string> head = {"/usr/bin/convert", "-limit", "thread", "1", "-size", size,
                                         "-depth",           "8"};
  std::vector<std::string> read = head, resize = head;
  read.insert(read.end(), {src, "null:"});
  // The null: output discards the result, keeping encoding and writing out of the time.
  resize.insert(resize.end(), {src, "-filter", filter, "-resize", percent, "null:"});
  for (auto _ : state)
    state.SetIterationTime(RunProgram(resize).seconds - RunProgram(read).seconds);
}
BENCHMARK_CAPTURE(BM_MagickResize, Point, "Point")
    ->Arg(50)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_MagickResize, Triangle, "Triangle")
    ->Arg(50)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_MagickResize, Box, "Box")
    ->Arg(50)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();

// ---- libvips ----

#if TOBRA_BENCH_VIPS
// kind 0 nearest, 1 linear (vips_resize), 2 vips_shrink; the result written
// to memory, so that every pixel is made.
void BM_VipsResize(benchmark::State& state) {
  // Runs once per process, though the benchmark is entered for each pair of arguments. With the
  // operation cache at zero, no result is kept for a later iteration.
  static const bool started = [] {
    VIPS_INIT("bench_resize");
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    return true;
  }();
  (void)started;
  std::vector<uint8_t> pixels(size_t(side) * side * 4);
  for (int32_t y = 0; y < side; ++y) {
    const std::vector<uint8_t> row = Row(y);
    std::copy(row.begin(), row.end(), pixels.begin() + std::ptrdiff_t(y) * side * 4);
  }
  const double scale = double(state.range(0)) / 100.0;
  const int32_t kind = int32_t(state.range(1));
  for (auto _ : state) {
    // Wraps the buffer without copying it, so pixels must outlive the image.
    VipsImage* in =
        vips_image_new_from_memory(pixels.data(), pixels.size(), side, side, 4, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    int failed = 0;
    // vips_shrink takes the inverse factor: 50 % is scale 0.5, hence 2.0. It only reduces, so kind
    // 2 is not registered at 200 %.
    if (kind == 2) failed = vips_shrink(in, &out, 1.0 / scale, 1.0 / scale, nullptr);
    else
      failed = vips_resize(in, &out, scale, "kernel",
                           kind == 0 ? VIPS_KERNEL_NEAREST : VIPS_KERNEL_LINEAR, nullptr);
    size_t bytes = 0;
    void* made = failed ? nullptr : vips_image_write_to_memory(out, &bytes);
    if (!made) state.SkipWithError(vips_error_buffer());
    // g_free accepts the null left by a failure, but g_object_unref does not, hence the test on
    // out.
    g_free(made);
    if (out) g_object_unref(out);
    g_object_unref(in);
  }
}
BENCHMARK(BM_VipsResize)
    ->ArgNames({"percent", "kind"})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Args({50, 2})
    ->Args({200, 0})
    ->Args({200, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // With an error code, a failed removal neither throws nor changes the exit status.
  std::error_code ec;
  std::filesystem::remove_all(BenchScratchFolder(), ec);
  return 0;
}
