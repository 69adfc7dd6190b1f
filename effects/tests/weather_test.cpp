// The weather module through the host, against literal references: snow,
// rain and the volumetric fog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "effects/effectmodule.h"
#include "effects/gradientpalette.h"
#include "effects/plasma.h"
#include "effects/tests/effect_support.h"
#include "image/image.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

using namespace testing;
using testing::trect;  // not the toolkit's

constexpr int32_t layerw = 30, layerh = 22;
// Inside the layer, at its border, one pixel wide, one pixel high.
constexpr trect rects[] = {
    {4, 3, 25, 17}, {0, 0, layerw - 1, layerh - 1}, {6, 2, 6, 19}, {1, 11, 27, 11}};

bool OnLayer(int32_t x, int32_t y) { return x >= 0 && x < layerw && y >= 0 && y < layerh; }

// The module's generator starts from 424242 in every run.
class WeatherTest : public testing::EffectModuleFixture {
 protected:
  WeatherTest() : EffectModuleFixture(layerw, layerh, 17, effectmoduleweather, 424242) {}
};

TEST_F(WeatherTest, FourEffectsInOrder) {
  ExpectEffectRows({"Snow", "Rain", "Volumetric fog", "Animated snow"}, {1, 1, 1, 3},
                   {"Weather", "Weather", "Weather", "Animation"});
  EXPECT_EQ(effectmodulerows[effectmoduleweather].library,
            std::string("Library: weather.dll, Created: 2007/09/03 10:17:06"));
}

tpixels Snow(tpixels l, const trect& r, int32_t amount, int32_t size, int32_t opacity,
             uint32_t seed) {
  tdraws draw{seed};
  const int32_t a = ToByte(opacity);
  for (int32_t y = r.y1; y <= r.y2; ++y)
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      if (draw(uint32_t(1001 - 10 * amount)) != 0) continue;
      const int32_t radius = int32_t(draw(uint32_t(size))) + 1;
      const float q = std::max(float(radius * radius) / 256.0f, 0.01f);
      for (int32_t dy = -radius; dy <= radius; ++dy)
        for (int32_t dx = -radius; dx <= radius; ++dx) {
          const int32_t d = dx * dx + dy * dy;
          if (d >= radius * radius) continue;
          const int32_t grain = int32_t(draw(64));
          const int32_t o =
              std::max(0, 255 - int32_t(std::nearbyint(float(d) / q)) - grain - (255 - a));
          const int32_t px = std::clamp(x + dx, r.x1, r.x2), py = y + dy;
          if (OnLayer(px, py)) Blend(At(l, layerw, px, py), 255, 255, 255, 255 - o);
        }
    }
  return l;
}

tpixels Rain(tpixels l, const trect& r, int32_t amount, int32_t size, int32_t opacity,
             int32_t direction, uint32_t seed) {
  tdraws draw{seed};
  const int32_t a = ToByte(opacity);
  for (int32_t y = r.y1; y <= r.y2; ++y)
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      if (draw(uint32_t(101 - amount)) != 0) continue;
      const int32_t L = int32_t(draw(uint32_t(size))) + 1;
      const float step = 256.0f / float(L);
      float c = 0;
      for (int32_t k = 0; k < L; ++k) {
        const int32_t px = x + (direction == 1 ? -k : k), py = y + k;
        const int32_t w = 255 - std::min(255, (255 - a) + (255 - int32_t(std::nearbyint(c))));
        if (OnLayer(px, py))
          Blend(At(l, layerw, px, py), 255, 255, 255, 255 - std::clamp(w, 0, 255));
        c += step;
      }
    }
  return l;
}

TEST_F(WeatherTest, SnowAndRainMatchTheReferences) {
  struct tcase {
    int32_t amount, size, opacity, direction;
  };
  for (const trect& r : rects)
    for (const tcase c :
         {tcase{75, 4, 100, 1}, tcase{100, 1, 40, 2}, tcase{90, 16, 70, 2}, tcase{3, 2, 1, 1}}) {
      const tpixels snow = Run("Snow", r, [&](tplginfo& i) {
        SetValue(i, 0, c.amount);
        SetValue(i, 1, c.size);
        SetValue(i, 2, c.opacity);
      });
      EXPECT_LAYER(snow, Snow(before, r, c.amount, c.size, c.opacity, 424242), layerw,
                   "snow " << r.x1 << "," << r.y2 << " " << c.amount << "/" << c.size);
      const tpixels rain = Run("Rain", r, [&](tplginfo& i) {
        SetValue(i, 0, c.amount);
        SetValue(i, 1, c.size);
        SetValue(i, 2, c.opacity);
        SetValue(i, 3, c.direction);
      });
      EXPECT_LAYER(rain, Rain(before, r, c.amount, c.size, c.opacity, c.direction, 424242), layerw,
                   "rain " << r.x1 << "," << r.y2 << " " << c.amount << "/" << c.size);
    }
  // Streaks of length 1 change nothing: their only pixel has weight 0.
  const tpixels rain = Run("Rain", rects[1], [](tplginfo& i) {
    SetValue(i, 0, 100);
    SetValue(i, 1, 1);
  });
  EXPECT_LAYER(rain, before, layerw, "streaks of one pixel");
  // A flake of radius 1 covers its centre only, with weight a - grain.
  const trect dot{9, 9, 9, 9};
  tdraws d{424242};
  d(1), d(1);
  const int32_t grain = int32_t(d(64));
  const tpixels flake = Run("Snow", dot, [](tplginfo& i) {
    SetValue(i, 0, 100);
    SetValue(i, 1, 1);
    SetValue(i, 2, 50);
  });
  tpixels want = before;
  Blend(At(want, layerw, 9, 9), 255, 255, 255, 255 - std::max(0, ToByte(50) - grain));
  EXPECT_LAYER(flake, want, layerw, "one flake");
}

tpixels Fog(tpixels l, const trect& r, int32_t opacity, int32_t layers, const uint8_t colour[3],
            int32_t ambient, uint32_t seed, int32_t roughness) {
  const int32_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
  std::vector<uint8_t> map(size_t(W) * H);
  tplgsdk sdk{};
  sdk.seed = seed;
  tplasmamap m{map.data(), W, H, ToByte(layers), &sdk, roughness};
  PlasmaGenerate(m);
  auto get = [&](int32_t x, int32_t y) {
    return int32_t(map[size_t(y) * W + std::clamp(x, 0, W - 1)]);
  };
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      map[size_t(y) * W + x] = uint8_t((get(x - 7, y) + get(x - 4, y) + get(x - 2, y) +
                                        get(x + 2, y) + get(x + 4, y) + get(x + 8, y)) /
                                       6);
  const int32_t t0 = 255 - ToByte(opacity), t1 = std::max(255 - ToByte(ambient), t0);
  for (int32_t y = r.y1; y <= r.y2; ++y)
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      const int32_t i = 255 - map[size_t(y - r.y1) * W + (x - r.x1)];
      // The one-colour ramp: transparency from t0 at entry 0 towards t1.
      const float step = float(t1 - t0) / 256.0f;
      float t = float(t0);
      for (int32_t k = 0; k < i; ++k) t += step;
      Blend(At(l, layerw, x, y), colour[0], colour[1], colour[2], int32_t(std::nearbyint(t)));
    }
  return l;
}

TEST_F(WeatherTest, VolumetricFogMatchesTheReference) {
  struct tcase {
    int32_t opacity, layers, ambient, roughness;
    uint8_t colour[3];
  };
  // "Roughness:" scales the plasma's displacement (100, the default, as it
  // stands; 0 a smooth blend of the corners).
  const tcase cases[] = {{25, 2, 0, 100, {255, 255, 255}},
                         {80, 16, 30, 0, {40, 90, 200}},
                         {70, 12, 10, 45, {90, 90, 90}},
                         {50, 1, 50, 100, {0, 0, 0}}};  // opacity = ambient: one transparency
  for (const trect& r : rects)
    for (const tcase& c : cases)
      for (int32_t threads : {1, 3}) {
        effectthreads = threads;
        const tpixels got = Run("Volumetric fog", r, [&](tplginfo& i) {
          SetValue(i, 0, c.opacity);
          SetValue(i, 1, c.layers);
          SetValue(i, 2, c.roughness);
          for (int32_t k = 0; k < 3; ++k) i.params[3].values[k].i = c.colour[k];
          SetValue(i, 4, c.ambient);
        });
        EXPECT_LAYER(
            got, Fog(before, r, c.opacity, c.layers, c.colour, c.ambient, 424242, c.roughness),
            layerw,
            r.x1 << "," << r.y2 << " " << c.opacity << "/" << c.layers << "/" << c.roughness);
      }
  // The same draws at another roughness give another fog.
  const auto at = [&](int32_t roughness) {
    return Run("Volumetric fog", rects[1], [&](tplginfo& i) {
      SetValue(i, 1, 16);
      SetValue(i, 2, roughness);
    });
  };
  EXPECT_NE(at(0), at(100));
  // Cancelled in the smoothing: the layer stays.
  const tpixels cancelled =
      Run("Volumetric fog", rects[1], [](tplginfo& i) { PluginStoreShared(&i.cancel, 1); });
  EXPECT_LAYER(cancelled, before, layerw, "cancelled");
}

// Flakes falling through the frames of the range, each drawn into every
// frame and moved after it.
TEST_F(WeatherTest, AnimatedSnowMatchesTheReference) {
  struct tcase {
    int32_t frames, amount, size, opacity, start, end, speed, shaking;
    trect r;
  };
  const tcase cases[] = {{3, 30, 3, 80, 1, 3, 4, 3, {2, 2, 27, 19}},
                         {4, 60, 1, 100, 2, 9, 10, 1, {0, 0, layerw - 1, layerh - 1}},
                         {2, 20, 2, 50, 2, 1, 1, 2, {0, 0, layerw - 1, layerh - 1}}};
  for (const tcase& c : cases) {
    const int32_t id = NoiseImage(layerw, layerh, 1, 5);
    uint32_t fill = 99;
    std::vector<uint8_t> row(size_t(layerw) * 4);
    for (int32_t f = 2; f <= c.frames; ++f) {
      ASSERT_EQ(CreateLayer(id, layerw, layerh, 0, 0, 0, 0), f);
      for (int32_t y = 0; y < layerh; ++y) {
        for (uint8_t& b : row) b = uint8_t((fill += 2654435761u) >> 24);
        LayerRowPut(id, f, 0, y, layerw - 1, row.data());
      }
    }
    images[id].animation = 1;
    std::vector<tpixels> want;
    for (int32_t f = 1; f <= c.frames; ++f) {
      images[id].currentlayer = f;
      want.push_back(LayerBytes(id));
    }
    images[id].currentlayer = 1;
    effectstates[effectmoduleweather].sdk.seed = 2024;
    RunEffect(
        info, EffectId("Animated snow"), id, c.r.x1, c.r.y1, c.r.x2, c.r.y2, [&](tplginfo& i) {
          const int32_t v[7] = {c.amount, c.size, c.opacity, c.start, c.end, c.speed, c.shaking};
          for (int32_t k = 0; k < 7; ++k) SetValue(i, k, v[k]);
        });
    std::vector<tpixels> got;
    for (int32_t f = 1; f <= c.frames; ++f) {
      images[id].currentlayer = f;
      got.push_back(LayerBytes(id));
    }
    DestroyImage(id);
    const int32_t end = std::min(c.end, c.frames);
    if (c.start <= end) {
      tdraws d{2024};
      struct tflake {
        int32_t x, r, drift;
        float y, speed;
      };
      const int32_t W = c.r.x2 - c.r.x1 + 1, H = c.r.y2 - c.r.y1 + 1;
      const int32_t count = int32_t(std::nearbyint(c.amount / 1000.0 * W * H));
      const float s = float(11 - c.speed) / 10.0f;
      std::vector<tflake> flakes(static_cast<size_t>(count));
      for (tflake& k : flakes) {
        k.x = c.r.x1 + int32_t(d(uint32_t(c.r.x2 - c.r.x1)));
        k.y = float(c.r.y1 + int32_t(d(uint32_t(c.r.y2 - c.r.y1))));
        k.r = int32_t(d(uint32_t(c.size))) + 1;
        k.speed = float(k.r) / s;
        k.drift = int32_t(d(2));
      }
      const int32_t a = ToByte(c.opacity);
      for (int32_t f = c.start; f <= end; ++f)
        for (tflake& k : flakes) {
          const float q = std::max(float(k.r * k.r) / 256.0f, 0.01f);
          const int32_t cy = int32_t(std::nearbyint(k.y));
          for (int32_t dy = -k.r; dy <= k.r; ++dy)
            for (int32_t dx = -k.r; dx <= k.r; ++dx) {
              const int32_t dd = dx * dx + dy * dy;
              if (dd >= k.r * k.r) continue;
              const int32_t grain = int32_t(d(64));
              const int32_t o =
                  std::max(0, 255 - int32_t(std::nearbyint(float(dd) / q)) - grain - (255 - a));
              if (OnLayer(k.x + dx, cy + dy))
                Blend(At(want[size_t(f - 1)], layerw, k.x + dx, cy + dy), 255, 255, 255, 255 - o);
            }
          k.x += k.drift == 0 ? -1 : 1;
          d.seed = d.seed * 1664525u + 1013904223u;
          if (uint32_t(c.shaking) * (d.seed >> 16) < 65536u) k.drift = 1 - k.drift;
          k.x = std::clamp(k.x, c.r.x1, c.r.x2);
          k.y += k.speed;
          if (k.y - float(k.r) > float(c.r.y2)) k.y = float(c.r.y1);
        }
    }
    for (size_t f = 0; f < got.size(); ++f)
      EXPECT_LAYER(got[f], want[f], layerw, c.frames << " frames, frame " << f + 1);
  }
}

}  // namespace
}  // namespace tobra
