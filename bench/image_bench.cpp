// Paged store: sequential row writes and reads in memory and under a budget
// of a quarter of the data (the victim comes from the use-ordered list, no
// walk over pages), and DuplicateMemoryHandle of an 8000 x 8000 RGB layer.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "image/memory.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace {

using namespace tobra;

constexpr int32_t rowbytes = 8192;
constexpr int32_t rows = 8192;  // 64 MB

void Rows(benchmark::State& state, bool write) {
  const int32_t budget = int32_t(state.range(0));
  StartBenchStore(budget);
  int32_t h = 0;
  if (!AllocateMemory(h, int64_t(rowbytes) * rows, rowbytes)) state.SkipWithError("alloc");
  std::vector<uint8_t> row(rowbytes, 0x5A);
  for (int32_t y = 0; y < rows; ++y) MemoryRowWrite(0, y, rowbytes - 1, h, row.data());
  for (auto _ : state) {
    for (int32_t y = 0; y < rows; ++y) {
      if (write) MemoryRowWrite(0, y, rowbytes - 1, h, row.data());
      else MemoryRowRead(0, y, rowbytes - 1, h, row.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(rowbytes) * rows);
  state.counters["swapped_MB"] = double(GetSwappedMemory()) / 1048576.0;
  DeallocateMemory(h);
  ShutdownMemoryEngine();
}

void BM_RowWrite(benchmark::State& state) { Rows(state, true); }
void BM_RowRead(benchmark::State& state) { Rows(state, false); }
// 256 MB budget: all in memory; 16 MB: a quarter of the 64 MB data.
BENCHMARK(BM_RowWrite)->Arg(256)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowRead)->Arg(256)->Arg(16)->Unit(benchmark::kMillisecond);

// The peer of the in-memory rows: memcpy of the same rows to and from one
// 64 MB block (touched before timing).
void MemcpyRows(benchmark::State& state, bool write) {
  std::vector<uint8_t> block(size_t(rowbytes) * rows, 1), row(rowbytes, 0x5A);
  for (auto _ : state) {
    for (int32_t y = 0; y < rows; ++y) {
      uint8_t* at = block.data() + size_t(y) * rowbytes;
      if (write) std::memcpy(at, row.data(), rowbytes);
      else std::memcpy(row.data(), at, rowbytes);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(rowbytes) * rows);
}
void BM_MemcpyRowWrite(benchmark::State& state) { MemcpyRows(state, true); }
void BM_MemcpyRowRead(benchmark::State& state) { MemcpyRows(state, false); }
BENCHMARK(BM_MemcpyRowWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRowRead)->Unit(benchmark::kMillisecond);

void BM_Duplicate8000(benchmark::State& state) {
  StartBenchStore(2048);
  const int32_t w = 8000 * 4;
  int32_t h = 0;
  if (!AllocateMemory(h, int64_t(w) * 8000, w)) state.SkipWithError("alloc");
  std::vector<uint8_t> row(w, 0x33);
  for (int32_t y = 0; y < 8000; ++y) MemoryRowWrite(0, y, w - 1, h, row.data());
  for (auto _ : state) {
    int32_t copy = DuplicateMemoryHandle(h);
    benchmark::DoNotOptimize(copy);
    state.PauseTiming();
    DeallocateMemory(copy);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(w) * 8000);
  DeallocateMemory(h);
  ShutdownMemoryEngine();
}
BENCHMARK(BM_Duplicate8000)->Unit(benchmark::kMillisecond);

// A 16000 x 16000 RGBA layer created and filled row by row under a 256 MB
// budget (three quarters of it go to the swap file), against vips black of
// the same size and bands written to a .v file in the same folder.
void BM_Fill16000(benchmark::State& state) {
  StartBenchStore(256);
  const int32_t w = 16000 * 4;
  std::vector<uint8_t> row(w, 0);
  for (auto _ : state) {
    int32_t h = 0;
    if (!AllocateMemory(h, int64_t(w) * 16000, w)) {
      state.SkipWithError("alloc");
      break;
    }
    for (int32_t y = 0; y < 16000; ++y) MemoryRowWrite(0, y, w - 1, h, row.data());
    DeallocateMemory(h);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(w) * 16000);
  ShutdownMemoryEngine();
}
BENCHMARK(BM_Fill16000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

#if TOBRA_BENCH_VIPS
void BM_VipsBlack16000(benchmark::State& state) {
  static const bool started = [] {
    VIPS_INIT("bench_image");
    vips_cache_set_max(0);
    return true;
  }();
  (void)started;
  const char* tmp = getenv("TMPDIR");
  const std::string path = std::string(tmp ? tmp : "/tmp") + "/tobra-bench-black.v";
  for (auto _ : state) {
    VipsImage* black = nullptr;
    if (vips_black(&black, 16000, 16000, "bands", 4, nullptr) != 0 ||
        vips_image_write_to_file(black, path.c_str(), nullptr) != 0)
      state.SkipWithError(vips_error_buffer());
    if (black) g_object_unref(black);
    unlink(path.c_str());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(16000) * 4 * 16000);
}
BENCHMARK(BM_VipsBlack16000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
#endif

}  // namespace
