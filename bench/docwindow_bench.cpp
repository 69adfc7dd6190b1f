// Document windows and undo, single thread.
// - View draw: a 1920 x 1080 view of a 4-layer 8-bit RGB image at zooms -4,
//   -2, 0 and 4, drawn from the screen composite into a 32-bit surface
//   (frames per second; at -4 the 960 x 540 part that shows the image).
//   Peers: memcpy of the same 1920 x 1080 x 4 bytes from a flat buffer, the
//   bound of any transfer, its ratio printed as "x_memcpy"; at the reduced
//   zooms pixman's bilinear scaled blit of the same pixels (bench/run-all
//   prints that ratio).
// - Whole-layer snapshot (kind 5) of an 8000 x 8000 layer, taken and
//   destroyed, with the store's resident bytes before and after. Peer: a
//   full copy of the layer's pages (what a copying duplicate costs), timed
//   once in the same run; the ratio is "x_fullcopy".
// - Undo of a one-dab change after such a snapshot: the bytes it copies.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#if TOBRA_BENCH_PIXMAN
#include <pixman.h>
#endif

#include "bench/bench_support.h"
#include "image/canvas.h"
#include "image/compositor.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/core/caspeno_tables.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"

namespace tobra {
namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void StartStore() {
  static bool started = false;
  if (started) return;
  started = true;
  StartBenchStore(8192);
  ImageUnitInit();
  HistoryUnitInit();
  BuildCheckerboard();
}

void StartScreen() { StartBenchScreen(1920, 1080); }

// 3840 x 2160, so that a zoom -2 view of 1920 x 1080 is full.
int32_t ViewImage() {
  static int32_t id = 0;
  if (id) return id;
  StartStore();
  constexpr int32_t w = 3840, h = 2160;
  id = CreateImage(w, h, "bench", 72.0f, 0, 1);
  std::vector<uint8_t> row(size_t(w) * 4);
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t l = CreateLayer(id, w, h, 0, 0, 0, 0);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = &row[size_t(x) * 4];
        p[0] = uint8_t(x + k), p[1] = uint8_t(y), p[2] = uint8_t(k * 60), p[3] = k ? 128 : 0;
      }
      MemoryRowWrite(0, y, w * 4 - 1, Layer(images[id], l).pixels, row.data());
    }
  }
  InvalidateImage(id);
  drawoncompletion = 0;
  waitwhilerender(id);
  return id;
}

// The view's part that shows the image: 1920 x 1080 at most.
void ShownArea(int32_t id, int32_t zoom, int32_t& w, int32_t& h) {
  const int32_t p = zoom < 0 ? -zoom : 1;
  w = std::min(1920, images[id].width / p), h = std::min(1080, images[id].height / p);
}

void BM_DrawView(benchmark::State& state) {
  const int32_t id = ViewImage();
  StartScreen();
  images[id].zoom = int32_t(state.range(0));
  images[id].scrollx = images[id].scrolly = 0;
  int32_t w, h;
  ShownArea(id, images[id].zoom, w, h);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    DrawCanvasImage(id, 0, 0, w - 1, h - 1);
    benchmark::ClobberMemory();
  }
  static double memcpyseconds = [] {
    std::vector<uint8_t> from(1920 * 1080 * 4, 7), to(from.size());
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
      std::memcpy(to.data(), from.data(), from.size());
      benchmark::DoNotOptimize(to.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 20;
  }();
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  // Our time per frame over the peer's, as a plain number.
  state.counters["x_memcpy"] = Seconds(t0) / double(state.iterations()) / memcpyseconds;
}
BENCHMARK(BM_DrawView)->Arg(-4)->Arg(-2)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

#if TOBRA_BENCH_PIXMAN
// The reduced view's peer: pixman's scaled blit of the same screen
// composite (read out of the store once, untimed) into a 32-bit buffer of
// the view's size, bilinear, which reads four source pixels per view pixel
// as the reduced view does.
void BM_Pixman_ReducedView(benchmark::State& state) {
  const int32_t id = ViewImage();
  const timage& img = images[id];
  const int32_t p = int32_t(state.range(0));
  std::vector<uint32_t> source(size_t(img.width) * img.height);
  for (int32_t y = 0; y < img.height; ++y)
    MemoryRowRead(0, y, img.width * 4 - 1, img.preview, &source[size_t(y) * img.width]);
  int32_t w, h;
  ShownArea(id, -p, w, h);
  std::vector<uint32_t> target(size_t(1920) * 1080);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, img.width, img.height,
                                                 source.data(), img.width * 4);
  pixman_image_t* dst =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, 1920, 1080, target.data(), 1920 * 4);
  pixman_transform_t scale;
  pixman_transform_init_scale(&scale, pixman_int_to_fixed(p), pixman_int_to_fixed(p));
  pixman_image_set_transform(src, &scale);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::DoNotOptimize(target.data());
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
}
BENCHMARK(BM_Pixman_ReducedView)->Arg(4)->Arg(2)->Unit(benchmark::kMillisecond);
#endif

void BM_Memcpy_View(benchmark::State& state) {
  std::vector<uint8_t> from(1920 * 1080 * 4, 7), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Memcpy_View)->Unit(benchmark::kMillisecond);

// An 8000 x 8000 8-bit RGB layer with every page written.
int32_t BigImage() {
  static int32_t id = 0;
  if (id) return id;
  StartStore();
  constexpr int32_t side = 8000;
  id = CreateImage(side, side, "big", 72.0f, 0, 1);
  const int32_t l = CreateLayer(id, side, side, 0, 0, 0, 0);
  std::vector<uint8_t> row(size_t(side) * 4, 99);
  for (int32_t y = 0; y < side; ++y)
    MemoryRowWrite(0, y, side * 4 - 1, Layer(images[id], l).pixels, row.data());
  return id;
}

// The copying duplicate the snapshot used to make: every page read and
// written into a new handle.
double FullCopySeconds(int32_t id) {
  const int32_t pixels = Layer(images[id], 1).pixels;
  const auto t0 = std::chrono::steady_clock::now();
  int32_t copy = 0;
  const int32_t rowbytes = 8000 * 4;
  if (!AllocateMemory(copy, int64_t(rowbytes) * 8000, rowbytes)) std::abort();
  std::vector<uint8_t> row(rowbytes);
  for (int32_t y = 0; y < 8000; ++y) {
    MemoryRowRead(0, y, rowbytes - 1, pixels, row.data());
    MemoryRowWrite(0, y, rowbytes - 1, copy, row.data());
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  DeallocateMemory(copy);
  return s;
}

void BM_SnapshotWholeLayer(benchmark::State& state) {
  const int32_t id = BigImage();
  static const double fullcopy = FullCopySeconds(id);
  const int64_t before = memoryinuse.load();
  int64_t grown = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    SaveStateSimple(id, 1, int32_t(state.range(0)), "resize");
    grown = std::max<int64_t>(grown, memoryinuse.load() - before);
    EraseHistory(id);
  }
  state.counters["store_growth_bytes"] = double(grown);
  state.counters["x_fullcopy"] = Seconds(t0) / double(state.iterations()) / fullcopy;
  state.counters["fullcopy_ms"] = fullcopy * 1000;
}
BENCHMARK(BM_SnapshotWholeLayer)->Arg(4)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_UndoOneDab(benchmark::State& state) {
  const int32_t id = BigImage();
  std::vector<uint8_t> dab(32 * 4, 7);
  int64_t copied = 0;
  for (auto _ : state) {
    SaveStateSimple(id, 1, 5, "dab");
    const int64_t before = memoryinuse.load();
    for (int32_t y = 100; y < 132; ++y) LayerRowPut(id, 1, 100, y, 131, dab.data());
    copied = memoryinuse.load() - before;
    int32_t x1, y1, x2, y2;
    Back(id, x1, y1, x2, y2);
  }
  state.counters["pages_copied"] = double(copied) / mempagesize;
}
BENCHMARK(BM_UndoOneDab)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tobra
