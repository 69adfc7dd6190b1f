// The "Navigator" tab's preview of a 6000 x 4000 RGBA image, single
// thread, on a 32-bit surface: one redraw as a drag of the view rectangle
// makes it, against the 16 ms of a 60 Hz frame. The peer is pixman's
// nearest scaled blit of the same screen composite (read out of the store
// once, untimed) to the preview's size, which takes every d-th pixel as
// the preview does.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_support.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "panels/navigator.h"

#if TOBRA_BENCH_PIXMAN
#include <pixman.h>
#endif

namespace tobra {
namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;
// The tab's draw area in a 201 x 160 panel.
constexpr int32_t ax1 = 3, ay1 = 23, ax2 = 148, ay2 = 157;
int32_t benchimage = 0;

// Row y: smooth ramps with a fine grain, as a photograph has.
std::vector<uint8_t> PhotoRow(int32_t y) {
  std::vector<uint8_t> row(size_t(kWidth) * 4, 0);
  for (int32_t x = 0; x < kWidth; ++x) {
    uint8_t* p = &row[size_t(x) * 4];
    const int32_t grain = (x * 7 + y * 13) & 7;
    p[0] = uint8_t(x * 255 / kWidth + grain), p[1] = uint8_t(y * 255 / kHeight + grain);
    p[2] = uint8_t(128 + grain);
  }
  return row;
}

int32_t Image() {
  if (benchimage == 0) benchimage = RenderedBenchImage(kWidth, kHeight, PhotoRow);
  return benchimage;
}

void BM_NavigatorPreview(benchmark::State& state) {
  Image();
  for (auto _ : state) DrawNavigatorPreview(ax1, ay1, ax2, ay2);
}
BENCHMARK(BM_NavigatorPreview)->Unit(benchmark::kMillisecond);

#if TOBRA_BENCH_PIXMAN
void BM_Pixman_NavigatorPreview(benchmark::State& state) {
  const int32_t id = Image();
  const timage& img = images[id];
  std::vector<uint32_t> source(size_t(img.width) * img.height);
  for (int32_t y = 0; y < img.height; ++y)
    MemoryRowRead(0, y, img.width * 4 - 1, img.preview, &source[size_t(y) * img.width]);
  const int32_t d = NavigatorDivisor(id, ax2 - ax1 + 1, ay2 - ay1 + 1);
  const int32_t w = img.width / d, h = img.height / d;
  std::vector<uint32_t> target(size_t(w) * h);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, img.width, img.height,
                                                 source.data(), img.width * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, target.data(), w * 4);
  pixman_transform_t scale;
  pixman_transform_init_scale(&scale, pixman_int_to_fixed(d), pixman_int_to_fixed(d));
  pixman_image_set_transform(src, &scale);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::DoNotOptimize(target.data());
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
}
BENCHMARK(BM_Pixman_NavigatorPreview)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace tobra
