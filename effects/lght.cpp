#include "effects/lght.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "helpers/pixel_layouts.h"

namespace tobra {

namespace {

constexpr int32_t chunklines = 16;

void LensFlareOptions(tplgsdk& sdk, int32_t n) {
  const tplginfo* r = sdk.instance[n];
  const tplgimage* img = r ? PluginImage(&sdk, r->image) : nullptr;
  const int32_t W = img ? std::max(img->width, 1) : 1, H = img ? std::max(img->height, 1) : 1;
  InsertMeter(&sdk, n, "X:", W / 4 * 3, 0, W - 1);
  InsertMeter(&sdk, n, "Y:", H / 4, 0, H - 1);
  InsertMeter(&sdk, n, "Size:", 100, 10, 500);
  InsertMeter(&sdk, n, "Intensity:", 100, 0, 200);
  InsertMeter(&sdk, n, "Falloff:", 40, 0, 100);
  InsertMeter(&sdk, n, "Intensity:", 5, 0, 100);
  InsertMeter(&sdk, n, "Count:", 50, 10, 300);
  InsertMeter(&sdk, n, "Noise freq:", 25, 1, 100);
  InsertMeter(&sdk, n, "Noise level:", 5, 1, 10);
}

// 0 or 1 from i, halves to even.
float RayHash(int32_t i) {
  const int32_t m = int32_t(uint32_t(i) * 37621u) % 2000;
  return std::nearbyint(float(m) / 2000.0f);
}
float RayNoise(float t) {
  const float k = std::floor(t), f = t - k;
  const int32_t i = int32_t(k);
  return RayHash(i + 1) * f + (1.0f - f) * RayHash(i);
}

struct tflare {
  float cx, cy, S, F, rays, count, freq, level;
  float scale = 1.0f;  // picture pixels per pixel of a preview's copy
};

// The factors of red, green and blue at (x, y): glow, ring and rays.
void FlareFactors(const tflare& L, int32_t x, int32_t y, float q[3]) {
  const int32_t dx = x - int32_t(L.cx), dy = y - int32_t(L.cy);
  const int32_t d2 = dx * dx + dy * dy;
  // The distance in the picture's pixels: the glow grows with its square
  // and its root, so no one size divided by the preview's factor fits both.
  const float r = (float(d2) * L.scale * L.scale + std::sqrt(float(d2)) * L.scale) * 0.02f / L.S;
  const float g = 1.0f / (L.F * r + 1.0f);
  q[0] = g;
  q[1] = 1.0f / ((11.0f * g + L.F) * r + 1.0f);
  q[2] = 1.0f / ((10.0f * g + L.F) * r + 1.0f);
  if (r > 0.32f && r < 0.44f) {
    float t = (r - 0.32f) * 2.0f / (0.44f - 0.32f);
    if (t > 1.0f) t = 2.0f - t;
    const float k = t * t * (3.0f - 2.0f * t) / 255.0f;
    q[0] += 40.0f * k, q[1] += 10.0f * k, q[2] += 5.0f * k;
  }
  const float u = std::atan2(float(dx), float(dy)) / float(M_PI) + 1.0f;
  const float nz = RayNoise(L.freq * u);
  const float w = L.count * u + L.level * nz;
  const float m = int32_t(std::nearbyint(w)) % 2 != 0 ? 1.0f : 0.0f;
  const float ray = L.rays * 0.01f * m / (2.0f * r + 1.0f) * nz * nz;
  if (ray > 0) q[0] += ray, q[1] += ray, q[2] += ray;
}

// Screen-blended onto the pixels a row at a time, the finished rows reported
// to the host as they are written so the flare grows on the canvas.
void ApplyLensFlare(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!BeginEffectRun(sdk, n, run) || !sdk.getrow || !sdk.putrow) return;
  const bool hdr = run.layout == layouthdr;
  if (!hdr && run.layout != layoutrgb8) return;
  const int32_t scale = std::max(run.info->scale, int32_t(1));
  tflare L;
  L.cx = float(EffectValue(run, 0, run.img->width / 4 * 3, 0, run.img->width - 1) / scale);
  L.cy = float(EffectValue(run, 1, run.img->height / 4, 0, run.img->height - 1) / scale);
  L.S = float(EffectValue(run, 2, 100, 10, 500));
  L.scale = float(scale);
  const int32_t intensity = EffectValue(run, 3, 100, 0, 200);
  L.F = float(EffectValue(run, 4, 40, 0, 100)) / 10.0f;
  L.rays = float(EffectValue(run, 5, 5, 0, 100));
  L.count = float(EffectValue(run, 6, 50, 10, 300));
  L.freq = float(EffectValue(run, 7, 25, 1, 100));
  L.level = float(EffectValue(run, 8, 5, 1, 10));
  const float v = hdr ? float(intensity) / 100.0f : float(intensity * 255) / 100.0f;
  const int32_t ps = run.pixelsize, W = run.Width();
  teffectbuffer table(&sdk, 256 * 256);
  if (!table.p) return;
  uint8_t* screen = table.As<uint8_t>();
  for (int32_t a = 0; a < 256; ++a)
    for (int32_t b = 0; b < 256; ++b)
      screen[a * 256 + b] = uint8_t(std::nearbyint(a + b - a * b / 255.0));
  // Rows on all threads; the finished area grows over the rows done from
  // the top without a gap, so the host never shows a row not yet written.
  const int32_t H = run.Height(), threads = LineThreads(H, chunklines);
  teffectbuffer lines(&sdk, int64_t(W) * ps * threads);
  std::vector<uint8_t> finished(size_t((H + chunklines - 1) / chunklines), 0);
  if (!lines.p) return;
  std::mutex lock;
  int32_t shown = 0;  // chunks reported
  ShareLines(run, H, chunklines, threads, 0, H - 1,
             [&](int32_t thread, int32_t first, int32_t last) {
               uint8_t* p = lines.As<uint8_t>() + int64_t(W) * ps * thread;
               for (int32_t j = first; j < last; ++j) {
                 if (PluginCancelled(&sdk, n)) return;
                 const int32_t y = run.y1 + j;
                 sdk.getrow(run.image, run.layer, run.x1, y, run.x2, p);
                 for (int32_t i = 0; i < W; ++i) {
                   float q[3];
                   FlareFactors(L, run.x1 + i, y, q);
                   uint8_t* o = p + int64_t(i) * ps;
                   for (int32_t c = 0; c < 3; ++c) {
                     const float qv = q[c] * v;
                     if (hdr) {
                       float cv;
                       std::memcpy(&cv, o + 4 * c, 4);
                       cv = qv + cv - qv * cv / 255.0f;
                       std::memcpy(o + 4 * c, &cv, 4);
                     } else {
                       const int32_t f = qv > 255.0f ? 255 : std::clamp(PluginRound(qv), 0, 255);
                       o[c] = screen[o[c] * 256 + f];
                     }
                   }
                 }
                 sdk.putrow(run.image, run.layer, run.x1, y, run.x2, p);
               }
               std::lock_guard<std::mutex> hold(lock);
               finished[size_t(first / chunklines)] = 1;
               while (shown < int32_t(finished.size()) && finished[size_t(shown)]) ++shown;
               const int32_t bottom = std::min(shown * chunklines, H) - 1;
               if (bottom >= 0)
                 PluginSetChangedArea(&sdk, n, run.x1, run.y1, run.x2, run.y1 + bottom);
             });
}

}  // namespace

const teffectrow lghtrows[] = {
    {"Lens flare", effecthasoptions | effectpreviewcorner | effecthdr, LensFlareOptions,
     ApplyLensFlare},
};
const int32_t lghtrowcount = int32_t(sizeof lghtrows / sizeof lghtrows[0]);

}  // namespace tobra
