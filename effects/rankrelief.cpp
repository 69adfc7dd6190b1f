#include "effects/rankrelief.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "helpers/pixel_layouts.h"
#include "tools/colorsamples.h"

namespace tobra {

namespace {

inline uint8_t Limited(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// num / 100 rounded to the nearest integer, a half to the even one.
inline int32_t Hundredths(int64_t num) {
  return int32_t(num < 0 ? -RoundHalfEven(-num, 100) : RoundHalfEven(num, 100));
}

// Lines a chunk holds when rows are shared out among threads.
constexpr int32_t chunklines = effectrowchunk;

// ---- Rank filters and the alpha stroke ---------------------------------------

enum trank { rankmaximum, rankminimum, rankmedian, rankstroke };

// Luminance byte of a pixel: the weighted sum rounded, a half to the even.
inline uint8_t Luminance(const uint8_t* p) {
  return uint8_t(std::nearbyint(0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]));
}

// A thread's window: 2r + 1 rows of w pixels with their luminance bytes,
// slot s holding block row (line + s - r) limited to the rectangle.
struct trankwindow {
  std::vector<uint8_t*> pixels, lums;
};

void RankOptions(tplgsdk& sdk, int32_t n, int32_t size) {
  InsertMeter(&sdk, n, "Area size:", size, 1, 32);
}
void MaximumOptions(tplgsdk& sdk, int32_t n) { RankOptions(sdk, n, 1); }
void MedianOptions(tplgsdk& sdk, int32_t n) { RankOptions(sdk, n, 2); }
void StrokeOptions(tplgsdk& sdk, int32_t n) {
  RankOptions(sdk, n, 2);
  const tplginfo* r = sdk.instance[n];
  InsertColorSelector(&sdk, n, "Color:", r->color1[0], r->color1[1], r->color1[2]);
}

// Max and min: the first pixel of the diamond, column by column from the
// left and top to bottom in each, whose luminance beats every one before
// it (strictly: from 0, so a diamond of luminance 0 gives black; from 9999
// for the minimum). Each column's part of the diamond is rows r - k..r + k,
// k = r - |dx|: its first best pixel is found for every k by growing k one
// row up and down (the upper row wins a tie, the middle's pick before the
// lower row), then the row's pixels take the first best of their columns.
void ExtremeRow(bool most, const trankwindow& win, int32_t r, int32_t w, uint8_t* best,
                uint8_t* slot, uint8_t* out) {
  for (int32_t c = 0; c < w; ++c) {
    best[c] = win.lums[size_t(r)][c];
    slot[c] = uint8_t(r);
  }
  for (int32_t k = 1; k <= r; ++k) {
    const uint8_t *above = win.lums[size_t(r - k)], *below = win.lums[size_t(r + k)];
    const uint8_t *pb = best + int64_t(k - 1) * w, *ps = slot + int64_t(k - 1) * w;
    uint8_t *nb = best + int64_t(k) * w, *ns = slot + int64_t(k) * w;
    for (int32_t c = 0; c < w; ++c) {
      const uint8_t a = above[c], m = pb[c], b = below[c];
      if (most ? a >= m && a >= b : a <= m && a <= b) nb[c] = a, ns[c] = uint8_t(r - k);
      else if (most ? m >= b : m <= b) nb[c] = m, ns[c] = ps[c];
      else nb[c] = b, ns[c] = uint8_t(r + k);
    }
  }
  static const uint8_t black[3] = {0, 0, 0};
  for (int32_t i = 0; i < w; ++i) {
    int32_t top = most ? 0 : 9999;
    const uint8_t* pick = black;
    for (int32_t dx = -r; dx <= r; ++dx) {
      const int32_t c = std::clamp(i + dx, 0, w - 1);
      const int64_t at = int64_t(r - std::abs(dx)) * w + c;
      if (most ? best[at] > top : best[at] < top)
        top = best[at], pick = win.pixels[slot[at]] + int64_t(c) * 4;
    }
    uint8_t* o = out + int64_t(i) * 4;
    std::memcpy(o, pick, 3);
    o[3] = win.pixels[size_t(r)][i * 4 + 3];
  }
}

// The alpha stroke: the most opaque transparency of the diamond (each
// column's minimum grown as above), the pixel laid over the colour at it.
void StrokeRow(const trankwindow& win, int32_t r, int32_t w, const uint8_t* colour, tplgsdk& sdk,
               uint8_t* least, uint8_t* out) {
  for (int32_t c = 0; c < w; ++c) least[c] = win.pixels[size_t(r)][c * 4 + 3];
  for (int32_t k = 1; k <= r; ++k) {
    const uint8_t *above = win.pixels[size_t(r - k)], *below = win.pixels[size_t(r + k)];
    const uint8_t* prev = least + int64_t(k - 1) * w;
    uint8_t* next = least + int64_t(k) * w;
    for (int32_t c = 0; c < w; ++c)
      next[c] = std::min({prev[c], above[c * 4 + 3], below[c * 4 + 3]});
  }
  for (int32_t i = 0; i < w; ++i) {
    int32_t m = 255;
    for (int32_t dx = -r; dx <= r; ++dx)
      m = std::min<int32_t>(m, least[int64_t(r - std::abs(dx)) * w + std::clamp(i + dx, 0, w - 1)]);
    const uint8_t* self = win.pixels[size_t(r)] + int64_t(i) * 4;
    int32_t c[4];
    sdk.blendpixel(colour[0], colour[1], colour[2], m, self[0], self[1], self[2], self[3], &c[0],
                   &c[1], &c[2], &c[3]);
    uint8_t* o = out + int64_t(i) * 4;
    for (int32_t b = 0; b < 4; ++b) o[b] = Limited(c[b]);
  }
}

// The median: the list of the diamond's pixels (its columns cut at the
// rectangle's edges) in ascending luminance, a later pixel before earlier
// ones of equal luminance, and its entry count div 2. The luminances are
// counted in a histogram that slides along the row (the diamond's left
// edge leaves, the right edge of the next enters, cut columns skipped);
// the entry is the bin holding that place, and within it, counted from the
// end of the pixels of that luminance in their order of collection.
void MedianRow(const trankwindow& win, int32_t r, int32_t w, uint8_t* out) {
  int32_t hist[256] = {}, coarse[16] = {}, count = 0;
  auto add = [&](int32_t c, int32_t s, int32_t d) {
    const uint8_t l = win.lums[size_t(s)][c];
    hist[l] += d, coarse[l >> 4] += d, count += d;
  };
  for (int32_t c = 0; c <= std::min(r, w - 1); ++c)
    for (int32_t k = r - c, s = r - k; s <= r + k; ++s) add(c, s, 1);
  for (int32_t i = 0; i < w; ++i) {
    if (i > 0)
      for (int32_t dx = -r; dx <= r; ++dx) {
        const int32_t k = r - std::abs(dx);
        const int32_t gone = i - 1 + dx, come = i + dx;
        if (dx <= 0 && gone >= 0) {
          add(gone, r - k, -1);
          if (k) add(gone, r + k, -1);
        }
        if (dx >= 0 && come <= w - 1) {
          add(come, r - k, 1);
          if (k) add(come, r + k, 1);
        }
      }
    int32_t place = count / 2, b = 0, g = 0;
    while (place >= coarse[g]) place -= coarse[g++];
    for (b = g * 16; place >= hist[b]; ++b) place -= hist[b];
    // place-th of bin b in the list is the place-th from the last collected.
    const uint8_t* pick = nullptr;
    for (int32_t c = std::min(i + r, w - 1); c >= std::max(i - r, 0) && !pick; --c) {
      const int32_t k = r - std::abs(c - i);
      for (int32_t s = r + k; s >= r - k; --s)
        if (win.lums[size_t(s)][c] == b && place-- == 0) {
          pick = win.pixels[size_t(s)] + int64_t(c) * 4;
          break;
        }
    }
    uint8_t* o = out + int64_t(i) * 4;
    std::memcpy(o, pick, 3);
    o[3] = win.pixels[size_t(r)][i * 4 + 3];
  }
}

// The four share one machinery: the rectangle copied into a paged block,
// then each output row from a window of 2r + 1 block rows (rows beyond the
// rectangle repeat its first or last), rows shared out among the threads,
// each with its own window.
void RankFilter(tplgsdk& sdk, int32_t n, trank kind) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run) || run.layout != layoutrgb8) return;
  if (!sdk.getrow || !sdk.putrow || !sdk.readblock || !sdk.writeblock || !sdk.blendpixel) return;
  const int32_t r = EffectValue(run, 0, kind == rankmaximum || kind == rankminimum ? 1 : 2, 1, 32);
  uint8_t colour[3] = {0, 0, 0};
  if (kind == rankstroke)
    for (int32_t c = 0; c < 3; ++c)
      colour[c] = uint8_t(EffectValue(run, 1, run.info->color1[c], 0, 255, c));
  const int32_t w = run.Width(), h = run.Height(), slots = 2 * r + 1;
  const int64_t rowbytes = int64_t(w) * 4;
  const int32_t threads = LineThreads(h, chunklines);
  // A thread's output row, its window and the columns' best of each k.
  const int64_t columns = int64_t(r + 1) * w;
  const int64_t perthread = rowbytes + int64_t(slots) * (rowbytes + w) + 2 * columns;
  teffectblock block(&sdk, rowbytes * h, int32_t(rowbytes));
  teffectbuffer scratch(&sdk, perthread * threads);
  if (!block.handle || !scratch.p) return EffectOutOfMemory(run);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = scratch.As<uint8_t>();
    sdk.getrow(run.image, run.layer, run.x1, run.y1 + y, run.x2, row);
    sdk.writeblock(row, rowbytes, block.handle, int64_t(y) * rowbytes);
  }
  const bool lums = kind != rankstroke;
  ShareLines(run, h, chunklines, threads, 0, h, [&](int32_t t, int32_t first, int32_t last) {
    uint8_t* base = scratch.As<uint8_t>() + perthread * t;
    uint8_t* out = base;
    uint8_t* best = base + rowbytes + int64_t(slots) * (rowbytes + w);
    uint8_t* bestslot = best + columns;
    trankwindow win;
    win.pixels.resize(size_t(slots));
    win.lums.resize(size_t(slots));
    for (int32_t s = 0; s < slots; ++s) {
      win.pixels[size_t(s)] = base + rowbytes + int64_t(s) * (rowbytes + w);
      win.lums[size_t(s)] = win.pixels[size_t(s)] + rowbytes;
    }
    auto fill = [&](int32_t s, int32_t k) {
      uint8_t* p = win.pixels[size_t(s)];
      sdk.readblock(block.handle, int64_t(std::clamp(k, 0, h - 1)) * rowbytes, p, rowbytes);
      if (lums)
        for (int32_t i = 0; i < w; ++i) win.lums[size_t(s)][i] = Luminance(p + int64_t(i) * 4);
    };
    for (int32_t s = 0; s < slots; ++s) fill(s, first + s - r);
    for (int32_t j = first; j < last && !PluginCancelled(run.sdk, run.n); ++j) {
      if (kind == rankmedian) MedianRow(win, r, w, out);
      else if (kind == rankstroke) StrokeRow(win, r, w, colour, sdk, best, out);
      else ExtremeRow(kind == rankmaximum, win, r, w, best, bestslot, out);
      sdk.putrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, out);
      if (j + 1 == last) break;
      std::rotate(win.pixels.begin(), win.pixels.begin() + 1, win.pixels.end());
      std::rotate(win.lums.begin(), win.lums.begin() + 1, win.lums.end());
      fill(slots - 1, j + 1 + r);
    }
  });
}

void ApplyMaximumFilter(tplgsdk& sdk, int32_t n) { RankFilter(sdk, n, rankmaximum); }
void ApplyMinimumFilter(tplgsdk& sdk, int32_t n) { RankFilter(sdk, n, rankminimum); }
void ApplyMedianFilter(tplgsdk& sdk, int32_t n) { RankFilter(sdk, n, rankmedian); }
void ApplyStrokeAlphaChannel(tplgsdk& sdk, int32_t n) { RankFilter(sdk, n, rankstroke); }

// ---- Relief and metal --------------------------------------------------------

// The two-peaked ramp and its warm tint.
constexpr std::array<uint8_t, 256> Ramp() {
  std::array<uint8_t, 256> t{};
  for (int32_t i = 0; i < 64; ++i) {
    t[size_t(i)] = uint8_t(4 * i);
    t[size_t(64 + i)] = uint8_t(255 - 4 * i);
    t[size_t(128 + i)] = uint8_t(4 * i);
    t[size_t(192 + i)] = uint8_t(255 - 4 * i);
  }
  return t;
}
constexpr std::array<uint8_t, 256> ramp = Ramp();
inline int32_t Tint(int32_t grey, int32_t c) { return std::max(ramp[size_t(grey)] - 10 * c, 0); }

inline int32_t Grey(const uint8_t* p) { return (p[0] + p[1] + p[2]) / 3; }

// The relief of a pixel against its up-left neighbour.
inline int32_t Relief(const uint8_t* c, const uint8_t* u) {
  int32_t sum = 0;
  for (int32_t k = 0; k < 3; ++k) sum += std::clamp(c[k] - u[k] + 127, 0, 255);
  return sum / 3 - 128;
}

// Pixels x..x + count - 1 of row y as the pixel reader gives them: the
// part inside the layer read as one row, the rest pixel by pixel (the
// reader's rule outside the layer).
void ReadAround(tplgsdk& sdk, const teffectrun& run, int32_t x, int32_t y, int32_t count,
                uint8_t* out) {
  const int32_t from = std::max(x, 0), to = std::min(x + count - 1, run.img->width - 1);
  const bool inside = y >= 0 && y < run.img->height && from <= to;
  if (inside) sdk.getrow(run.image, run.layer, from, y, to, out + int64_t(from - x) * 4);
  for (int32_t i = 0; i < count; ++i) {
    if (inside && x + i >= from && x + i <= to) continue;
    uint8_t p[16] = {};
    sdk.getpixel(run.image, run.layer, x + i, y, p);
    std::memcpy(out + int64_t(i) * 4, p, 4);
  }
}

#if defined(__SSE2__)
// Pixels i .. i + 3 of EmbossRow, each against pixel i - 1 .. i + 2 of the
// row above, in 16-bit lanes: the same clamps, the relief's third by the
// multiply-high (exact for sums up to 765), the limit by the saturating
// pack, the transparency byte kept.
void EmbossFour(uint8_t* p, const uint8_t* u, bool monochrome) {
  const __m128i zero = _mm_setzero_si128(), c127 = _mm_set1_epi16(127), c255 = _mm_set1_epi16(255),
                c128 = _mm_set1_epi16(128), third = _mm_set1_epi16(21846),
                colours = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1),
                ones = _mm_set_epi16(0, 1, 1, 1, 0, 1, 1, 1);
  const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                uv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
  __m128i half[2];
  for (int32_t k = 0; k < 2; ++k) {
    const __m128i c = k ? _mm_unpackhi_epi8(pv, zero) : _mm_unpacklo_epi8(pv, zero);
    const __m128i a = k ? _mm_unpackhi_epi8(uv, zero) : _mm_unpacklo_epi8(uv, zero);
    const __m128i d =
        _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(_mm_sub_epi16(c, a), c127), zero), c255);
    if (monochrome) {
      // 255 - d for the colours; the transparency lane as it was.
      half[k] = _mm_or_si128(_mm_and_si128(colours, _mm_sub_epi16(c255, d)),
                             _mm_andnot_si128(colours, c));
      continue;
    }
    // The three clamped differences of each pixel summed, in both its
    // 32-bit lanes.
    const __m128i pairs = _mm_madd_epi16(d, ones);
    const __m128i sums = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m128i q = _mm_mulhi_epu16(_mm_packs_epi32(sums, sums), third);
    const __m128i relief = _mm_and_si128(_mm_sub_epi16(_mm_unpacklo_epi16(q, q), c128), colours);
    half[k] = _mm_add_epi16(c, relief);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(half[0], half[1]));
}
#endif

// One pixel of either emboss against u, its up-left neighbour as it was.
void EmbossPixel(uint8_t* p, const uint8_t* u, bool monochrome) {
  if (monochrome) {
    uint8_t d[3];
    for (int32_t c = 0; c < 3; ++c) d[c] = uint8_t(255 - std::clamp(p[c] - u[c] + 127, 0, 255));
    std::memcpy(p, d, 3);
  } else {
    const int32_t s = Relief(p, u);
    for (int32_t c = 0; c < 3; ++c) p[c] = Limited(p[c] + s);
  }
}

// One row of either emboss against the row above as it was; the first
// pixel is its own up-left neighbour. Each pixel reads only itself and the
// row above, so the order is free.
void EmbossRow(uint8_t* row, const uint8_t* above, int32_t w, bool monochrome) {
  int32_t i = 1;
#if defined(__SSE2__)
  for (; i + 4 <= w; i += 4)
    EmbossFour(row + int64_t(i) * 4, above + int64_t(i - 1) * 4, monochrome);
#endif
  for (; i < w; ++i) EmbossPixel(row + int64_t(i) * 4, above + int64_t(i - 1) * 4, monochrome);
  if (w > 0) EmbossPixel(row, row, monochrome);
}

// Both embosses, each pixel against its up-left neighbour as it was before
// the run. The pool's threads share the rows, each part from its bottom
// row up, so the row above one is read before it is written; the row above
// each part is read before any part starts.
void Emboss(tplgsdk& sdk, int32_t n, bool monochrome) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run) || run.layout != layoutrgb8) return;
  if (!sdk.getrow || !sdk.putrow) return;
  const int32_t w = run.Width(), h = run.Height();
  const int64_t rowbytes = int64_t(w) * 4;
  const int32_t parts = (h + chunklines - 1) / chunklines, threads = LineThreads(h, chunklines);
  teffectbuffer tops(&sdk, rowbytes * parts), rows(&sdk, 2 * rowbytes * threads);
  if (!tops.p || !rows.p) return EffectOutOfMemory(run);
  for (int32_t k = 0; k < parts; ++k)
    sdk.getrow(run.image, run.layer, run.x1, run.y1 + k * chunklines - 1, run.x2,
               tops.As<uint8_t>() + rowbytes * k);
  ShareLines(run, h, chunklines, threads, 0, h, [&](int32_t t, int32_t first, int32_t last) {
    uint8_t* row = rows.As<uint8_t>() + 2 * rowbytes * t;
    uint8_t* above = row + rowbytes;
    sdk.getrow(run.image, run.layer, run.x1, run.y1 + last - 1, run.x2, row);
    for (int32_t j = last - 1; j >= first && !PluginCancelled(run.sdk, run.n); --j) {
      const int32_t y = run.y1 + j;
      const uint8_t* u = above;
      if (j > first) sdk.getrow(run.image, run.layer, run.x1, y - 1, run.x2, above);
      else u = tops.As<uint8_t>() + rowbytes * (first / chunklines);
      EmbossRow(row, u, w, monochrome);
      sdk.putrow(run.image, run.layer, run.x1, y, run.x2, row);
      std::swap(row, above);  // the row above, as it was, goes next
    }
  });
}
void ApplyEmboss(tplgsdk& sdk, int32_t n) { Emboss(sdk, n, false); }
void ApplyEmbossMonochrome(tplgsdk& sdk, int32_t n) { Emboss(sdk, n, true); }

void ApplyChromeTexture(tplgsdk& sdk, int32_t n) {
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
      for (int32_t i = 0; i < w; ++i) {
        uint8_t* p = row + int64_t(i) * 4;
        p[0] = p[1] = p[2] = ramp[size_t(Grey(p))];
      }
      sdk.putrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, row);
    }
  });
}

void WaterPaperOptions(tplgsdk& sdk, int32_t n) { InsertMeter(&sdk, n, "Visibility:", 16, 0, 100); }
void BlizzardOptions(tplgsdk& sdk, int32_t n) { InsertMeter(&sdk, n, "Visibility:", 16, 0, 32); }

// The tint laid over each pixel, then the relief against the up-left pixel
// of the layer: Water paper from the bottom right, so that neighbour is
// still unfiltered and the relief raises; Blizzard from the top left, so
// from the second row on it is the row just written and the relief (cut
// in) feeds into the next.
void TintedRelief(tplgsdk& sdk, int32_t n, bool blizzard) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run) || run.layout != layoutrgb8) return;
  if (!sdk.getrow || !sdk.putrow || !sdk.getpixel || !sdk.blendpixel) return;
  const int32_t visibility = EffectValue(run, 0, 16, 0, blizzard ? 32 : 100);
  const int32_t t = Hundredths(int64_t(100 - visibility) * 255);
  const int32_t w = run.Width(), h = run.Height();
  teffectbuffer row(&sdk, int64_t(w) * 4), upleft(&sdk, int64_t(w) * 4);
  // The tint over an opaque pixel composites each channel on its own: the
  // service's results for every grey and byte, once (a byte's three
  // channels at [grey][byte][channel]).
  teffectbuffer opaque(&sdk, 256 * 256 * 3);
  if (!row.p || !upleft.p || !opaque.p) return EffectOutOfMemory(run);
  for (int32_t g = 0; g < 256; ++g)
    for (int32_t c = 0; c < 256; ++c) {
      int32_t o[4];
      sdk.blendpixel(c, c, c, 0, Tint(g, 0), Tint(g, 1), Tint(g, 2), t, &o[0], &o[1], &o[2], &o[3]);
      uint8_t* e = opaque.As<uint8_t>() + (g * 256 + c) * 3;
      for (int32_t k = 0; k < 3; ++k) e[k] = Limited(o[k]);
    }
  for (int32_t k = 0; k < h; ++k) {
    if (!EffectStep(run, k, run.y2 - run.y1)) return;
    const int32_t y = blizzard ? run.y1 + k : run.y2 - k;
    sdk.getrow(run.image, run.layer, run.x1, y, run.x2, row.p);
    // The row above as the layer holds it now: unfiltered for Water paper,
    // the row just written for Blizzard.
    ReadAround(sdk, run, run.x1 - 1, y - 1, w, upleft.As<uint8_t>());
    for (int32_t j = 0; j < w; ++j) {
      const int32_t i = blizzard ? j : w - 1 - j;
      uint8_t* p = row.As<uint8_t>() + int64_t(i) * 4;
      const int32_t g = Grey(p);
      if (p[3] == 0) {
        const uint8_t* e = opaque.As<uint8_t>() + g * 256 * 3;
        for (int32_t k = 0; k < 3; ++k) p[k] = e[p[k] * 3 + k];
      } else {
        int32_t c[4];
        sdk.blendpixel(p[0], p[1], p[2], p[3], Tint(g, 0), Tint(g, 1), Tint(g, 2), t, &c[0], &c[1],
                       &c[2], &c[3]);
        for (int32_t b = 0; b < 4; ++b) p[b] = Limited(c[b]);
      }
      const int32_t s = Relief(p, upleft.As<uint8_t>() + int64_t(i) * 4);
      for (int32_t b = 0; b < 3; ++b) p[b] = Limited(blizzard ? p[b] - s : p[b] + s);
    }
    sdk.putrow(run.image, run.layer, run.x1, y, run.x2, row.p);
  }
}
void ApplyWaterPaper(tplgsdk& sdk, int32_t n) { TintedRelief(sdk, n, false); }
void ApplyBlizzard(tplgsdk& sdk, int32_t n) { TintedRelief(sdk, n, true); }

void BumpOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Light X:", 50, 0, 100);
  InsertMeter(&sdk, n, "Light Y:", 50, 0, 100);
  InsertMeter(&sdk, n, "Hilight:", 100, 0, 500);
  InsertMeter(&sdk, n, "Size:", 100, 10, 500);
}

// The round light spot at the lookup position, brightest at the
// rectangle's centre.
int32_t LightSpot(int32_t u, int32_t v, int32_t cx, int32_t cy, double hilight) {
  const double du = double(u - cx) / 128.0, dv = double(v - cy) / 128.0;
  const double l = 255.0 * std::max(0.0, 1.0 - std::sqrt(du * du + dv * dv)) * hilight;
  return std::min(int32_t(std::nearbyint(l)), 255);
}

// The brightness slopes to the right and down shift where the light is
// looked up, relative to the rectangle; the pixels around are read from
// the layer, unfiltered, since each row is written only when done.
void ApplyBumpMapping(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run) || run.layout != layoutrgb8) return;
  if (!sdk.getrow || !sdk.putrow || !sdk.getpixel) return;
  const int32_t lightx = EffectValue(run, 0, 50, 0, 100), lighty = EffectValue(run, 1, 50, 0, 100);
  const double hilight = EffectValue(run, 2, 100, 0, 500) / 100.0;
  const int32_t size = EffectValue(run, 3, 100, 10, 500);
  const int32_t w = run.Width(), h = run.Height(), cx = w / 2, cy = h / 2;
  const int32_t lx = run.x1 + Hundredths(int64_t(lightx) * (run.x2 - run.x1));
  const int32_t ly = run.y1 + Hundredths(int64_t(lighty) * (run.y2 - run.y1));
  teffectbuffer row(&sdk, int64_t(w + 1) * 4), below(&sdk, int64_t(w) * 4);
  if (!row.p || !below.p) return EffectOutOfMemory(run);
  for (int32_t y = run.y1; y <= run.y2; ++y) {
    if (!EffectStep(run, y - run.y1, run.y2 - run.y1)) return;
    // The row with its right neighbour past the rectangle, and the row below.
    ReadAround(sdk, run, run.x1, y, w + 1, row.As<uint8_t>());
    ReadAround(sdk, run, run.x1, y + 1, w, below.As<uint8_t>());
    const int32_t dv = Hundredths(int64_t(y - ly) * size);
    for (int32_t i = 0; i < w; ++i) {
      uint8_t* p = row.As<uint8_t>() + int64_t(i) * 4;
      const int32_t x = run.x1 + i;
      const int32_t gx = Grey(p + 4) - Grey(p),
                    gy = Grey(below.As<uint8_t>() + int64_t(i) * 4) - Grey(p);
      const int32_t u = std::clamp(gx - Hundredths(int64_t(x - lx) * size) + cx, 0, w - 1);
      const int32_t v = std::clamp(gy - dv + cy, 0, h - 1);
      const int32_t l = LightSpot(u, v, cx, cy, hilight);
      for (int32_t c = 0; c < 3; ++c) p[c] = Limited(p[c] + l - 128);
    }
    sdk.putrow(run.image, run.layer, run.x1, y, run.x2, row.p);
  }
}

// Registered without pixel work: it ends at once.
void ApplyChromaticAberration(tplgsdk&, int32_t) {}

}  // namespace

const teffectrow specialrows[] = {
    {"Stroke alpha channel", effecthasoptions, StrokeOptions, ApplyStrokeAlphaChannel},
    {"Bump mapping", effecthasoptions | effectpreviewcorner, BumpOptions, ApplyBumpMapping},
    {"Emboss", 0, nullptr, ApplyEmboss},
    {"Emboss monochrome", 0, nullptr, ApplyEmbossMonochrome},
    {"Chrome texture", 0, nullptr, ApplyChromeTexture},
    {"Water paper", effecthasoptions, WaterPaperOptions, ApplyWaterPaper},
    {"Blizzard", effecthasoptions | effectpreviewcorner, BlizzardOptions, ApplyBlizzard},
    {"Maximum filter", effecthasoptions, MaximumOptions, ApplyMaximumFilter},
    {"Minimum filter", effecthasoptions, MaximumOptions, ApplyMinimumFilter},
    {"Median filter", effecthasoptions, MedianOptions, ApplyMedianFilter},
    {"Chromatic aberration", effecthasoptions, nullptr, ApplyChromaticAberration},
};
const int32_t specialrowcount = int32_t(sizeof specialrows / sizeof specialrows[0]);

}  // namespace tobra
