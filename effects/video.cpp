#include "effects/video.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/gradientpalette.h"
#include "effects/modulehsv.h"
#include "effects/plasma.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"

namespace tobra {

namespace {

constexpr int32_t chunklines = effectrowchunk;

bool Begin(tplgsdk& sdk, int32_t n, teffectrun& run) {
  return BeginEffectRun(sdk, n, run) && run.layout == layoutrgb8 && sdk.getrow && sdk.putrow &&
         sdk.blendpixel;
}

// The selection of the radio group whose first item is index, 1..count;
// anything else 1.
int32_t RadioChoice(const teffectrun& run, int32_t index, int32_t count) {
  const int32_t v = EffectValue(run, index, 1, INT32_MIN, INT32_MAX, 2);
  return v >= 1 && v <= count ? v : 1;
}

int32_t Inverse(const teffectrun& run, int32_t index, int32_t fallback) {
  return 255 - PercentToByte(EffectValue(run, index, fallback, 1, 100));
}

// Every row of the rectangle read, changed by change(row, y, over) and
// written, shared out among the threads; over is a row of the same width
// the change may fill with colours and transparencies to lay over the row
// as the host's blend does (it is laid when change returns true).
template <typename Change>
void EachRow(tplgsdk& sdk, const teffectrun& run, Change change) {
  const int32_t W = run.Width(), H = run.Height(), threads = LineThreads(H, chunklines);
  teffectbuffer lines(&sdk, int64_t(W) * 8 * threads);
  if (!lines.p) return;
  ShareLines(run, H, chunklines, threads, 0, H - 1,
             [&](int32_t thread, int32_t first, int32_t last) {
               uint8_t* p = lines.As<uint8_t>() + int64_t(W) * 8 * thread;
               uint8_t* over = p + int64_t(W) * 4;
               for (int32_t j = first; j < last && !PluginCancelled(run.sdk, run.n); ++j) {
                 const int32_t y = run.y1 + j;
                 sdk.getrow(run.image, run.layer, run.x1, y, run.x2, p);
                 if (change(p, y, over)) CompositeRowRGBT(p, over, W);
                 sdk.putrow(run.image, run.layer, run.x1, y, run.x2, p);
               }
             });
}

// Every row's colour bytes through level; transparency stays. The width is
// held apart and each pixel's three reads come before its writes: a byte
// written could be any byte, the record's width among them, so the loop
// would otherwise reread it and wait on every write.
void MapColourBytes(tplgsdk& sdk, const teffectrun& run, const uint8_t (&level)[256]) {
  const int64_t bytes = int64_t(run.Width()) * 4;
  EachRow(sdk, run, [&level, bytes](uint8_t* p, int32_t, uint8_t*) {
    for (uint8_t *q = p, *end = p + bytes; q < end; q += 4) {
      const uint8_t r = level[q[0]], g = level[q[1]], b = level[q[2]];
      q[0] = r, q[1] = g, q[2] = b;
    }
    return false;
  });
}

inline int32_t Grey(const uint8_t* p) { return (p[0] + p[1] + p[2]) / 3; }
inline void Put(uint8_t* o, int32_t r, int32_t g, int32_t b, int32_t t) {
  o[0] = uint8_t(r), o[1] = uint8_t(g), o[2] = uint8_t(b), o[3] = uint8_t(t);
}

void OpacityOptions(tplgsdk& sdk, int32_t n, int32_t opacity) {
  InsertMeter(&sdk, n, "Opacity:", opacity, 1, 100);
}

// ---- Colour effects -----------------------------------------------------------

// clang-format off
constexpr uint8_t bayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
// clang-format on

void BlackWhiteOptions(tplgsdk& sdk, int32_t n) {
  InsertRadio(&sdk, n, "Black & White", 1, 1, 1);
  InsertRadio(&sdk, n, "RGB Colors (1bit)", 2, 1, 1);
}

// The matrix's first index follows the column, the second the row.
void ApplyBlackWhite(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const bool colours = RadioChoice(run, 0, 2) == 2;
  EachRow(sdk, run, [&](uint8_t* p, int32_t y, uint8_t*) {
    for (int32_t i = 0; i < run.Width(); ++i) {
      uint8_t* q = p + int64_t(i) * 4;
      const int32_t D = 4 * bayer[i & 7][y & 7] + 3;
      if (colours) {
        for (int32_t c = 0; c < 3; ++c) q[c] = D < q[c] ? 255 : 0;
      } else {
        q[0] = q[1] = q[2] = D < Grey(q) ? 255 : 0;
      }
    }
    return false;
  });
}

void ColorizeOptions(tplgsdk& sdk, int32_t n) {
  OpacityOptions(sdk, n, 100);
  InsertSeparator(&sdk, n);
  InsertRadio(&sdk, n, "Normal colors", 1, 1, 1);
  InsertRadio(&sdk, n, "Inverted colors", 2, 1, 1);
}

void ApplyGradientColorize(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  tgradientpalette palette;
  if (!Begin(sdk, n, run) ||
      !BuildGradientPalette(static_cast<const tplggradient*>(run.info->gradient), palette))
    return;
  const int32_t inv = Inverse(run, 0, 100);
  const bool inverted = RadioChoice(run, 2, 2) == 2;
  EachRow(sdk, run, [&](uint8_t* p, int32_t, uint8_t* over) {
    for (int32_t i = 0; i < run.Width(); ++i) {
      int32_t v = Grey(p + int64_t(i) * 4);
      if (inverted) v = 255 - v;
      const uint8_t* c = palette[v];  // its transparency takes no part
      Put(over + int64_t(i) * 4, c[0], c[1], c[2], inv);
    }
    return true;
  });
}

void DesaturateOptions(tplgsdk& sdk, int32_t n) { OpacityOptions(sdk, n, 60); }

void ApplyDesaturate(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t inv = Inverse(run, 0, 60);
  EachRow(sdk, run, [&](uint8_t* p, int32_t, uint8_t* over) {
    for (int32_t i = 0; i < run.Width(); ++i) {
      const int32_t v = Grey(p + int64_t(i) * 4);
      Put(over + int64_t(i) * 4, v, v, v, inv);
    }
    return true;
  });
}

void NegativeOptions(tplgsdk& sdk, int32_t n) { OpacityOptions(sdk, n, 100); }

void ApplyNegative(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t inv = Inverse(run, 0, 100);
  EachRow(sdk, run, [&](uint8_t* p, int32_t, uint8_t* over) {
    for (int32_t i = 0; i < run.Width(); ++i) {
      const uint8_t* q = p + int64_t(i) * 4;
      Put(over + int64_t(i) * 4, 255 - q[0], 255 - q[1], 255 - q[2], inv);
    }
    return true;
  });
}

void OldMovieOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Light:", 16, 1, 128);
  InsertSeparator(&sdk, n);
  InsertRadio(&sdk, n, "Yellow", 1, 1, 1);
  InsertRadio(&sdk, n, "Blue", 2, 1, 1);
  InsertRadio(&sdk, n, "Pink", 3, 1, 1);
  InsertRadio(&sdk, n, "Magenta", 4, 1, 1);
}

void ApplyOldMovie(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t L = EffectValue(run, 0, 16, 1, 128), tint = RadioChoice(run, 2, 4);
  auto half = [](int32_t a, int32_t b) { return (a + b) >> 1; };
  auto dim = [](int32_t a) { return int32_t(std::nearbyint(a / 1.25)); };
  EachRow(sdk, run, [&](uint8_t* p, int32_t, uint8_t*) {
    for (int32_t i = 0; i < run.Width(); ++i) {
      uint8_t* q = p + int64_t(i) * 4;
      const int32_t r = q[0], g = q[1], b = q[2];
      int32_t o[3];
      switch (tint) {
        case 1: o[0] = r, o[1] = half(r, b), o[2] = dim(b); break;
        case 2: o[0] = dim(r), o[1] = half(r, b), o[2] = b; break;
        case 3: o[0] = r, o[1] = dim(g), o[2] = half(r, g); break;
        default: o[0] = half(g, b), o[1] = dim(g), o[2] = b; break;
      }
      for (int32_t c = 0; c < 3; ++c) q[c] = uint8_t(std::min(255, o[c] + L));
    }
    return false;
  });
}

void RemoveColorOptions(tplgsdk& sdk, int32_t n) {
  OpacityOptions(sdk, n, 50);
  InsertMeter(&sdk, n, "Fuzziness:", 32, 0, 256);
  InsertColorSelector(&sdk, n, "Color:", 255, 0, 0);
}

// A grey has no hue: a grey pixel is never in the window, and a grey key
// colour removes nothing.
void ApplyRemoveColor(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t inv = Inverse(run, 0, 50), fuzz = EffectValue(run, 1, 32, 0, 256);
  const int32_t key[3] = {EffectValue(run, 2, 255, 0, 255, 0), EffectValue(run, 2, 0, 0, 255, 1),
                          EffectValue(run, 2, 0, 0, 255, 2)};
  int32_t hk = 0, sk, vk;
  ModuleRGBToHSV(key[0], key[1], key[2], hk, sk, vk);
  if (sk == 0) return;
  EachRow(sdk, run, [&](uint8_t* p, int32_t, uint8_t* over) {
    for (int32_t i = 0; i < run.Width(); ++i) {
      const uint8_t* q = p + int64_t(i) * 4;
      uint8_t* o = over + int64_t(i) * 4;
      o[3] = 255;  // left alone
      int32_t h = 0, s, v;
      ModuleRGBToHSV(q[0], q[1], q[2], h, s, v);
      if (s == 0) continue;
      if (h < hk) h += 256;
      if (h - hk > fuzz) continue;
      Put(o, std::max(0, q[0] - key[0]), std::max(0, q[1] - key[1]), std::max(0, q[2] - key[2]),
          inv);
    }
    return true;
  });
}

void PosterizeOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Divider:", 32, 2, 192);
  InsertMeter(&sdk, n, "Light source:", 1, 0, 1);
}

void ApplyPosterize(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t D = EffectValue(run, 0, 32, 2, 192);
  const int32_t lift = EffectValue(run, 1, 1, 0, 1) ? 255 % D : 0;
  uint8_t level[256];
  for (int32_t c = 0; c < 256; ++c) level[c] = uint8_t(c / D * D + lift);
  MapColourBytes(sdk, run, level);
}

// ---- Scanlines --------------------------------------------------------------------

void DeInterlaceOptions(tplgsdk& sdk, int32_t n) {
  InsertRadio(&sdk, n, "Even scanlines", 1, 1, 1);
  InsertRadio(&sdk, n, "Odd scanlines", 2, 1, 1);
  InsertSeparator(&sdk, n);
  InsertRadio(&sdk, n, "Copy scanline", 1, 2, 1);
  InsertRadio(&sdk, n, "Calculate average", 2, 2, 1);
}

// Every second row from the first of the chosen parity down to y2, each
// from its neighbours inside the rectangle: a neighbour past its edge is
// replaced by the one on the other side (none for a single row).
void ApplyDeInterlace(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t scan = RadioChoice(run, 0, 2), method = RadioChoice(run, 3, 2);
  const bool first = scan - 1 == run.y1 % 2;
  const int32_t y0 = first ? run.y1 : run.y1 + 1, d = first ? 1 : -1;
  const int64_t bytes = int64_t(run.Width()) * 4;
  teffectbuffer buffer(&sdk, bytes * 3);
  if (!buffer.p) return;
  uint8_t* row = buffer.As<uint8_t>();
  uint8_t* a = row + bytes;
  uint8_t* b = a + bytes;
  auto inside = [&](int32_t y) { return y >= run.y1 && y <= run.y2; };
  for (int32_t y = y0; y <= run.y2; y += 2) {
    if (!EffectStep(run, y - run.y1, run.y2 - run.y1)) return;
    int32_t ya = y + d, yb = y - d;
    if (!inside(ya)) ya = yb;
    if (!inside(yb)) yb = ya;
    if (!inside(ya)) continue;
    sdk.getrow(run.image, run.layer, run.x1, ya, run.x2, a);
    if (method == 1) {
      sdk.putrow(run.image, run.layer, run.x1, y, run.x2, a);
      continue;
    }
    sdk.getrow(run.image, run.layer, run.x1, yb, run.x2, b);
    sdk.getrow(run.image, run.layer, run.x1, y, run.x2, row);
    for (int64_t i = 0; i < bytes; i += 4)
      for (int32_t c = 0; c < 3; ++c) row[i + c] = uint8_t((a[i + c] + b[i + c]) >> 1);
    sdk.putrow(run.image, run.layer, run.x1, y, run.x2, row);
  }
}

void InterlaceOptions(tplgsdk& sdk, int32_t n) {
  static const char* const kinds[] = {"darken", "lighten", "foreground", "background"};
  void* menu = EffectMenu(sdk, kinds, 4);
  InsertMeter(&sdk, n, "Height:", 1, 1, 16);
  InsertMeter(&sdk, n, "Start from:", 0, 0, 16);
  InsertMenu(&sdk, n, "Scanlines:", 1, menu);
  InsertMeter(&sdk, n, "Light:", 32, 1, 64);
}

void ApplyInterlace(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t height = EffectValue(run, 0, 1, 1, 16), start = EffectValue(run, 1, 0, 0, 16);
  int32_t kind = EffectValue(run, 2, 1, INT32_MIN, INT32_MAX);
  if (kind < 1 || kind > 4) kind = 1;
  const int32_t light = EffectValue(run, 3, 32, 1, 64);
  teffectbuffer line(&sdk, int64_t(run.Width()) * 4);
  if (!line.p) return;
  uint8_t* p = line.As<uint8_t>();
  for (int32_t y = run.y1, k = start; y <= run.y2; ++y, ++k) {
    if (!EffectStep(run, y - run.y1, run.y2 - run.y1)) return;
    if (k % (2 * height) >= height) continue;
    sdk.getrow(run.image, run.layer, run.x1, y, run.x2, p);
    const uint8_t* paint = kind == 3 ? run.info->color1 : run.info->color2;
    for (int32_t i = 0; i < run.Width(); ++i) {
      uint8_t* q = p + int64_t(i) * 4;
      for (int32_t c = 0; c < 3; ++c) {
        if (kind == 1) q[c] = uint8_t(std::max(0, q[c] - light));
        else if (kind == 2) q[c] = uint8_t(std::min(255, q[c] + light));
        else q[c] = paint[c];
      }
    }
    sdk.putrow(run.image, run.layer, run.x1, y, run.x2, p);
  }
}

// ---- Blocks -----------------------------------------------------------------------

void ReadPixel(const teffectrun& run, int32_t x, int32_t y, uint8_t p[4]) {
  uint8_t c[16] = {};
  run.sdk->getpixel(run.image, run.layer, x, y, c);
  std::memcpy(p, c, 4);
}

void PixelateOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "X Size:", 4, 1, 512);
  InsertMeter(&sdk, n, "Y Size:", 4, 1, 512);
}

// The blocks of one block row, filled as PluginFillRect fills each (clipped
// to the record's rectangle, one buffer a block reused down its rows), but
// gathered into one span that is written a row at a time: a block that
// would overlap the span, or read inside it, first has the span written.
// So every pixel is written as often and from the same buffer value as
// block by block, and the store sees a few long rows, not one short row
// per block and row.
struct tblockspan {
  const teffectrun& run;
  int32_t y1 = 0, y2 = -1;  // the block row's rows, clipped
  int32_t x1 = 0, x2 = -1;  // the span gathered, empty when x2 < x1
  std::vector<int32_t> values, row;

  tblockspan(const teffectrun& r, int32_t top, int32_t bottom) : run(r) {
    y1 = std::max(top, run.info->y1);
    y2 = std::min(bottom, run.info->y2);
  }
  bool Holds(int32_t x) const { return x >= x1 && x <= x2; }
  void Write() {
    // Each row from a fresh copy: the row writer mixes its buffer in place
    // by the selection.
    if (x2 >= x1 && y1 <= y2) {
      for (int32_t y = y1; y <= y2; ++y) {
        row = values;
        run.sdk->putrow(run.image, run.layer, x1, y, x2, row.data());
      }
      wrote1 = std::min(wrote1, x1);
      wrote2 = std::max(wrote2, x2);
    }
    x2 = x1 - 1;
  }
  // Columns this block row may have written since it began.
  bool Wrote(int32_t x) const { return x >= wrote1 && x <= wrote2; }
  int32_t wrote1 = INT32_MAX, wrote2 = INT32_MIN;
  void Add(int32_t bx1, int32_t bx2, int32_t value) {
    if (y1 > y2 || bx1 > run.info->x2 || bx2 < run.info->x1) return;
    bx1 = std::max(bx1, run.info->x1);
    bx2 = std::min(bx2, run.info->x2);
    if (x2 >= x1 && bx1 != x2 + 1) Write();  // an overlap or a gap
    if (x2 < x1) {
      x1 = bx1;
      x2 = bx1 - 1;
      values.clear();
    }
    values.resize(size_t(bx2 - x1 + 1), value);
    x2 = bx2;
  }
};

// One block row centred on row y, its blocks left to right. The centres
// come from one read of row y, made before the row writes anything, while
// the edit target is the layer's pixels (plain: the row reader then gives
// what the pixel reader gives); a centre the row may have written since, or
// any centre when the target is not plain, is read on its own, as the
// layer holds it by then.
void PixelateBlockRow(const teffectrun& run, int32_t y, int32_t sx, int32_t sy, int32_t cols,
                      bool plain, std::vector<uint8_t>& centres) {
  const int32_t hx = sx / 2, hy = sy / 2;
  tblockspan span(run, y - hy, y - hy + sy - 1);
  if (plain) {
    centres.resize(size_t(run.Width()) * 4);
    PixelRow(run, run.x1, y, run.x2, centres.data());
  }
  for (int32_t u = 0, x = run.x1; u < cols; ++u, x = std::min(x + sx, run.x2)) {
    if (span.Holds(x)) span.Write();  // its centre as the blocks before it left it
    uint8_t c[4];
    if (plain && !span.Wrote(x)) std::memcpy(c, centres.data() + int64_t(x - run.x1) * 4, 4);
    else ReadPixel(run, x, y, c);
    int32_t value;
    std::memcpy(&value, c, 4);
    span.Add(x - hx, x - hx + sx - 1, value);
  }
  span.Write();
}

// Each block takes its centre's colour as the blocks before it left it; the
// last of a row or column is centred on the rectangle's edge. The block
// rows a whole block apart each write their own rows only and read their
// centre row before writing it, so they are shared among the threads; the
// rows centred on the bottom edge again follow, in order.
void ApplyPixelate(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run) || !sdk.getpixel) return;
  const int32_t sx = EffectValue(run, 0, 4, 1, 512), sy = EffectValue(run, 1, 4, 1, 512);
  const int32_t hx = sx / 2, hy = sy / 2, W = run.Width(), H = run.Height();
  const int32_t rows = H / sy + hy + 2, cols = W / sx + hx + 2;
  const int32_t apart = std::min(rows, (H - 1) / sy + 1);
  const bool plain = PlainPixels(run);
  const int32_t chunk = std::max(chunklines / sy, int32_t(1));
  const int32_t threads = LineThreads(apart, chunk);
  std::vector<std::vector<uint8_t>> centres(static_cast<size_t>(threads));
  if (!ShareLines(run, apart, chunk, threads, 0, rows - 1,
                  [&](int32_t thread, int32_t first, int32_t last) {
                    for (int32_t t = first; t < last; ++t)
                      PixelateBlockRow(run, run.y1 + t * sy, sx, sy, cols, plain,
                                       centres[size_t(thread)]);
                  }))
    return;
  for (int32_t t = apart; t < rows; ++t) {
    if (!EffectStep(run, t, rows - 1)) return;
    PixelateBlockRow(run, run.y2, sx, sy, cols, plain, centres[0]);
  }
}

void GradientPixelateOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "X Size:", 16, 2, 64);
  InsertMeter(&sdk, n, "Y Size:", 16, 2, 64);
}

// Each tile takes a gradient between its four corners, read as the layer
// holds them: inside its own cells or past the rectangle, so no tile reads
// what another writes. Under a selection each pixel is mixed as it is
// written (rows b1 and b2 twice), so there every write goes to the pixel
// writer. Elsewhere a tile row is drawn into its rows, read once, and each
// written once, the tile rows shared among the threads.
void ApplyGradientPixelate(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run) || !sdk.getpixel || !sdk.putpixel) return;
  const int32_t sx = EffectValue(run, 0, 16, 2, 64), sy = EffectValue(run, 1, 16, 2, 64);
  auto colours = [](uint8_t* p, const float* v) {
    for (int32_t c = 0; c < 3; ++c)
      p[c] = uint8_t(std::clamp(int32_t(std::nearbyint(v[c])), 0, 255));
  };
  auto tile = [&](auto&& read, auto&& write, int32_t a1, int32_t b1, int32_t a2, int32_t b2) {
    uint8_t c00[4], c10[4], c01[4], c11[4];
    read(a1, b1, c00);
    read(a2, b1, c10);
    read(a1, b2, c01);
    read(a2, b2, c11);
    const int32_t cols = a2 - a1 + 1, rows = b2 - b1 + 1;
    float T[3], B[3], dT[3], dB[3];
    for (int32_t c = 0; c < 3; ++c) {
      T[c] = c00[c], B[c] = c01[c];
      dT[c] = float(c10[c] - c00[c]) / float(cols);
      dB[c] = float(c11[c] - c01[c]) / float(cols);
    }
    for (int32_t x = a1; x <= a2; ++x) {
      write(x, b1, T);
      write(x, b2, B);
      float V[3], dV[3];
      for (int32_t c = 0; c < 3; ++c) {
        T[c] += dT[c], B[c] += dB[c];
        V[c] = T[c], dV[c] = (B[c] - T[c]) / float(rows);
      }
      for (int32_t y = b1; y <= b2; ++y) {
        write(x, y, V);
        for (int32_t c = 0; c < 3; ++c) V[c] += dV[c];
      }
    }
  };
  const int32_t rows = run.Height() / sy, cols = run.Width() / sx, W = run.Width();
  if (PlainPixels(run) && !run.img->hasselection) {
    const int32_t chunk = std::max(effectrowchunk / sy, 1);
    const int32_t threads = LineThreads(rows + 1, chunk);
    std::vector<std::vector<uint8_t>> bands(static_cast<size_t>(threads));
    ShareLines(run, rows + 1, chunk, threads, 0, rows,
               [&](int32_t thread, int32_t first, int32_t last) {
                 std::vector<uint8_t>& band = bands[size_t(thread)];
                 for (int32_t t = first; t < last && !PluginCancelled(run.sdk, run.n); ++t) {
                   const int32_t top = run.y1 + t * sy, bottom = std::min(top + sy - 1, run.y2);
                   if (top > run.y2) continue;
                   band.resize(size_t(bottom - top + 1) * size_t(W) * 4);
                   auto at = [&](int32_t x, int32_t y) {
                     return &band[(size_t(y - top) * size_t(W) + size_t(x - run.x1)) * 4];
                   };
                   for (int32_t y = top; y <= bottom; ++y)
                     PixelRow(run, run.x1, y, run.x2, at(run.x1, y));
                   auto read = [&](int32_t x, int32_t y, uint8_t* c) {
                     if (x <= run.x2 && y <= bottom) std::memcpy(c, at(x, y), 4);
                     else ReadPixel(run, x, y, c);
                   };
                   auto write = [&](int32_t x, int32_t y, const float* v) {
                     if (x <= run.x2 && y <= bottom) colours(at(x, y), v);
                   };
                   for (int32_t u = 0; u <= cols; ++u) {
                     const int32_t x = run.x1 + u * sx;
                     tile(read, write, x, top, x + sx - 1, top + sy - 1);
                   }
                   for (int32_t y = top; y <= bottom; ++y)
                     sdk.putrow(run.image, run.layer, run.x1, y, run.x2, at(run.x1, y));
                 }
               });
    return;
  }
  auto read = [&](int32_t x, int32_t y, uint8_t* c) { ReadPixel(run, x, y, c); };
  // Reads the pixel and replaces its colours only, inside the rectangle.
  auto write = [&](int32_t x, int32_t y, const float* v) {
    if (x < run.x1 || x > run.x2 || y < run.y1 || y > run.y2) return;
    uint8_t p[16] = {};
    sdk.getpixel(run.image, run.layer, x, y, p);
    colours(p, v);
    sdk.putpixel(run.image, run.layer, x, y, p);
  };
  for (int32_t t = 0; t <= rows; ++t) {
    if (!EffectStep(run, t, rows)) return;
    for (int32_t u = 0; u <= cols; ++u) {
      const int32_t x = run.x1 + u * sx, y = run.y1 + t * sy;
      tile(read, write, x, y, x + sx - 1, y + sy - 1);
    }
  }
}

// ---- Transparency and levels --------------------------------------------------------

void AlphaDiffusionOptions(tplgsdk& sdk, int32_t n) { InsertMeter(&sdk, n, "Amount:", 4, 1, 7); }

// One draw per semi-transparent pixel, in order, on this thread.
void ApplyAlphaDiffusion(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t amount = EffectValue(run, 0, 4, 1, 7);
  teffectbuffer line(&sdk, int64_t(run.Width()) * 4);
  if (!line.p) return;
  uint8_t* p = line.As<uint8_t>();
  for (int32_t y = run.y1; y <= run.y2; ++y) {
    if (!EffectStep(run, y - run.y1, run.y2 - run.y1)) return;
    sdk.getrow(run.image, run.layer, run.x1, y, run.x2, p);
    for (int32_t i = 0; i < run.Width(); ++i) {
      uint8_t& t = p[int64_t(i) * 4 + 3];
      if (t == 0 || t == 255) continue;
      t = PluginRandom(&sdk, uint32_t(t >> amount)) != 0 ? 255 : 0;
    }
    sdk.putrow(run.image, run.layer, run.x1, y, run.x2, p);
  }
}

void ExpandOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Minimum:", 32, 0, 255);
  InsertMeter(&sdk, n, "Maximum:", 223, 0, 255);
}

void ApplyExpandHistogram(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  int32_t lo = EffectValue(run, 0, 32, 0, 255), hi = EffectValue(run, 1, 223, 0, 255);
  if (hi < lo) {
    // Exchanged in the list itself, so the dialog shows them in order.
    std::swap(lo, hi);
    tplginfo* r = run.info;
    if (r->paramcount >= 2 && r->params[0].count > 0 && r->params[1].count > 0)
      r->params[0].values[0].i = lo, r->params[1].values[0].i = hi;
  }
  const double k = 255.0 / (hi - lo + 1);
  uint8_t level[256];
  for (int32_t c = 0; c < 256; ++c)
    level[c] = uint8_t(std::nearbyint((std::clamp(c, lo, hi) - lo) * k));
  MapColourBytes(sdk, run, level);
}

// Measured without the fully transparent pixels, applied to all of them:
// 8-bit results are limited to 255; on HDR only finite floats count and a
// maximum of 0 or below writes nothing.
void ApplyNormalize(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run) || !sdk.getrow || !sdk.putrow) return;
  const bool hdr = run.layout == layouthdr;
  if (!hdr && run.layout != layoutrgb8) return;
  const int32_t ps = run.pixelsize, W = run.Width(), H = run.Height();
  teffectbuffer lines(&sdk, int64_t(W) * ps * EffectThreads());
  if (!lines.p) return;
  uint8_t* p = lines.As<uint8_t>();
  int32_t M = -1;
  float F = -INFINITY;
  for (int32_t y = run.y1; y <= run.y2; ++y) {
    if (PluginCancelled(&sdk, n)) return;
    sdk.getrow(run.image, run.layer, run.x1, y, run.x2, p);
    for (int32_t i = 0; i < W; ++i) {
      const uint8_t* q = p + int64_t(i) * ps;
      if (hdr) {
        if (q[12] == 255) continue;
        for (int32_t c = 0; c < 3; ++c) {
          float v;
          std::memcpy(&v, q + 4 * c, 4);
          if (std::isfinite(v)) F = std::max(F, v);
        }
      } else if (q[3] != 255) {
        M = std::max({M, int32_t(q[0]), int32_t(q[1]), int32_t(q[2])});
      }
    }
  }
  if (hdr ? !(F > 0.0f) : M <= 0) return;
  // c x 255 / M rounded half up, exactly: a single-precision step would
  // give 127.49... for 64 under a brightest 128.
  const int32_t twice = 2 * std::max(M, int32_t(1));
  const int32_t threads = LineThreads(H, chunklines);
  ShareLines(run, H, chunklines, threads, 0, H - 1,
             [&](int32_t thread, int32_t first, int32_t last) {
               uint8_t* row = p + int64_t(W) * ps * thread;
               for (int32_t j = first; j < last && !PluginCancelled(run.sdk, run.n); ++j) {
                 sdk.getrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, row);
                 for (int32_t i = 0; i < W; ++i) {
                   uint8_t* q = row + int64_t(i) * ps;
                   for (int32_t c = 0; c < 3; ++c) {
                     if (hdr) {
                       float v;
                       std::memcpy(&v, q + 4 * c, 4);
                       v /= F;
                       std::memcpy(q + 4 * c, &v, 4);
                     } else {
                       q[c] = uint8_t(std::min((int32_t(q[c]) * 510 + M) / twice, 255));
                     }
                   }
                 }
                 sdk.putrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, row);
               }
             });
}

}  // namespace

// The module's effects, numbered in this order.
const teffectrow videorows[] = {
    {"Black & White", effecthasoptions, BlackWhiteOptions, ApplyBlackWhite},
    {"Gradient colorize", effecthasoptions | effectneedsgradient, ColorizeOptions,
     ApplyGradientColorize},
    {"DeInterlace", effecthasoptions, DeInterlaceOptions, ApplyDeInterlace},
    {"Interlace", effecthasoptions, InterlaceOptions, ApplyInterlace},
    {"Desaturate", effecthasoptions, DesaturateOptions, ApplyDesaturate},
    {"Negative", effecthasoptions, NegativeOptions, ApplyNegative},
    {"Old movie", effecthasoptions, OldMovieOptions, ApplyOldMovie},
    {"Pixelate", effecthasoptions, PixelateOptions, ApplyPixelate},
    {"Gradient pixelate", effecthasoptions, GradientPixelateOptions, ApplyGradientPixelate},
    {"Posterize", effecthasoptions, PosterizeOptions, ApplyPosterize},
    {"Expand histogram", effecthasoptions, ExpandOptions, ApplyExpandHistogram},
    {"Remove color", effecthasoptions, RemoveColorOptions, ApplyRemoveColor},
    {"Alpha diffusion", effecthasoptions, AlphaDiffusionOptions, ApplyAlphaDiffusion},
    {"Normalize", effecthdr, nullptr, ApplyNormalize},
};
const int32_t videorowcount = int32_t(sizeof videorows / sizeof videorows[0]);

}  // namespace tobra
