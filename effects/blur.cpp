#include "effects/blur.h"

#include <algorithm>
#include <cstring>

#include "effects/effectrows.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"

namespace tobra {

namespace {

// 8-bit sums: 255 and above saturate, the rest round.
inline uint8_t Saturated(float s) { return s >= 255.0f ? 255 : uint8_t(PluginRound(s)); }

// The taps -h..h of position j on a line of n in the order the results are
// defined by: the taps before the line (all on position 0), the taps past
// it (all on n - 1), then those inside, each group in increasing tap order;
// add(position, tap).
template <typename Add>
inline void TapOrder(int32_t n, int32_t j, int32_t h, Add add) {
  for (int32_t i = -h, e = std::min(h, -j - 1); i <= e; ++i) add(0, i);
  for (int32_t i = std::max(-h, n - j); i <= h; ++i) add(n - 1, i);
  for (int32_t i = std::max(-h, -j), e = std::min(h, n - 1 - j); i <= e; ++i) add(j + i, i);
}

// The same over pixels of size ps from p: add(pixel, tap).
template <typename Add>
inline void Taps(const uint8_t* p, int32_t n, int32_t ps, int32_t j, int32_t h, Add add) {
  TapOrder(n, j, h, [&](int32_t at, int32_t i) { add(p + int64_t(at) * ps, i); });
}

// Pixel j of a line of n 4-byte pixels, its taps in their order.
void EdgePixel4(const uint8_t* p, int32_t n, int32_t j, const float* w, int32_t h, uint8_t* r) {
  float s0 = 0, s1 = 0, s2 = 0, so = 0;
  Taps(p, n, 4, j, h, [&](const uint8_t* q, int32_t i) {
    const float k = w[100 + i];
    s0 += float(q[0]) * k;
    s1 += float(q[1]) * k;
    s2 += float(q[2]) * k;
    so += float(255 - q[3]) * k;
  });
  uint8_t* o = r + int64_t(j) * 4;
  o[0] = Saturated(s0);
  o[1] = Saturated(s1);
  o[2] = Saturated(s2);
  o[3] = uint8_t(255 - Saturated(so));
}

// A line of n 4-byte pixels: those whose taps all lie inside it a vector
// at a time (their order is plain -h..h), the rest pixel by pixel.
void Line4(const uint8_t* p, uint8_t* r, int32_t n, const float* w, int32_t h, float* line) {
  LineToFloats4(p, n, line);
  const int32_t left = std::min(h, n), right = std::max(left, n - h);
  for (int32_t j = 0; j < left; ++j) EdgePixel4(p, n, j, w, h, r);
  if (right > left) WeightedTaps4(line, r, left, right, w, h);
  for (int32_t j = right; j < n; ++j) EdgePixel4(p, n, j, w, h, r);
}

void Line8(const uint8_t* p, uint8_t* r, int32_t n, const float* w, int32_t h) {
  for (int32_t j = 0; j < n; ++j) {
    float s[5] = {0, 0, 0, 0, 0};
    Taps(p, n, 8, j, h, [&](const uint8_t* q, int32_t i) {
      const float k = w[100 + i];
      for (int c = 0; c < 4; ++c) s[c] += k * float(q[c]);
      s[4] += k * float(255 - q[4]);
    });
    uint8_t* o = r + int64_t(j) * 8;
    std::memcpy(o, p + int64_t(j) * 8, 8);  // the spare bytes stay
    for (int c = 0; c < 4; ++c) o[c] = Saturated(s[c]);
    o[4] = uint8_t(255 - Saturated(s[4]));
  }
}

void Line16(const uint8_t* p, uint8_t* r, int32_t n, const float* w, int32_t h) {
  for (int32_t j = 0; j < n; ++j) {
    float s[3] = {0, 0, 0}, so = 0;
    Taps(p, n, 16, j, h, [&](const uint8_t* q, int32_t i) {
      const float k = w[100 + i];
      float c[3];
      std::memcpy(c, q, sizeof c);
      for (int m = 0; m < 3; ++m) s[m] += k * c[m];
      so += k * float(255 - q[12]);
    });
    uint8_t* o = r + int64_t(j) * 16;
    std::memcpy(o, p + int64_t(j) * 16, 16);
    std::memcpy(o, s, sizeof s);  // HDR colours stay unclamped
    o[12] = so > 255.0f ? 0 : uint8_t(255 - std::clamp(PluginRound(so), 0, 255));
  }
}

void GaussianOptions(tplgsdk& sdk, int32_t n) { InsertMeter(&sdk, n, "Radius:", 40, 1, 500); }

// Lines a chunk of the row pass and of the column pass holds (a page strip
// of the store's 64 rows, so that each chunk writes its pages whole and in
// order), and the pixels of a strip of the column pass.
constexpr int32_t rowchunk = 64, columnchunk = 64, strip = 64;

// 4-byte pixels: rows into the paged intermediate, then each output row
// from the intermediate rows its column taps fall on, written to the layer
// at once; both passes shared out among the threads. The column pass works
// in strips of its rows made floats once, small enough to stay in the cache.
void Gaussian4(tplgsdk& sdk, const teffectrun& run, const float* w, int32_t h) {
  const int32_t W = run.Width(), H = run.Height();
  const int64_t rowbytes = int64_t(W) * 4;
  const int32_t windowrows = std::min(H, columnchunk + 2 * h);
  const int32_t rowthreads = LineThreads(H, rowchunk), columnthreads = LineThreads(H, columnchunk);
  // A thread's float line and two rows, or the column pass's window, its
  // strip of floats and its output rows.
  const int64_t rowpart = rowbytes * 6;
  const int64_t columnpart = rowbytes * windowrows + int64_t(windowrows) * strip * 16 +
                             rowbytes * std::min(H, columnchunk);
  const int64_t perthread = std::max(rowpart, columnpart);
  teffectblock block(&sdk, rowbytes * H, int32_t(rowbytes));
  teffectbuffer scratch(&sdk, perthread * std::max(rowthreads, columnthreads));
  if (!block.handle || !scratch.p) return;
  auto slot = [&](int32_t t) { return scratch.As<uint8_t>() + perthread * t; };
  const int32_t total = 2 * H;
  auto rowpass = [&](int32_t t, int32_t first, int32_t last) {
    float* line = reinterpret_cast<float*>(slot(t));
    uint8_t* source = slot(t) + rowbytes * 4;
    uint8_t* result = source + rowbytes;
    for (int32_t y = first; y < last && !PluginCancelled(run.sdk, run.n); ++y) {
      sdk.getrow(run.image, run.layer, run.x1, run.y1 + y, run.x2, source);
      Line4(source, result, W, w, h, line);
      sdk.writeblock(result, rowbytes, block.handle, int64_t(y) * rowbytes);
    }
  };
  auto columnpass = [&](int32_t t, int32_t first, int32_t last) {
    uint8_t* window = slot(t);
    float* floats = reinterpret_cast<float*>(window + rowbytes * windowrows);
    uint8_t* results = window + rowbytes * windowrows + int64_t(windowrows) * strip * 16;
    const int32_t lo = std::max(0, first - h), hi = std::min(H - 1, last - 1 + h);
    // Every step of a chunk looks at the cancel: a wide window takes
    // milliseconds to read, and a chunk's rows to write.
    for (int32_t k = lo; k <= hi; ++k) {
      if (PluginCancelled(run.sdk, run.n)) return;
      sdk.readblock(block.handle, int64_t(k) * rowbytes, window + int64_t(k - lo) * rowbytes,
                    rowbytes);
    }
    const float* taprows[201];
    float weights[201];
    for (int32_t x = 0; x < W; x += strip) {
      if (PluginCancelled(run.sdk, run.n)) return;
      const int32_t n = std::min(strip, W - x);
      for (int32_t k = lo; k <= hi; ++k)
        LineToFloats4(window + int64_t(k - lo) * rowbytes + int64_t(x) * 4, n,
                      floats + int64_t(k - lo) * strip * 4);
      for (int32_t j = first; j < last; ++j) {
        int32_t taps = 0;
        TapOrder(H, j, h, [&](int32_t at, int32_t i) {
          taprows[taps] = floats + int64_t(at - lo) * strip * 4;
          weights[taps++] = w[100 + i];
        });
        WeightedFloatRows4(taprows, weights, taps, results + int64_t(j - first) * rowbytes + x * 4,
                           n);
      }
    }
    for (int32_t j = first; j < last && !PluginCancelled(run.sdk, run.n); ++j)
      sdk.putrow(run.image, run.layer, run.x1, run.y1 + j, run.x2,
                 results + int64_t(j - first) * rowbytes);
  };
  if (ShareLines(run, H, rowchunk, rowthreads, 0, total, rowpass))
    ShareLines(run, H, columnchunk, columnthreads, H, total, columnpass);
}

void ApplyGaussianBlur(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run)) return;
  const int32_t layout = run.layout;
  if (layout != layoutrgb8 && layout != layoutlab8 && layout != layoutcmyk8 && layout != layouthdr)
    return;
  const tplgcolreadproc colread = ColumnReader(sdk, run.pixelsize);
  const tplgcolwriteproc colwrite = ColumnWriter(sdk, run.pixelsize);
  if (!colread || !colwrite || !sdk.getrow || !sdk.putrow || !sdk.readblock || !sdk.writeblock)
    return;
  float w[201];
  const int32_t h = BuildGaussianKernel(EffectValue(run, 0, 40, 1, 500), w);
  const int32_t ps = run.pixelsize, W = run.Width(), H = run.Height();
  if (ps == 4) return Gaussian4(sdk, run, w, h);
  teffectbuffer source(&sdk, int64_t(std::max(W, H)) * ps);
  teffectbuffer result(&sdk, int64_t(std::max(W, H)) * ps);
  const int64_t rowbytes = int64_t(W) * ps;
  teffectblock block(&sdk, rowbytes * H, int32_t(rowbytes));
  if (!source.p || !result.p || !block.handle) return;
  auto line = [&](int32_t count) {
    uint8_t* p = source.As<uint8_t>();
    uint8_t* r = result.As<uint8_t>();
    if (ps == 8) Line8(p, r, count, w, h);
    else Line16(p, r, count, w, h);
  };
  const int32_t total = W + H;
  int32_t count = 0;
  for (int32_t y = run.y1; y <= run.y2; ++y) {
    if (!EffectStep(run, count++, total)) return;
    sdk.getrow(run.image, run.layer, run.x1, y, run.x2, source.p);
    line(W);
    sdk.writeblock(result.p, rowbytes, block.handle, int64_t(y - run.y1) * rowbytes);
  }
  for (int32_t x = 0; x < W; ++x) {
    if (!EffectStep(run, count++, total)) return;
    colread(block.handle, int64_t(x) * ps, source.p, H);
    line(H);
    colwrite(result.p, H, block.handle, int64_t(x) * ps);
  }
  for (int32_t y = run.y1; y <= run.y2; ++y) {
    sdk.readblock(block.handle, int64_t(y - run.y1) * rowbytes, result.p, rowbytes);
    sdk.putrow(run.image, run.layer, run.x1, y, run.x2, result.p);
  }
}

}  // namespace

// Only the effects whose routines exist, numbered in this order.
const teffectrow blurrows[] = {
    {"Gaussian blur", effecthasoptions | effectcmyk | effectlab | effecthdr, GaussianOptions,
     ApplyGaussianBlur},
};
const int32_t blurrowcount = int32_t(sizeof blurrows / sizeof blurrows[0]);

}  // namespace tobra
