// The renderers that work pixel by pixel without preparation: ambient,
// colour overlay, colour noise, pattern overlay, the three fills and the
// adjustment kinds that rewrite the composite below.
#include <algorithm>
#include <cstring>

#include "adjust/liveeffects.h"
#include "adjust/liveeffects_kinds.h"
#include "helpers/colorops.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_memory.h"
#include "system/lookup_tables.h"
#include "system/resources.h"

namespace tobra {

namespace {

// Clamps to 0..255 before narrowing. A plain cast would wrap, so 260 would turn into 4 rather than
// 255.
uint8_t Sat(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Percent 0..100 as a byte, in integers (50 percent is 128).
int32_t PercentByte(int32_t percent) { return (percent * 255 * 2 + 100) / 200; }

// Lays a colour at opacity e over pixel p (its transparency kept): the
// overlay arithmetic shared by the colour and pattern overlays.
inline void OverlayPixel(uint8_t* p, int32_t e, int32_t r, int32_t g, int32_t b) {
  // The fourth byte is transparency, not alpha: 0 is opaque and 255 fully transparent. The opacity
  // e runs the other way, hence the 255 - e in the table lookups below.
  const int32_t t = p[3];
  const int32_t c[3] = {r, g, b};
  if (e == 255) {
    p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b);
  } else if (e == 0) {
    return;
  } else if (t == 0) {
    // On an opaque pixel the tables supply the share of the difference to add. The difference runs
    // from -255 to 255, and blendzero shifts it to the table's middle: colour 50 over pixel 200
    // reads entry blendzero - 150.
    for (int k = 0; k < 3; ++k) p[k] = Sat(p[k] + blendtable[255 - e][blendzero + c[k] - p[k]]);
  } else {
    // For a partly transparent pixel the weights depend on both transparencies, the pixel's own
    // first and the colour's second. The pair's resulting transparency is ignored here, because an
    // overlay leaves p[3] alone.
    const ttranspair& w = transpairtable[t][255 - e];
    for (int k = 0; k < 3; ++k)
      p[k] = Sat(multable[p[k]][w.destweight] + multable[c[k]][w.sourceweight]);
  }
}

// Bytes from one pixel to the next. The renderers step by this rather than by 4, and widen the
// index to 64 bits before multiplying so that long offsets can't overflow.
int32_t Stride(int32_t image) { return images[image].pixelsize; }

// Puts the ambient colour beneath each partly transparent pixel, giving the colour the pixel's own
// transparency. Unlike the overlays it also changes the transparency.
void Ambient(int32_t image, int32_t layer, int32_t effect, int32_t, int32_t, int32_t count,
             uint8_t* row, uint8_t*) {
  if (!LiveEffectsLayout(image)) return;
  const int32_t c[3] = {LiveParam(image, layer, effect, 1), LiveParam(image, layer, effect, 2),
                        LiveParam(image, layer, effect, 3)};
  const int32_t ps = Stride(image);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* p = row + int64_t(i) * ps;
    const int32_t t = p[3];
    // Fully opaque and fully transparent pixels stay as they are; only those in between, such as
    // soft edges, take on the ambient colour.
    if (t == 0 || t == 255) continue;
    // The colour is the lower layer here, so it takes destweight and the pixel takes sourceweight,
    // the reverse of OverlayPixel.
    const ttranspair& w = transpairtable[t][t];
    for (int k = 0; k < 3; ++k)
      p[k] = Sat(multable[c[k]][w.destweight] + multable[p[k]][w.sourceweight]);
    p[3] = uint8_t(w.transparency);
  }
}

void ColorOverlay(int32_t image, int32_t layer, int32_t effect, int32_t, int32_t, int32_t count,
                  uint8_t* row, uint8_t*) {
  if (!LiveEffectsLayout(image)) return;
  const int32_t r = LiveParam(image, layer, effect, 1), g = LiveParam(image, layer, effect, 2),
                b = LiveParam(image, layer, effect, 3);
  // Converted once per row; at 0 percent OverlayPixel returns at once for each pixel, and at 100
  // percent it replaces the colour outright.
  const int32_t e = PercentByte(LiveParam(image, layer, effect, 4));
  const int32_t ps = Stride(image);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* p = row + int64_t(i) * ps;
    if (p[3] < 255) OverlayPixel(p, e, r, g, b);
  }
}

// Shifts the channels by random amounts around zero. Parameters 1 to 3 are the amplitudes for red,
// green and blue, parameter 4 the one for uniform noise, and parameter 5 picks the mode. The
// result isn't repeatable from the parameters alone, since every visible pixel draws new random
// numbers.
void ColorNoise(int32_t image, int32_t layer, int32_t effect, int32_t, int32_t, int32_t count,
                uint8_t* row, uint8_t*) {
  if (!LiveEffectsLayout(image)) return;
  int32_t a[4];
  for (int k = 0; k < 4; ++k) a[k] = LiveParam(image, layer, effect, k + 1);
  const bool uniform = LiveParam(image, layer, effect, 5) == 1;
  const int32_t ps = Stride(image);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* p = row + int64_t(i) * ps;
    if (p[3] == 255) continue;
    if (uniform) {
      // One draw shared by the three channels moves them together, so the noise changes brightness
      // more than hue. The other branch draws once per channel, which gives coloured specks.
      const int32_t n = RandomInt(2 * a[3]) - a[3];
      for (int k = 0; k < 3; ++k) p[k] = Sat(p[k] + n);
    } else {
      for (int k = 0; k < 3; ++k) p[k] = Sat(p[k] + RandomInt(2 * a[k]) - a[k]);
    }
  }
}

// The remainder of v by n in 0..n-1, also left of and above the origin.
inline int32_t Wrap(int64_t v, int32_t n) {
  // The C++ remainder takes the sign of v, so -1 % 8 is -1; adding n gives 7, the last column of
  // the tile to the left. n must be positive, which Pattern ensures by refusing empty sizes.
  const int64_t m = v % n;
  return int32_t(m < 0 ? m + n : m);
}

// The pattern of index n with its pixels, or nil.
const tpattern* Pattern(int32_t n) {
  // Loading comes first, since the table entry's size and pixels are read straight after. The
  // index counts from 1, so pattern 1 sits at entry 0.
  if (!LoadPatternPixels(n)) return nullptr;
  const tpattern& pat = PatternTable[size_t(n - 1)];
  // The size test lets callers index any wrapped row and column without further checks: pixels are
  // three bytes each, with rows packed without padding.
  if (pat.width < 1 || pat.height < 1 ||
      pat.pixels.size() < size_t(pat.width) * size_t(pat.height) * 3)
    return nullptr;
  return &pat;
}

void PatternOverlay(int32_t image, int32_t layer, int32_t effect, int32_t x, int32_t y,
                    int32_t count, uint8_t* row, uint8_t*) {
  if (!LiveEffectsLayout(image)) return;
  const tpattern* pat = Pattern(GetLiveEffectParam(image, layer, effect, 1));
  if (!pat) return;
  const int32_t f = PercentByte(LiveParam(image, layer, effect, 2));
  // A call handles one row, so y selects the pattern row once and only the column moves
  // afterwards.
  const uint8_t* prow = pat->pixels.data() + size_t(Wrap(y, pat->height)) * pat->width * 3;
  int32_t col = Wrap(x, pat->width);
  const int32_t ps = Stride(image);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* p = row + int64_t(i) * ps;
    const uint8_t* q = prow + size_t(col) * 3;
    if (p[3] < 255) OverlayPixel(p, f, q[0], q[1], q[2]);
    // The column advances for skipped transparent pixels too, otherwise the pattern would slip out
    // of step behind holes in the layer. Starting at x = -3 with width 8 gives columns 5, 6, 7, 0
    // and so on.
    if (++col == pat->width) col = 0;
  }
}

// Overwrites what the row held, transparency included: the final 0 makes every pixel opaque. Only
// the first four bytes of each pixel are written.
void ColorFill(int32_t image, int32_t layer, int32_t effect, int32_t, int32_t, int32_t count,
               uint8_t* row, uint8_t*) {
  if (!LiveEffectsLayout(image)) return;
  const uint8_t c[4] = {uint8_t(LiveParam(image, layer, effect, 1)),
                        uint8_t(LiveParam(image, layer, effect, 2)),
                        uint8_t(LiveParam(image, layer, effect, 3)), 0};
  const int32_t ps = Stride(image);
  for (int32_t i = 0; i < count; ++i) std::memcpy(row + int64_t(i) * ps, c, 4);
}

// The pattern fills: the tile anchored at the layer's corner; alpha fills
// take the fill colour with the pattern's inverted grey as transparency.
void FillPattern(int32_t image, int32_t layer, int32_t effect, int32_t x, int32_t y, int32_t count,
                 uint8_t* row, bool alpha) {
  if (!LiveEffectsLayout(image)) return;
  const tpattern* pat = Pattern(GetLiveEffectParam(image, layer, effect, 1));
  // Without a usable pattern the row is left as it was, not cleared.
  if (!pat) return;
  const uint8_t* prow = pat->pixels.data() + size_t(Wrap(y, pat->height)) * pat->width * 3;
  int32_t col = Wrap(x, pat->width);
  // Parameters 2 to 4 matter only for the alpha fill; the plain fill takes its colour from the
  // pattern.
  const uint8_t c[3] = {uint8_t(LiveParam(image, layer, effect, 2)),
                        uint8_t(LiveParam(image, layer, effect, 3)),
                        uint8_t(LiveParam(image, layer, effect, 4))};
  const int32_t ps = Stride(image);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* p = row + int64_t(i) * ps;
    const uint8_t* q = prow + size_t(col) * 3;
    if (alpha) {
      p[0] = c[0], p[1] = c[1], p[2] = c[2];
      // White in the pattern gives 255 - 765 / 3 = 0, so the fill colour is opaque there; black
      // gives 255, fully transparent. Mid greys give partial cover.
      p[3] = uint8_t(255 - (q[0] + q[1] + q[2]) / 3);
    } else {
      p[0] = q[0], p[1] = q[1], p[2] = q[2], p[3] = 0;
    }
    if (++col == pat->width) col = 0;
  }
}

void PatternFill(int32_t image, int32_t layer, int32_t effect, int32_t x, int32_t y, int32_t count,
                 uint8_t* row, uint8_t*) {
  FillPattern(image, layer, effect, x, y, count, row, false);
}

void AlphaPatternFill(int32_t image, int32_t layer, int32_t effect, int32_t x, int32_t y,
                      int32_t count, uint8_t* row, uint8_t*) {
  FillPattern(image, layer, effect, x, y, count, row, true);
}

// ---- Adjustments (read the composite, write the layer row) ----

void Invert(int32_t image, int32_t, int32_t, int32_t, int32_t, int32_t count, uint8_t* row,
            uint8_t* comp) {
  if (!LiveEffectsLayout(image)) return;
  const int32_t ps = Stride(image);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* l = row + int64_t(i) * ps;
    const uint8_t* c = comp + int64_t(i) * ps;
    l[0] = uint8_t(255 - c[0]), l[1] = uint8_t(255 - c[1]), l[2] = uint8_t(255 - c[2]);
    l[3] = c[3];
  }
}

void Desaturate(int32_t image, int32_t, int32_t, int32_t, int32_t, int32_t count, uint8_t* row,
                uint8_t* comp) {
  if (!LiveEffectsLayout(image)) return;
  const int32_t ps = Stride(image);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* l = row + int64_t(i) * ps;
    const uint8_t* c = comp + int64_t(i) * ps;
    // A plain average rounded down, with equal weight per channel: 10, 20 and 31 give 61 / 3 = 20.
    // The sum is formed as int, so it can't overflow a byte.
    const uint8_t a = uint8_t((c[0] + c[1] + c[2]) / 3);
    l[0] = l[1] = l[2] = a;
    l[3] = c[3];
  }
}

// Applies per-channel tables (red, green, blue) to the composite.
void ApplyTables(int32_t image, int32_t count, uint8_t* row, const uint8_t* comp,
                 const uint8_t* red, const uint8_t* green, const uint8_t* blue) {
  const int32_t ps = Stride(image);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* l = row + int64_t(i) * ps;
    const uint8_t* c = comp + int64_t(i) * ps;
    l[0] = red[c[0]], l[1] = green[c[1]], l[2] = blue[c[2]];
    l[3] = c[3];
  }
}

// The lookup of P1..P256 (low bytes) for gamma, levels and brightness.
void Lookup(int32_t image, int32_t layer, int32_t effect, int32_t, int32_t, int32_t count,
            uint8_t* row, uint8_t* comp) {
  if (!LiveEffectsLayout(image)) return;
  const tliveeffect* e = LiveEffectRecord(image, layer, effect);
  // The parameters are read directly from the record below, so their presence and number have to
  // be checked first. A record with fewer than 256 leaves the row untouched.
  if (!e || !e->parameters || e->parametercount < 256) return;
  uint8_t table[256];
  const int32_t* p = static_cast<const int32_t*>(e->parameters);
  // P1 is p[0], the output for input 0, and P256 is p[255], the output for 255. Copying to bytes
  // once lets the three channels share one table.
  for (int v = 0; v < 256; ++v) table[v] = uint8_t(p[v] & 255);
  ApplyTables(image, count, row, comp, table, table, table);
}

// Color curves: each channel's own curve, then the all-channels curve, from
// the control points P258..P273 (all, red, green, blue), as the curves
// command applies them. The tables are cached in the private data with the
// points they were built from: values 1..16 the points, 17 built, then the
// four tables of 256 entries.
inline constexpr int32_t curvesdatacount = 17 + 4 * 256;

void Curves(int32_t image, int32_t layer, int32_t effect, int32_t, int32_t, int32_t count,
            uint8_t* row, uint8_t* comp) {
  if (!LiveEffectsLayout(image)) return;
  int32_t points[16];
  for (int k = 0; k < 16; ++k) points[k] = LiveParam(image, layer, effect, 258 + k);
  // A different count means the private data doesn't hold this cache yet. The record is fetched
  // only after the reset, so that buffer refers to the resized data.
  if (LiveEffectDataCount(image, layer, effect) != curvesdatacount)
    ResetLiveEffectData(image, layer, effect, curvesdatacount);
  tliveeffect* e = LiveEffectRecord(image, layer, effect);
  if (!e || !e->buffer) return;
  int64_t* d = static_cast<int64_t*>(e->buffer);  // d[n] is value n
  // The cache counts as valid only if it is marked built and all 16 points match, so editing any
  // point leads to a rebuild on the next row drawn.
  bool same = d[17] == 1;
  for (int k = 0; k < 16 && same; ++k) same = d[1 + k] == points[k];
  uint8_t tables[4][256];
  if (!same) {
    for (int ch = 0; ch < 4; ++ch) {
      // Starts from the identity, so an entry that BuildCurveTable doesn't set maps to itself. The
      // curve then runs from (0, 0) through the channel's two control points to (255, 255).
      for (int v = 0; v < 256; ++v) tables[ch][v] = uint8_t(v);
      const int32_t* q = points + 4 * ch;
      BuildCurveTable(0, 0, q[0], q[1], q[2], q[3], 255, 255, tables[ch]);
      for (int v = 0; v < 256; ++v) d[18 + ch * 256 + v] = tables[ch][v];
    }
    for (int k = 0; k < 16; ++k) d[1 + k] = points[k];
    d[17] = 1;
  } else {
    for (int ch = 0; ch < 4; ++ch)
      for (int v = 0; v < 256; ++v) tables[ch][v] = uint8_t(d[18 + ch * 256 + v]);
  }
  uint8_t red[256], green[256], blue[256];
  for (int v = 0; v < 256; ++v) {
    // The channel's curve is applied first and its result fed to the all-channels curve: if red
    // maps 100 to 120 and the common curve maps 120 to 130, red[100] is 130. Swapping the two
    // would change the picture.
    red[v] = tables[0][tables[1][v]];
    green[v] = tables[0][tables[2][v]];
    blue[v] = tables[0][tables[3][v]];
  }
  ApplyTables(image, count, row, comp, red, green, blue);
}

void ColorBalance(int32_t image, int32_t layer, int32_t effect, int32_t, int32_t, int32_t count,
                  uint8_t* row, uint8_t* comp) {
  if (!LiveEffectsLayout(image)) return;
  uint8_t tables[3][256];
  for (int k = 0; k < 3; ++k) {
    // The parameter is a signed percentage: -100 gives factor 0, 0 leaves the channel as it is and
    // 100 doubles it. At 50, input 200 becomes 300 and is held at 255.
    const float f = float(LiveParam(image, layer, effect, k + 1) + 100) / 100.0f;
    for (int v = 0; v < 256; ++v) tables[k][v] = Sat(RoundFloat(float(v) * f));
  }
  ApplyTables(image, count, row, comp, tables[0], tables[1], tables[2]);
}

// Converts each pixel to hue, saturation and value in byte units, shifts them, and converts back
// with integers. A full hue turn is 256 steps.
void HueSaturation(int32_t image, int32_t layer, int32_t effect, int32_t, int32_t, int32_t count,
                   uint8_t* row, uint8_t* comp) {
  if (!LiveEffectsLayout(image)) return;
  const int32_t hue = LiveParam(image, layer, effect, 1);
  // 100 is neutral for both parameters: 0 gives -255 and 200 gives 255, enough to drive any pixel
  // to either end of the range.
  const int32_t ds = RoundFloat(float(LiveParam(image, layer, effect, 2) - 100) * 2.55f);
  const int32_t dv = RoundFloat(float(LiveParam(image, layer, effect, 3) - 100) * 2.55f);
  const bool colorize = LiveParam(image, layer, effect, 4) == 1;
  const int32_t ps = Stride(image);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* l = row + int64_t(i) * ps;
    const uint8_t* c = comp + int64_t(i) * ps;
    if (c[3] == 255) continue;
    const float r = bytefloattable[c[0]], g = bytefloattable[c[1]], b = bytefloattable[c[2]];
    float mx = r;
    // The value is kept as the integer byte of the largest channel, alongside the float used for
    // the ratios.
    int32_t v = c[0];
    if (g > mx) mx = g, v = c[1];
    if (b > mx) mx = b, v = c[2];
    const float mn = std::min(r, std::min(g, b));
    const float d = mx - mn;
    int32_t s = mx != 0.0f ? RoundFloat(d / mx * 255.0f) : 0;
    int32_t h = 0;
    // Nonzero saturation implies d is above zero, so the divisions below are defined. Greys keep
    // hue 0.
    if (s != 0) {
      float hh;
      if (mx == r) hh = (g - b) / d;
      else if (mx == g) hh = (b - r) / d + 2.0f;
      else hh = (r - g) / d + 4.0f;
      h = RoundFloat(hh / 6.0f * 255.0f);
      // Hues between magenta and red come out negative: 200, 0, 100 gives hh = -0.5, h = -21, and
      // then 235.
      if (h < 0) h += 256;
    }
    if (colorize) {
      // Colorize replaces the hue instead of turning it; saturation and value are still shifted
      // from the pixel's own.
      h = hue;
    } else {
      h += hue;
      // One subtraction is enough for a hue parameter of 0..255: 200 + 100 becomes 44.
      if (h > 255) h -= 256;
    }
    s = std::clamp(s + ds, 0, 255);
    v = std::clamp(v + dv, 0, 255);
    uint32_t out[3];
    // Grey is handled apart because the shifts below round down: with S = 0 and V = 200, p would
    // be 255 * 200 >> 8 = 199 and the grey would pick up a tint.
    if (s == 0) {
      out[0] = out[1] = out[2] = uint32_t(v);
    } else {
      const uint32_t S = uint32_t(s), V = uint32_t(v);
      // The upper part of h6 is the sector 0..5 of the colour wheel and the low byte the position
      // within it. With h = 20, S = 255 and V = 200, h6 is 120, so sector 0 and f = 120; p is 0, t
      // is 94, and the pixel becomes 200, 94, 0.
      const uint32_t h6 = uint32_t(h) * 6, f = h6 & 255;
      const uint32_t p = ((255 - S) * V) >> 8;
      // S * f is at most 65025, so the unsigned subtraction can't go below zero, and the product
      // with V fits in 32 bits.
      const uint32_t q = ((65535 - S * f) * V) >> 16;
      const uint32_t t = ((65535 - (255 - f) * S) * V) >> 16;
      switch (h6 >> 8) {
        case 0: out[0] = V, out[1] = t, out[2] = p; break;
        case 1: out[0] = q, out[1] = V, out[2] = p; break;
        case 2: out[0] = p, out[1] = V, out[2] = t; break;
        case 3: out[0] = p, out[1] = q, out[2] = V; break;
        case 4: out[0] = t, out[1] = p, out[2] = V; break;
        default: out[0] = V, out[1] = p, out[2] = q; break;
      }
    }
    for (int k = 0; k < 3; ++k) l[k] = Sat(int32_t(out[k]));
    l[3] = c[3];
  }
}

}  // namespace

// Maps an effect kind to its row renderer. Only the processor slot is filled, and a kind not
// listed gets four null pointers, so callers must test the processor before calling it.
tlivecallbacks PixelCallbacks(int32_t kind) {
  tliveeffectprocessor p = nullptr;
  switch (kind) {
    case fxinvert: p = Invert; break;
    case fxdesaturate: p = Desaturate; break;
    case fxcolorfill: p = ColorFill; break;
    case fxpatternfill: p = PatternFill; break;
    case fxalphapatternfill: p = AlphaPatternFill; break;
    case fxhuesaturation: p = HueSaturation; break;
    // These three kinds differ only in how their 256 parameters were worked out, so one renderer
    // serves them all.
    case fxgamma:
    case fxlevels:
    case fxbrightness: p = Lookup; break;
    case fxcurves: p = Curves; break;
    case fxambient: p = Ambient; break;
    case fxcoloroverlay: p = ColorOverlay; break;
    case fxcolornoise: p = ColorNoise; break;
    case fxcolorbalance: p = ColorBalance; break;
    case fxpatternoverlay: p = PatternOverlay; break;
    default: break;
  }
  return {nullptr, p, nullptr, nullptr};
}

}  // namespace tobra
