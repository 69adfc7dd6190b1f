// The directional blurs: averages of samples along a path through each
// pixel (a straight line, an arc about the rectangle's centre, a line
// towards the zoom centre). None reads what it wrote: Motion blur collects
// its rows in a block and writes them at the end, Radial and Zoom blur
// sample a copy of the rectangle. A Quality menu thins out the samples.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "effects/blur_routines.h"
#include "helpers/pixel_layouts.h"
#include "platform/core/os_pool.h"

namespace tobra {

namespace {

// The Quality menu, built once: the host keeps an effect list's menu for
// as long as the list and its copies (the last used values, presets) live,
// and frees none, so every list of the module shares this one.
void QualityMenu(tplgsdk& sdk, int32_t n) {
  static void* menu = nullptr;
  if (!menu) {
    sdk.menubegin(0);
    sdk.menuadditem("low", 0);
    sdk.menuadditem("medium", 0);
    sdk.menuadditem("high", 0);
    menu = sdk.menuresult();
  }
  InsertMenu(&sdk, n, "Quality:", 3, menu);
}

// The Quality item's mask; an entry outside the menu (a damaged preset) is
// "high".
int32_t QualityOf(const teffectrun& run, int32_t index) {
  return QualitySkipMask(EffectValue(run, index, 3, INT_MIN, INT_MAX));
}

// The points of the line from (x0, y0) to (x1, y1), both ends included, as
// the decision value steps them: visit(k, x, y) for k = 1, 2, ...; visit
// returns false to stop the walk.
template <typename Visit>
void LineWalk(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Visit visit) {
  const int32_t a = std::abs(x1 - x0), b = std::abs(y1 - y0);
  const int32_t sx = x1 > x0 ? 1 : x1 < x0 ? -1 : 0, sy = y1 > y0 ? 1 : y1 < y0 ? -1 : 0;
  const bool xmajor = a >= b;
  const int32_t major = std::max(a, b), minor = std::min(a, b);
  int32_t d = 2 * minor - major, x = x0, y = y0;
  for (int32_t k = 1; k <= major + 1; ++k) {
    if (!visit(k, x, y)) return;
    if (d < 0) {
      d += 2 * minor;
      if (xmajor) x += sx;
      else y += sy;
    } else {
      d += 2 * (minor - major);
      x += sx;
      y += sy;
    }
  }
}

// PluginRound's result (floor(x + 0.5), halves up) without its call per
// sample: the positions rounded are a few ten thousand pixels at most.
inline int32_t RoundHalfUp(float x) {
  const double v = double(x) + 0.5;
  const int32_t r = int32_t(v);  // toward zero: one too many below 0
  return r - (double(r) > v ? 1 : 0);
}

// How many k of 0..last are kept by a skip mask of one bit (or 0).
int64_t KeptUpTo(int64_t last, int32_t mask) {
  if (last < 0) return 0;
  if (mask == 0) return last + 1;
  const int64_t period = 2 * int64_t(mask);
  return (last + 1) / period * mask + std::min<int64_t>((last + 1) % period, mask);
}

// Rows of Motion blur a chunk holds.
constexpr int32_t motionchunk = 32;

// The quotient of a 16-bit sum by count as one multiply-high by m and a
// shift right by sh, where such a pair gives floor(s / count) for every
// sum s up to most (each one checked): sh < 0 when none does.
struct tdivide16 {
  uint16_t m = 0;
  int32_t sh = -1;
};
tdivide16 Divide16(uint32_t count, uint32_t most) {
  for (int32_t sh = 15; sh >= 0; --sh) {
    const uint64_t m = ((uint64_t(1) << (16 + sh)) + count - 1) / count;
    if (m > UINT16_MAX) continue;
    bool exact = true;
    for (uint32_t s = 0; s <= most && exact; ++s) exact = ((s * m) >> (16 + sh)) == s / count;
    if (exact) return {uint16_t(m), sh};
  }
  return {};
}

// Bytes of the 16-bit sums divided by count: the vector form where
// Divide16 found its pair, the divider for the rest.
void DivideSums(const uint16_t* sums, int64_t n, const tdivide16& d16, const tdivider& divide,
                uint8_t* out) {
  int64_t b = 0;
#if defined(__SSE2__)
  if (d16.sh >= 0) {
    const __m128i m = _mm_set1_epi16(int16_t(d16.m)), sh = _mm_cvtsi32_si128(d16.sh);
    for (; b + 16 <= n; b += 16) {
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + b));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + b + 8));
      // Every quotient is a byte: a mean of bytes.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + b),
                       _mm_packus_epi16(_mm_srl_epi16(_mm_mulhi_epu16(lo, m), sh),
                                        _mm_srl_epi16(_mm_mulhi_epu16(hi, m), sh)));
    }
  }
#endif
  for (; b < n; ++b) out[b] = uint8_t(divide(sums[b]));
}

}  // namespace

int32_t QualitySkipMask(int32_t quality) {
  switch (quality) {
    case 1: return 8;
    case 2: return 4;
    default: return 0;
  }
}

// ---- Motion blur -----------------------------------------------------------

void MotionBlurOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Amount:", 5, 1, 64);
  InsertMeter(&sdk, n, "Angle:", 45, 0, 359);
  QualityMenu(sdk, n);
}

// Every pixel the mean of the kept points of one line through it, each
// clamped into the rectangle: the line's offsets are the same for every
// pixel, so each kept point adds a whole source row, shifted, to the row's
// sums (per pixel in the points' order, which the float sums of HDR keep).
// Each thread slides a window of source rows, edge pixels repeated into a
// margin, down its chunk.
void ApplyMotionBlur(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run)) return;
  const bool hdr = run.layout == layouthdr;
  if (run.layout != layoutrgb8 && !hdr) return;
  if (!sdk.getrow || !sdk.putrow || !sdk.readblock || !sdk.writeblock) return;
  const int32_t amount = EffectValue(run, 0, 5, 1, 64), angle = EffectValue(run, 1, 45, 0, 359);
  const int32_t mask = QualityOf(run, 2);
  const double theta = angle * M_PI / 180.0;
  const int32_t dx = int32_t(std::nearbyint(amount * std::cos(theta)));
  const int32_t dy = int32_t(std::nearbyint(amount * std::sin(theta)));
  std::vector<int32_t> ox, oy;
  LineWalk(-dx, -dy, dx, dy, [&](int32_t k, int32_t x, int32_t y) {
    if (mask == 0 || ((amount + k) & mask) == 0) ox.push_back(x), oy.push_back(y);
    return true;
  });
  const int32_t count = std::max(int32_t(ox.size()), 1);
  const int32_t W = run.Width(), H = run.Height(), ps = run.pixelsize;
  const int32_t pad = std::abs(dx), reach = std::abs(dy), window = std::min(2 * reach + 1, H);
  const int64_t padded = int64_t(W + 2 * pad) * ps, rowbytes = int64_t(W) * ps;
  const int32_t threads = LineThreads(H, motionchunk);
  // Per thread: the window, the sums (4 bytes a channel) and an output row.
  const int64_t perthread = padded * window + int64_t(W) * 4 * 4 + rowbytes;
  teffectblock block(&sdk, rowbytes * H, int32_t(rowbytes));
  teffectbuffer scratch(&sdk, perthread * threads);
  if (!block.handle || !scratch.p) return EffectOutOfMemory(run);
  const tdivider divide{uint32_t(count)};
  const tdivide16 divide16 = hdr ? tdivide16{} : Divide16(uint32_t(count), uint32_t(count) * 255);
  auto work = [&](int32_t t, int32_t first, int32_t last) {
    uint8_t* base = scratch.As<uint8_t>() + perthread * t;
    uint8_t* out = base + padded * window;
    uint32_t* sums = reinterpret_cast<uint32_t*>(out + rowbytes);
    float* fsums = reinterpret_cast<float*>(sums);
    // Bytes' sums: at most 129 points (Amount 64) of 255 each, which 16 bits
    // hold, and twice as many to a vector as in 32.
    uint16_t* sums16 = reinterpret_cast<uint16_t*>(sums);
    // Window slot of a rectangle row, read when first needed.
    std::vector<int32_t> held(size_t(window), -1);
    auto row = [&](int32_t r) -> const uint8_t* {
      const int32_t s = r % window;
      uint8_t* p = base + padded * s;
      if (held[size_t(s)] != r) {
        held[size_t(s)] = r;
        sdk.getrow(run.image, run.layer, run.x1, run.y1 + r, run.x2, p + int64_t(pad) * ps);
        for (int32_t i = 0; i < pad; ++i) {
          std::memcpy(p + int64_t(i) * ps, p + int64_t(pad) * ps, size_t(ps));
          std::memcpy(p + int64_t(pad + W + i) * ps, p + int64_t(pad + W - 1) * ps, size_t(ps));
        }
      }
      return p;
    };
    for (int32_t y = first; y < last && !PluginCancelled(run.sdk, run.n); ++y) {
      std::memset(sums, 0, size_t(W) * 16);
      for (size_t k = 0; k < ox.size(); ++k) {
        const uint8_t* src = row(std::clamp(y + oy[k], 0, H - 1)) + int64_t(pad + ox[k]) * ps;
        if (!hdr) {
          for (int64_t b = 0; b < rowbytes; ++b) sums16[b] = uint16_t(sums16[b] + src[b]);
          continue;
        }
        for (int32_t i = 0; i < W; ++i) {
          float c[3];
          std::memcpy(c, src + int64_t(i) * 16, sizeof c);
          for (int m = 0; m < 3; ++m) fsums[i * 4 + m] += c[m];
          sums[i * 4 + 3] += src[int64_t(i) * 16 + 12];
        }
      }
      if (!hdr) {
        DivideSums(sums16, rowbytes, divide16, divide, out);
      } else {
        const uint8_t* own = row(y) + int64_t(pad) * ps;
        std::memcpy(out, own, size_t(rowbytes));  // the spare bytes stay
        for (int32_t i = 0; i < W; ++i) {
          float c[3];
          for (int m = 0; m < 3; ++m) c[m] = fsums[i * 4 + m] / float(count);
          std::memcpy(out + int64_t(i) * 16, c, sizeof c);
          out[int64_t(i) * 16 + 12] = uint8_t(sums[i * 4 + 3] / uint32_t(count));
        }
      }
      sdk.writeblock(out, rowbytes, block.handle, int64_t(y) * rowbytes);
    }
  };
  // Shared out only when the results cannot be cancelled half-written: the
  // layer is written after every row is done, by every thread too, and
  // never stopped half-way.
  if (!ShareLines(run, H, motionchunk, threads, 0, H, work)) return;
  PutBlockRows(run, block, rowbytes, threads,
               [&](int32_t t) { return scratch.As<uint8_t>() + perthread * t + padded * window; });
}

// ---- Radial and Zoom blur --------------------------------------------------

namespace {

// The rectangle's 4-byte pixels, copied whole so that every sample comes
// from the source.
bool CopyRectangle(const teffectrun& run, const teffectbuffer& copy) {
  if (!copy.p) {
    EffectOutOfMemory(run);
    return false;
  }
  const int64_t rowbytes = int64_t(run.Width()) * 4;
  for (int32_t y = run.y1; y <= run.y2; ++y)
    run.sdk->getrow(run.image, run.layer, run.x1, y, run.x2,
                    copy.As<uint8_t>() + int64_t(y - run.y1) * rowbytes);
  return true;
}

// Rows of Radial and Zoom blur a chunk holds.
constexpr int32_t samplechunk = 16;

}  // namespace

void RadialBlurOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Angle:", 10, 1, 180);
  QualityMenu(sdk, n);
}

// Every pixel the mean of the copy's pixels on an arc of Angle degrees
// about the rectangle's centre, from +Angle/2 down one degree a sample,
// positions rounded half up and clamped into the rectangle; single
// precision throughout.
void ApplyRadialBlur(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run) || run.pixelsize != 4 || !sdk.getrow || !sdk.putrow) return;
  const int32_t angle = EffectValue(run, 0, 10, 1, 180), mask = QualityOf(run, 1);
  const int32_t W = run.Width(), H = run.Height(), cx = W / 2, cy = H / 2;
  teffectbuffer copy(&sdk, int64_t(W) * H * 4);
  if (!CopyRectangle(run, copy)) return;
  // The kept angles' cosines and sines, the same for every pixel.
  std::vector<float> cosines, sines;
  float phi = float(angle) / 2.0f;
  for (int32_t k = 1; k <= angle; ++k, phi -= 1.0f) {
    if (mask != 0 && (k & mask) != 0) continue;
    const float rad = phi * float(M_PI) / 180.0f;
    cosines.push_back(std::cos(rad));
    sines.push_back(std::sin(rad));
  }
  const uint32_t count = std::max(uint32_t(cosines.size()), uint32_t(1));
  const int32_t threads = LineThreads(H, samplechunk);
  teffectbuffer rows(&sdk, int64_t(W) * 4 * threads);
  if (!rows.p) return EffectOutOfMemory(run);
  const uint32_t* pixels = copy.As<uint32_t>();
  ShareLines(run, H, samplechunk, threads, 0, H, [&](int32_t t, int32_t first, int32_t last) {
    uint8_t* out = rows.As<uint8_t>() + int64_t(W) * 4 * t;
    for (int32_t j = first; j < last && !PluginCancelled(run.sdk, run.n); ++j) {
      const float vy = float(j - cy);
      for (int32_t i = 0; i < W; ++i) {
        const float vx = float(i - cx);
        uint32_t s[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < cosines.size(); ++k) {
          const float c = cosines[k], sn = sines[k];
          const int32_t px = std::clamp(RoundHalfUp(float(cx) + vx * c - vy * sn), 0, W - 1);
          const int32_t py = std::clamp(RoundHalfUp(float(cy) + vx * sn + vy * c), 0, H - 1);
          uint8_t p[4];
          std::memcpy(p, pixels + int64_t(py) * W + px, 4);
          for (int m = 0; m < 4; ++m) s[m] += p[m];
        }
        for (int m = 0; m < 4; ++m) out[i * 4 + m] = uint8_t(s[m] / count);
      }
      sdk.putrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, out);
    }
  });
}

void ZoomBlurOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Amount:", 5, 1, 16);
  InsertMeter(&sdk, n, "X Offset:", 100, 0, 200);
  InsertMeter(&sdk, n, "Y Offset:", 100, 0, 200);
  QualityMenu(sdk, n);
}

// Every pixel the mean of the points of the line from it towards the zoom
// centre: the copy's pixel inside the rectangle, the background colour,
// opaque, outside it. A line never comes back into the rectangle once it
// left it, so the points past its edge are only counted.
void ApplyZoomBlur(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run) || run.pixelsize != 4 || !sdk.getrow || !sdk.putrow) return;
  const int32_t amount = EffectValue(run, 0, 5, 1, 16);
  const int32_t xoffset = EffectValue(run, 1, 100, 0, 200),
                yoffset = EffectValue(run, 2, 100, 0, 200);
  const int32_t mask = QualityOf(run, 3);
  const tplglayer& l = run.img->layers[run.layer - 1];
  const int32_t lw = std::max(l.width, 1), lh = std::max(l.height, 1);
  // The zoom and the offsets are in pixels: a preview on a smaller copy
  // divides them by its factor.
  const int32_t scale = std::max(run.info->scale, int32_t(1));
  const float shrink = 5.0f * float(amount) / float(scale);
  const float sx = (float(lw) - shrink) / float(lw), sy = (float(lh) - shrink) / float(lh);
  const int32_t o = int32_t(std::nearbyint(-double(shrink) / 2.0));
  const int32_t shiftx = (100 - xoffset) / scale, shifty = (100 - yoffset) / scale;
  const int32_t W = run.Width(), H = run.Height();
  teffectbuffer copy(&sdk, int64_t(W) * H * 4);
  if (!CopyRectangle(run, copy)) return;
  const int32_t threads = LineThreads(H, samplechunk);
  teffectbuffer rows(&sdk, int64_t(W) * 4 * threads);
  if (!rows.p) return EffectOutOfMemory(run);
  const uint8_t background[4] = {run.info->color2[0], run.info->color2[1], run.info->color2[2], 0};
  const uint8_t* pixels = copy.As<uint8_t>();
  ShareLines(run, H, samplechunk, threads, 0, H, [&](int32_t t, int32_t first, int32_t last) {
    uint8_t* out = rows.As<uint8_t>() + int64_t(W) * 4 * t;
    for (int32_t j = first; j < last && !PluginCancelled(run.sdk, run.n); ++j) {
      const int32_t y = run.y1 + j;
      const int32_t ey = RoundHalfUp(float(y) * sy) + shifty - o;
      for (int32_t i = 0; i < W; ++i) {
        const int32_t x = run.x1 + i;
        const int32_t ex = RoundHalfUp(float(x) * sx) + shiftx - o;
        uint32_t s[4] = {0, 0, 0, 0};
        int64_t outside = 0, taken = 0;
        const int64_t points = int64_t(std::max(std::abs(ex - x), std::abs(ey - y))) + 1;
        LineWalk(x, y, ex, ey, [&](int32_t k, int32_t px, int32_t py) {
          if (px < run.x1 || px > run.x2 || py < run.y1 || py > run.y2) {
            outside = KeptUpTo(points, mask) - KeptUpTo(k - 1, mask);
            return false;
          }
          if (mask == 0 || (k & mask) == 0) {
            const uint8_t* p = pixels + (int64_t(py - run.y1) * W + (px - run.x1)) * 4;
            for (int m = 0; m < 4; ++m) s[m] += p[m];
            ++taken;
          }
          return true;
        });
        const int64_t count = std::max<int64_t>(taken + outside, 1);
        for (int m = 0; m < 4; ++m)
          out[i * 4 + m] = uint8_t((int64_t(s[m]) + outside * background[m]) / count);
      }
      sdk.putrow(run.image, run.layer, run.x1, y, run.x2, out);
    }
  });
}

}  // namespace tobra
