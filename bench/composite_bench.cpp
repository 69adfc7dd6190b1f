// Compositing throughput in megapixels per second (image pixels composited,
// whatever the layer count), single thread. Ours runs the whole pipeline:
// layer rows out of the paged store, blend, over rule, native composite,
// checkerboard and screen rows. The peers only lay layers over each other
// in memory (pixman OVER and vips composite work on premultiplied pixels
// and round differently): a throughput comparison, not a result one.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "image/compositor.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/overcomp.h"
#include "image/render.h"
#include "platform/core/caspeno_tables.h"

#if TOBRA_BENCH_PIXMAN
#include <pixman.h>
#endif
#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace tobra {
namespace {

constexpr int32_t kWidth = 2048, kHeight = 1024;

void StartStore() {
  static bool started = false;
  if (started) return;
  started = true;
  char tmpl[] = "/tmp/tobra-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  setenv("TMPDIR", tmpl, 1);
  setenv("XDG_DATA_HOME", tmpl, 1);
  MemoryUnitInit();
  MaxMemoryUse = 4096;
  if (CreateSwapFile() != 1) std::abort();
  InitBlendTables();
  PrecalcMulTables();
  ImageUnitInit();
  BuildCheckerboard();
}

// Layer pixels: a pattern with opaque, half and fully transparent parts.
std::vector<uint8_t> LayerPixels(int32_t layer, int32_t ps, int32_t mode) {
  std::vector<uint8_t> row(size_t(kWidth) * ps, 0);
  for (int32_t x = 0; x < kWidth; ++x) {
    uint8_t* p = &row[size_t(x) * ps];
    const uint8_t t =
        layer == 0 ? 0 : uint8_t((x * 7 + layer * 31) % 3 == 0 ? 0 : (x + layer) & 255);
    if (mode == 5) {
      const float c[3] = {(x & 255) / 255.0f, layer / 8.0f, 0.5f};
      std::memcpy(p, c, 12);
      p[12] = t;
    } else if (ps == 8) {
      const uint16_t c[3] = {uint16_t(x * 31), uint16_t(layer * 4000), 30000};
      std::memcpy(p, c, 6);
      p[6] = t;
    } else {
      p[0] = uint8_t(x), p[1] = uint8_t(layer * 30), p[2] = 128, p[3] = t;
    }
  }
  return row;
}

int32_t MakeImage(int32_t layers, int32_t mode, int32_t chsize, int32_t blend, bool masks) {
  StartStore();
  const int32_t id = CreateImage(kWidth, kHeight, "bench", 72.0f, 0, mode);
  timage& img = images[id];
  if (chsize == 2) img.channelsize = 2, img.pixelsize = 8;
  for (int32_t k = 0; k < layers; ++k) {
    const int32_t l = CreateLayer(id, kWidth, kHeight, 0, 0, 0, 0);
    tlayer& r = Layer(img, l);
    const auto row = LayerPixels(k, img.pixelsize, mode);
    for (int32_t y = 0; y < kHeight; ++y)
      MemoryRowWrite(0, y, kWidth * img.pixelsize - 1, r.pixels, row.data());
    if (k > 0) r.blendmode = blend;
    if (masks && k > 0) {
      if (!AllocateMemory(r.mask, int64_t(kWidth) * kHeight, kWidth)) std::abort();
      std::vector<uint8_t> m(kWidth);
      for (int32_t x = 0; x < kWidth; ++x) m[x] = uint8_t(x * 3);
      for (int32_t y = 0; y < kHeight; ++y) MemoryRowWrite(0, y, kWidth - 1, r.mask, m.data());
      r.maskpresent = r.maskenabled = 1;
    }
  }
  return id;
}

void Composite(benchmark::State& state, int32_t mode, int32_t chsize, int32_t blend, bool masks) {
  const int32_t id = MakeImage(int32_t(state.range(0)), mode, chsize, blend, masks);
  drawoncompletion = 0;
  for (auto _ : state) {
    InvalidateImageArea(id, 0, 0, kWidth - 1, kHeight - 1, 512);
    while (!renderareas[id].done) CompositeImage(id);
  }
  state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
  DestroyImage(id);
}

void BM_RGB8_Normal(benchmark::State& s) { Composite(s, 1, 1, 1, false); }
void BM_RGB8_Multiply(benchmark::State& s) { Composite(s, 1, 1, 3, false); }
void BM_RGB8_Screen(benchmark::State& s) { Composite(s, 1, 1, 4, false); }
void BM_RGB8_Normal_Masks(benchmark::State& s) { Composite(s, 1, 1, 1, true); }
void BM_RGB8_Multiply_Masks(benchmark::State& s) { Composite(s, 1, 1, 3, true); }
void BM_RGB8_Screen_Masks(benchmark::State& s) { Composite(s, 1, 1, 4, true); }
void BM_RGB16_Normal(benchmark::State& s) { Composite(s, 1, 2, 1, false); }
void BM_HDR_Normal(benchmark::State& s) { Composite(s, 5, 4, 1, false); }
void BM_HDR_Multiply(benchmark::State& s) { Composite(s, 5, 4, 3, false); }
BENCHMARK(BM_RGB8_Normal)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGB8_Multiply)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGB8_Screen)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGB8_Normal_Masks)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGB8_Multiply_Masks)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGB8_Screen_Masks)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGB16_Normal)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HDR_Normal)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HDR_Multiply)->Arg(4)->Unit(benchmark::kMillisecond);

// The 8-bit over rule alone on rows in memory, per layer pixel.
void BM_OverRowRGB8(benchmark::State& state) {
  StartStore();
  InitOverTables();
  auto src = LayerPixels(3, 4, 1);
  std::vector<uint8_t> dst = LayerPixels(1, 4, 1), work(dst.size());
  for (auto _ : state) {
    std::memcpy(work.data(), dst.data(), dst.size());
    OverRowRGB8({false, 0}, kWidth, work.data(), src.data(), nullptr);
    benchmark::DoNotOptimize(work.data());
  }
  state.counters["MPix/s"] =
      benchmark::Counter(double(kWidth) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OverRowRGB8);

#if TOBRA_BENCH_PIXMAN
// pixman OVER of layers 2..n onto layer 1, a8r8g8b8 (premultiplied).
void BM_Pixman_Over(benchmark::State& state) {
  const int32_t layers = int32_t(state.range(0));
  std::vector<std::vector<uint32_t>> data(layers, std::vector<uint32_t>(size_t(kWidth) * kHeight));
  for (int32_t k = 0; k < layers; ++k) {
    const auto row = LayerPixels(k, 4, 1);
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        const uint8_t* p = &row[size_t(x) * 4];
        const uint32_t a = 255u - p[3];
        data[k][size_t(y) * kWidth + x] =
            a << 24 | (p[0] * a / 255) << 16 | (p[1] * a / 255) << 8 | (p[2] * a / 255);
      }
  }
  std::vector<uint32_t> dst(size_t(kWidth) * kHeight);
  std::vector<pixman_image_t*> src;
  for (int32_t k = 1; k < layers; ++k)
    src.push_back(
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, data[k].data(), kWidth * 4));
  pixman_image_t* d =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, dst.data(), kWidth * 4);
  for (auto _ : state) {
    std::memcpy(dst.data(), data[0].data(), dst.size() * 4);
    for (pixman_image_t* s : src)
      pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(dst.data());
  }
  for (pixman_image_t* s : src) pixman_image_unref(s);
  pixman_image_unref(d);
  state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Pixman_Over)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
#endif

#if TOBRA_BENCH_VIPS
// vips_composite of n RGBA layers with mode OVER, one thread, result
// written to memory.
void BM_Vips_Composite(benchmark::State& state) {
  static bool started = false;
  if (!started) {
    if (VIPS_INIT("bench")) std::abort();
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    started = true;
  }
  const int32_t layers = int32_t(state.range(0));
  std::vector<std::vector<uint8_t>> data(layers);
  for (int32_t k = 0; k < layers; ++k) {
    const auto row = LayerPixels(k, 4, 1);
    data[k].resize(size_t(kWidth) * kHeight * 4);
    for (int32_t y = 0; y < kHeight; ++y) {
      std::memcpy(&data[k][size_t(y) * kWidth * 4], row.data(), row.size());
      for (int32_t x = 0; x < kWidth; ++x) {
        uint8_t& a = data[k][(size_t(y) * kWidth + x) * 4 + 3];
        a = uint8_t(255 - a);
      }
    }
  }
  for (auto _ : state) {
    std::vector<VipsImage*> in(layers);
    for (int32_t k = 0; k < layers; ++k)
      in[k] = vips_image_new_from_memory(data[k].data(), data[k].size(), kWidth, kHeight, 4,
                                         VIPS_FORMAT_UCHAR);
    for (VipsImage* i : in) i->Type = VIPS_INTERPRETATION_sRGB;
    VipsImage* out = nullptr;
    if (layers == 1) {
      out = in[0];
      g_object_ref(out);
    } else {
      std::vector<int> modes(layers - 1, VIPS_BLEND_MODE_OVER);
      if (vips_composite(in.data(), &out, layers, modes.data(), nullptr) != 0) {
        state.SkipWithError(vips_error_buffer());
        break;
      }
    }
    size_t size = 0;
    void* mem = vips_image_write_to_memory(out, &size);
    benchmark::DoNotOptimize(mem);
    g_free(mem);
    g_object_unref(out);
    for (VipsImage* i : in) g_object_unref(i);
  }
  state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Vips_Composite)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
}  // namespace tobra
