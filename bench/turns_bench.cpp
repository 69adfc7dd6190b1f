// A quarter turn of an 8000 x 8000 RGBA layer: our row-read, column-write
// turn through the paged store against vips_rot d90 of the same pixels
// (memory image in, into a buffer made once), one worker each; wall time, since
// vips works on a thread of its own. Then both turns and both flips of a
// 6000 x 4000 RGBA block against vips_rot and vips_flip on one thread, by
// the process's processor time (vips's worker thread included); vips
// writes into one buffer made once, as our flips work in place and our
// turns write into a block made once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "commands/turns.h"
#include "image/memory.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace {

using namespace tobra;

constexpr int32_t side = 8000, ps = 4;

std::vector<uint8_t> Row(int32_t y) {
  std::vector<uint8_t> row(size_t(side) * ps);
  for (int32_t x = 0; x < side * ps; ++x) row[size_t(x)] = uint8_t(x * 7 + y * 13);
  return row;
}

void BM_TurnRight8000(benchmark::State& state) {
  StartBenchStore(2048);
  int32_t source = 0, target = 0;
  if (!AllocateMemory(source, int64_t(side) * side * ps, side * ps) ||
      !AllocateMemory(target, int64_t(side) * side * ps, side * ps)) {
    state.SkipWithError("alloc");
    return;
  }
  for (int32_t y = 0; y < side; ++y) MemoryRowWrite(0, y, side * ps - 1, source, Row(y).data());
  for (auto _ : state) {
    TurnMemoryBlock(source, target, side, side, ps, true);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(side) * side * ps);
  DeallocateMemory(source);
  DeallocateMemory(target);
  ShutdownMemoryEngine();
}
BENCHMARK(BM_TurnRight8000)->Unit(benchmark::kMillisecond)->UseRealTime();

#if TOBRA_BENCH_VIPS
// vips's result written into the caller's buffer, made once with its pages
// before the runs as our targets are: neither side pays for fresh pages.
bool VipsWriteInto(VipsImage* out, std::vector<uint8_t>& buffer) {
  VipsImage* target = vips_image_new_from_memory(buffer.data(), buffer.size(), out->Xsize,
                                                 out->Ysize, ps, VIPS_FORMAT_UCHAR);
  const bool written = target != nullptr && vips_image_write(out, target) == 0;
  if (target) g_object_unref(target);
  return written;
}

void BM_VipsRot90_8000(benchmark::State& state) {
  static const bool started = [] {
    VIPS_INIT("bench_turns");
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    return true;
  }();
  (void)started;
  std::vector<uint8_t> pixels(size_t(side) * side * ps);
  for (int32_t y = 0; y < side; ++y)
    std::memcpy(&pixels[size_t(y) * side * ps], Row(y).data(), size_t(side) * ps);
  VipsImage* in =
      vips_image_new_from_memory(pixels.data(), pixels.size(), side, side, ps, VIPS_FORMAT_UCHAR);
  std::vector<uint8_t> result(pixels.size());
  for (auto _ : state) {
    VipsImage* out = nullptr;
    if (vips_rot(in, &out, VIPS_ANGLE_D90, nullptr) != 0 || !VipsWriteInto(out, result))
      state.SkipWithError(vips_error_buffer());
    benchmark::DoNotOptimize(result.data());
    if (out) g_object_unref(out);
  }
  g_object_unref(in);
  state.SetBytesProcessed(state.iterations() * int64_t(side) * side * ps);
}
BENCHMARK(BM_VipsRot90_8000)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// The turns and flips of 6000 x 4000 RGBA. Arg: 0 right, 1 left, 2 flip
// horizontal, 3 flip vertical.
constexpr int32_t pw = 6000, ph = 4000;

std::vector<uint8_t> PhotoRow(int32_t y) {
  std::vector<uint8_t> row(size_t(pw) * ps);
  for (int32_t x = 0; x < pw * ps; ++x) row[size_t(x)] = uint8_t(x * 7 + y * 13);
  return row;
}

void BM_TurnOrFlip(benchmark::State& state) {
  StartBenchStore(2048);
  const int32_t op = int32_t(state.range(0));
  const bool turn = op < 2;
  int32_t source = 0, target = 0;
  if (!AllocateMemory(source, int64_t(pw) * ph * ps, pw * ps) ||
      (turn && !AllocateMemory(target, int64_t(pw) * ph * ps, ph * ps))) {
    state.SkipWithError("alloc");
    return;
  }
  for (int32_t y = 0; y < ph; ++y) MemoryRowWrite(0, y, pw * ps - 1, source, PhotoRow(y).data());
  if (turn) TurnMemoryBlock(source, target, pw, ph, ps, op == 0);  // the target's pages made
  for (auto _ : state) {
    if (turn) TurnMemoryBlock(source, target, pw, ph, ps, op == 0);
    else FlipMemoryBlock(source, pw, ph, ps, op == 2);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(pw) * ph * ps);
  DeallocateMemory(source);
  if (target) DeallocateMemory(target);
  ShutdownMemoryEngine();
}
BENCHMARK(BM_TurnOrFlip)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

#if TOBRA_BENCH_VIPS
void BM_VipsTurnOrFlip(benchmark::State& state) {
  VIPS_INIT("bench_turns");
  vips_cache_set_max(0);
  vips_concurrency_set(1);
  const int32_t op = int32_t(state.range(0));
  std::vector<uint8_t> pixels(size_t(pw) * ph * ps);
  for (int32_t y = 0; y < ph; ++y)
    std::memcpy(&pixels[size_t(y) * pw * ps], PhotoRow(y).data(), size_t(pw) * ps);
  VipsImage* in =
      vips_image_new_from_memory(pixels.data(), pixels.size(), pw, ph, ps, VIPS_FORMAT_UCHAR);
  std::vector<uint8_t> result(pixels.size());  // its pages made here, as our target's are
  for (auto _ : state) {
    VipsImage* out = nullptr;
    const int failed =
        op < 2 ? vips_rot(in, &out, op == 0 ? VIPS_ANGLE_D90 : VIPS_ANGLE_D270, nullptr)
               : vips_flip(in, &out, op == 2 ? VIPS_DIRECTION_HORIZONTAL : VIPS_DIRECTION_VERTICAL,
                           nullptr);
    if (failed != 0 || !VipsWriteInto(out, result)) state.SkipWithError(vips_error_buffer());
    benchmark::DoNotOptimize(result.data());
    if (out) g_object_unref(out);
  }
  g_object_unref(in);
  state.SetBytesProcessed(state.iterations() * int64_t(pw) * ph * ps);
}
BENCHMARK(BM_VipsTurnOrFlip)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
#endif

}  // namespace
