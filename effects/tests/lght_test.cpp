// The lens flare through the host, against a literal reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "effects/effectmodule.h"
#include "effects/tests/effect_support.h"
#include "image/image.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

using namespace testing;
using testing::trect;  // not the toolkit's

constexpr int32_t layerw = 40, layerh = 30;

// The first nine fields are in the order of the effect's parameters; scale is passed apart from
// them. Falloff counts in tenths, rays and intensity in hundredths.
struct tsettings {
  int32_t x, y, size, intensity, falloff, rays, count, freq, level, scale;
};

// Gives only 0 or 1 for the indexes used here: i = 1 leaves 1621 of 2000, or 0.81, and gives 1; i
// = 3 leaves 863, or 0.43, and gives 0.
float Hash(int32_t i) { return std::nearbyint(float((i * 37621) % 2000) / 2000.0f); }

// The three factors at (x, y), as the flare is defined.
void Factors(const tsettings& s, int32_t x, int32_t y, float q[3]) {
  // Integer division puts the centre on a whole pixel of the copy: 39 / 400 and 29 / 400 both give
  // 0.
  const int32_t cx = s.x / s.scale, cy = s.y / s.scale;
  // A preview's copy measures its distances in the picture's pixels.
  const float S = float(s.size), F = float(s.falloff) / 10.0f, sc = float(s.scale);
  const int32_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
  // With D the distance in picture pixels this is (D * D + D) * 0.02 / size. For size 100 and D =
  // 10 it is 110 * 0.02 / 100 = 0.022.
  const float r = (float(d2) * sc * sc + std::sqrt(float(d2)) * sc) * 0.02f / S;
  // g is 1 at the centre and shrinks outwards when the falloff is above 0. It steepens the second
  // and third factors near the centre, so the first colour reaches furthest. At r = 0 all three
  // factors are 1.
  const float g = 1.0f / (F * r + 1.0f);
  q[0] = 1.0f / (F * r + 1.0f);
  q[1] = 1.0f / ((11.0f * g + F) * r + 1.0f);
  q[2] = 1.0f / ((10.0f * g + F) * r + 1.0f);
  if (0.32f < r && r < 0.44f) {
    // A ring around r = 0.38: t climbs from 0 to 1 there and returns to 0 at 0.44, and the cubic
    // smooths both flanks. At the peak the first factor gains 40 / 255.
    float t = (r - 0.32f) * 2.0f / (0.44f - 0.32f);
    if (t > 1) t = 2 - t;
    const float k = t * t * (3.0f - 2.0f * t) / 255.0f;
    q[0] += 40 * k, q[1] += 10 * k, q[2] += 5 * k;
  }
  // The x difference comes first, so the angle is measured from the y axis. u runs from 0 to 2,
  // and the centre itself gets 1.
  const float u = std::atan2(float(x - cx), float(y - cy)) / float(M_PI) + 1.0f;
  const float t = float(s.freq) * u, k = std::floor(t), f = t - k;
  // Blends linearly between the hashes of the two neighbouring steps, which keeps the noise
  // continuous around the turn.
  const float nz = Hash(int32_t(k) + 1) * f + (1 - f) * Hash(int32_t(k));
  const float w = float(s.count) * u + float(s.level) * nz;
  // A ray shows where w rounds to an odd number: 3.2 gives 3 and a ray, 3.8 gives 4 and none.
  const float m = int32_t(std::nearbyint(w)) % 2 ? 1.0f : 0.0f;
  const float ray = float(s.rays) * 0.01f * m / (2 * r + 1) * nz * nz;
  if (ray > 0) q[0] += ray, q[1] += ray, q[2] += ray;
}

class LensFlareTest : public testing::EffectModuleFixture {
 protected:
  void Run(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const tsettings& s) {
    RunEffect(info, EffectId("Lens flare"), id, x1, y1, x2, y2, [&](tplginfo& i) {
      const int32_t v[9] = {s.x,    s.y,     s.size, s.intensity, s.falloff,
                            s.rays, s.count, s.freq, s.level};
      // Overwrites every start value, so the array must keep the order of the effect's list.
      for (int32_t k = 0; k < 9; ++k) SetValue(i, k, v[k]);
      i.scale = s.scale;
    });
  }
};

TEST_F(LensFlareTest, RowAndListAsDescribed) {
  EffectId("");
  const int32_t e = FindEffectById(EffectId("Lens flare").substr(1));
  // Index 0 stands for an effect that was not found.
  ASSERT_NE(e, 0);
  EXPECT_EQ(effects[e]->flags, 0x1021);
  EXPECT_EQ(effects[e]->category, "Lighting effects");
  const int32_t id = NoiseImage(layerw, layerh, 1, 3);
  RunEffect(info, EffectId("Lens flare"), id, 0, 0, 0, 0, [](tplginfo& i) {
    ASSERT_EQ(i.paramcount, 9);
    EXPECT_EQ(i.params[0].values[0].i, layerw / 4 * 3);
    EXPECT_EQ(i.params[0].values[2].i, layerw - 1);
    EXPECT_EQ(i.params[1].values[0].i, layerh / 4);
  });
}

TEST_F(LensFlareTest, EightBitAndHdrMatchTheReference) {
  const tsettings cases[] = {
      {30, 7, 100, 100, 40, 5, 50, 25, 5, 1},  // the defaults of this size
      {5, 20, 10, 200, 0, 100, 300, 100, 10, 1},
      {12, 12, 30, 70, 100, 60, 17, 3, 2, 1},
      {39, 29, 20, 150, 20, 40, 100, 40, 4, 400},  // a preview on a copy 400 times smaller
  };
  for (const trect r :
       {trect{0, 0, layerw - 1, layerh - 1}, trect{4, 3, 25, 21}, trect{9, 0, 9, 29}})
    for (const tsettings& s : cases)
      for (int32_t mode : {1, 5}) {
        const int32_t id = NoiseImage(layerw, layerh, mode, 11);
        const std::vector<uint8_t> before = LayerBytes(id);
        Run(id, r.x1, r.y1, r.x2, r.y2, s);
        const std::vector<uint8_t> got = LayerBytes(id);
        DestroyImage(id);
        const int32_t ps = mode == 1 ? 4 : 16;
        std::vector<uint8_t> want = before;
        // The factors are scaled to the layout's own range: intensity 100 gives 255 for bytes and
        // 1.0 for HDR.
        const float v = mode == 1 ? float(s.intensity * 255) / 100.0f : float(s.intensity) / 100.0f;
        for (int32_t y = r.y1; y <= r.y2; ++y)
          for (int32_t x = r.x1; x <= r.x2; ++x) {
            float q[3];
            Factors(s, x, y, q);
            uint8_t* o = &want[(size_t(y) * layerw + x) * ps];
            for (int32_t c = 0; c < 3; ++c) {
              const float qv = q[c] * v;
              if (mode == 5) {
                float cv;
                std::memcpy(&cv, o + 4 * c, 4);
                cv = qv + cv - qv * cv / 255.0f;
                std::memcpy(o + 4 * c, &cv, 4);
              } else {
                // Limited before the mix, so the result cannot pass 255: o + 255 - o is exactly
                // 255.
                const int32_t f = qv > 255 ? 255 : PluginRound(qv);
                // Screen mix: 100 with f = 50 gives 150 - 19.6 = 130.4, stored as 130. The loop
                // covers three colours, so transparency is left alone.
                o[c] = uint8_t(std::nearbyint(o[c] + f - o[c] * f / 255.0));
              }
            }
          }
        EXPECT_EQ(got, want) << "mode " << mode << " at " << s.x << "," << s.y << " in " << r.x1
                             << "," << r.y2;
        // Every row reported as finished.
        EXPECT_EQ(info.donex2 * 1000 + info.doney2, r.x2 * 1000 + r.y2);
      }
  // Intensity 0: nothing changes, whatever the rays.
  const int32_t id = NoiseImage(layerw, layerh, 1, 5);
  const std::vector<uint8_t> before = LayerBytes(id);
  // Intensity 0 makes v and every product 0, so even full rays add nothing.
  Run(id, 0, 0, layerw - 1, layerh - 1, {10, 10, 50, 0, 40, 100, 50, 25, 5, 1});
  EXPECT_EQ(LayerBytes(id), before);
}

}  // namespace
}  // namespace tobra
