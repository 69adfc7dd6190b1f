#include "effects/blur.h"

#include <algorithm>
#include <cstring>

#include "effects/blur_routines.h"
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

// A kernel: its weights w[100 + i] for taps -h..h.
struct tkernel {
  float w[201];
  int32_t h;
};

// Pixels from..to-1 of a line of n 4-byte pixels with one kernel: those
// whose taps all lie inside the line a vector at a time (their order is
// plain -h..h), the rest pixel by pixel.
void Span4(const uint8_t* p, uint8_t* r, int32_t n, const tkernel& k, const float* line,
           int32_t from, int32_t to) {
  const int32_t a = std::max(from, k.h), b = std::min(to, n - k.h);
  if (a >= b) {
    for (int32_t j = from; j < to; ++j) EdgePixel4(p, n, j, k.w, k.h, r);
    return;
  }
  for (int32_t j = from; j < a; ++j) EdgePixel4(p, n, j, k.w, k.h, r);
  WeightedTaps4(line, r, a, b, k.w, k.h);
  for (int32_t j = b; j < to; ++j) EdgePixel4(p, n, j, k.w, k.h, r);
}

// A line of n 4-byte pixels, pixel j with kernel level[j] (nil: kernel 0
// for all), in runs of one kernel.
void Line4(const uint8_t* p, uint8_t* r, int32_t n, const tkernel* kernels, const uint8_t* level,
           float* line) {
  LineToFloats4(p, n, line);
  if (!level) return Span4(p, r, n, kernels[0], line, 0, n);
  for (int32_t j = 0; j < n;) {
    int32_t e = j + 1;
    while (e < n && level[e] == level[j]) ++e;
    Span4(p, r, n, kernels[level[j]], line, j, e);
    j = e;
  }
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
// With a mask (Depth of field) each pixel takes, in both passes, the kernel
// of its own mask byte's level (levelof); without one every pixel kernel 0.
// False when a buffer was refused or the run was cancelled.
bool Gaussian4(tplgsdk& sdk, const teffectrun& run, const tkernel* kernels, int32_t count,
               const uint8_t* levelof) {
  const int32_t W = run.Width(), H = run.Height();
  const int64_t rowbytes = int64_t(W) * 4;
  int32_t h = 0;
  for (int32_t u = 0; u < count; ++u) h = std::max(h, kernels[u].h);
  const int32_t windowrows = std::min(H, columnchunk + 2 * h);
  const int32_t rowthreads = LineThreads(H, rowchunk), columnthreads = LineThreads(H, columnchunk);
  // A thread's float line and two rows, or the column pass's window, its
  // strip of floats and its output rows; with a mask a thread's mask rows
  // and their levels besides.
  const int64_t rowpart = rowbytes * 6;
  const int64_t columnpart = rowbytes * windowrows + int64_t(windowrows) * strip * 16 +
                             rowbytes * std::min(H, columnchunk);
  const int64_t maskpart = levelof ? int64_t(W) * 2 * std::min(H, columnchunk) : 0;
  const int64_t perthread = std::max(rowpart, columnpart) + maskpart;
  teffectblock block(&sdk, rowbytes * H, int32_t(rowbytes));
  teffectbuffer scratch(&sdk, perthread * std::max(rowthreads, columnthreads));
  if (!block.handle || !scratch.p) {
    EffectOutOfMemory(run);
    return false;
  }
  auto slot = [&](int32_t t) { return scratch.As<uint8_t>() + perthread * t; };
  // The levels of rows first..last-1 into the thread's mask part.
  auto levels = [&](int32_t t, int32_t first, int32_t last) -> uint8_t* {
    if (!levelof) return nullptr;
    uint8_t* m = slot(t) + std::max(rowpart, columnpart);
    uint8_t* lv = m + int64_t(W) * std::min(H, columnchunk);
    for (int32_t y = first; y < last; ++y) {
      uint8_t* row = m + int64_t(y - first) * W;
      sdk.getmaskrow(run.image, run.layer, run.x1, run.y1 + y, run.x2, row);
      for (int32_t i = 0; i < W; ++i) lv[int64_t(y - first) * W + i] = levelof[row[i]];
    }
    return lv;
  };
  const int32_t total = 2 * H;
  auto rowpass = [&](int32_t t, int32_t first, int32_t last) {
    float* line = reinterpret_cast<float*>(slot(t));
    uint8_t* source = slot(t) + rowbytes * 4;
    uint8_t* result = source + rowbytes;
    for (int32_t y = first; y < last && !PluginCancelled(run.sdk, run.n); ++y) {
      sdk.getrow(run.image, run.layer, run.x1, run.y1 + y, run.x2, source);
      Line4(source, result, W, kernels, levels(t, y, y + 1), line);
      sdk.writeblock(result, rowbytes, block.handle, int64_t(y) * rowbytes);
    }
  };
  auto columnpass = [&](int32_t t, int32_t first, int32_t last) {
    uint8_t* window = slot(t);
    float* floats = reinterpret_cast<float*>(window + rowbytes * windowrows);
    uint8_t* results = window + rowbytes * windowrows + int64_t(windowrows) * strip * 16;
    const int32_t lo = std::max(0, first - h), hi = std::min(H - 1, last - 1 + h);
    const uint8_t* lv = levels(t, first, last);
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
        const uint8_t* level = lv ? lv + int64_t(j - first) * W + x : nullptr;
        for (int32_t a = 0; a < n;) {
          int32_t e = level ? a + 1 : n;
          while (e < n && level[e] == level[a]) ++e;
          const tkernel& k = kernels[level ? level[a] : 0];
          int32_t taps = 0;
          TapOrder(H, j, k.h, [&](int32_t at, int32_t i) {
            taprows[taps] = floats + (int64_t(at - lo) * strip + a) * 4;
            weights[taps++] = k.w[100 + i];
          });
          WeightedFloatRows4(taprows, weights, taps,
                             results + int64_t(j - first) * rowbytes + (x + a) * 4, e - a);
          a = e;
        }
      }
    }
    for (int32_t j = first; j < last && !PluginCancelled(run.sdk, run.n); ++j)
      sdk.putrow(run.image, run.layer, run.x1, run.y1 + j, run.x2,
                 results + int64_t(j - first) * rowbytes);
  };
  return ShareLines(run, H, rowchunk, rowthreads, 0, total, rowpass) &&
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
  tkernel kernel;
  const int32_t h = kernel.h = BuildGaussianKernel(EffectValue(run, 0, 40, 1, 500), kernel.w);
  const float* w = kernel.w;
  const int32_t ps = run.pixelsize, W = run.Width(), H = run.Height();
  if (ps == 4) {
    Gaussian4(sdk, run, &kernel, 1, nullptr);
    return;
  }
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

// ---- Depth of field --------------------------------------------------------

constexpr const char* r_nodepthmap = "Please add depth map (layer mask) to this layer to proceed.";

// The current layer of slot n's image, when it has a mask.
tplglayer* MaskedLayer(tplgsdk& sdk, int32_t n) {
  const tplginfo* r = n >= 1 && n <= TOBRA_SDK_MAXSLOTS ? sdk.instance[n] : nullptr;
  tplgimage* img = r ? PluginImage(&sdk, r->image) : nullptr;
  if (!img || !img->layers || img->currentlayer < 1 || img->currentlayer > img->layercount)
    return nullptr;
  tplglayer& l = img->layers[img->currentlayer - 1];
  return l.maskpresent && l.mask ? &l : nullptr;
}

void DepthOptions(tplgsdk& sdk, int32_t n) {
  if (!MaskedLayer(sdk, n)) return PluginSetError(&sdk, n, r_nodepthmap);
  InsertMeter(&sdk, n, "Strength:", 40, 1, 200);
  InsertMeter(&sdk, n, "Quality:", 50, 1, 100);
}

// Handed to the host's thread: the finished run's mask goes off, kept.
void MaskOff(tplgimage* img, int32_t layer) {
  if (img && img->layers && layer >= 1 && layer <= img->layercount)
    img->layers[layer - 1].maskenabled = 0;
}

// Gaussian blur whose sigma each pixel takes from its own mask byte: black
// the strongest (Strength / 10), white the weakest (that over Quality), in
// Quality levels. The kernels are Gaussian blur's, built from each level's
// sigma, and the passes Gaussian blur's too.
void ApplyDepthOfField(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run) || run.pixelsize != 4 || !MaskedLayer(sdk, n)) return;
  if (!sdk.getrow || !sdk.putrow || !sdk.getmaskrow || !sdk.readblock || !sdk.writeblock) return;
  const int32_t strength = EffectValue(run, 0, 40, 1, 200);
  const int32_t levels = EffectValue(run, 1, 50, 1, 100);
  teffectbuffer table(&sdk, int64_t(levels) * int64_t(sizeof(tkernel)));
  if (!table.p) return EffectOutOfMemory(run);
  tkernel* kernels = table.As<tkernel>();
  const float strongest = float(strength) / 10.0f, step = strongest / float(levels);
  float sigma = strongest;
  for (int32_t u = 0; u < levels; ++u, sigma -= step)
    kernels[u].h = BuildGaussianKernelSigma(sigma, kernels[u].w);
  // A mask byte's level: the byte over 255 / (levels - 1), rounded half up;
  // one level has no scale to divide by.
  uint8_t levelof[256] = {};
  if (levels > 1) {
    const float scale = 255.0f / float(levels - 1);
    for (int32_t m = 0; m < 256; ++m)
      levelof[m] = uint8_t(std::clamp(PluginRound(float(m) / scale), 0, levels - 1));
  }
  if (Gaussian4(sdk, run, kernels, levels, levelof)) EffectHandOver(run, MaskOff);
}

}  // namespace

// In effect-number order.
const teffectrow blurrows[] = {
    {"Blur", 0, nullptr, ApplyBlur},
    {"Cross blur", effecthasoptions, CrossBlurOptions, ApplyCrossBlur},
    {"Diagonal blur", 0, nullptr, ApplyDiagonalBlur},
    {"Fire blur", 0, nullptr, ApplyFireBlur},
    {"Gaussian blur", effecthasoptions | effectcmyk | effectlab | effecthdr, GaussianOptions,
     ApplyGaussianBlur},
    {"Motion blur", effecthasoptions | effecthdr, MotionBlurOptions, ApplyMotionBlur},
    {"Radial blur", effecthasoptions | effectpreviewcorner, RadialBlurOptions, ApplyRadialBlur},
    {"Zoom blur", effecthasoptions | effectpreviewcorner, ZoomBlurOptions, ApplyZoomBlur},
    {"Smart blur", effecthasoptions, SmartBlurOptions, ApplySmartBlur},
    {"Area blur", effecthasoptions, AreaBlurOptions, ApplyAreaBlur},
    {"Depth of field", effecthasoptions, DepthOptions, ApplyDepthOfField},
};
const int32_t blurrowcount = int32_t(sizeof blurrows / sizeof blurrows[0]);

}  // namespace tobra
