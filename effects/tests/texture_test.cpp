// The Texturize module through the host: its rows, the pattern laid in
// from the image's origin and the dot mask, against literal references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/effectmodule.h"
#include "effects/tests/effect_support.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "plugins/tests/host_support.h"

namespace tobra {
namespace {

using namespace testing;
using testing::trect;  // not the toolkit's

class TextureModuleTest : public testing::EffectModuleFixture {};

constexpr int32_t W = 45, H = 30;

constexpr trect rects[] = {{0, 0, 44, 29}, {5, 3, 40, 26}, {11, 0, 11, 29}, {0, 17, 44, 17}};

void PutLayer(int32_t image, const std::vector<uint8_t>& bytes) {
  for (int32_t y = 0; y < H; ++y)
    LayerRowPut(image, 1, 0, y, W - 1, const_cast<uint8_t*>(bytes.data()) + size_t(y) * W * 4);
}

TEST_F(TextureModuleTest, RowsAndAboutLine) {
  ExpectEffectRows({"Add pattern", "Pointilize"}, {5, 0}, {"Texturize"});
  EXPECT_STREQ(effectmodulerows[effectmoduletexture].library,
               "Library: texture.dll, Created: 2007/09/03 10:17:05");
}

// Refused heap memory ends either run before it writes, with the host's
// text.
TEST_F(TextureModuleTest, ARefusedAllocationLeavesTheLayerAndSaysSo) {
  static uint8_t pixels[4 * 3 * 3] = {};
  static tplgpattern pattern{4, 3, pixels};
  for (const char* name : {"Add pattern", "Pointilize"}) {
    const trefusedrun r =
        RunRefusingMemory(info, name, true, [](tplginfo& p) { p.pattern = &pattern; });
    EXPECT_TRUE(r.unchanged) << name;
    EXPECT_EQ(r.message, "Not enough memory to complete the operation...") << name;
  }
}

TEST_F(TextureModuleTest, PointilizeMatchesTheMask) {
  const int32_t mask[8][8] = {{0, 0, 1, 1, 1, 0, 0, 0}, {0, 1, 1, 2, 1, 1, 0, 0},
                              {1, 1, 2, 3, 2, 1, 1, 0}, {1, 2, 3, 3, 3, 2, 1, 0},
                              {1, 1, 2, 3, 2, 1, 1, 0}, {0, 1, 1, 2, 1, 1, 0, 0},
                              {0, 0, 1, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}};
  const double factors[4] = {0.4, 0.75, 0.9, 1.0};
  const int32_t image = NoiseImage(W, H, colormodergb, 9);
  const std::vector<uint8_t> before = LayerBytes(image);
  for (const trect& rc : rects) {
    std::vector<uint8_t> want = before;
    for (int32_t y = rc.y1; y <= rc.y2; ++y)
      for (int32_t x = rc.x1; x <= rc.x2; ++x) {
        const int32_t i = x - rc.x1, m = mask[(i / 8 + y) % 8][i % 8];
        uint8_t* p = &want[(size_t(y) * W + x) * 4];
        // Products in hundredths, so the halves are exact.
        for (int32_t c = 0; c < 3 && m < 3; ++c)
          p[c] = uint8_t(std::nearbyint(p[c] * std::lround(factors[m] * 100) / 100.0));
      }
    for (int32_t threads : {1, 3}) {
      PutLayer(image, before);
      effectthreads = threads;
      RunEffect(info, EffectId("Pointilize"), image, rc.x1, rc.y1, rc.x2, rc.y2, nullptr);
      EXPECT_TRUE(LayerBytes(image) == want) << rc.x1 << "," << rc.y1 << " threads " << threads;
    }
  }
  DestroyImage(image);
  // Under factor 0.75 a 6 becomes 4 and a 2 stays 2 (halves to even);
  // pixel (2, 0) of a cell has mask value 1, (3, 3) value 3, (7, 0) value 0.
  const int32_t small = CreateImage(8, 4, "s", 72.0f, 2, colormodergb);
  std::vector<uint8_t> row(32);
  for (int32_t i = 0; i < 8; ++i)
    row[size_t(i) * 4] = 6, row[size_t(i) * 4 + 1] = 2, row[size_t(i) * 4 + 2] = 200;
  for (int32_t y = 0; y < 4; ++y) LayerRowPut(small, 1, 0, y, 7, row.data());
  RunEffect(info, EffectId("Pointilize"), small, 0, 0, 7, 3, nullptr);
  const std::vector<uint8_t> got = LayerBytes(small);
  EXPECT_EQ(got[2 * 4], 4);
  EXPECT_EQ(got[2 * 4 + 1], 2);
  EXPECT_EQ(got[2 * 4 + 2], 150);
  EXPECT_EQ(got[(3 * 8 + 3) * 4 + 2], 200);
  EXPECT_EQ(got[7 * 4 + 2], 80);
  DestroyImage(small);
}

TEST_F(TextureModuleTest, AddPatternTilesFromTheImagesOrigin) {
  // A 7 x 5 pattern of noise, with a white and a black pixel.
  std::vector<uint8_t> pixels(7 * 5 * 3);
  uint32_t seed = 77;
  for (uint8_t& b : pixels) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  std::fill_n(pixels.begin(), 3, 255);
  std::fill_n(pixels.begin() + 3, 3, 0);
  const tplgpattern pattern{7, 5, pixels.data()};
  const int32_t image = NoiseImage(W, H, colormodergb, 4);
  const std::vector<uint8_t> before = LayerBytes(image);
  for (int32_t amount : {1, 13, 23, 32})
    for (const trect& rc : rects) {
      const double g = (33 - amount) / 10.0;
      std::vector<uint8_t> want = before;
      for (int32_t y = rc.y1; y <= rc.y2; ++y)
        for (int32_t x = rc.x1; x <= rc.x2; ++x) {
          const uint8_t* q = &pixels[(size_t(y % 5) * 7 + x % 7) * 3];
          const int32_t d =
              int32_t(std::nearbyint(((q[0] + q[1] + q[2]) / 3) / g - 256.0 / g / 2.0));
          uint8_t* p = &want[(size_t(y) * W + x) * 4];
          for (int32_t c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(p[c] + d, 0, 255));
        }
      for (int32_t threads : {1, 3}) {
        PutLayer(image, before);
        effectthreads = threads;
        RunEffect(info, EffectId("Add pattern"), image, rc.x1, rc.y1, rc.x2, rc.y2,
                  [&](tplginfo& r) {
                    ASSERT_EQ(r.paramcount, 1);
                    EXPECT_EQ(r.params[0].values[0].i, 1);
                    EXPECT_EQ(r.params[0].values[2].i, 32);
                    SetValue(r, 0, amount);
                    r.pattern = const_cast<tplgpattern*>(&pattern);
                  });
        EXPECT_TRUE(LayerBytes(image) == want)
            << amount << " at " << rc.x1 << "," << rc.y1 << " threads " << threads;
      }
    }
  DestroyImage(image);
  // Amount 1: white adds 40, black takes 40; mid-grey changes nothing.
  const int32_t flat = CreateImage(3, 1, "f", 72.0f, 2, colormodergb);
  uint8_t row[12] = {100, 100, 100, 0, 100, 100, 100, 0, 100, 100, 100, 0};
  LayerRowPut(flat, 1, 0, 0, 2, row);
  const uint8_t three[9] = {255, 255, 255, 0, 0, 0, 128, 128, 128};
  const tplgpattern edges{3, 1, three};
  RunEffect(info, EffectId("Add pattern"), flat, 0, 0, 2, 0,
            [&](tplginfo& r) { r.pattern = const_cast<tplgpattern*>(&edges); });
  const std::vector<uint8_t> want = {140, 140, 140, 0, 60, 60, 60, 0, 100, 100, 100, 0};
  EXPECT_TRUE(LayerBytes(flat) == want);
  DestroyImage(flat);
}

// A pattern record without pixels or with a side outside 1..768 by 1..512
// is refused with a message, the layer left as it was: a side of 0 would
// divide by zero.
TEST_F(TextureModuleTest, AddPatternRefusesABadRecord) {
  const int32_t image = NoiseImage(10, 10, colormodergb, 3);
  const std::vector<uint8_t> before = LayerBytes(image);
  static uint8_t pixels[800 * 3];
  const tplgpattern bad[] = {{0, 5, pixels},   {5, 0, pixels},  {769, 1, pixels},
                             {1, 513, pixels}, {4, 4, nullptr}, {-3, 2, pixels}};
  for (const tplgpattern& p : bad) {
    messagequeue.clear();
    RunEffect(info, EffectId("Add pattern"), image, 0, 0, 9, 9,
              [&](tplginfo& r) { r.pattern = const_cast<tplgpattern*>(&p); });
    EXPECT_EQ(info.status, 0) << p.width << "x" << p.height;
    ASSERT_EQ(messagequeue.size(), 1u);
    EXPECT_NE(messagequeue[0].find("pattern"), std::string::npos);
    EXPECT_TRUE(LayerBytes(image) == before);
  }
  RunEffect(info, EffectId("Add pattern"), image, 0, 0, 9, 9,
            [&](tplginfo& r) { r.pattern = nullptr; });
  EXPECT_EQ(info.status, 0);
  EXPECT_TRUE(LayerBytes(image) == before);
  DestroyImage(image);
}

}  // namespace
}  // namespace tobra
