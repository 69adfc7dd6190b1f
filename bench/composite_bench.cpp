// Compositing throughput in megapixels per second (image pixels composited,
// whatever the layer count), single thread, each row beside its peer on the
// same pixels (bench/run-all pairs them and prints the ratios).
//
// BM_<layout>_<mode>: the whole CompositeImage pass: layer rows out of the
// paged store, blend, over rule, the flattened copy, the checkerboard and
// the screen rows. Peer: pixman laying the same layers over each other
// (premultiplied copies made outside the timing) with the same operator and
// masks, then converting the result over a checkerboard to the same 32-bit
// screen format; libvips composite into a reused output buffer.
// BM_LayerLoop: the over rule alone on rows in memory (layer rows in,
// composite row out); peer: pixman OVER on the same rows.
// BM_ScreenPixels, BM_SelectedRowPut, BM_MaskRowAsPixels: per layout, the
// display conversion of a row, a layer row written through a soft
// selection, and the mask read and written as grey pixels.
// Every benchmark runs one untimed pass first, so first-touch allocation of
// the preview and flattened buffers is not timed as compositing. pixman and
// vips round differently and work on premultiplied pixels: a throughput
// comparison, not a result one.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/bench_support.h"
#include "bench/thread_pairs.h"
#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "image/display.h"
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
  StartBenchStore(4096);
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

void RenderAll(int32_t id) {
  InvalidateImageArea(id, 0, 0, kWidth - 1, kHeight - 1, 512);
  while (!renderareas[id].done) CompositeImage(id);
}

void Rate(benchmark::State& state) {
  state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
}

void Composite(benchmark::State& state, int32_t mode, int32_t chsize, int32_t blend, bool masks,
               bool histogram = false) {
  const int32_t id = MakeImage(int32_t(state.range(0)), mode, chsize, blend, masks);
  // The program counts the histogram on whole renders; the peers count none,
  // so only the histogram row asks for it.
  drawoncompletion = histogram ? 1 : 0;
  RenderAll(id);  // untimed: creates and first touches the preview and flattened buffers
  for (auto _ : state) RenderAll(id);
  Rate(state);
  DestroyImage(id);
}

void BM_RGB8_Normal(benchmark::State& s) { Composite(s, 1, 1, 1, false); }
void BM_RGB8_Multiply(benchmark::State& s) { Composite(s, 1, 1, 3, false); }
void BM_RGB8_Screen(benchmark::State& s) { Composite(s, 1, 1, 4, false); }
void BM_RGB8_Normal_Masks(benchmark::State& s) { Composite(s, 1, 1, 1, true); }
void BM_RGB8_Multiply_Masks(benchmark::State& s) { Composite(s, 1, 1, 3, true); }
void BM_RGB8_Screen_Masks(benchmark::State& s) { Composite(s, 1, 1, 4, true); }
void BM_RGB8_Normal_Histogram(benchmark::State& s) { Composite(s, 1, 1, 1, false, true); }
void BM_RGB16_Normal(benchmark::State& s) { Composite(s, 1, 2, 1, false); }
void BM_HDR_Normal(benchmark::State& s) { Composite(s, 5, 4, 1, false); }
void BM_HDR_Multiply(benchmark::State& s) { Composite(s, 5, 4, 3, false); }
BENCHMARK(BM_RGB8_Normal)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGB8_Multiply)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGB8_Screen)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGB8_Normal_Masks)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGB8_Multiply_Masks)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGB8_Screen_Masks)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGB8_Normal_Histogram)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGB16_Normal)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HDR_Normal)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HDR_Multiply)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// Whole images of layer pixels in memory, one row pattern repeated.
std::vector<uint8_t> LayerImage(int32_t layer, int32_t ps, int32_t mode) {
  const auto row = LayerPixels(layer, ps, mode);
  std::vector<uint8_t> image(row.size() * kHeight);
  for (int32_t y = 0; y < kHeight; ++y) std::memcpy(&image[row.size() * y], row.data(), row.size());
  return image;
}
std::vector<uint8_t> MaskImage() {
  std::vector<uint8_t> m(size_t(kWidth) * kHeight);
  for (size_t i = 0; i < m.size(); ++i) m[i] = uint8_t((i % kWidth) * 3);
  return m;
}

// The layer loop of Normal 8-bit RGB on rows in memory: the first layer's
// row starts the composite row, the others are laid over it, the row goes
// out to the result image.
void BM_LayerLoop_RGB8_Normal(benchmark::State& state) {
  StartStore();
  InitOverTables();
  const int32_t layers = int32_t(state.range(0));
  const bool masks = state.range(1) != 0;
  std::vector<std::vector<uint8_t>> data;
  for (int32_t k = 0; k < layers; ++k) data.push_back(LayerImage(k, 4, 1));
  const auto mask = MaskImage();
  std::vector<uint8_t> out(data[0].size()), comp(size_t(kWidth) * 4);
  auto pass = [&] {
    for (int32_t y = 0; y < kHeight; ++y) {
      const size_t at = size_t(y) * kWidth * 4;
      std::memcpy(comp.data(), &data[0][at], comp.size());
      for (int32_t k = 1; k < layers; ++k)
        OverRowRGB8({masks, 0}, kWidth, comp.data(), &data[k][at], &mask[size_t(y) * kWidth]);
      std::memcpy(&out[at], comp.data(), comp.size());
    }
  };
  pass();
  for (auto _ : state) {
    pass();
    benchmark::DoNotOptimize(out.data());
  }
  Rate(state);
}
BENCHMARK(BM_LayerLoop_RGB8_Normal)
    ->Args({4, 0})
    ->Args({8, 0})
    ->Args({4, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond);

// The 8-bit rows over a mixed composite (partly transparent below and
// above), per layer pixel.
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

// The over rows of the other layouts, vector form (arg 1 = 0) against the
// pixel by pixel form it is proven equal to (arg 1 = 1): composite mostly
// opaque with transparent and half-transparent stretches, layer pixels of
// every transparency.
void BM_OverRowLayout(benchmark::State& state) {
  StartStore();
  InitOverTables();
  struct Row {
    toverrow fast, slow;
    int32_t ps, tb;
  };
  const Row rows[] = {{OverRowCMYK8, OverRowCMYK8Scalar, 8, 4},
                      {OverRowGray8, OverRowGray8Scalar, 2, 1},
                      {OverRowRGB16, OverRowRGB16Scalar, 8, 6},
                      {OverRowCMYK16, OverRowCMYK16Scalar, 16, 8},
                      {OverRowGray16, OverRowGray16Scalar, 4, 2}};
  const Row& r = rows[state.range(0)];
  std::vector<uint8_t> src(size_t(kWidth) * r.ps), dst(src.size()), work(src.size());
  for (int32_t x = 0; x < kWidth; ++x) {
    for (int32_t b = 0; b < r.ps; ++b)
      src[size_t(x) * r.ps + b] = uint8_t(x * 7 + b * 31),
                             dst[size_t(x) * r.ps + b] = uint8_t(x + b);
    src[size_t(x) * r.ps + r.tb] = uint8_t((x * 37) & 255);
    dst[size_t(x) * r.ps + r.tb] = uint8_t(x % 512 < 400 ? 0 : (x % 3 == 0 ? 255 : x & 255));
  }
  const toverrow row = state.range(1) == 0 ? r.fast : r.slow;
  for (auto _ : state) {
    std::memcpy(work.data(), dst.data(), dst.size());
    row({false, 0}, kWidth, work.data(), src.data(), nullptr);
    benchmark::DoNotOptimize(work.data());
  }
  state.counters["MPix/s"] =
      benchmark::Counter(double(kWidth) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OverRowLayout)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}});

// A row of every byte pattern in a layout's pixels (transparency mixed).
std::vector<uint8_t> LayoutRow(const tpixellayout& l) {
  std::vector<uint8_t> row(size_t(kWidth) * l.pixelsize, 0);
  for (int32_t x = 0; x < kWidth; ++x) {
    uint8_t* p = &row[size_t(x) * l.pixelsize];
    if (l.colormode == 5) {
      const float c[3] = {(x & 255) / 255.0f, (x % 7) / 7.0f, 0.5f};
      std::memcpy(p, c, 12);
    } else {
      for (int32_t b = 0; b < l.transparency; ++b) p[b] = uint8_t(x * 7 + b * 31);
    }
    p[l.transparency] = uint8_t((x * 37) & 255);
  }
  return row;
}

// The display conversion of one row of each layout (the arg indexes the
// layout table) without colour management, per pixel.
void BM_ScreenPixels(benchmark::State& state) {
  StartStore();
  const tpixellayout& l = pixellayouts[state.range(0)];
  const auto row = LayoutRow(l);
  std::vector<uint8_t> out(size_t(kWidth) * 4);
  for (auto _ : state) {
    ConvertRowToScreen(l.colormode, l.channelsize, 1.0f, row.data(), kWidth, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MPix/s"] =
      benchmark::Counter(double(kWidth) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScreenPixels)->DenseRange(0, pixellayoutcount - 1);

// An image of one row in a layout with one layer, its mask and a soft
// selection over the whole row.
int32_t RowImage(const tpixellayout& l) {
  StartStore();
  const int32_t id = CreateImage(kWidth, 1, "bench", 72.0f, 0, l.colormode);
  timage& img = images[id];
  img.channelsize = l.channelsize, img.pixelsize = l.pixelsize, img.channels = l.colours + 1;
  const int32_t n = CreateLayer(id, kWidth, 1, 0, 0, 0, 0);
  tlayer& layer = Layer(img, n);
  std::vector<uint8_t> bytes(kWidth);
  for (int32_t x = 0; x < kWidth; ++x) bytes[x] = uint8_t(x * 3);
  if (!AllocateMemory(layer.mask, kWidth, kWidth) || !AllocateMemory(img.selection, kWidth, kWidth))
    std::abort();
  MemoryRowWrite(0, 0, kWidth - 1, layer.mask, bytes.data());
  MemoryRowWrite(0, 0, kWidth - 1, img.selection, bytes.data());
  layer.maskpresent = 1;
  img.selwidth = kWidth, img.selheight = 1;
  return id;
}

// A layer row written through the soft selection (the over rule per
// pixel), per layout.
void BM_SelectedRowPut(benchmark::State& state) {
  const tpixellayout& l = pixellayouts[state.range(0)];
  const int32_t id = RowImage(l);
  images[id].hasselection = 1;
  const auto row = LayoutRow(l);
  std::vector<uint8_t> work(row.size());
  for (auto _ : state) {
    std::memcpy(work.data(), row.data(), row.size());
    LayerRowPut(id, 1, 0, 0, kWidth - 1, work.data());
    benchmark::DoNotOptimize(work.data());
  }
  state.counters["MPix/s"] =
      benchmark::Counter(double(kWidth) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  images[id].hasselection = 0;
  DeallocateMemory(images[id].selection);
  DestroyImage(id);
}
BENCHMARK(BM_SelectedRowPut)->DenseRange(0, pixellayoutcount - 1);

// The layer mask read and written as grey pixels of the layout, per layout.
void BM_MaskRowAsPixels(benchmark::State& state) {
  const tpixellayout& l = pixellayouts[state.range(0)];
  const int32_t id = RowImage(l);
  images[id].edittarget = 1;
  std::vector<uint8_t> work(size_t(kWidth) * l.pixelsize);
  for (auto _ : state) {
    LayerRowGet(id, 1, 0, 0, kWidth - 1, work.data());
    LayerRowPut(id, 1, 0, 0, kWidth - 1, work.data());
    benchmark::DoNotOptimize(work.data());
  }
  state.counters["MPix/s"] =
      benchmark::Counter(double(kWidth) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  DeallocateMemory(images[id].selection);
  DestroyImage(id);
}
BENCHMARK(BM_MaskRowAsPixels)->DenseRange(0, pixellayoutcount - 1);

#if TOBRA_BENCH_PIXMAN
// Premultiplied a8r8g8b8 (alpha = 255 - transparency) and rgba_float copies
// of the layers, made once outside the timing.
std::vector<uint32_t> Premultiplied8(int32_t layer) {
  const auto row = LayerPixels(layer, 4, 1);
  std::vector<uint32_t> out(size_t(kWidth) * kHeight);
  for (int32_t x = 0; x < kWidth; ++x) {
    const uint8_t* p = &row[size_t(x) * 4];
    const uint32_t a = 255u - p[3];
    out[x] = a << 24 | (p[0] * a / 255) << 16 | (p[1] * a / 255) << 8 | (p[2] * a / 255);
  }
  for (int32_t y = 1; y < kHeight; ++y)
    std::memcpy(&out[size_t(y) * kWidth], out.data(), kWidth * 4);
  return out;
}
std::vector<float> PremultipliedFloat(int32_t layer) {
  const auto row = LayerPixels(layer, 16, 5);
  std::vector<float> out(size_t(kWidth) * kHeight * 4);
  for (int32_t x = 0; x < kWidth; ++x) {
    float c[3];
    std::memcpy(c, &row[size_t(x) * 16], 12);
    const float a = (255 - row[size_t(x) * 16 + 12]) / 255.0f;
    const float v[4] = {c[0] * a, c[1] * a, c[2] * a, a};
    std::memcpy(&out[size_t(x) * 4], v, 16);
  }
  for (int32_t y = 1; y < kHeight; ++y)
    std::memcpy(&out[size_t(y) * kWidth * 4], out.data(), size_t(kWidth) * 16);
  return out;
}

// The checkerboard in the screen format, 8 x 8 cells.
std::vector<uint32_t> CheckerScreen() {
  std::vector<uint32_t> c(size_t(kWidth) * kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      c[size_t(y) * kWidth + x] = ((x & 8) == (y & 8)) ? 0xFFFFFFu : 0xCCCCCCu;
  return c;
}

pixman_op_t PixmanOp(int32_t op) {
  return op == 3 ? PIXMAN_OP_MULTIPLY : op == 4 ? PIXMAN_OP_SCREEN : PIXMAN_OP_OVER;
}

// Layers 2..n laid onto layer 1 with the operator (blend mode numbers as
// ours: 1 Normal, 3 Multiply, 4 Screen), with a8 masks when asked; with
// screen set, the result then goes over the checkerboard into x8r8g8b8
// (pixman's conversion to the screen format). float: rgba_float layers.
void PixmanLayers(benchmark::State& state, bool isfloat, bool screen) {
  const int32_t layers = int32_t(state.range(0)), op = int32_t(state.range(1));
  const bool masks = state.range(2) != 0;
  const pixman_format_code_t format = isfloat ? PIXMAN_rgba_float : PIXMAN_a8r8g8b8;
  const int32_t stride = isfloat ? kWidth * 16 : kWidth * 4;
  std::vector<std::vector<uint32_t>> data8;
  std::vector<std::vector<float>> dataf;
  std::vector<pixman_image_t*> src;
  for (int32_t k = 0; k < layers; ++k) {
    void* bits;
    if (isfloat) dataf.push_back(PremultipliedFloat(k)), bits = dataf.back().data();
    else data8.push_back(Premultiplied8(k)), bits = data8.back().data();
    src.push_back(
        pixman_image_create_bits(format, kWidth, kHeight, static_cast<uint32_t*>(bits), stride));
  }
  auto maskbytes = MaskImage();
  pixman_image_t* mask =
      masks ? pixman_image_create_bits(PIXMAN_a8, kWidth, kHeight,
                                       reinterpret_cast<uint32_t*>(maskbytes.data()), kWidth)
            : nullptr;
  const size_t bytes = size_t(stride) * kHeight;
  std::vector<uint8_t> dstbits(bytes);
  pixman_image_t* dst = pixman_image_create_bits(
      format, kWidth, kHeight, reinterpret_cast<uint32_t*>(dstbits.data()), stride);
  const auto checker = CheckerScreen();
  std::vector<uint32_t> screenbits(checker.size());
  pixman_image_t* out =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, screenbits.data(), kWidth * 4);
  const void* first = isfloat ? static_cast<const void*>(dataf[0].data()) : data8[0].data();
  auto pass = [&] {
    std::memcpy(dstbits.data(), first, bytes);
    for (int32_t k = 1; k < layers; ++k)
      pixman_image_composite32(PixmanOp(op), src[k], mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    if (screen) {
      std::memcpy(screenbits.data(), checker.data(), checker.size() * 4);
      pixman_image_composite32(PIXMAN_OP_OVER, dst, nullptr, out, 0, 0, 0, 0, 0, 0, kWidth,
                               kHeight);
    }
  };
  pass();
  for (auto _ : state) {
    pass();
    benchmark::DoNotOptimize(screenbits.data());
    benchmark::DoNotOptimize(dstbits.data());
  }
  for (pixman_image_t* i : src) pixman_image_unref(i);
  if (mask) pixman_image_unref(mask);
  pixman_image_unref(dst);
  pixman_image_unref(out);
  Rate(state);
}

// The whole pass of 1, 4 or 8 Normal layers on one thread and on all (the
// pool's), beside pixman's OVER with the checkerboard and the screen
// conversion on one thread (pixman has no threads: its "all" is one too).
void BM_NormalPassThreads(benchmark::State& state) {
  const int32_t layers = int32_t(state.range(0));
  const int32_t id = MakeImage(layers, 1, 1, 1, false);
  drawoncompletion = 0;
  RenderAll(id);
  std::vector<std::vector<uint32_t>> data;
  std::vector<pixman_image_t*> src;
  for (int32_t k = 0; k < layers; ++k) {
    data.push_back(Premultiplied8(k));
    src.push_back(
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, data.back().data(), kWidth * 4));
  }
  std::vector<uint32_t> dstbits(size_t(kWidth) * kHeight), screenbits(dstbits.size());
  const auto checker = CheckerScreen();
  pixman_image_t* dst =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, dstbits.data(), kWidth * 4);
  pixman_image_t* out =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, screenbits.data(), kWidth * 4);
  RunThreadPairs(
      state, std::to_string(layers) + " Normal layers, 2048 x 1024, the whole pass",
      [&](int32_t threads) {
        renderthreads = threads;
        const double t = PairClock(threads);
        RenderAll(id);
        const double s = PairClock(threads) - t;
        renderthreads = 1;
        return s;
      },
      [&](int32_t threads) {
        const double t = PairClock(threads);
        std::memcpy(dstbits.data(), data[0].data(), dstbits.size() * 4);
        for (int32_t k = 1; k < layers; ++k)
          pixman_image_composite32(PIXMAN_OP_OVER, src[size_t(k)], nullptr, dst, 0, 0, 0, 0, 0, 0,
                                   kWidth, kHeight);
        std::memcpy(screenbits.data(), checker.data(), checker.size() * 4);
        pixman_image_composite32(PIXMAN_OP_OVER, dst, nullptr, out, 0, 0, 0, 0, 0, 0, kWidth,
                                 kHeight);
        benchmark::DoNotOptimize(screenbits.data());
        return PairClock(threads) - t;
      },
      "pixman OVER");
  for (pixman_image_t* i : src) pixman_image_unref(i);
  pixman_image_unref(dst);
  pixman_image_unref(out);
  DestroyImage(id);
}
BENCHMARK(BM_NormalPassThreads)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Args: layers, operator, masks.
void BM_Pixman_RGB8(benchmark::State& s) { PixmanLayers(s, false, true); }
void BM_Pixman_LayerLoop(benchmark::State& s) { PixmanLayers(s, false, false); }
void BM_Pixman_Float(benchmark::State& s) { PixmanLayers(s, true, true); }
BENCHMARK(BM_Pixman_RGB8)
    ->Args({1, 1, 0})
    ->Args({4, 1, 0})
    ->Args({8, 1, 0})
    ->Args({4, 3, 0})
    ->Args({8, 3, 0})
    ->Args({4, 4, 0})
    ->Args({8, 4, 0})
    ->Args({4, 1, 1})
    ->Args({8, 1, 1})
    ->Args({4, 3, 1})
    ->Args({8, 3, 1})
    ->Args({4, 4, 1})
    ->Args({8, 4, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_LayerLoop)
    ->Args({4, 1, 0})
    ->Args({8, 1, 0})
    ->Args({4, 1, 1})
    ->Args({8, 1, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_Float)
    ->Args({1, 1, 0})
    ->Args({4, 1, 0})
    ->Args({8, 1, 0})
    ->Args({4, 3, 0})
    ->Args({8, 3, 0})
    ->Unit(benchmark::kMillisecond);
#endif

#if TOBRA_BENCH_VIPS
// vips_composite of n layers, mode OVER (MULTIPLY for op 3, SCREEN for 4), one thread:
// 8-bit sRGB, 16-bit RGB16 or float scRGB layers wrapped once, the result
// written into one output buffer that every iteration reuses.
void StartVips() {
  static bool started = false;
  if (!started) {
    if (VIPS_INIT("bench")) std::abort();
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    started = true;
  }
}

// One untimed pass, then the timed ones; a vips error ends the benchmark.
template <class F>
void TimeVipsPasses(benchmark::State& state, F pass) {
  if (!pass()) state.SkipWithError(vips_error_buffer());
  for (auto _ : state)
    if (!pass()) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
}

// The histogram peer: vips hist_find over the bottom layer's colours, one
// thread.
void BM_Vips_HistFind(benchmark::State& state) {
  StartVips();
  const auto row = LayerPixels(0, 4, 1);
  std::vector<uint8_t> data(size_t(kWidth) * kHeight * 3);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      std::memcpy(&data[(size_t(y) * kWidth + x) * 3], &row[size_t(x) * 4], 3);
  VipsImage* in =
      vips_image_new_from_memory(data.data(), data.size(), kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
  auto pass = [&]() -> bool {
    VipsImage* out = nullptr;
    if (vips_hist_find(in, &out, nullptr) != 0) return false;
    // hist_find is lazy until its result is read.
    const bool ok = vips_image_wio_input(out) == 0;
    g_object_unref(out);
    return ok;
  };
  TimeVipsPasses(state, pass);
  g_object_unref(in);
  Rate(state);
}
BENCHMARK(BM_Vips_HistFind)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Vips_Composite(benchmark::State& state) {
  StartVips();
  const int32_t layers = int32_t(state.range(0)), depth = int32_t(state.range(1)),
                op = int32_t(state.range(2));
  const VipsBandFormat format = depth == 1   ? VIPS_FORMAT_UCHAR
                                : depth == 2 ? VIPS_FORMAT_USHORT
                                             : VIPS_FORMAT_FLOAT;
  const VipsInterpretation type = depth == 1   ? VIPS_INTERPRETATION_sRGB
                                  : depth == 2 ? VIPS_INTERPRETATION_RGB16
                                               : VIPS_INTERPRETATION_scRGB;
  const double full = depth == 1 ? 255.0 : depth == 2 ? 65535.0 : 1.0;
  const size_t ps = depth == 4 ? 16 : 4 * depth;
  std::vector<std::vector<uint8_t>> data(layers);
  std::vector<VipsImage*> in(layers);
  for (int32_t k = 0; k < layers; ++k) {
    const auto row = LayerPixels(k, 4, 1);
    data[k].resize(ps * kWidth * kHeight);
    for (int32_t x = 0; x < kWidth; ++x)
      for (int c = 0; c < 4; ++c) {
        const double v = (c == 3 ? 255 - row[x * 4 + 3] : row[x * 4 + c]) / 255.0 * full;
        uint8_t* at = &data[k][ps * x + c * (ps / 4)];
        if (depth == 1) *at = uint8_t(v);
        else if (depth == 2) {
          const uint16_t w = uint16_t(v);
          std::memcpy(at, &w, 2);
        } else {
          const float f = float(v);
          std::memcpy(at, &f, 4);
        }
      }
    for (int32_t y = 1; y < kHeight; ++y)
      std::memcpy(&data[k][ps * kWidth * y], data[k].data(), ps * kWidth);
    in[k] = vips_image_new_from_memory(data[k].data(), data[k].size(), kWidth, kHeight, 4, format);
    in[k]->Type = type;
  }
  std::vector<uint8_t> outbits(ps * kWidth * kHeight);
  auto pass = [&]() -> bool {
    VipsImage* out = nullptr;
    if (layers == 1) {
      out = in[0];
      g_object_ref(out);
    } else {
      std::vector<int> modes(layers - 1, op == 3   ? VIPS_BLEND_MODE_MULTIPLY
                                         : op == 4 ? VIPS_BLEND_MODE_SCREEN
                                                   : VIPS_BLEND_MODE_OVER);
      if (vips_composite(in.data(), &out, layers, modes.data(), nullptr) != 0) return false;
    }
    VipsImage* target = vips_image_new_from_memory(outbits.data(), outbits.size(), kWidth, kHeight,
                                                   out->Bands, out->BandFmt);
    VipsImage* cast = nullptr;
    bool ok = vips_cast(out, &cast, format, nullptr) == 0 && vips_image_write(cast, target) == 0;
    if (cast) g_object_unref(cast);
    g_object_unref(target);
    g_object_unref(out);
    return ok;
  };
  TimeVipsPasses(state, pass);
  for (VipsImage* i : in) g_object_unref(i);
  Rate(state);
}
// Args: layers, bytes per channel (1, 2, 4 = float), operator.
BENCHMARK(BM_Vips_Composite)
    ->Args({1, 1, 1})
    ->Args({4, 1, 1})
    ->Args({8, 1, 1})
    ->Args({4, 1, 3})
    ->Args({8, 1, 3})
    ->Args({4, 1, 4})
    ->Args({8, 1, 4})
    ->Args({1, 4, 1})
    ->Args({8, 4, 3})
    ->Args({4, 2, 1})
    ->Args({8, 2, 1})
    ->Args({4, 4, 1})
    ->Args({8, 4, 1})
    ->Args({4, 4, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace
}  // namespace tobra
