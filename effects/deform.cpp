#include "effects/deform.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include <immintrin.h>

#include "helpers/pixel_layouts.h"

namespace tobra {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr uint8_t transparentwhite[4] = {255, 255, 255, 255};

bool Begin(tplgsdk& sdk, int32_t n, teffectrun& run) {
  return BeginEffectRun(sdk, n, run) && run.layout == layoutrgb8 && sdk.getrow && sdk.putrow &&
         sdk.getpixel && sdk.putpixel && sdk.blendpixel && sdk.readblock && sdk.writeblock;
}

inline uint8_t Byte(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// The two roundings, as the processor does them in its default mode
// (nearest, halves to even): what std::nearbyint gives, and PluginRound's
// halves up (floor(2x + 0.5) halved), without a library call a byte.
inline int32_t Nearest(float s) { return _mm_cvtss_si32(_mm_set_ss(s)); }
inline int32_t HalfUp(float s) {
  return int32_t(_mm_cvtsd_si64(_mm_set_sd(2.0 * double(s) + 0.5)) >> 1);
}

// ---- The saved rectangle and the bilinear sampler ---------------------------

// The work rectangle as it was, rows top first, in the module's memory: the
// warps read it at any position, which paged reads a pixel at a time would
// make a hundred times slower.
struct tsaved {
  teffectbuffer memory;
  int32_t x1, y1, W, H;
  tsaved(tplgsdk& sdk, const teffectrun& run, int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2)
      : memory(&sdk, int64_t(ax2 - ax1 + 1) * (ay2 - ay1 + 1) * 4),
        x1(ax1),
        y1(ay1),
        W(ax2 - ax1 + 1),
        H(ay2 - ay1 + 1) {
    if (!memory.p) return;
    for (int32_t y = 0; y < H; ++y) sdk.getrow(run.image, run.layer, x1, y1 + y, ax2, Row(y));
  }
  bool Ready() const { return memory.p != nullptr; }
  uint8_t* Row(int32_t r) const { return memory.As<uint8_t>() + int64_t(r) * W * 4; }
  // Column c, row r of the rectangle; both must lie inside it.
  const uint8_t* At(int32_t c, int32_t r) const { return Row(r) + int64_t(c) * 4; }
};

// The four samples weighted by the fractions, each byte rounded half to
// even (or half up).
inline void Mix(const uint8_t* p00, const uint8_t* p01, const uint8_t* p10, const uint8_t* p11,
                float fx, float fy, bool halfup, uint8_t* out) {
  const float w00 = (1.0f - fx) * (1.0f - fy), w01 = (1.0f - fx) * fy, w10 = fx * (1.0f - fy),
              w11 = fx * fy;
  for (int32_t b = 0; b < 4; ++b) {
    const float s =
        float(p00[b]) * w00 + float(p01[b]) * w01 + float(p10[b]) * w10 + float(p11[b]) * w11;
    out[b] = Byte(halfup ? HalfUp(s) : Nearest(s));
  }
}

// The fraction of a position, exactly 0 replaced by zero (0: kept).
inline float Fraction(float s, float whole, float zero) {
  const float f = s - whole;
  return f == 0.0f && zero > 0.0f ? zero : f;
}

// The resampling of the warps: (sx, sy) in image positions inside the
// saved rectangle; the edge pixel repeats where a neighbour would leave it.
void Resample(const tsaved& S, float sx, float sy, float zero, uint8_t* out) {
  const float wx = std::floor(sx), wy = std::floor(sy);
  const float fx = Fraction(sx, wx, zero), fy = Fraction(sy, wy, zero);
  const int32_t ix = std::clamp(int32_t(wx) - S.x1, 0, S.W - 1);
  const int32_t iy = std::clamp(int32_t(wy) - S.y1, 0, S.H - 1);
  const bool down = iy < S.H - 1, right = ix < S.W - 1;
  const uint8_t* p00 = S.At(ix, iy);
  const uint8_t* p01 = down ? S.At(ix, iy + 1) : p00;
  const uint8_t* p10 = right ? S.At(ix + 1, iy) : p00;
  const uint8_t* p11 = down && right ? S.At(ix + 1, iy + 1) : p00;
  Mix(p00, p01, p10, p11, fx, fy, false, out);
}

// Rows y1..y2 of x1..x2, each made by make(y, row) from the saved
// rectangle alone and written whole, shared out among the threads.
template <typename Make>
void OutputRows(tplgsdk& sdk, const teffectrun& run, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                Make make) {
  constexpr int32_t chunk = 16;
  const int32_t rows = y2 - y1 + 1;
  const int64_t rowbytes = int64_t(x2 - x1 + 1) * 4;
  const int32_t threads = LineThreads(rows, chunk);
  teffectbuffer buffers(&sdk, rowbytes * threads);
  if (!buffers.p) return;
  ShareLines(run, rows, chunk, threads, 0, std::max(rows - 1, 1),
             [&](int32_t t, int32_t first, int32_t last) {
               uint8_t* row = buffers.As<uint8_t>() + rowbytes * t;
               for (int32_t j = first; j < last && !PluginCancelled(run.sdk, run.n); ++j) {
                 make(y1 + j, row);
                 sdk.putrow(run.image, run.layer, x1, y1 + j, x2, row);
               }
             });
}

// ---- Lens ------------------------------------------------------------------------

void LensOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Radius:", 10, 1, 100);
  InsertMeter(&sdk, n, "Center X:", 50, 1, 100);
  InsertMeter(&sdk, n, "Center Y:", 50, 1, 100);
}

void ApplyLens(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const float k = float(EffectValue(run, 0, 10, 1, 100)) / 10.0f;
  int32_t x1 = run.x1, y1 = run.y1, x2 = run.x2, y2 = run.y2;
  const int32_t W = x2 - x1 + 1, H = y2 - y1 + 1;
  const float cx = float(EffectValue(run, 1, 50, 1, 100)) / 100.0f * float(W);
  const float cy = float(EffectValue(run, 2, 50, 1, 100)) / 100.0f * float(H);
  // The centred square alone: the strips beside it keep their pixels.
  if (H > W) {
    y1 = y1 + H / 2 - W / 2;
    y2 = y1 + W - 1;
  }
  const int32_t h = y2 - y1 + 1;
  if (W > h) {
    x1 = x1 + W / 2 - h / 2;
    x2 = x1 + h - 1;
  }
  const int32_t side = x2 - x1 + 1;
  const float S = float(side);
  const tsaved saved(sdk, run, x1, y1, x2, y2);
  if (!saved.Ready()) return;
  OutputRows(sdk, run, x1, y1, x2, y2, [&](int32_t y, uint8_t* row) {
    const float dy = float(y - y1) - cy;
    for (int32_t x = x1; x <= x2; ++x) {
      const float dx = float(x - x1) - cx;
      const float r = std::min(2.0f * std::sqrt(dx * dx + dy * dy), S);
      const float f = k * ((S - r) * (S - r)) / S;
      const float sx =
          std::clamp(dx * 256.0f / (f + 255.0f) + cx + float(x1), float(x1), float(x2));
      const float sy =
          std::clamp(dy * 256.0f / (f + 255.0f) + cy + float(y1), float(y1), float(y2));
      Resample(saved, sx, sy, 0.0f, row + int64_t(x - x1) * 4);
    }
  });
}

// ---- Twirl -------------------------------------------------------------------------

void TwirlOptions(tplgsdk& sdk, int32_t n) { InsertMeter(&sdk, n, "Angle:", 180, 1, 600); }

void ApplyTwirl(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t W = run.Width(), H = run.Height(), hw = W / 2, hh = H / 2;
  const float amax = float(EffectValue(run, 0, 180, 1, 600)) * pi / 180.0f;
  const float cw = float(W - 1 - hw), ch = float(H - 1 - hh);
  const float Rc = std::sqrt(cw * cw + ch * ch);
  // Two pixels a side or fewer: no corner to turn towards, nothing moves.
  if (Rc == 0.0f) return;
  const float k = amax / Rc;
  const tsaved saved(sdk, run, run.x1, run.y1, run.x2, run.y2);
  if (!saved.Ready()) return;
  const float ox = float(run.x1 + hw), oy = float(run.y1 + hh);
  OutputRows(sdk, run, run.x1, run.y1, run.x2, run.y2, [&](int32_t y, uint8_t* row) {
    const float dy = float(y - run.y1 - hh);
    for (int32_t x = run.x1; x <= run.x2; ++x) {
      const float dx = float(x - run.x1 - hw);
      const float a = k * std::sqrt(dx * dx + dy * dy);
      const float ca = std::cos(a), sa = std::sin(a);
      const float sx = std::clamp(dx * ca - dy * sa + ox, float(run.x1), float(run.x2));
      const float sy = std::clamp(dx * sa + dy * ca + oy, float(run.y1), float(run.y2));
      Resample(saved, sx, sy, 0.4f, row + int64_t(x - run.x1) * 4);
    }
  });
}

// ---- Water ripples ---------------------------------------------------------------

void RipplesOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Amplitude:", 6, 1, 50);
  InsertMeter(&sdk, n, "Frequency:", 50, 5, 100);
}

inline int32_t RippleDistance(int32_t di, int32_t dj) {
  return int32_t(std::nearbyint(std::sqrt(float(di * di + dj * dj))));
}

void ApplyWaterRipples(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t W = run.Width(), H = run.Height(), cw = W / 2, ch = H / 2;
  // Amplitude and wave length are in pixels: a preview on a smaller copy
  // shrinks both by its factor.
  const int32_t scale = std::max(run.info->scale, 1);
  const float amplitude = float(EffectValue(run, 0, 6, 1, 50)) / float(scale);
  const float frequency = float(EffectValue(run, 1, 50, 5, 100));
  // Up to the farthest corner (the top-left one for even sides).
  int32_t far = 0;
  for (int32_t i : {0, W - 1})
    for (int32_t j : {0, H - 1}) far = std::max(far, RippleDistance(i - cw, j - ch));
  teffectbuffer table(&sdk, int64_t(far + 1) * int64_t(sizeof(float)));
  const tsaved saved(sdk, run, run.x1, run.y1, run.x2, run.y2);
  if (!table.p || !saved.Ready()) return;
  float* T = table.As<float>();
  for (int32_t d = 0; d <= far; ++d)
    T[d] = amplitude * std::sin(float(d * scale - 1) * frequency * pi / 180.0f);
  OutputRows(sdk, run, run.x1, run.y1, run.x2, run.y2, [&](int32_t y, uint8_t* row) {
    const int32_t j = y - run.y1;
    for (int32_t i = 0; i < W; ++i) {
      const int32_t d = std::min(RippleDistance(i - cw, j - ch), far);
      const float sy = float(j) + T[d];
      const int32_t iy = std::clamp(int32_t(sy), 0, H - 1);
      float fy = sy - float(iy);
      if (fy == 0.0f) fy = 0.4f;
      uint8_t* o = row + int64_t(i) * 4;
      const uint8_t* p = saved.At(i, iy);
      if (iy == 0 || iy == H - 1) {
        std::memcpy(o, p, 4);
        continue;
      }
      const uint8_t* q = saved.At(i, iy + 1);
      for (int32_t b = 0; b < 4; ++b)
        o[b] = Byte(Nearest((1.0f - fy) * float(p[b]) + fy * float(q[b])));
    }
  });
}

// ---- Wave distort ------------------------------------------------------------------

void WaveOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Frequency X:", 5, 1, 32);
  InsertMeter(&sdk, n, "Amplitude X:", 2, 1, 16);
  InsertMeter(&sdk, n, "Frequency Y:", 5, 1, 32);
  InsertMeter(&sdk, n, "Amplitude Y:", 2, 1, 16);
  InsertMeter(&sdk, n, "Offset X:", 100, 0, 200);
  InsertMeter(&sdk, n, "Offset Y:", 100, 0, 200);
  InsertEffectMenu(sdk, n, "Edges:", 1, {"copy border", "transparent"});
}

void ApplyWaveDistort(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const float FX = float(EffectValue(run, 0, 5, 1, 32)), AX = float(EffectValue(run, 1, 2, 1, 16));
  const float FY = float(EffectValue(run, 2, 5, 1, 32)), AY = float(EffectValue(run, 3, 2, 1, 16));
  const float OX = float(EffectValue(run, 4, 100, 0, 200) - 100);
  const float OY = float(EffectValue(run, 5, 100, 0, 200) - 100);
  const bool transparent = EffectChoice(run, 6, 1, 2) == 2;
  const tsaved saved(sdk, run, run.x1, run.y1, run.x2, run.y2);
  if (!saved.Ready()) return;
  const int32_t x1 = run.x1, y1 = run.y1, x2 = run.x2, y2 = run.y2;
  auto at = [&](int32_t x, int32_t y) { return saved.At(x - x1, y - y1); };
  OutputRows(sdk, run, x1, y1, x2, y2, [&](int32_t y, uint8_t* row) {
    const float shift = std::sin((float(y) + OY) / FX) * AX;
    for (int32_t x = x1; x <= x2; ++x) {
      const float sx = float(x) - shift;
      const float sy = float(y) - std::cos((float(x) + OX) / FY) * AY;
      const float wx = std::floor(sx), wy = std::floor(sy);
      const float fx = Fraction(sx, wx, 0.5f), fy = Fraction(sy, wy, 0.5f);
      // Far positions stay far: the cast is of a value kept in range.
      int32_t ix = int32_t(std::clamp(wx, -1.0e6f, 1.0e6f));
      int32_t iy = int32_t(std::clamp(wy, -1.0e6f, 1.0e6f));
      const uint8_t *p00, *p01, *p10, *p11;
      if (!transparent) {
        ix = std::clamp(ix, x1, x2);
        iy = std::clamp(iy, y1, y2);
        p00 = at(ix, iy);
        p01 = iy < y2 ? at(ix, iy + 1) : p00;
        p10 = ix < x2 ? at(ix + 1, iy) : p00;
        p11 = iy < y2 && ix < x2 ? at(ix + 1, iy + 1) : p00;
      } else {
        const bool inx = x1 <= ix && ix <= x2, iny = y1 <= iy && iy <= y2;
        const bool innerx = x1 < ix && ix < x2, innery = y1 < iy && iy < y2;
        p00 = inx && iny ? at(ix, iy) : transparentwhite;
        p01 = innery && inx ? at(ix, iy + 1) : p00;
        p10 = innerx && iny ? at(ix + 1, iy) : p00;
        p11 = innery && innerx ? at(ix + 1, iy + 1) : p00;
      }
      Mix(p00, p01, p10, p11, fx, fy, false, row + int64_t(x - x1) * 4);
    }
  });
}

// ---- Zig Zag ----------------------------------------------------------------------

void ZigZagOptions(tplgsdk& sdk, int32_t n) { InsertMeter(&sdk, n, "Pattern size:", 5, 1, 10); }

// Each row samples the layer as it stands, the rows above it already
// deformed, up to P + 1 rows away. Where the row reader gives what the
// pixel reader gives, those rows are held in a ring: each read once as the
// layer holds it before its turn, and read again once written, as the
// writer may have mixed it.
void ApplyZigZag(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t Pi = EffectValue(run, 0, 5, 1, 10);
  const float P = float(Pi);
  const int32_t x1 = run.x1, y1 = run.y1, x2 = run.x2, y2 = run.y2, W = run.Width();
  teffectbuffer row(&sdk, int64_t(W) * 4);
  if (!row.p) return;
  const bool plain = PlainPixels(run);
  const int32_t ringrows = 2 * Pi + 3;  // rows y - P .. y + P + 1 and one more
  std::vector<uint8_t> ring(plain ? size_t(ringrows) * size_t(W) * 4 : 0);
  auto held = [&](int32_t y) { return &ring[size_t((y - y1) % ringrows) * size_t(W) * 4]; };
  int32_t loaded = y1 - 1;  // the last row read into the ring
  // Rows y - P - 1 .. y + P + 1 of the ring by their distance from the first.
  std::vector<const uint8_t*> near(static_cast<size_t>(ringrows));
  int32_t nearfirst = 0;
  auto sample = [&](int32_t x, int32_t y, uint8_t* out) {
    if (plain) return void(std::memcpy(out, near[size_t(y - nearfirst)] + int64_t(x - x1) * 4, 4));
    uint8_t c[16] = {};
    sdk.getpixel(run.image, run.layer, x, y, c);
    std::memcpy(out, c, 4);
  };
  // The sine of each column, the same for every row.
  std::vector<float> columns(static_cast<size_t>(W));
  for (int32_t x = x1; x <= x2; ++x) columns[size_t(x - x1)] = std::sin(float(x) + pi);
  for (int32_t y = y1; y <= y2; ++y) {
    if (!EffectStep(run, y - y1, y2 - y1)) break;
    for (; plain && loaded < std::min(y + Pi + 1, y2); ++loaded)
      PixelRow(run, x1, loaded + 1, x2, held(loaded + 1));
    nearfirst = y - Pi - 1;
    for (int32_t k = 0; plain && k < ringrows; ++k)
      near[size_t(k)] = nearfirst + k >= y1 && nearfirst + k <= y2 ? held(nearfirst + k) : nullptr;
    const float across = std::sin(float(y) + pi);
    for (int32_t x = x1; x <= x2; ++x) {
      const float sx = std::clamp(float(x) - across * P, float(x1), float(x2));
      const float sy = std::clamp(float(y) - columns[size_t(x - x1)] * P, float(y1), float(y2));
      const float wx = std::floor(sx), wy = std::floor(sy);
      const float fx = Fraction(sx, wx, 0.4f), fy = Fraction(sy, wy, 0.4f);
      const int32_t ix = int32_t(wx), iy = int32_t(wy);
      uint8_t p00[4], p01[4], p10[4], p11[4];
      sample(ix, iy, p00);
      if (iy < y2) sample(ix, iy + 1, p01);
      else std::memcpy(p01, p00, 4);
      if (ix < x2) sample(ix + 1, iy, p10);
      else std::memcpy(p10, p00, 4);
      if (iy < y2 && ix < x2) sample(ix + 1, iy + 1, p11);
      else std::memcpy(p11, p00, 4);
      Mix(p00, p01, p10, p11, fx, fy, false, row.As<uint8_t>() + int64_t(x - x1) * 4);
    }
    sdk.putrow(run.image, run.layer, x1, y, x2, row.p);
    if (plain) PixelRow(run, x1, y, x2, held(y));
  }
}

// The mean of the 2 x 2 block at (ix, iy), the last column and row
// repeating themselves, each byte rounded half to even.
void Mean2x2(const tsaved& S, int32_t ix, int32_t iy, uint8_t* out) {
  const bool right = ix < S.W - 1, down = iy < S.H - 1;
  const uint8_t* p00 = S.At(ix, iy);
  const uint8_t* p10 = right ? S.At(ix + 1, iy) : p00;
  const uint8_t* p01 = down ? S.At(ix, iy + 1) : p00;
  const uint8_t* p11 = right && down ? S.At(ix + 1, iy + 1) : p00;
  for (int32_t b = 0; b < 4; ++b)
    out[b] = Byte(Nearest(0.25f * float(p00[b] + p01[b] + p10[b] + p11[b])));
}

// ---- Rotozoomer ---------------------------------------------------------------------

void RotozoomerOptions(tplgsdk& sdk, int32_t n) {
  const tplginfo* r = sdk.instance[n];
  const tplgimage* img = r ? PluginImage(&sdk, r->image) : nullptr;
  const int32_t w = img ? std::max(img->width, 1) : 1, h = img ? std::max(img->height, 1) : 1;
  InsertMeter(&sdk, n, "Angle:", 45, 0, 359);
  InsertMeter(&sdk, n, "Distance:", 0, -16, 32);
  InsertEffectMenu(sdk, n, "Draw mode:", 1, {"infinite tiles", "standard"});
  InsertEffectMenu(sdk, n, "Effect:", 1, {"none", "fish eye", "frozen", "warp", "warp light"});
  InsertMeter(&sdk, n, "Center X:", 0, 1 - w, w - 1);
  InsertMeter(&sdk, n, "Center Y:", 0, 1 - h, h - 1);
  InsertCheckBox(&sdk, n, "Mirror even tiles", 0);
}

// A position on the endless tiles of the rectangle: brought into it modulo
// its side, so that a far position reads inside it too.
inline int32_t Tile(int64_t v, int32_t side, bool mirror) {
  if (v >= 0 && v < side) return int32_t(v);  // the source tile itself, most samples
  const bool mirrored = mirror && (v < 0 || v >= side) && ((v < 0 ? -v : v) / side) % 2 == 1;
  int32_t t = int32_t(((v % side) + side) % side);
  return mirrored ? side - 1 - t : t;
}

void ApplyRotozoomer(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t W = run.Width(), H = run.Height(), hw = W / 2, hh = H / 2;
  const int32_t scale = std::max(run.info->scale, 1);
  const float A = float(EffectValue(run, 0, 45, 0, 359));
  const float D = float(EffectValue(run, 1, 0, -16, 32));
  const bool tiles = EffectChoice(run, 2, 1, 2) == 1;
  const int32_t effect = EffectChoice(run, 3, 1, 5);
  // The centre is in image pixels: a preview on a smaller copy scales it.
  const int32_t CX = EffectValue(run, 4, 0, -16000, 16000) / scale;
  const int32_t CY = EffectValue(run, 5, 0, -16000, 16000) / scale;
  const bool mirror = EffectValue(run, 6, 0, 0, 1) != 0;
  const float rad = pi / 180.0f, ang = A * rad;
  const float c0 = std::cos(-ang), s0 = std::sin(-ang), zoom = D / 10.0f + 1.0f;
  // A turned scan line crosses as many rows as the picture is wide: the
  // copy is read where the samples fall, not through a cache of rows.
  const tsaved S(sdk, run, run.x1, run.y1, run.x2, run.y2);
  if (!S.Ready()) return;
  auto sample = [&](int64_t col, int64_t r) -> const uint8_t* {
    if (tiles) return S.At(Tile(col, W, mirror), Tile(r, H, mirror));
    if (col >= 0 && col < W && r >= 0 && r < H) return S.At(int32_t(col), int32_t(r));
    return transparentwhite;
  };
  OutputRows(sdk, run, run.x1, run.y1, run.x2, run.y2, [&](int32_t y, uint8_t* row) {
    const float v = float(y - run.y1 - hh + CY);
    for (int32_t x = run.x1; x <= run.x2; ++x) {
      const float u = float(x - run.x1 - hw + CX);
      float s = s0, c = c0;
      switch (effect) {
        case 2:
          s = std::sin(v / 4.0f * rad) + std::sin(-ang);
          c = std::sin(v / 2.0f * rad) + std::cos(-ang);
          break;
        case 3:
          s = std::sin(-ang * u / 10.0f);
          c = std::cos(-ang * v / 10.0f);
          break;
        case 4:
          s = std::sin(u * rad - ang);
          c = std::cos(v * rad - ang);
          break;
        case 5:
          s = std::sin(u * pi / 720.0f - ang);
          c = std::cos(v * pi / 720.0f - ang);
          break;
        default: break;
      }
      const float sx = (u * c - v * s) * zoom + float(hw);
      const float sy = (u * s + v * c) * zoom + float(hh);
      const float wx = std::floor(sx), wy = std::floor(sy);
      const float fx = Fraction(sx, wx, 0.4f), fy = Fraction(sy, wy, 0.4f);
      const int64_t ix = int64_t(std::clamp(wx, -1.0e9f, 1.0e9f));
      const int64_t iy = int64_t(std::clamp(wy, -1.0e9f, 1.0e9f));
      Mix(sample(ix, iy), sample(ix, iy + 1), sample(ix + 1, iy), sample(ix + 1, iy + 1), fx, fy,
          true, row + int64_t(x - run.x1) * 4);
    }
  });
}

// ---- Radial pixelate --------------------------------------------------------------

void RadialOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Rays:", 72, 4, 360);
  InsertMeter(&sdk, n, "Circles:", 40, 4, 256);
  InsertMeter(&sdk, n, "Twirl:", 0, 0, 359);
  InsertMeter(&sdk, n, "Position X:", 50, 0, 100);
  InsertMeter(&sdk, n, "Position Y:", 50, 0, 100);
}

void ApplyRadialPixelate(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t W = run.Width(), H = run.Height();
  const int32_t rays = EffectValue(run, 0, 72, 4, 360), circles = EffectValue(run, 1, 40, 4, 256);
  const float twirl = float(EffectValue(run, 2, 0, 0, 359));
  const int32_t cx =
      run.x1 + int32_t(std::nearbyint(float(W) / 100.0f * float(EffectValue(run, 3, 50, 0, 100))));
  const int32_t cy =
      run.y1 + int32_t(std::nearbyint(float(H) / 100.0f * float(EffectValue(run, 4, 50, 0, 100))));
  const int32_t step = 360 / rays;
  const float dxm = float(std::max(run.x2 - cx, cx - run.x1));
  const float dym = float(std::max(run.y2 - cy, cy - run.y1));
  const int32_t Rc = int32_t(std::nearbyint(std::sqrt(dxm * dxm + dym * dym)));
  // A picture smaller than the rings: one pixel a ring.
  const int32_t rw = std::max(Rc / circles, 1);
  const tsaved saved(sdk, run, run.x1, run.y1, run.x2, run.y2);
  if (!saved.Ready()) return;
  OutputRows(sdk, run, run.x1, run.y1, run.x2, run.y2, [&](int32_t y, uint8_t* row) {
    float dy = float(y - cy);
    if (dy == 0.0f) dy = 0.01f;
    for (int32_t x = run.x1; x <= run.x2; ++x) {
      float dx = float(x - cx);
      if (dx == 0.0f) dx = 0.01f;
      const float t = std::atan(dy / dx) * 180.0f / pi;
      float V;
      if (dx > 0) V = dy > 0 ? t : 360.0f - std::fabs(t);
      else V = dy > 0 ? 180.0f - std::fabs(t) : 180.0f + t;
      float U = std::min(std::max(V * 2.8444f * 4.0f, 0.0f), 4095.0f) / 11.4f;
      const int32_t r = int32_t(std::nearbyint(std::sqrt(dx * dx + dy * dy)));
      if (twirl != 0.0f) {
        U = twirl * pi / 180.0f * float(r) + U;
        if (U > 359.0f) U -= 360.0f;
      }
      const int32_t a = (int32_t(std::nearbyint(U)) / step) * step;
      const int32_t rq = (r / rw) * rw;
      const float ar = float(a) * pi / 180.0f;
      const int32_t sx =
          std::clamp(cx + int32_t(std::nearbyint(std::cos(ar) * float(rq))), run.x1, run.x2);
      const int32_t sy =
          std::clamp(cy + int32_t(std::nearbyint(std::sin(ar) * float(rq))), run.y1, run.y2);
      std::memcpy(row + int64_t(x - run.x1) * 4, saved.At(sx - run.x1, sy - run.y1), 4);
    }
  });
}

// ---- Pattern displace and Glass -----------------------------------------------------

constexpr int32_t patternmapside = 1024, noiseside = 256;
constexpr const char* r_pattern_missing =
    "Pattern displace needs a pattern: choose one in the "
    "Patterns panel.";
constexpr const char* r_pattern_toolarge =
    "The pattern is too large for Pattern displace: it may have at most 1024 x 1024 pixels.";

// The record's pattern when it can be used: sides 1..1024, pixels present.
const tplgpattern* UsablePattern(const tplginfo* r) {
  const auto* p = r ? static_cast<const tplgpattern*>(r->pattern) : nullptr;
  if (!p || !p->pixels || p->width < 1 || p->height < 1 || p->width > patternmapside ||
      p->height > patternmapside)
    return nullptr;
  return p;
}

// The message for a pattern that cannot be used; nil when it can.
const char* PatternProblem(const tplginfo* r) {
  const auto* p = r ? static_cast<const tplgpattern*>(r->pattern) : nullptr;
  if (!p || !p->pixels || p->width < 1 || p->height < 1) return r_pattern_missing;
  return UsablePattern(r) ? nullptr : r_pattern_toolarge;
}

void PatternDisplaceOptions(tplgsdk& sdk, int32_t n) {
  const tplginfo* r = sdk.instance[n];
  if (const char* problem = PatternProblem(r)) return PluginSetError(&sdk, n, problem);
  const tplgpattern* p = UsablePattern(r);
  InsertMeter(&sdk, n, "Turbulence:", 10, 1, 32);
  InsertMeter(&sdk, n, "Blur:", 3, 1, 10);
  InsertMeter(&sdk, n, "X Offset:", 0, 0, p->width);
  InsertMeter(&sdk, n, "Y Offset:", 0, 0, p->height);
}

// Rows of the output, each pixel the 2 x 2 mean at its position moved by
// the map's gradient d: by sign x d along both axes.
template <typename Gradient>
void DisplaceRows(tplgsdk& sdk, const teffectrun& run, const tsaved& S, float sign,
                  Gradient gradient) {
  const int32_t W = S.W, H = S.H;
  OutputRows(sdk, run, run.x1, run.y1, run.x2, run.y2, [&](int32_t y, uint8_t* row) {
    const int32_t q = y - run.y1;
    for (int32_t i = 0; i < W; ++i) {
      const float d = gradient(q, i);
      const float sx = float(i) + sign * d, sy = float(q) + sign * d;
      const int32_t ix = int32_t(std::clamp(std::trunc(sx), 0.0f, float(W - 1)));
      const int32_t iy = int32_t(std::clamp(std::trunc(sy), 0.0f, float(H - 1)));
      Mean2x2(S, ix, iy, row + int64_t(i) * 4);
    }
  });
}

void ApplyPatternDisplace(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  if (const char* problem = PatternProblem(run.info)) return PluginSetError(&sdk, n, problem);
  const tplgpattern* p = UsablePattern(run.info);
  const int32_t PW = p->width, PH = p->height;
  const float k = float(EffectValue(run, 0, 10, 1, 32)) / 10.0f;
  const int32_t blur = EffectValue(run, 1, 3, 1, 10);
  // Offsets from a preset or a repeat may be of a larger pattern.
  const int32_t XO = EffectValue(run, 2, 0, 0, INT32_MAX) % PW;
  const int32_t YO = EffectValue(run, 3, 0, 0, INT32_MAX) % PH;
  constexpr int64_t mapbytes = int64_t(patternmapside) * patternmapside;
  teffectbuffer g(&sdk, mapbytes), g2(&sdk, mapbytes);
  const tsaved S(sdk, run, run.x1, run.y1, run.x2, run.y2);
  if (!g.p || !g2.p || !S.Ready()) return;
  uint8_t* G = g.As<uint8_t>();
  uint8_t* G2 = g2.As<uint8_t>();
  constexpr int32_t stride = patternmapside;
  for (int32_t r = 0; r < PH; ++r)
    for (int32_t c = 0; c < PW; ++c) {
      const uint8_t* px = p->pixels + (int64_t(r) * PW + c) * 3;
      G[r * stride + c] = uint8_t((px[0] + px[1] + px[2]) / 3);
    }
  for (int32_t pass = 0; pass < blur; ++pass) {
    for (int32_t r = 0; r < PH; ++r)
      for (int32_t c = 0; c < PW; ++c) {
        const int32_t xx = c + XO > PW - 1 ? c + XO - PW : c + XO;
        const int32_t yy = r + YO > PH - 1 ? r + YO - PH : r + YO;
        const int32_t yu = yy - 1 < 0 ? PH - 1 : yy - 1, yd = yy + 1 == PH ? 0 : yy + 1;
        const int32_t xl = xx - 1 < 0 ? PW - 1 : xx - 1, xr = xx + 1 == PW ? 0 : xx + 1;
        G2[r * stride + c] = uint8_t((G[r * stride + c] + G[yu * stride + c] + G[yd * stride + c] +
                                      G[r * stride + xl] + G[r * stride + xr]) /
                                     5);
      }
    for (int32_t r = 0; r < PH; ++r) std::memcpy(G + r * stride, G2 + r * stride, size_t(PW));
  }
  DisplaceRows(sdk, run, S, 1.0f, [&](int32_t q, int32_t i) {
    const int32_t rr = q % PH, ci = i % PW;
    const int32_t cl = ci == 0 ? PW - 1 : ci - 1, cr = ci + 1 == PW ? 0 : ci + 1;
    return float(G[rr * stride + cl] - G[rr * stride + cr]) * k;
  });
}

void GlassOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Turbulence:", 15, 1, 32);
  InsertMeter(&sdk, n, "Blur:", 5, 1, 10);
  InsertMeter(&sdk, n, "Height:", 30, 1, 100);
}

void ApplyGlass(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const float k = float(EffectValue(run, 0, 15, 1, 32)) / 10.0f;
  const int32_t blur = EffectValue(run, 1, 5, 1, 10);
  const int32_t D = int32_t(std::nearbyint(float(EffectValue(run, 2, 30, 1, 100)) * 2.56f));
  constexpr int32_t side = noiseside, mask = noiseside - 1;
  teffectbuffer noise(&sdk, side * side), noise2(&sdk, side * side);
  const tsaved S(sdk, run, run.x1, run.y1, run.x2, run.y2);
  if (!noise.p || !noise2.p || !S.Ready()) return;
  uint8_t* N = noise.As<uint8_t>();
  uint8_t* N2 = noise2.As<uint8_t>();
  for (int32_t i = 0; i < side * side; ++i) N[i] = uint8_t(PluginRandom(&sdk, uint32_t(D)));
  for (int32_t pass = 0; pass < blur; ++pass) {
    for (int32_t r = 0; r < side; ++r)
      for (int32_t c = 0; c < side; ++c)
        N2[r * side + c] = uint8_t(
            (N[r * side + c] + N[((r - 1) & mask) * side + c] + N[((r + 1) & mask) * side + c] +
             N[r * side + ((c - 1) & mask)] + N[r * side + ((c + 1) & mask)]) /
            5);
    std::memcpy(N, N2, size_t(side) * side);
  }
  DisplaceRows(sdk, run, S, -1.0f, [&](int32_t q, int32_t i) {
    const int32_t rr = q & mask;
    return float(N[rr * side + ((i - 1) & mask)] - N[rr * side + ((i + 1) & mask)]) * k;
  });
}

// ---- Wind -----------------------------------------------------------------------------

void WindOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Wind power:", 10, 1, 32);
  InsertMeter(&sdk, n, "Frequency:", 6, 1, 10);
}

// Each stroke blends the pixels it reaches as the layer holds them, the
// strokes before it written. A row's strokes touch that row only and draw
// one number a pixel, so where the row reader gives what the pixel reader
// gives and no selection mixes the pixel writer's writes apart from the
// row writer's, the rows are shared among the threads, each from the seed
// its row starts with, and a stroke reads and writes its pixels as one
// span. Where the layer also keeps every write as given, a row's strokes
// go into one read of the row and its changed runs are written once. A
// stroke's colour is its first pixel, which no earlier stroke of the row
// reached (they lie to its left), so a pixel past the layer that a stroke
// changed in the row only goes on into pixels the writer drops.
void ApplyWind(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t power = EffectValue(run, 0, 10, 1, 32);
  const uint32_t chance = uint32_t(101 - 10 * EffectValue(run, 1, 6, 1, 10));
  const int32_t step = 256 / power;
  auto stroke = [&](uint8_t* span, const uint8_t* c) {
    int32_t t = 0;
    for (int32_t k = power; k >= 0; --k) {
      uint8_t* p = span + int64_t(k) * 4;
      int32_t o[4];
      sdk.blendpixel(p[0], p[1], p[2], p[3], c[0], c[1], c[2], t, &o[0], &o[1], &o[2], &o[3]);
      for (int32_t b = 0; b < 4; ++b) p[b] = Byte(o[b]);
      t = std::min(t + step, 255);
    }
  };
  if (PlainPixels(run) && !run.img->hasselection) {
    const int32_t W = run.Width(), H = run.Height();
    const uint32_t seed = EffectSeed(sdk);
    const bool held = UnmixedWrites(run);
    const tplglayer& l = run.img->layers[run.layer - 1];
    // The held row's columns, from the reach left of the rectangle, and
    // those of them on the layer.
    const int32_t bx = run.x1 - power, bw = W + power;
    const int32_t kx1 = std::max(bx, l.x) - bx;
    const int32_t kx2 = int32_t(std::min<int64_t>(run.x2, int64_t(l.x) + l.width - 1) - bx);
    std::atomic<int64_t> done{0};
    ShareLines(run, H, effectrowchunk, LineThreads(H, effectrowchunk), 0, H - 1,
               [&](int32_t, int32_t first, int32_t last) {
                 tplgsdk draws{};
                 draws.seed = SeedAfter(seed, uint64_t(first) * uint64_t(W));
                 std::vector<uint8_t> span(size_t(power + 1) * 4);
                 std::vector<uint8_t> row, changed;
                 if (held) row.resize(size_t(bw) * 4), changed.resize(size_t(bw));
                 for (int32_t j = first; j < last && !PluginCancelled(run.sdk, run.n); ++j) {
                   const int32_t y = run.y1 + j;
                   const bool kept = held && y >= l.y && y < int64_t(l.y) + l.height && kx1 <= kx2;
                   if (kept) {
                     PixelRow(run, bx, y, run.x2, row.data());
                     std::fill(changed.begin(), changed.end(), 0);
                   }
                   for (int32_t x = run.x1; x <= run.x2; ++x) {
                     if (PluginRandom(&draws, chance) != 0) continue;
                     if (held) {
                       if (!kept) continue;  // none of the row's writes is kept
                       const int32_t a = x - power - bx, b = x - bx;
                       uint8_t* s = row.data() + int64_t(a) * 4;
                       uint8_t c[4];
                       std::memcpy(c, s + int64_t(power) * 4, 4);
                       stroke(s, c);
                       for (int32_t k = std::max(a, kx1); k <= std::min(b, kx2); ++k)
                         changed[size_t(k)] = 1;
                       continue;
                     }
                     PixelRow(run, x - power, y, x, span.data());
                     uint8_t c[4];
                     std::memcpy(c, span.data() + int64_t(power) * 4, 4);
                     stroke(span.data(), c);
                     sdk.putrow(run.image, run.layer, x - power, y, x, span.data());
                   }
                   if (kept) PutChangedRuns(run, bx, y, row.data(), changed.data(), bw);
                   done.fetch_add(1);
                 }
               });
    SetEffectSeed(sdk, SeedAfter(seed, uint64_t(done.load()) * uint64_t(W)));
    return;
  }
  for (int32_t y = run.y1; y <= run.y2; ++y) {
    if (!EffectStep(run, y - run.y1, run.y2 - run.y1)) break;
    for (int32_t x = run.x1; x <= run.x2; ++x) {
      if (PluginRandom(&sdk, chance) != 0) continue;
      uint8_t c[16] = {};
      sdk.getpixel(run.image, run.layer, x, y, c);
      int32_t t = 0;
      for (int32_t xx = x; xx >= x - power; --xx) {
        uint8_t p[16] = {};
        sdk.getpixel(run.image, run.layer, xx, y, p);
        int32_t o[4];
        sdk.blendpixel(p[0], p[1], p[2], p[3], c[0], c[1], c[2], t, &o[0], &o[1], &o[2], &o[3]);
        for (int32_t b = 0; b < 4; ++b) p[b] = Byte(o[b]);
        sdk.putpixel(run.image, run.layer, xx, y, p);
        t = std::min(t + step, 255);
      }
    }
  }
}

// ---- Blinds -----------------------------------------------------------------------------

void BlindsOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Width:", 16, 1, 64);
  InsertMeter(&sdk, n, "Hilight:", 16, 1, 128);
  InsertEffectMenu(sdk, n, "Direction:", 1, {"vertical", "horizontal"});
}

// The line turned n places towards its end, then brightened by s.
void ShiftLine(uint8_t* line, int32_t count, int32_t n, int32_t s) {
  const int32_t k = n % count;
  if (k) std::rotate(line, line + int64_t(count - k) * 4, line + int64_t(count) * 4);
  for (int32_t i = 0; i < count; ++i)
    for (int32_t c = 0; c < 3; ++c) line[i * 4 + c] = Byte(line[i * 4 + c] + s);
}

void ApplyBlinds(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  // The shifts run over the picture's lines: a preview on a copy smaller
  // by its factor takes every factor-th of them, each shift scaled.
  const int32_t scale = std::max(run.info->scale, 1);
  const int32_t width = EffectValue(run, 0, 16, 1, 64);
  const int32_t hilight = EffectValue(run, 1, 16, 1, 128);
  const bool vertical = EffectChoice(run, 2, 1, 2) == 1;
  const int32_t W = run.Width(), H = run.Height();
  const int32_t lines = vertical ? W : H;
  // Each line's shift and brightening, in the order the lines are taken.
  std::vector<int32_t> shifts(static_cast<size_t>(lines)), brighten(static_cast<size_t>(lines));
  int32_t shift = 0, s = hilight;
  bool rising = true;
  for (int32_t l = 0; l < lines; ++l) {
    shifts[size_t(l)] = shift / scale, brighten[size_t(l)] = s;
    for (int32_t k = 0; k < scale; ++k) {
      if (rising) {
        if (++shift >= width) rising = false, s = -s;
      } else if (--shift < 2) {
        rising = true, s = -s;
      }
    }
  }
  // A column reads and writes only itself, so where the row reader gives
  // what the pixel reader gives and no selection mixes the pixel writer's
  // writes apart from the row writer's, the rectangle is read once and
  // written a row at a time on every thread (pixel by pixel when the copy
  // is refused).
  if (vertical && PlainPixels(run) && !run.img->hasselection) {
    const tsaved S(sdk, run, run.x1, run.y1, run.x2, run.y2);
    if (S.Ready()) {
      OutputRows(sdk, run, run.x1, run.y1, run.x2, run.y2, [&](int32_t y, uint8_t* row) {
        const int32_t j = y - run.y1;
        for (int32_t c = 0; c < W; ++c) {
          uint8_t* q = row + int64_t(c) * 4;
          std::memcpy(q, S.At(c, (j + H - shifts[size_t(c)] % H) % H), 4);
          for (int32_t b = 0; b < 3; ++b) q[b] = Byte(q[b] + brighten[size_t(c)]);
        }
      });
      return;
    }
  }
  teffectbuffer line(&sdk, int64_t(std::max(W, H)) * 4);
  if (!line.p) return;
  uint8_t* p = line.As<uint8_t>();
  for (int32_t l = 0; l < lines; ++l) {
    if (!EffectStep(run, l, lines - 1)) break;
    if (vertical) {
      const int32_t x = run.x1 + l;
      for (int32_t j = 0; j < H; ++j) {
        uint8_t c[16] = {};
        sdk.getpixel(run.image, run.layer, x, run.y1 + j, c);
        std::memcpy(p + int64_t(j) * 4, c, 4);
      }
      ShiftLine(p, H, shifts[size_t(l)], brighten[size_t(l)]);
      for (int32_t j = 0; j < H; ++j) {
        uint8_t c[16] = {};
        std::memcpy(c, p + int64_t(j) * 4, 4);
        sdk.putpixel(run.image, run.layer, x, run.y1 + j, c);
      }
    } else {
      sdk.getrow(run.image, run.layer, run.x1, run.y1 + l, run.x2, p);
      ShiftLine(p, W, shifts[size_t(l)], brighten[size_t(l)]);
      sdk.putrow(run.image, run.layer, run.x1, run.y1 + l, run.x2, p);
    }
  }
}

}  // namespace

const teffectrow deformrows[] = {
    {"Lens", effecthasoptions | effectpreviewcorner, LensOptions, ApplyLens},
    {"Pattern displace", effecthasoptions | effectneedspattern, PatternDisplaceOptions,
     ApplyPatternDisplace},
    {"Rotozoomer", effecthasoptions | effectpreviewcorner, RotozoomerOptions, ApplyRotozoomer},
    {"Twirl", effecthasoptions | effectpreviewcorner, TwirlOptions, ApplyTwirl},
    {"Water ripples", effecthasoptions | effectpreviewcorner, RipplesOptions, ApplyWaterRipples},
    {"Wave distort", effecthasoptions, WaveOptions, ApplyWaveDistort},
    {"Wind", effecthasoptions, WindOptions, ApplyWind},
    {"Zig Zag", effecthasoptions, ZigZagOptions, ApplyZigZag},
    {"Glass", effecthasoptions, GlassOptions, ApplyGlass},
    {"Blinds", effecthasoptions | effectpreviewcorner, BlindsOptions, ApplyBlinds},
    {"Radial pixelate", effecthasoptions | effectpreviewcorner, RadialOptions, ApplyRadialPixelate},
};
const int32_t deformrowcount = int32_t(sizeof deformrows / sizeof deformrows[0]);

}  // namespace tobra
