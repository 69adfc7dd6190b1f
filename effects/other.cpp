#include "effects/other.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "effects/effectrows.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"

namespace tobra {

namespace {

// ---- Convolution filters ---------------------------------------------------

struct tkernel {
  int32_t size;     // 3 or 5
  int32_t k[25];    // [dy][dx], the row above first
  int32_t divisor;  // 0: the sums are only limited
};

// clang-format off
constexpr tkernel softenlow = {5, {0, 1, 2, 1, 0,  1, 3, 10, 3, 1,  2, 10, 90, 10, 2,
                                   1, 3, 10, 3, 1,  0, 1, 2, 1, 0}, 154};
constexpr tkernel softenmedium = {5, {0, 0, 0, 0, 0,  0, 1, 3, 1, 0,  0, 3, 9, 3, 0,
                                      0, 1, 3, 1, 0,  0, 0, 0, 0, 0}, 25};
constexpr tkernel softenhigh = {5, {1, 1, 1, 1, 1,  1, 1, 1, 1, 1,  1, 1, 1, 1, 1,
                                    1, 1, 1, 1, 1,  1, 1, 1, 1, 1}, 25};
constexpr tkernel sharpenlow = {5, {0, 0, 0, 0, 0,  0, -1, -3, -1, 0,  0, -3, 41, -3, 0,
                                    0, -1, -3, -1, 0,  0, 0, 0, 0, 0}, 25};
constexpr tkernel sharpenmedium = {5, {-1, -1, -1, -1, -1,  -1, -1, -1, -1, -1,  -1, -1, 49, -1, -1,
                                       -1, -1, -1, -1, -1,  -1, -1, -1, -1, -1}, 25};
constexpr tkernel sharpenhigh = {5, {-1, -1, -1, -1, -1,  -1, -1, 0, -1, -1,  -1, 0, 45, 0, -1,
                                     -1, -1, 0, -1, -1,  -1, -1, -1, -1, -1}, 25};
constexpr tkernel enhanceedges = {5, {-9, 0, 0, 0, 9,  -3, -1, 0, 0, 0,  -1, -3, 25, -3, 0,
                                      0, 0, -7, 0, 0,  0, 4, 8, 9, 0}, 25};
constexpr tkernel edgestrokes = {5, {-9, 0, 0, 0, 9,  -3, -1, 0, 0, 0,  0, 0, 25, 0, 0,
                                     0, 0, 0, 0, 0,  0, 0, 0, 0, 0}, 21};
constexpr tkernel detectedges = {3, {1, 1, 1,  1, -8, 1,  1, 1, 1}, 0};
constexpr tkernel tracecontours = {3, {1, 0, 0,  0, 0, 0,  0, 0, -1}, 0};
// clang-format on

inline uint8_t Limited(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// Filters the work rectangle of an 8-bit RGB layer from a copy of it, so
// no output feeds another; neighbours outside the rectangle are its nearest
// edge pixels. contours: white laid over the unfiltered pixel by how much
// the sums exceed (the contour tracer) instead of the sums themselves.
// Lines a chunk holds when a pass is shared out among threads.
constexpr int32_t chunklines = effectrowchunk;

// The rectangle's rows copied into block on threads threads, each through
// the row at slot(thread): the first half of the run's progress. False when
// the run was cancelled.
template <class SLOT>
bool CopyIntoBlock(const teffectrun& run, int32_t threads, const teffectblock& block, SLOT slot) {
  const int32_t h = run.Height();
  const int64_t rowbytes = int64_t(run.Width()) * 4;
  return ShareLines(run, h, chunklines, threads, 0, 2 * h,
                    [&](int32_t t, int32_t first, int32_t last) {
                      for (int32_t y = first; y < last; ++y) {
                        run.sdk->getrow(run.image, run.layer, run.x1, run.y1 + y, run.x2, slot(t));
                        run.sdk->writeblock(slot(t), rowbytes, block.handle, int64_t(y) * rowbytes);
                      }
                    });
}

// The filter without the contour tracer, rows shared out among the threads:
// the rectangle copied into the block, then each output row from the block
// rows under the kernel, edge pixels repeated into a margin of each.
void ConvolveRows(tplgsdk& sdk, const teffectrun& run, const tkernel& kernel) {
  const int32_t w = run.Width(), h = run.Height(), size = kernel.size, half = size / 2;
  const int64_t rowbytes = int64_t(w) * 4, padded = int64_t(w + 2 * half) * 4;
  const int32_t windowrows = std::min(h, chunklines + 2 * half);
  const int32_t threads = LineThreads(h, chunklines);
  const int64_t perthread = rowbytes + padded * windowrows;
  teffectblock block(&sdk, rowbytes * h, int32_t(rowbytes));
  teffectbuffer scratch(&sdk, perthread * threads);
  if (!block.handle || !scratch.p) return EffectOutOfMemory(run);
  auto slot = [&](int32_t t) { return scratch.As<uint8_t>() + perthread * t; };
  auto filter = [&](int32_t t, int32_t first, int32_t last) {
    uint8_t* out = slot(t);
    uint8_t* window = out + rowbytes;
    const int32_t lo = std::max(0, first - half), hi = std::min(h - 1, last - 1 + half);
    for (int32_t k = lo; k <= hi; ++k) {
      uint8_t* row = window + int64_t(k - lo) * padded;
      sdk.readblock(block.handle, int64_t(k) * rowbytes, row + half * 4, rowbytes);
      for (int32_t i = 0; i < half; ++i) {
        std::memcpy(row + i * 4, row + half * 4, 4);
        std::memcpy(row + padded - (i + 1) * 4, row + padded - (half + 1) * 4, 4);
      }
    }
    const uint8_t* rows[5];
    for (int32_t j = first; j < last && !PluginCancelled(run.sdk, run.n); ++j) {
      for (int32_t dy = 0; dy < size; ++dy)
        rows[dy] = window + int64_t(std::clamp(j + dy - half, 0, h - 1) - lo) * padded;
      KernelRows4(rows, kernel.k, size, kernel.divisor, out, w);
      sdk.putrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, out);
    }
  };
  if (CopyIntoBlock(run, threads, block, slot))
    ShareLines(run, h, chunklines, threads, h, 2 * h, filter);
}

void Convolve(tplgsdk& sdk, int32_t n, const tkernel& kernel, bool contours) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run) || run.layout != layoutrgb8) return;
  if (!sdk.getrow || !sdk.putrow || !sdk.readblock || !sdk.writeblock) return;
  if (contours && !sdk.blendpixel) return;
  if (!contours) return ConvolveRows(sdk, run, kernel);
  // Each row's sums come from the copy's rows about it and are blended over
  // the row as the layer holds it, which no other row writes: the rows are
  // shared among the threads.
  const int32_t w = run.Width(), h = run.Height(), size = kernel.size, half = size / 2;
  const int64_t rowbytes = int64_t(w) * 4;
  const int32_t threads = LineThreads(h, chunklines);
  const int64_t perthread = rowbytes * (size + 1);
  teffectblock block(&sdk, rowbytes * h, int32_t(rowbytes));
  teffectbuffer scratch(&sdk, perthread * threads);
  if (!block.handle || !scratch.p) return EffectOutOfMemory(run);
  auto slot = [&](int32_t t) { return scratch.As<uint8_t>() + perthread * t; };
  auto trace = [&](int32_t t, int32_t first, int32_t last) {
    uint8_t* out = slot(t);
    uint8_t* window = out + rowbytes;
    for (int32_t r = first; r < last && !PluginCancelled(run.sdk, run.n); ++r) {
      for (int32_t dy = -half; dy <= half; ++dy)
        sdk.readblock(block.handle, int64_t(std::clamp(r + dy, 0, h - 1)) * rowbytes,
                      window + (dy + half) * rowbytes, rowbytes);
      sdk.getrow(run.image, run.layer, run.x1, run.y1 + r, run.x2, out);
      for (int32_t i = 0; i < w; ++i) {
        int32_t s[4] = {0, 0, 0, 0};
        for (int32_t dy = -half; dy <= half; ++dy)
          for (int32_t dx = -half; dx <= half; ++dx) {
            const int32_t k = kernel.k[(dy + half) * size + dx + half];
            if (k == 0) continue;
            const uint8_t* q = window + (dy + half) * rowbytes + std::clamp(i + dx, 0, w - 1) * 4;
            for (int32_t c = 0; c < 4; ++c) s[c] += k * q[c];
          }
        uint8_t* o = out + int64_t(i) * 4;
        const int32_t tr = 255 - (Limited(s[0]) + Limited(s[1]) + Limited(s[2])) / 4;
        int32_t rr, gg, bb, tt;
        sdk.blendpixel(o[0], o[1], o[2], o[3], 255, 255, 255, tr, &rr, &gg, &bb, &tt);
        o[0] = Limited(rr);
        o[1] = Limited(gg);
        o[2] = Limited(bb);
        o[3] = Limited(tt);
      }
      sdk.putrow(run.image, run.layer, run.x1, run.y1 + r, run.x2, out);
    }
  };
  if (CopyIntoBlock(run, threads, block, slot))
    ShareLines(run, h, chunklines, threads, h, 2 * h, trace);
}

// The user's kernel: cell values of item 0, the divisor of item 1.
void CustomFilter(tplgsdk& sdk, int32_t n, int32_t size) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run)) return;
  tkernel k{size, {}, 1};
  for (int32_t c = 0; c < size * size; ++c) k.k[c] = EffectValue(run, 0, 0, -256, 255, 3 * c);
  k.divisor = EffectValue(run, 1, 1, 1, 255);  // 0 and less count as 1
  Convolve(sdk, n, k, false);
}

void MatrixOptions(tplgsdk& sdk, int32_t n, int32_t size) {
  if (size == 3) insert_matrix_3x3(&sdk, n);
  else insert_matrix_5x5(&sdk, n);
  tplginfo* r = sdk.instance[n];
  // The identity, divided by 1: the defaults change nothing.
  if (r && r->paramcount >= 2 && r->params[0].count == size * size * 3 && r->params[1].count >= 1) {
    r->params[0].values[(size * size / 2) * 3].i = 1;
    r->params[1].values[0].i = 1;
  }
}

void Options3x3(tplgsdk& sdk, int32_t n) { MatrixOptions(sdk, n, 3); }
void Options5x5(tplgsdk& sdk, int32_t n) { MatrixOptions(sdk, n, 5); }
void Custom3x3(tplgsdk& sdk, int32_t n) { CustomFilter(sdk, n, 3); }
void Custom5x5(tplgsdk& sdk, int32_t n) { CustomFilter(sdk, n, 5); }

void StrengthOptions(tplgsdk& sdk, int32_t n, const char* const (&captions)[3]) {
  for (int32_t v = 1; v <= 3; ++v) InsertRadio(&sdk, n, captions[v - 1], v, 1, 1);
}
void SoftenOptions(tplgsdk& sdk, int32_t n) {
  StrengthOptions(sdk, n, {"Soften (low)", "Soften (medium)", "Soften (high)"});
}
void SharpenOptions(tplgsdk& sdk, int32_t n) {
  StrengthOptions(sdk, n, {"Sharpen (low)", "Sharpen (medium)", "Sharpen (high)"});
}

// The selected value of the group, kept in its first radio.
int32_t Strength(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run)) return 1;
  return EffectValue(run, 0, 1, 1, 3, 2);
}

void ApplySoften(tplgsdk& sdk, int32_t n) {
  const tkernel* k[3] = {&softenlow, &softenmedium, &softenhigh};
  Convolve(sdk, n, *k[Strength(sdk, n) - 1], false);
}
void ApplySharpen(tplgsdk& sdk, int32_t n) {
  const tkernel* k[3] = {&sharpenlow, &sharpenmedium, &sharpenhigh};
  Convolve(sdk, n, *k[Strength(sdk, n) - 1], false);
}
void ApplyEnhanceEdges(tplgsdk& sdk, int32_t n) { Convolve(sdk, n, enhanceedges, false); }
void ApplyEdgeStrokes(tplgsdk& sdk, int32_t n) { Convolve(sdk, n, edgestrokes, false); }
void ApplyDetectEdges(tplgsdk& sdk, int32_t n) { Convolve(sdk, n, detectedges, false); }
void ApplyTraceContours(tplgsdk& sdk, int32_t n) { Convolve(sdk, n, tracecontours, true); }

// ---- Noise ---------------------------------------------------------------------

// The channel menu is built once and kept for the program's life: the host
// frees no menu of a list, and copies lists (the repeat, presets) with
// their menu handles, so a menu built at every query would only pile up.
void AddNoiseOptions(tplgsdk& sdk, int32_t n) {
  static void* const channels = [&] {
    sdk.menubegin(0);
    for (const char* entry : {"all", "Red", "Green", "Blue"}) sdk.menuadditem(entry, 0);
    return sdk.menuresult();
  }();
  InsertMeter(&sdk, n, "Amount:", 32, 1, 128);
  InsertMenu(&sdk, n, "Channel:", 1, channels);
}

// Each pixel pulled toward its negative by a random share, one draw a
// pixel. The draws of a line start where a one-thread run would have them
// (the seed stepped past the lines above), so every thread count writes the
// same bytes and leaves the module's seed where one thread leaves it.
void ApplyAddNoise(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run) || run.layout != layoutrgb8) return;
  if (!sdk.getrow || !sdk.putrow || !sdk.blendpixel) return;
  const uint32_t amount = uint32_t(EffectValue(run, 0, 32, 1, 128));
  int32_t channel = EffectValue(run, 1, 1, INT32_MIN, INT32_MAX);
  if (channel < 1 || channel > 4) channel = 1;
  const int32_t w = run.Width(), h = run.Height();
  const int64_t rowbytes = int64_t(w) * 4;
  const int32_t threads = LineThreads(h, chunklines);
  teffectbuffer rows(&sdk, rowbytes * threads);
  if (!rows.p) return EffectOutOfMemory(run);
  // An opaque pixel's channels are composited each on its own: their
  // results for every draw and byte, from the service itself, once.
  teffectbuffer opaque(&sdk, int64_t(amount) * 256);
  if (!opaque.p) return EffectOutOfMemory(run);
  for (int32_t v = 0; v < int32_t(amount); ++v)
    for (int32_t c = 0; c < 256; ++c) {
      int32_t r, g, b, t;
      sdk.blendpixel(c, c, c, 0, 255 - c, 255 - c, 255 - c, 255 - v, &r, &g, &b, &t);
      opaque.As<uint8_t>()[v * 256 + c] = Limited(r);
    }
  const uint32_t seed = EffectSeed(sdk);
  std::atomic<int64_t> done{0};
  ShareLines(run, h, chunklines, threads, 0, h, [&](int32_t t, int32_t first, int32_t last) {
    tplgsdk draws{};
    draws.seed = SeedAfter(seed, uint64_t(first) * uint64_t(w));
    uint8_t* row = rows.As<uint8_t>() + rowbytes * t;
    for (int32_t j = first; j < last && !PluginCancelled(run.sdk, run.n); ++j) {
      const int32_t y = run.y1 + j;
      sdk.getrow(run.image, run.layer, run.x1, y, run.x2, row);
      for (int32_t i = 0; i < w; ++i) {
        uint8_t* p = row + int64_t(i) * 4;
        const int32_t v = int32_t(PluginRandom(&draws, amount));
        if (p[3] == 0) {
          const uint8_t* line = opaque.As<uint8_t>() + v * 256;
          for (int32_t k = 0; k < 3; ++k)
            if (channel == 1 || channel == k + 2) p[k] = line[p[k]];
          continue;
        }
        int32_t c[4];
        sdk.blendpixel(p[0], p[1], p[2], p[3], 255 - p[0], 255 - p[1], 255 - p[2], 255 - v, &c[0],
                       &c[1], &c[2], &c[3]);
        for (int32_t k = 0; k < 3; ++k)
          if (channel == 1 || channel == k + 2) p[k] = Limited(c[k]);
      }
      sdk.putrow(run.image, run.layer, run.x1, y, run.x2, row);
      done.fetch_add(1);
    }
  });
  SetEffectSeed(sdk, SeedAfter(seed, uint64_t(done.load()) * uint64_t(w)));
}

void DiffusionOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Distance X:", 8, 1, 64);
  InsertMeter(&sdk, n, "Distance Y:", 8, 1, 64);
}

// Every pixel replaced by a random one of the window around it, in place
// through a write-back cache of 2 dy + 1 rows: pixels already moved may move
// again. The window's rows are fetched once a row, in ascending order;
// that loads no row the per-pixel fetches would not keep, so the bytes are
// theirs.
void ApplyDiffusion(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run) || run.layout != layoutrgb8) return;
  if (!sdk.getrow || !sdk.putrow) return;
  const int32_t dx = EffectValue(run, 0, 8, 1, 64), dy = EffectValue(run, 1, 8, 1, 64);
  const int32_t w = run.Width();
  tplgsdk own = RunSdk(sdk);
  if (!RowCacheCreate(&own, run.image, 2 * dy + 1, w, 0)) return EffectOutOfMemory(run);
  for (int32_t s = 1; s <= 2 * dy + 1; ++s)
    if (!RowCacheBuffer(&own, s)) {
      RowCacheFree(&own);
      return EffectOutOfMemory(run);
    }
  own.seed = EffectSeed(sdk);
  uint8_t* window[65];
  const int32_t up = dy / 2;
  for (int32_t y = run.y1; y <= run.y2; ++y) {
    if (!EffectStep(run, y - run.y1, run.y2 - run.y1)) break;
    const int32_t lo = std::max(run.y1, y - up), hi = std::min(run.y2, y - up + dy);
    uint8_t* current = nullptr;
    for (int32_t k = lo; k <= hi; ++k) {
      window[k - lo] =
          RowCacheBuffer(&own, RowCacheFetch(&own, run.image, run.layer, run.x1, k, run.x2));
      if (k == y) current = window[k - lo];
    }
    for (int32_t i = 0; i < w; ++i) {
      const int32_t ox =
          std::clamp(i - dx / 2 + int32_t(PluginRandom(&own, uint32_t(dx + 1))), 0, w - 1);
      const int32_t oy =
          std::clamp(y - up + int32_t(PluginRandom(&own, uint32_t(dy + 1))), run.y1, run.y2);
      std::memcpy(current + int64_t(i) * 4, window[oy - lo] + int64_t(ox) * 4, 4);
    }
  }
  SetEffectSeed(sdk, own.seed);
  RowCacheFlush(&own, run.image, run.layer);
}

// Neighbours of a row pulled toward each other where they differ by more
// than 16, 32 or 64; each changed pixel enters the next pair.
void RemoveNoiseRow(uint8_t* row, int32_t w) {
  for (int32_t i = 0; i + 1 < w; ++i)
    for (int32_t c = 0; c < 3; ++c) {
      uint8_t& a = row[int64_t(i) * 4 + c];
      uint8_t& b = row[int64_t(i + 1) * 4 + c];
      const int32_t d = std::abs(int32_t(a) - int32_t(b));
      const int32_t step = d > 64 ? 32 : d > 32 ? 16 : d > 16 ? 8 : 0;
      if (a > b) a = uint8_t(a - step), b = uint8_t(b + step);
      else a = uint8_t(a + step), b = uint8_t(b - step);
    }
}

void ApplyRemoveNoise(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run) || run.layout != layoutrgb8) return;
  if (!sdk.getrow || !sdk.putrow) return;
  const int32_t w = run.Width(), h = run.Height();
  const int64_t rowbytes = int64_t(w) * 4;
  const int32_t threads = LineThreads(h, chunklines);
  teffectbuffer rows(&sdk, rowbytes * threads);
  if (!rows.p) return EffectOutOfMemory(run);
  ShareLines(run, h, chunklines, threads, 0, h, [&](int32_t t, int32_t first, int32_t last) {
    uint8_t* row = rows.As<uint8_t>() + rowbytes * t;
    for (int32_t j = first; j < last && !PluginCancelled(run.sdk, run.n); ++j) {
      sdk.getrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, row);
      RemoveNoiseRow(row, w);
      sdk.putrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, row);
    }
  });
}

// ---- Unsharp mask ------------------------------------------------------------

struct tchannels {
  int32_t colours;       // colour channels from byte 0
  int32_t transparency;  // offset of the transparency byte
  bool floats;           // HDR: the colours are floats, kept unclamped
};

tchannels ChannelsOf(int32_t layout) {
  if (layout == layoutcmyk8) return {4, 4, false};
  if (layout == layouthdr) return {3, 12, true};
  return {3, 3, false};
}

inline uint8_t Rounded(float s) { return s > 255.0f ? 255 : uint8_t(std::max(PluginRound(s), 0)); }

// Pixel j of a line of count pixels blurred with w[100 + k], k = -d..d, the
// end pixels repeating; spare bytes are kept from the source pixel.
void BlurPixel(const uint8_t* p, uint8_t* r, int32_t count, int32_t ps, tchannels ch,
               const float* w, int32_t d, int32_t j) {
  float s[4] = {0, 0, 0, 0}, opacity = 0;
  for (int32_t k = -d; k <= d; ++k) {
    const uint8_t* q = p + int64_t(std::clamp(j + k, 0, count - 1)) * ps;
    const float weight = w[100 + k];
    for (int32_t c = 0; c < ch.colours; ++c) {
      float v;
      if (ch.floats) std::memcpy(&v, q + 4 * c, 4);
      else v = float(q[c]);
      s[c] += weight * v;
    }
    opacity += weight * float(255 - q[ch.transparency]);
  }
  uint8_t* o = r + int64_t(j) * ps;
  std::memcpy(o, p + int64_t(j) * ps, size_t(ps));
  for (int32_t c = 0; c < ch.colours; ++c) {
    if (ch.floats) std::memcpy(o + 4 * c, &s[c], 4);
    else o[c] = Rounded(s[c]);
  }
  o[ch.transparency] = uint8_t(255 - Rounded(opacity));
}

// One line of count pixels.
void BlurLine(const uint8_t* p, uint8_t* r, int32_t count, int32_t ps, tchannels ch, const float* w,
              int32_t d) {
  for (int32_t j = 0; j < count; ++j) BlurPixel(p, r, count, ps, ch, w, d, j);
}

// 8-bit RGB: the blur's rows into the block, then each output row blurred
// down from the block rows under its taps and sharpened against its own
// row at once; both passes shared out among the threads. The pixels whose
// taps all lie inside a line go a vector at a time (the same sums).
void Unsharp4(tplgsdk& sdk, const teffectrun& run, const float* w, int32_t d, float a) {
  const tchannels ch = ChannelsOf(run.layout);
  const int32_t W = run.Width(), H = run.Height();
  const int64_t rowbytes = int64_t(W) * 4;
  const int32_t windowrows = std::min(H, chunklines + 2 * d);
  const int32_t threads = LineThreads(H, chunklines);
  // A thread's float line, two rows and the column pass's window.
  const int64_t perthread = rowbytes * 4 + rowbytes * 2 + rowbytes * windowrows;
  teffectblock block(&sdk, rowbytes * H, int32_t(rowbytes));
  teffectbuffer scratch(&sdk, perthread * threads);
  if (!block.handle || !scratch.p) return EffectOutOfMemory(run);
  auto slot = [&](int32_t t) { return scratch.As<uint8_t>() + perthread * t; };
  const int32_t total = 2 * H;
  auto rowpass = [&](int32_t t, int32_t first, int32_t last) {
    float* line = reinterpret_cast<float*>(slot(t));
    uint8_t* source = slot(t) + rowbytes * 4;
    uint8_t* result = source + rowbytes;
    const int32_t left = std::min(d, W), right = std::max(left, W - d);
    for (int32_t y = first; y < last && !PluginCancelled(run.sdk, run.n); ++y) {
      sdk.getrow(run.image, run.layer, run.x1, run.y1 + y, run.x2, source);
      LineToFloats4(source, W, line);
      for (int32_t j = 0; j < left; ++j) BlurPixel(source, result, W, 4, ch, w, d, j);
      if (right > left) WeightedTaps4(line, result, left, right, w, d);
      for (int32_t j = right; j < W; ++j) BlurPixel(source, result, W, 4, ch, w, d, j);
      sdk.writeblock(result, rowbytes, block.handle, int64_t(y) * rowbytes);
    }
  };
  auto columnpass = [&](int32_t t, int32_t first, int32_t last) {
    uint8_t* original = slot(t) + rowbytes * 4;
    uint8_t* result = original + rowbytes;
    uint8_t* window = result + rowbytes;
    const int32_t lo = std::max(0, first - d), hi = std::min(H - 1, last - 1 + d);
    for (int32_t k = lo; k <= hi; ++k)
      sdk.readblock(block.handle, int64_t(k) * rowbytes, window + int64_t(k - lo) * rowbytes,
                    rowbytes);
    const uint8_t* taprows[201];
    float weights[201];
    for (int32_t j = first; j < last && !PluginCancelled(run.sdk, run.n); ++j) {
      int32_t taps = 0;
      for (int32_t k = -d; k <= d; ++k) {
        taprows[taps] = window + int64_t(std::clamp(j + k, 0, H - 1) - lo) * rowbytes;
        weights[taps++] = w[100 + k];
      }
      WeightedRows4(taprows, weights, taps, result, W);
      sdk.getrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, original);
      UnsharpCombine4(original, result, a, W);
      sdk.putrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, result);
    }
  };
  if (ShareLines(run, H, chunklines, threads, 0, total, rowpass))
    ShareLines(run, H, chunklines, threads, H, total, columnpass);
}

void UnsharpOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Amount:", 50, 1, 100);
  InsertMeter(&sdk, n, "Radius:", 10, 1, 200);
}

void ApplyUnsharpMask(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run)) return;
  if (run.layout != layoutrgb8 && run.layout != layoutcmyk8 && run.layout != layouthdr) return;
  const tplgcolreadproc colread = ColumnReader(sdk, run.pixelsize);
  const tplgcolwriteproc colwrite = ColumnWriter(sdk, run.pixelsize);
  if (!colread || !colwrite || !sdk.getrow || !sdk.putrow || !sdk.readblock || !sdk.writeblock)
    return;
  const float a = float(EffectValue(run, 0, 50, 1, 100)) / 25.0f;
  float w[201];
  const int32_t d = BuildGaussianKernel(EffectValue(run, 1, 10, 1, 200), w);
  if (run.pixelsize == 4) return Unsharp4(sdk, run, w, d, a);
  const tchannels ch = ChannelsOf(run.layout);
  const int32_t ps = run.pixelsize, W = run.Width(), H = run.Height();
  const int64_t rowbytes = int64_t(W) * ps, longest = int64_t(std::max(W, H)) * ps;
  teffectbuffer source(&sdk, longest), result(&sdk, longest), unfiltered(&sdk, longest);
  teffectblock block(&sdk, rowbytes * H, int32_t(rowbytes));
  if (!source.p || !result.p || !unfiltered.p || !block.handle) return EffectOutOfMemory(run);
  uint8_t* p = source.As<uint8_t>();
  uint8_t* r = result.As<uint8_t>();
  const int32_t total = W + H;
  int32_t count = 0;
  for (int32_t y = run.y1; y <= run.y2; ++y) {
    if (!EffectStep(run, count++, total)) return;
    sdk.getrow(run.image, run.layer, run.x1, y, run.x2, p);
    BlurLine(p, r, W, ps, ch, w, d);
    sdk.writeblock(r, rowbytes, block.handle, int64_t(y - run.y1) * rowbytes);
  }
  for (int32_t x = 0; x < W; ++x) {
    if (!EffectStep(run, count++, total)) return;
    colread(block.handle, int64_t(x) * ps, p, H);
    BlurLine(p, r, H, ps, ch, w, d);
    colwrite(r, H, block.handle, int64_t(x) * ps);
  }
  uint8_t* u = unfiltered.As<uint8_t>();
  for (int32_t y = run.y1; y <= run.y2; ++y) {
    sdk.readblock(block.handle, int64_t(y - run.y1) * rowbytes, r, rowbytes);
    sdk.getrow(run.image, run.layer, run.x1, y, run.x2, u);
    for (int32_t i = 0; i < W; ++i) {
      uint8_t* b = r + int64_t(i) * ps;
      const uint8_t* o = u + int64_t(i) * ps;
      for (int32_t c = 0; c < ch.colours; ++c) {
        if (ch.floats) {
          float bv, ov;
          std::memcpy(&bv, b + 4 * c, 4);
          std::memcpy(&ov, o + 4 * c, 4);
          const float v = (ov - bv) * a + bv;
          std::memcpy(b + 4 * c, &v, 4);
        } else {
          const float v = (float(o[c]) - float(b[c])) * a + float(b[c]);
          b[c] = Limited(PluginRound(v));
        }
      }
    }
    sdk.putrow(run.image, run.layer, run.x1, y, run.x2, r);
  }
}

}  // namespace

// Only the effects whose routines exist, numbered in this order.
const teffectrow otherrows[] = {
    {"Add noise", effecthasoptions, AddNoiseOptions, ApplyAddNoise},
    {"Custom filter 3x3", effecthasoptions, Options3x3, Custom3x3},
    {"Custom filter 5x5", effecthasoptions, Options5x5, Custom5x5},
    {"Diffusion", effecthasoptions, DiffusionOptions, ApplyDiffusion},
    {"Remove noise", 0, nullptr, ApplyRemoveNoise},
    {"Soften", effecthasoptions, SoftenOptions, ApplySoften},
    {"Sharpen", effecthasoptions, SharpenOptions, ApplySharpen},
    {"Enhance edges", 0, nullptr, ApplyEnhanceEdges},
    {"Edge strokes", 0, nullptr, ApplyEdgeStrokes},
    {"Detect edges", 0, nullptr, ApplyDetectEdges},
    {"Trace contours", 0, nullptr, ApplyTraceContours},
    {"Unsharp mask", effecthasoptions | effectcmyk | effecthdr, UnsharpOptions, ApplyUnsharpMask},
};
const int32_t otherrowcount = int32_t(sizeof otherrows / sizeof otherrows[0]);

}  // namespace tobra
