#include "effects/weather.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/gradientpalette.h"
#include "effects/plasma.h"
#include "helpers/pixel_layouts.h"

namespace tobra {

namespace {

bool Begin(tplgsdk& sdk, int32_t n, teffectrun& run) {
  return BeginEffectRun(sdk, n, run) && run.layout == layoutrgb8 && sdk.getrow && sdk.putrow &&
         sdk.blendpixel;
}

// White over the 4 bytes of p with weight o (0 leaves p, 255 is white).
void WhiteOver(tplgsdk& sdk, uint8_t* p, int32_t o) {
  int32_t r, g, b, t;
  sdk.blendpixel(p[0], p[1], p[2], p[3], 255, 255, 255, 255 - std::clamp(o, 0, 255), &r, &g, &b,
                 &t);
  p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b), p[3] = uint8_t(t);
}

void ParticleOptions(tplgsdk& sdk, int32_t n, int32_t amount) {
  InsertMeter(&sdk, n, "Amount:", amount, 1, 100);
  InsertMeter(&sdk, n, "Size:", 4, 1, 16);
  InsertMeter(&sdk, n, "Opacity:", 100, 1, 100);
}

// ---- Snow ------------------------------------------------------------------

void SnowOptions(tplgsdk& sdk, int32_t n) { ParticleOptions(sdk, n, 75); }

// A disc fading from its centre, with one grain draw per covered pixel; its
// rows come from the row cache (above and below the rectangle too), its
// columns pile onto the rectangle's side columns.
void Flake(tplgsdk& sdk, const teffectrun& run, int32_t cx, int32_t cy, int32_t r, int32_t a) {
  const float q = std::max(float(r * r) / 256.0f, 0.01f);
  for (int32_t dy = -r; dy <= r; ++dy) {
    uint8_t* row = nullptr;
    for (int32_t dx = -r; dx <= r; ++dx) {
      const int32_t d = dx * dx + dy * dy;
      if (d >= r * r) continue;
      if (!row) {
        const int32_t slot = RowCacheFetch(&sdk, run.image, run.layer, run.x1, cy + dy, run.x2);
        row = RowCacheBuffer(&sdk, slot);
        if (!row) return;
      }
      const int32_t grain = int32_t(PluginRandom(&sdk, 64));
      const int32_t o = 255 - int32_t(std::nearbyint(float(d) / q)) - grain - (255 - a);
      const int32_t x = std::clamp(cx + dx, run.x1, run.x2);
      WhiteOver(sdk, row + int64_t(x - run.x1) * 4, std::max(o, 0));
    }
  }
}

void ApplySnow(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t amount = EffectValue(run, 0, 75, 1, 100), size = EffectValue(run, 1, 4, 1, 16);
  const int32_t a = PercentToByte(EffectValue(run, 2, 100, 1, 100));
  if (!RowCacheCreate(&sdk, run.image, 2 * size + 1, run.Width(), 0)) return;
  for (int32_t y = run.y1; y <= run.y2; ++y) {
    if (!EffectStep(run, y - run.y1, run.y2 - run.y1)) break;
    for (int32_t x = run.x1; x <= run.x2; ++x)
      if (PluginRandom(&sdk, uint32_t(1001 - 10 * amount)) == 0)
        Flake(sdk, run, x, y, int32_t(PluginRandom(&sdk, uint32_t(size))) + 1, a);
  }
  // Also after Esc: the rows changed so far go back to the layer.
  RowCacheFlush(&sdk, run.image, run.layer);
}

// ---- Animated snow ------------------------------------------------------------

void AnimatedSnowOptions(tplgsdk& sdk, int32_t n) {
  const tplginfo* r = sdk.instance[n];
  const tplgimage* img = r ? PluginImage(&sdk, r->image) : nullptr;
  const int32_t L = img ? std::max(img->layercount, int32_t(1)) : 1;
  InsertMeter(&sdk, n, "Amount:", 5, 1, 100);
  InsertMeter(&sdk, n, "Size:", 4, 1, 16);
  InsertMeter(&sdk, n, "Opacity:", 100, 1, 100);
  InsertMeter(&sdk, n, "Start frame:", 1, 1, L);
  InsertMeter(&sdk, n, "End frame:", L, 1, L);
  InsertMeter(&sdk, n, "Speed:", 1, 1, 10);
  InsertMeter(&sdk, n, "Shaking:", 2, 1, 10);
}

struct tsnowflake {
  int32_t x, radius, drift;
  float y, speed;
};

// A flake drawn into frame f: each of its rows read over its own columns,
// unclipped, the covered pixels whitened as a still flake's are.
void FrameFlake(tplgsdk& sdk, const teffectrun& run, int32_t f, const tsnowflake& k, int32_t a,
                uint8_t* row) {
  const int32_t r = k.radius, cy = int32_t(std::nearbyint(k.y));
  const float q = std::max(float(r * r) / 256.0f, 0.01f);
  for (int32_t dy = -r; dy <= r; ++dy) {
    sdk.getrow(run.image, f, k.x - r, cy + dy, k.x + r, row);
    for (int32_t dx = -r; dx <= r; ++dx) {
      const int32_t d = dx * dx + dy * dy;
      if (d >= r * r) continue;
      const int32_t grain = int32_t(PluginRandom(&sdk, 64));
      WhiteOver(sdk, row + int64_t(dx + r) * 4,
                std::max(0, 255 - int32_t(std::nearbyint(float(d) / q)) - grain - (255 - a)));
    }
    sdk.putrow(run.image, f, k.x - r, cy + dy, k.x + r, row);
  }
}

void ApplyAnimatedSnow(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  // A range from a preset or repeat made on a longer animation is limited
  // to this one's frames.
  const int32_t L = std::max(run.img->layercount, int32_t(1));
  const int32_t amount = EffectValue(run, 0, 5, 1, 100), size = EffectValue(run, 1, 4, 1, 16);
  const int32_t a = PercentToByte(EffectValue(run, 2, 100, 1, 100));
  const int32_t start = EffectValue(run, 3, 1, 1, L), end = EffectValue(run, 4, L, 1, L);
  const int32_t speed = EffectValue(run, 5, 1, 1, 10), shaking = EffectValue(run, 6, 2, 1, 10);
  if (start > end) return;
  const int64_t count =
      int64_t(std::nearbyint(amount / 1000.0 * double(run.Width()) * double(run.Height())));
  const float s = float(11 - speed) / 10.0f;
  // Up to a tenth of the rectangle's pixels, had before the first write.
  teffectbuffer table(&sdk, std::max(count, int64_t(1)) * int64_t(sizeof(tsnowflake)));
  teffectbuffer row(&sdk, int64_t(2 * size + 1) * 4);
  if (!table.p || !row.p) return;
  tsnowflake* flakes = table.As<tsnowflake>();
  for (int64_t i = 0; i < count; ++i) {
    tsnowflake& k = flakes[i];
    k.x = run.x1 + int32_t(PluginRandom(&sdk, uint32_t(run.x2 - run.x1)));
    k.y = float(run.y1 + int32_t(PluginRandom(&sdk, uint32_t(run.y2 - run.y1))));
    k.radius = int32_t(PluginRandom(&sdk, uint32_t(size))) + 1;
    k.speed = float(k.radius) / s;
    k.drift = int32_t(PluginRandom(&sdk, 2));
  }
  for (int32_t f = start; f <= end; ++f) {
    if (!EffectStep(run, f - start, end - start)) return;
    const bool drawn = f <= run.img->layercount && run.img->layers[f - 1].kind == layerraster;
    for (int64_t i = 0; i < count; ++i) {
      tsnowflake& k = flakes[i];
      if (drawn) FrameFlake(sdk, run, f, k, a, row.As<uint8_t>());
      k.x += k.drift == 0 ? -1 : 1;
      // The next number of the generator: a flip about once in Shaking.
      PluginRandom(&sdk, 0);
      if (uint32_t(shaking) * (sdk.seed >> 16) < 65536u) k.drift = 1 - k.drift;
      k.x = std::clamp(k.x, run.x1, run.x2);
      k.y += k.speed;
      if (k.y - float(k.radius) > float(run.y2)) k.y = float(run.y1);
    }
  }
}

// ---- Rain ------------------------------------------------------------------

void RainOptions(tplgsdk& sdk, int32_t n) {
  static const char* const directions[] = {"right to left", "left to right"};
  void* menu = EffectMenu(sdk, directions, 2);
  ParticleOptions(sdk, n, 10);
  InsertMenu(&sdk, n, "Direction:", 1, menu);
}

// Streaks invisible at their first pixel and growing towards the opacity at
// their lower end, through the host's pixel services, unclipped.
void ApplyRain(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run) || !sdk.getpixel || !sdk.putpixel) return;
  const int32_t amount = EffectValue(run, 0, 10, 1, 100), size = EffectValue(run, 1, 4, 1, 16);
  const int32_t a = PercentToByte(EffectValue(run, 2, 100, 1, 100));
  int32_t direction = EffectValue(run, 3, 1, INT32_MIN, INT32_MAX);
  if (direction != 1 && direction != 2) direction = 1;
  const int32_t drift = direction == 1 ? -1 : 1;
  for (int32_t y = run.y1; y <= run.y2; ++y) {
    if (!EffectStep(run, y - run.y1, run.y2 - run.y1)) return;
    for (int32_t x = run.x1; x <= run.x2; ++x) {
      if (PluginRandom(&sdk, uint32_t(101 - amount)) != 0) continue;
      const int32_t L = int32_t(PluginRandom(&sdk, uint32_t(size))) + 1;
      const float step = 256.0f / float(L);
      float c = 0;
      for (int32_t k = 0, offset = 0; k < L; ++k, offset += drift) {
        uint8_t p[16] = {};
        sdk.getpixel(run.image, run.layer, x + offset, y + k, p);
        WhiteOver(sdk, p, 255 - std::min(255, (255 - a) + (255 - int32_t(std::nearbyint(c)))));
        sdk.putpixel(run.image, run.layer, x + offset, y + k, p);
        c += step;
      }
    }
  }
}

// ---- Volumetric fog ----------------------------------------------------------

void FogOptions(tplgsdk& sdk, int32_t n) {
  InsertMeter(&sdk, n, "Opacity:", 25, 1, 100);
  InsertMeter(&sdk, n, "Layers:", 2, 1, 16);
  InsertMeter(&sdk, n, "Roughness:", 100, 0, 100);
  InsertColorSelector(&sdk, n, "Color:", 255, 255, 255);
  InsertMeter(&sdk, n, "Ambient:", 0, 0, 100);
}

// Each row smoothed in place from the left, its own new points feeding the
// next, reads past the map taking its edge: a row reads only itself, so the
// rows are shared among the threads. False when cancelled.
bool SmoothFog(const teffectrun& run, tplasmamap& m) {
  constexpr int32_t chunklines = 16;
  return ShareLines(
      run, m.h, chunklines, LineThreads(m.h, chunklines), 0, m.h,
      [&](int32_t, int32_t first, int32_t last) {
        for (int32_t y = first; y < last; ++y) {
          uint8_t* row = m.map + int64_t(y) * m.w;
          auto at = [&](int32_t x) { return int32_t(row[std::clamp(x, 0, m.w - 1)]); };
          for (int32_t x = 0; x < m.w; ++x)
            row[x] = uint8_t(
                (at(x - 7) + at(x - 4) + at(x - 2) + at(x + 2) + at(x + 4) + at(x + 8)) / 6);
        }
      });
}

void ApplyVolumetricFog(tplgsdk& sdk, int32_t n) {
  teffectrun run;
  if (!Begin(sdk, n, run)) return;
  const int32_t t0 = 255 - PercentToByte(EffectValue(run, 0, 25, 1, 100));
  const int32_t ceiling = PercentToByte(EffectValue(run, 1, 2, 1, 16));
  const int32_t t1 = std::max(255 - PercentToByte(EffectValue(run, 4, 0, 0, 100)), t0);
  uint8_t A[4], B[4];
  for (int32_t c = 0; c < 3; ++c) A[c] = B[c] = uint8_t(EffectValue(run, 3, 255, 0, 255, c));
  A[3] = uint8_t(t0), B[3] = uint8_t(t1);
  tgradientpalette ramp;
  FillPaletteSegment(ramp, 0, 255, A, B);
  const int32_t W = run.Width(), H = run.Height();
  constexpr int32_t chunklines = 16;
  const int32_t threads = LineThreads(H, chunklines);
  // Had before anything is drawn: a refusal leaves the layer as it was.
  teffectbuffer map(&sdk, int64_t(W) * H), lines(&sdk, int64_t(W) * 4 * threads);
  if (!map.p || !lines.p) return;
  // "Roughness:" scales the plasma's displacement: 0 gives a smooth blend
  // of the corners, 100 the full texture.
  tplasmamap m{map.As<uint8_t>(), W, H, ceiling, &sdk, EffectValue(run, 2, 100, 0, 100)};
  PlasmaGenerate(m);
  if (!SmoothFog(run, m)) return;
  ShareLines(run, H, chunklines, threads, 0, H, [&](int32_t thread, int32_t first, int32_t last) {
    uint8_t* p = lines.As<uint8_t>() + int64_t(W) * 4 * thread;
    for (int32_t j = first; j < last; ++j) {
      sdk.getrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, p);
      for (int32_t i = 0; i < W; ++i) {
        const uint8_t* c = ramp[255 - PlasmaGet(m, i, j)];
        uint8_t* q = p + int64_t(i) * 4;
        int32_t r, g, b, t;
        sdk.blendpixel(q[0], q[1], q[2], q[3], c[0], c[1], c[2], c[3], &r, &g, &b, &t);
        q[0] = uint8_t(r), q[1] = uint8_t(g), q[2] = uint8_t(b), q[3] = uint8_t(t);
      }
      sdk.putrow(run.image, run.layer, run.x1, run.y1 + j, run.x2, p);
    }
  });
}

}  // namespace

// Only the effects whose routines exist, numbered in this order.
const teffectrow weatherrows[] = {
    {"Snow", effecthasoptions, SnowOptions, ApplySnow},
    {"Rain", effecthasoptions, RainOptions, ApplyRain},
    {"Volumetric fog", effecthasoptions, FogOptions, ApplyVolumetricFog},
    {"Animated snow", effecthasoptions | effectanimation, AnimatedSnowOptions, ApplyAnimatedSnow,
     "Animation"},
};
const int32_t weatherrowcount = int32_t(sizeof weatherrows / sizeof weatherrows[0]);

}  // namespace tobra
