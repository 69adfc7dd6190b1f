#include "effects/render.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "effects/plasma.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"

namespace tobra {
namespace render {

int32_t PreviewScale(const teffectrun& run) { return std::max(run.info->scale, int32_t(1)); }

int32_t MenuEntry(const teffectrun& run, int32_t index, int32_t fallback, int32_t count) {
  const int32_t v = EffectValue(run, index, fallback, INT32_MIN, INT32_MAX);
  return v >= 1 && v <= count ? v : fallback;
}

bool RecordPalette(const teffectrun& run, tgradientpalette& palette) {
  return BuildGradientPalette(static_cast<const tplggradient*>(run.info->gradient), palette);
}

void BlendOver(const teffectrun& run, uint8_t* p, int32_t r, int32_t g, int32_t b, int32_t t) {
  int32_t rr, gg, bb, tt;
  run.sdk->blendpixel(p[0], p[1], p[2], p[3], r, g, b, t, &rr, &gg, &bb, &tt);
  p[0] = uint8_t(rr), p[1] = uint8_t(gg), p[2] = uint8_t(bb), p[3] = uint8_t(tt);
}

namespace {

// Lines a chunk holds when rows are shared out among threads.
constexpr int32_t chunklines = 16;

// The routines draw 8-bit RGB only (no mode flags): the record's services
// they all need.
bool Begin(tplgsdk& sdk, int32_t n, teffectrun& run) {
  return BeginEffectRun(sdk, n, run) && run.layout == layoutrgb8 && sdk.getrow && sdk.putrow &&
         sdk.blendpixel;
}

}  // namespace

// ---- Chessboard ------------------------------------------------------------

void ChessboardOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "X Size:", 32, 2, 400);
  InsertMeter(&sdk, n, "Y Size:", 32, 2, 400);
  InsertMeter(&sdk, n, "Opacity:", 100, 1, 100);
}

// Every tile of a tile row covers its own pixels, so a row of the picture
// is read and written once for all the tiles across it.
void ApplyChessboard(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t scale = PreviewScale(run);
  const int32_t tw = std::max(1, EffectValue(run, 0, 32, 2, 400) / scale);
  const int32_t th = std::max(1, EffectValue(run, 1, 32, 2, 400) / scale);
  const int32_t inv = 255 - PercentToByte(EffectValue(run, 2, 100, 1, 100));
  const uint8_t* colour[2] = {run.info->color1, run.info->color2};
  const int32_t W = run.Width(), H = run.Height(), rows = H / th;
  teffectbuffer line(&sdk, int64_t(W) * 8);
  if (!line.p) return;
  uint8_t* p = line.As<uint8_t>();
  uint8_t* tiles = p + int64_t(W) * 4;
  for (int32_t t = 0; t <= rows; ++t) {
    if (!EffectStep(run, t, rows)) return;
    const int32_t b1 = run.y1 + t * th, b2 = std::min(b1 + th - 1, run.y2);
    for (int32_t y = b1; y <= b2; ++y) {
      sdk.getrow(run.image, run.layer, run.x1, y, run.x2, p);
      for (int32_t i = 0; i < W; ++i) {
        const uint8_t* c = colour[(i / tw + t) & 1];
        uint8_t* q = tiles + int64_t(i) * 4;
        q[0] = c[0], q[1] = c[1], q[2] = c[2];
        // A transparent pixel takes the tile whole, whatever the opacity:
        // over it an opaque source is the tile itself.
        q[3] = p[int64_t(i) * 4 + 3] == 255 ? 0 : uint8_t(inv);
      }
      // The host's blend a row at a time (the same bytes).
      CompositeRowRGBT(p, tiles, W);
      sdk.putrow(run.image, run.layer, run.x1, y, run.x2, p);
    }
  }
}

// ---- Disco fractal ---------------------------------------------------------

void DiscoOptions(tplgsdk& sdk, int32_t n) {
  for (const char* c : {"R", "G", "B"}) {
    char x[32], y[32];
    SubstituteArg(x, "%s Offset X:", c);
    SubstituteArg(y, "%s Offset Y:", c);
    InsertMeter(&sdk, n, x, 180, 0, 359);
    InsertMeter(&sdk, n, y, 180, 0, 359);
    InsertMeter(&sdk, n, "Size:", 1, 1, 192);
  }
}

void ApplyDiscoFractal(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  int32_t ox[3], oy[3];
  float d[3];
  for (int32_t c = 0; c < 3; ++c) {
    ox[c] = EffectValue(run, 3 * c, 180, 0, 359) - 180;
    oy[c] = EffectValue(run, 3 * c + 1, 180, 0, 359) - 180;
    d[c] = float(EffectValue(run, 3 * c + 2, 1, 1, 192) + 1) / 5.0f;
  }
  const int32_t W = run.Width(), H = run.Height(), threads = LineThreads(H, chunklines);
  teffectbuffer lines(&sdk, int64_t(W) * 4 * threads);
  if (!lines.p) return;
  ShareLines(
      run, H, chunklines, threads, 0, H - 1, [&](int32_t thread, int32_t first, int32_t last) {
        uint8_t* p = lines.As<uint8_t>() + int64_t(W) * 4 * thread;
        for (int32_t j = first; j < last && !PluginCancelled(run.sdk, run.n); ++j) {
          const int32_t y = run.y1 + j;
          for (int32_t i = 0; i < W; ++i) {
            const int32_t x = run.x1 + i;
            uint8_t* q = p + int64_t(i) * 4;
            for (int32_t c = 0; c < 3; ++c) {
              const int32_t s = (x + ox[c]) * (x + ox[c]) + (y + oy[c]) * (y + oy[c]);
              int32_t v = int32_t(std::nearbyint(float(s) / d[c])) & 255;  // mod 256 of a positive
              if (v > 127) v = 255 - v;
              q[c] = uint8_t(2 * v);
            }
            q[3] = 0;
          }
          sdk.putrow(run.image, run.layer, run.x1, y, run.x2, p);
        }
      });
}

// ---- Sine plasma -----------------------------------------------------------

void SineOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Amplitude:", 256, 1, 256);
  InsertMeter(&sdk, n, "Scale X:", 74, 1, 256);
  InsertMeter(&sdk, n, "Scale Y:", 74, 1, 256);
}

// The sine of whole numbers of radians, so Scale is a sampling step along
// the sine, not a wavelength. A row's columns repeat the same sines: they
// are taken once per run.
void ApplySinePlasma(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const float k = float(EffectValue(run, 0, 256, 1, 256)) * 0.00390625f;
  const int32_t sx = EffectValue(run, 1, 74, 1, 256), sy = EffectValue(run, 2, 74, 1, 256);
  const int32_t W = run.Width(), H = run.Height();
  teffectbuffer line(&sdk, int64_t(W) * 4), across(&sdk, int64_t(W) * 8);
  if (!line.p || !across.p) return;
  double* wave = across.As<double>();
  for (int32_t i = 0; i < W; ++i) wave[i] = 63.5 * std::sin(double(int64_t(i) * sx));
  uint8_t* p = line.As<uint8_t>();
  for (int32_t j = 0; j < H; ++j) {
    if (!EffectStep(run, j, H - 1)) return;
    const float r = float(63.5 * std::sin(double(int64_t(j) * sy)) + 127.0);
    for (int32_t i = 0; i < W; ++i) {
      const uint8_t v = uint8_t(std::clamp(int32_t((wave[i] + double(r)) * double(k)), 0, 255));
      uint8_t* q = p + int64_t(i) * 4;
      q[0] = q[1] = q[2] = v;
      q[3] = 0;
    }
    sdk.putrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, p);
  }
}

// ---- Clouds ----------------------------------------------------------------

void CloudsOptions(tplgsdk& sdk, int32_t n) {
  static const char* const methods[] = {"standard", "Add", "Substract"};
  void* menu = EffectMenu(sdk, methods, 3);
  InsertMeter(&sdk, n, "Density:", 100, 1, 100);
  InsertMeter(&sdk, n, "Opacity:", 100, 1, 100);
  InsertMenu(&sdk, n, "Method:", 1, menu);
}

namespace {

// In place, so smoothed values feed their right and lower neighbours; the
// border rows and columns stay. The only place Clouds reports progress
// and sees Esc; false when cancelled.
bool SmoothClouds(const teffectrun& run, tplasmamap& m) {
  for (int32_t y = 1; y <= m.h - 2; ++y) {
    if (!EffectStep(run, y, m.h)) return false;
    uint8_t* above = m.map + int64_t(y - 1) * m.w;
    uint8_t* row = above + m.w;
    const uint8_t* below = row + m.w;
    for (int32_t x = 1; x <= m.w - 2; ++x)
      row[x] = uint8_t((row[x] + below[x] + above[x] + row[x + 1] + row[x - 1]) / 5);
  }
  return true;
}

}  // namespace

void ApplyClouds(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  tgradientpalette palette;
  if (!RecordPalette(run, palette)) return;
  const int32_t ceiling = PercentToByte(EffectValue(run, 0, 100, 1, 100));
  const int32_t inv = 255 - PercentToByte(EffectValue(run, 1, 100, 1, 100));
  const int32_t method = MenuEntry(run, 2, 1, 3);
  const int32_t W = run.Width(), H = run.Height(), threads = LineThreads(H, chunklines);
  // The map is the one full-size buffer (256 MB at the largest picture):
  // had before anything is drawn, so a refusal leaves the layer as it was.
  teffectbuffer map(&sdk, int64_t(W) * H);
  teffectbuffer lines(&sdk, int64_t(W) * 4 * threads);
  if (!map.p || !lines.p) return;
  tplasmamap m{map.As<uint8_t>(), W, H, ceiling, &sdk};
  PlasmaGenerate(m);
  if (!SmoothClouds(run, m)) return;
  // The colouring has neither progress nor Esc: the rows are shared out
  // whole.
  ShareLines(run, H, chunklines, threads, 0, H, [&](int32_t thread, int32_t first, int32_t last) {
    uint8_t* p = lines.As<uint8_t>() + int64_t(W) * 4 * thread;
    for (int32_t j = first; j < last; ++j) {
      const int32_t y = run.y1 + j;
      sdk.getrow(run.image, run.layer, run.x1, y, run.x2, p);
      const uint8_t* v = m.map + int64_t(j) * W;
      for (int32_t i = 0; i < W; ++i) {
        uint8_t* q = p + int64_t(i) * 4;
        uint8_t c[4];
        std::memcpy(c, palette[255 - v[i]], 4);
        if (method == 2)
          for (int32_t k = 0; k < 3; ++k) c[k] = uint8_t(std::min(255, q[k] + c[k]));
        else if (method == 3)
          for (int32_t k = 0; k < 3; ++k) c[k] = uint8_t(std::max(0, q[k] - c[k]));
        if (inv == 0) std::memcpy(q, c, 4);
        else BlendOver(run, q, c[0], c[1], c[2], inv);
      }
      sdk.putrow(run.image, run.layer, run.x1, y, run.x2, p);
    }
  });
}

}  // namespace render

// The module's effects, numbered in this order.
const teffectrow renderrows[] = {
    {"Chessboard", effecthasoptions | effectpreviewcorner, render::ChessboardOptions,
     render::ApplyChessboard},
    {"Clouds", effecthasoptions | effectneedsgradient, render::CloudsOptions, render::ApplyClouds},
    {"Disco fractal", effecthasoptions | effectpreviewcorner, render::DiscoOptions,
     render::ApplyDiscoFractal},
    {"Julia fractal", effecthasoptions | effectneedsgradient | effectpreviewcorner,
     render::JuliaOptions, render::ApplyJuliaFractal},
    {"Mandelbrot fractal", effecthasoptions | effectneedsgradient | effectpreviewcorner,
     render::MandelbrotOptions, render::ApplyMandelbrotFractal},
    {"Mosaic tiles", effecthasoptions, render::MosaicOptions, render::ApplyMosaicTiles},
    {"Tiles", effecthasoptions | effectpreviewcorner, render::TilesOptions, render::ApplyTiles},
    {"Feedback", effecthasoptions | effectpreviewcorner, render::FeedbackOptions,
     render::ApplyFeedback},
    {"Glated tiles", effecthasoptions, render::GlatedOptions, render::ApplyGlatedTiles},
    {"Super Nova", effecthasoptions | effectpreviewcorner, render::SuperNovaOptions,
     render::ApplySuperNova, "Lighting effects"},
    {"Sine plasma", effecthasoptions, render::SineOptions, render::ApplySinePlasma},
};
const int32_t renderrowcount = int32_t(sizeof renderrows / sizeof renderrows[0]);

}  // namespace tobra
