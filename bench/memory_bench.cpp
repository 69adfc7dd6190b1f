// FastMove and the fills against memcpy/memset, over row-sized blocks
// (a 1024-byte memory page row up to a 16000-pixel 32-bit image row) and a
// 64 x 1024 page.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/core/os_memory.h"

namespace {

// 9 and 4099 are no multiple of two or four, so the word and long fills meet a remainder too: 4099
// is 1024 longs and 3 bytes. 65536 is the 64 x 1024 page, 64000 the 16000-pixel row.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {9, 64, 1024, 4099, 65536, 64000}) b->Arg(n);
}

void BM_FastMove(benchmark::State& state) {
  const auto n = state.range(0);
  // Both vectors are written here, before the loop, so the first touch of their pages is not
  // timed.
  std::vector<uint8_t> src(n, 1), dst(n);
  for (auto _ : state) {
    // Source comes first, the reverse of memcpy's order.
    tobra::memoryhooks.move(src.data(), dst.data(), n);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_FastMove)->Apply(Sizes);

void BM_Memcpy(benchmark::State& state) {
  const auto n = state.range(0);
  std::vector<uint8_t> src(n, 1), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), static_cast<size_t>(n));
    // Keeps the compiler from dropping a copy whose result nobody reads.
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_Memcpy)->Apply(Sizes);

void BM_FillBytes(benchmark::State& state) {
  const auto n = state.range(0);
  std::vector<uint8_t> dst(n);
  for (auto _ : state) {
    // Length precedes value here, while memset takes the value first.
    tobra::memoryhooks.fillbyte(dst.data(), n, 0x5A);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_FillBytes)->Apply(Sizes);

void BM_Memset(benchmark::State& state) {
  const auto n = state.range(0);
  std::vector<uint8_t> dst(n);
  for (auto _ : state) {
    std::memset(dst.data(), 0x5A, static_cast<size_t>(n));
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_Memset)->Apply(Sizes);

void BM_FillWords(benchmark::State& state) {
  const auto n = state.range(0);
  std::vector<uint8_t> dst(n);
  for (auto _ : state) {
    // n stays the buffer's length in bytes, not a count of words: 9 bytes hold four words and one
    // byte over.
    tobra::memoryhooks.fillword(dst.data(), n, 0x1234);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_FillWords)->Apply(Sizes);

void BM_FillLongs(benchmark::State& state) {
  const auto n = state.range(0);
  std::vector<uint8_t> dst(n);
  for (auto _ : state) {
    // Also given bytes: 9 is two longs and one byte. memset cannot repeat a four-byte pattern, so
    // BM_Memset is only the nearest yardstick.
    tobra::memoryhooks.filllong(dst.data(), n, 0x12345678u);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_FillLongs)->Apply(Sizes);

}  // namespace
