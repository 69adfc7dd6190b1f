// A 30-degree turn of an 8000 x 8000 8-bit RGBA layer, one thread: ours
// (the undo step, the new layer handle and the crop to content included,
// the re-render of the result not) against libvips vips_rotate with the
// bilinear interpolator (memory image in, memory image out) and
// ImageMagick's convert -distort SRT 30. convert's time is the turn alone:
// a run that only reads the same file is subtracted, in the same
// iteration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "commands/rotate_angle.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace {

using namespace tobra;

constexpr int32_t side = 8000;
constexpr float degrees = 30;

// A fixed opaque pattern, the same for every peer.
std::vector<uint8_t> Row(int32_t y) {
  std::vector<uint8_t> row(size_t(side) * 4);
  for (int32_t x = 0; x < side; ++x) {
    for (int32_t c = 0; c < 3; ++c) row[size_t(x) * 4 + c] = uint8_t(x * (c + 3) + y * (7 - c));
    row[size_t(x) * 4 + 3] = 0;
  }
  return row;
}

int32_t MakeImage() {
  const int32_t id = CreateImage(side, side, "bench", 72.0f, 0, 1);
  if (id == 0 || CreateLayer(id, side, side, 255, 255, 255, 255) != 1) std::abort();
  const int32_t pixels = Layer(images[id], 1).pixels;
  for (int32_t y = 0; y < side; ++y) MemoryRowWrite(0, y, side * 4 - 1, pixels, Row(y).data());
  images[id].currentlayer = 1;
  return id;
}

void BM_TobraRotate30(benchmark::State& state) {
  StartBenchStore(4096);
  HistoryUnitInit();
  for (auto _ : state) {
    state.PauseTiming();
    const int32_t id = MakeImage();
    state.ResumeTiming();
    if (!RotateLayerContent(id, degrees)) state.SkipWithError("rotate");
    state.PauseTiming();
    EraseHistory(id);
    DestroyImage(id);
    state.ResumeTiming();
  }
  ShutdownMemoryEngine();
}
BENCHMARK(BM_TobraRotate30)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// ---- ImageMagick ----

std::string SourceFile() {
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

void BM_MagickDistortSRT30(benchmark::State& state) {
  AllowMagickMemory();
  const std::string src = "rgba:" + SourceFile();
  const std::string size = std::to_string(side) + "x" + std::to_string(side);
  const std::vector<std::string> head = {"/usr/bin/convert", "-limit", "thread", "1", "-size", size,
                                         "-depth",           "8"};
  std::vector<std::string> read = head, turn = head;
  read.insert(read.end(), {src, "null:"});
  turn.insert(turn.end(), {src, "-distort", "SRT", "30", "null:"});
  for (auto _ : state) state.SetIterationTime(RunProgram(turn).seconds - RunProgram(read).seconds);
}
BENCHMARK(BM_MagickDistortSRT30)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

// ---- libvips ----

#if TOBRA_BENCH_VIPS
void BM_VipsRotate30(benchmark::State& state) {
  static const bool started = [] {
    VIPS_INIT("bench_rotate");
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
  VipsInterpolate* bilinear = vips_interpolate_new("bilinear");
  for (auto _ : state) {
    VipsImage* in =
        vips_image_new_from_memory(pixels.data(), pixels.size(), side, side, 4, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    size_t bytes = 0;
    void* made = nullptr;
    if (vips_rotate(in, &out, double(degrees), "interpolate", bilinear, nullptr) == 0)
      made = vips_image_write_to_memory(out, &bytes);
    if (!made) state.SkipWithError(vips_error_buffer());
    g_free(made);
    if (out) g_object_unref(out);
    g_object_unref(in);
  }
  g_object_unref(bilinear);
}
BENCHMARK(BM_VipsRotate30)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(BenchScratchFolder(), ec);
  return 0;
}
