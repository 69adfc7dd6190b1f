// The Julia and Mandelbrot fractals: the work rectangle mapped onto a fixed
// window of the complex plane, each point's escape count coloured through
// the gradient palette.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/render.h"
#include "helpers/pixel_layouts.h"

namespace tobra {
namespace render {

namespace {

constexpr int32_t chunklines = 16;

// The palette entry of a float index that may be anything: NaN and what
// lies outside 0..255 never reach the table.
inline const uint8_t* Entry(const tgradientpalette& palette, float index) {
  if (!(index >= 0.0f)) return palette[0];
  if (index >= 255.0f) return palette[255];
  return palette[int32_t(std::nearbyint(index))];
}

// Rows into the layer, shared out among the threads; row(j, out) computes
// row offset j.
template <typename Row>
void DrawRows(tplgsdk& sdk, const teffectrun& run, Row row) {
  const int32_t W = run.Width(), H = run.Height(), threads = LineThreads(H, chunklines);
  teffectbuffer lines(&sdk, int64_t(W) * 4 * threads);
  if (!lines.p) return;
  ShareLines(run, H, chunklines, threads, 0, H - 1,
             [&](int32_t thread, int32_t first, int32_t last) {
               uint8_t* p = lines.As<uint8_t>() + int64_t(W) * 4 * thread;
               for (int32_t j = first; j < last && !PluginCancelled(run.sdk, run.n); ++j) {
                 row(j, p);
                 sdk.putrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, p);
               }
             });
}

bool Begin(tplgsdk& sdk, int32_t n, teffectrun& run, tgradientpalette& palette) {
  return BeginEffectRun(sdk, n, run) && run.layout == layoutrgb8 && sdk.putrow &&
         RecordPalette(run, palette);
}

}  // namespace

// ---- Julia -----------------------------------------------------------------

void JuliaOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Real part:", 100, 0, 200);
  InsertMeter(&sdk, n, "Imaginary:", 50, 0, 100);
  InsertMeter(&sdk, n, "Zoom:", 2, 0, 8);
  InsertMeter(&sdk, n, "Colors:", 16, 2, 128);
}

// Single precision throughout. A rectangle one pixel wide (high) has no
// width (height) to divide the window by: that column (row) shows the
// window's left edge (top row).
void ApplyJuliaFractal(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  tgradientpalette palette;
  if (!Begin(sdk, n, run, palette)) return;
  const float cr = float(EffectValue(run, 0, 100, 0, 200) - 100) / 100.0f;
  const float ci = float(EffectValue(run, 1, 50, 0, 100)) / 100.0f;
  const int32_t zoom = EffectValue(run, 2, 2, 0, 8), N = EffectValue(run, 3, 16, 2, 128);
  const float s = 255.0f / float(N), Z = float(zoom);
  const int32_t W1 = run.x2 - run.x1, H1 = run.y2 - run.y1;
  auto at = [](int32_t k, int32_t extent) { return extent > 0 ? float(k) / float(extent) : 0.0f; };
  DrawRows(sdk, run, [&](int32_t j, uint8_t* p) {
    for (int32_t i = 0; i <= W1; ++i) {
      float zr, zi;
      if (zoom >= 1) {
        zr = -Z / 2.0f + (W1 > 0 ? float(i) * Z / float(W1) : 0.0f);
        zi = Z / 2.0f - (H1 > 0 ? float(j) * Z / float(H1) : 0.0f);
      } else {
        zr = at(i, W1);
        zi = -at(j, H1);
      }
      int32_t k = 0;
      for (;;) {
        const float r = zr * zr - zi * zi + cr;
        const float m = 2.0f * zr * zi + ci;
        zr = r, zi = m;
        ++k;
        if (k == N) break;  // the count first: escaping at N counts as not escaped
        if (zr * zr + zi * zi > 4.0f) break;
      }
      const int32_t e = k < N ? k : 0;
      std::memcpy(p + int64_t(i) * 4, Entry(palette, float(e) * s), 4);
    }
  });
}

// ---- Mandelbrot ------------------------------------------------------------

void MandelbrotOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "X Offset:", 100, 0, 200);
  InsertMeter(&sdk, n, "Y Offset:", 100, 0, 200);
  InsertMeter(&sdk, n, "Zoom:", 100, 0, 200);
  InsertMeter(&sdk, n, "Colors:", 32, 2, 128);
  InsertMeter(&sdk, n, "Limit:", 40, 1, 160);
}

void MandelbrotWindow(int32_t zoom, int32_t xoffset, int32_t yoffset, double window[4]) {
  double xa = -0.5351556020919936, xb = -0.5351505448567087;
  double ya = -0.692157294438289, yb = -0.6921522372030043;
  for (int32_t k = std::abs(zoom - 100) + 1; k > 0; --k) {
    const double dx = (xb - xa) / 16, dy = (yb - ya) / 16;
    if (zoom < 100) xa -= dx, ya -= dy, xb += dx, yb += dy;
    else xa += dx, ya += dy, xb -= dx, yb -= dy;
  }
  for (int32_t k = std::abs(xoffset - 100) + 1; k > 0; --k) {
    const double dx = (xb - xa) / 16;
    if (xoffset < 100) xa -= dx, xb -= dx;
    else xa += dx, xb += dx;
  }
  for (int32_t k = std::abs(yoffset - 100) + 1; k > 0; --k) {
    const double dy = (yb - ya) / 16;
    if (yoffset < 100) ya -= dy, yb -= dy;
    else ya += dy, yb += dy;
  }
  window[0] = xa, window[1] = ya, window[2] = xb, window[3] = yb;
}

void ApplyMandelbrotFractal(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  tgradientpalette palette;
  if (!Begin(sdk, n, run, palette)) return;
  double w[4];
  MandelbrotWindow(EffectValue(run, 2, 100, 0, 200), EffectValue(run, 0, 100, 0, 200),
                   EffectValue(run, 1, 100, 0, 200), w);
  const int32_t colors = EffectValue(run, 3, 32, 2, 128);
  const double s = 255.0 / colors, bail = EffectValue(run, 4, 40, 1, 160) / 10.0;
  const int32_t W = run.Width(), H = run.Height();
  DrawRows(sdk, run, [&](int32_t j, uint8_t* p) {
    const double ci = double(j) / H * (w[3] - w[1]) + w[1];
    for (int32_t i = 0; i < W; ++i) {
      const double cr = double(i) / W * (w[2] - w[0]) + w[0];
      double zr = 0, zi = 0, qr, qi;
      int32_t count = 0;
      do {
        qr = zr * zr, qi = zi * zi;
        zi = 2 * zr * zi + ci;
        zr = qr - qi + cr;
        ++count;
      } while (count <= colors && qr + qi < bail);
      const double index = (count - 1) * s;
      std::memcpy(p + int64_t(i) * 4, palette[std::clamp(int32_t(std::nearbyint(index)), 0, 255)],
                  4);
    }
  });
}

}  // namespace render
}  // namespace tobra
