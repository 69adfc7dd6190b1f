// The clipboard's copy and paste of a 6000 x 4000 RGBA layer (96 MB), whole
// and under a soft selection, against memcpy of the same bytes in the same
// run. The copy ends by pushing the buffer's pages to the swap file: that
// push is timed apart (BM_SwapPush) so the copy's own work can be read off.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "exchange/clipboards.h"
#include "image/history.h"
#include "image/image.h"
#include "platform/screen/os_events.h"

namespace {

using namespace tobra;

constexpr int32_t width = 6000, height = 4000;

int32_t Fixture(bool soft) {
  static int32_t ids[2] = {0, 0};
  int32_t& id = ids[soft];
  if (id) return id;
  static bool started = false;
  if (!started) {
    StartBenchStore(4096);
    ImageUnitInit();
    HistoryUnitInit();
    started = true;
  }
  id = CreateImage(width, height, "bench", 72.0f, 0, 1);
  CreateLayer(id, width, height, 0, 0, 0, 0);
  images[id].currentlayer = 1;
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int32_t y = 0; y < height; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 7 + size_t(y));
    MemoryRowWrite(0, y, width * 4 - 1, images[id].layers[0].pixels, row.data());
  }
  if (soft) {
    timage& img = images[id];
    if (AllocateMemory(img.selection, int64_t(width) * height, width) != 1) std::abort();
    img.hasselection = 1;
    img.selwidth = width, img.selheight = height;
    std::vector<uint8_t> sel(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) sel[size_t(x)] = uint8_t(1 + (x + y) % 255);
      MemoryRowWrite(0, y, width - 1, img.selection, sel.data());
    }
  }
  return id;
}

void ClearBuffers() {
  while (ClipboardCount() > 0) DeleteClipboardBuffer(1);
}

void BM_Copy(benchmark::State& state) {
  const int32_t id = Fixture(state.range(0) != 0);
  for (auto _ : state) {
    clipboard_copy(id, false, false);
    state.PauseTiming();
    ClearBuffers();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(width) * height * 4);
}
BENCHMARK(BM_Copy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Paste(benchmark::State& state) {
  const int32_t id = Fixture(state.range(0) != 0);
  ClearBuffers();
  clipboard_copy(id, false, false);
  for (auto _ : state) {
    // Into the current layer (a paste drops any selection, so one case).
    keymodifiers = KMOD_LALT;
    clipboard_paste(id, 0);
    state.PauseTiming();
    keymodifiers = 0;
    EraseHistory(id);
    state.ResumeTiming();
  }
  ClearBuffers();
  state.SetBytesProcessed(state.iterations() * int64_t(width) * height * 4);
}
BENCHMARK(BM_Paste)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SwapPush(benchmark::State& state) {
  Fixture(false);  // the store
  const int64_t bytes = int64_t(width) * height * 4;
  std::vector<uint8_t> row(size_t(width) * 4, 9);
  for (auto _ : state) {
    state.PauseTiming();
    int32_t h = 0;
    if (AllocateMemory(h, bytes, width * 4) != 1) std::abort();
    for (int32_t y = 0; y < height; ++y) MemoryRowWrite(0, y, width * 4 - 1, h, row.data());
    state.ResumeTiming();
    ForceMemorySwap(h);
    state.PauseTiming();
    DeallocateMemory(h);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SwapPush)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy96(benchmark::State& state) {
  const size_t n = size_t(width) * height * 4;
  std::vector<uint8_t> src(n, 1), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_Memcpy96)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
