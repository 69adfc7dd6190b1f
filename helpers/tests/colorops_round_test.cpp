/*
 * Checks the scalar helpers against worked values and reference formulas: float rounding, the
 * random generator, colour mixing, luma, and minimum and maximum. The generator keeps its state in
 * the global randseed, so its tests set that first and then follow it call by call. The last test
 * holds the row form of luma to LumaInt and switches the global colorops_avx2 on the way,
 * restoring it at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/colorops_simd.h"
#include "platform/core/caspeno_tables.h"

namespace tobra {
namespace {

class ScalarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitBlendTables();
    PrecalcMulTables();
  }
};

// Halves go towards plus infinity, so -1.5 gives -1 and not -2. 0.49999997f is the float just
// below one half: adding 0.5 in float arithmetic would round to 1.0 and give 1 instead of 0.
TEST_F(ScalarTest, RoundFloatTakesHalvesUpForEverySign) {
  const struct {
    float x;
    int32_t want;
  } cases[] = {{0.5f, 1},
               {1.5f, 2},
               {2.5f, 3},
               {-0.5f, 0},
               {-1.5f, -1},
               {-2.5f, -2},
               {-0.6f, -1},
               {-0.4f, 0},
               {0.49999997f, 0},
               {127.5f, 128},
               {254.49998f, 254},
               {0.0f, 0},
               {-0.0f, 0},
               {1073741760.0f, 1073741760},
               {-1073741824.0f, -1073741824}};
  for (const auto& c : cases) EXPECT_EQ(RoundFloat(c.x), c.want) << c.x;
}

// Double is wide enough to hold x + 0.5 exactly for these values, so the reference has no rounding
// of its own. The large values stay below 2.0e9, within the range of int32_t.
TEST_F(ScalarTest, RoundFloatIsFloorOfXPlusHalfAcrossTheRange) {
  // Every float between -4 and 4 in steps of 1/4096 (halves included) and a
  // spread of large values: the exact floor(x + 0.5) computed in double.
  for (int i = -16384; i <= 16384; ++i) {
    const float x = static_cast<float>(i) / 4096.0f;
    ASSERT_EQ(RoundFloat(x), static_cast<int32_t>(std::floor(static_cast<double>(x) + 0.5))) << x;
  }
  for (float x = 1.0f; x < 2.0e9f; x *= 1.37f) {
    ASSERT_EQ(RoundFloat(x), static_cast<int32_t>(std::floor(static_cast<double>(x) + 0.5)));
    ASSERT_EQ(RoundFloat(-x), static_cast<int32_t>(std::floor(-static_cast<double>(x) + 0.5)));
  }
}

// A plain cast of such values to int32_t is undefined in C++, so the limits have to come from
// RoundFloat itself. NaN takes the lower one.
TEST_F(ScalarTest, RoundFloatSaturatesOutsideTheIntegerRange) {
  EXPECT_EQ(RoundFloat(3.0e9f), INT32_MAX);
  EXPECT_EQ(RoundFloat(INFINITY), INT32_MAX);
  EXPECT_EQ(RoundFloat(-3.0e9f), INT32_MIN);
  EXPECT_EQ(RoundFloat(-INFINITY), INT32_MIN);
  EXPECT_EQ(RoundFloat(NAN), INT32_MIN);
}

// Each call steps the seed by seed * 1664525 + 1013904223 modulo 2^32. The expected results are
// the seed's upper 16 bits scaled by the bound: 1013904223 >> 16 is 15470, and 15470 * 100 >> 16
// is 23.
TEST_F(ScalarTest, GeneratorRunsTheSharedSequenceFromZero) {
  randseed = 0;
  EXPECT_EQ(RandomInt(100), 23);
  EXPECT_EQ(randseed.load(), 1013904223u);
  EXPECT_EQ(RandomInt(100), 27);
  EXPECT_EQ(randseed.load(), 1196435762u);
  EXPECT_EQ(RandomInt(100), 81);
  EXPECT_EQ(randseed.load(), 3519870697u);
  // The in-place step advances the same sequence.
  randseed = 0;
  EXPECT_EQ(NextRandSeed(), 1013904223u);
}

TEST_F(ScalarTest, RandomIntBounds) {
  randseed = 0;
  // A bound of 0 answers 0 but still advances the seed, so the sequence does not depend on the
  // bounds asked for.
  EXPECT_EQ(RandomInt(0), 0);
  EXPECT_EQ(randseed.load(), 1013904223u);
  EXPECT_EQ(RandomInt(1), 0);
  EXPECT_EQ(randseed.load(), 1196435762u);
  const uint32_t before = randseed.load();
  const int32_t full = RandomInt(65536);
  EXPECT_EQ(static_cast<uint32_t>(full), (before * 1664525u + 1013904223u) >> 16);
  for (int i = 0; i < 2000; ++i) {
    const uint32_t next = randseed.load() * 1664525u + 1013904223u;
    const uint32_t high = next >> 16;
    const int32_t v = RandomInt(2147483647);
    // The product of high and the bound wraps at 32 bits. With 2^31 - 1 it leaves 2^32 - high for
    // an even high and 2^31 - high for an odd one, whose upper halves are 65535 and 32767.
    ASSERT_EQ(v, high == 0 ? 0 : (high % 2 == 0 ? 65535 : 32767));
  }
  for (int i = 0; i < 2000; ++i) {
    const int32_t v = RandomInt(7);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 7);
  }
}

TEST_F(ScalarTest, MixLumaMinMax) {
  int32_t r, g, b;
  // The last input is the weight of the first colour out of 255. Blue is 200 * 64 / 255 + 50 * 191
  // / 255 = 50.2 + 37.45, rounded once to 88; rounding each part first would give 87.
  MixRGB(0, 100, 200, 255, 0, 50, 64, r, g, b);
  EXPECT_EQ(r, 191);
  EXPECT_EQ(g, 25);
  EXPECT_EQ(b, 88);
  MixRGB(0, 100, 200, 255, 0, 50, 0, r, g, b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 50);
  MixRGB(0, 100, 200, 255, 0, 50, 255, r, g, b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 100);
  EXPECT_EQ(b, 200);

  EXPECT_EQ(LumaInt(255, 0, 0), 54);
  EXPECT_EQ(LumaInt(0, 255, 0), 182);
  EXPECT_EQ(LumaInt(0, 0, 255), 18);
  // The three single channels above add up to only 254, so white reaches 255 only if the weighted
  // sum is rounded once at the end.
  EXPECT_EQ(LumaInt(255, 255, 255), 255);
  EXPECT_EQ(LumaInt(200, 100, 50), 118);
  EXPECT_FLOAT_EQ(LumaFloat(1.0f, 1.0f, 1.0f), 1.0f);
  EXPECT_EQ(LumaFloat(0.5f, 0.25f, 2.0f),
            static_cast<float>(0.2126 * 0.5 + 0.7152 * 0.25 + 0.0722 * 2.0));

  EXPECT_EQ(Min3Int(5, -2, -2), -2);
  EXPECT_EQ(Min4Int(3, 9, -1, 0), -1);
  EXPECT_EQ(Max4Int(-7, -7, -9, -8), -7);
  EXPECT_EQ(Min2Float(1.0f, 1.0f), 1.0f);
  // The earliest of equal values wins: -0 and +0 compare equal.
  EXPECT_TRUE(std::signbit(Min3Float(-0.0f, 0.0f, 1.0f)));
  EXPECT_FALSE(std::signbit(Max3Float(0.0f, -0.0f, -1.0f)));
}

TEST(Luma, RowLevelsEqualLumaIntForEveryColour) {
  // Every 8-bit colour, a row of 256 blues at a time, split in two calls
  // at a point that moves with green so the vector form's tails show, in
  // the vector form where the processor has it and in the plain one.
  const bool avx2 = colorops_avx2;
  std::vector<uint8_t> row(256 * 4), levels(256);
  for (const bool vector : {true, false}) {
    if (vector && !avx2) continue;
    colorops_avx2 = vector;
    int64_t differ = 0;
    for (int32_t r = 0; r < 256; ++r)
      for (int32_t g = 0; g < 256; ++g) {
        for (int32_t b = 0; b < 256; ++b) {
          // The fourth byte varies with the colour, so a form that let it into the sum would show.
          uint8_t* p = &row[size_t(4 * b)];
          p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b), p[3] = uint8_t(r ^ b);
        }
        const int32_t split = g % 19;
        LumaLevelsRGB8(row.data(), split, levels.data());
        LumaLevelsRGB8(&row[size_t(4 * split)], 256 - split, &levels[size_t(split)]);
        // Differences are counted and checked once per form, which avoids a separate check for
        // each of the 16.7 million colours.
        for (int32_t b = 0; b < 256; ++b) differ += levels[size_t(b)] != LumaInt(r, g, b);
      }
    EXPECT_EQ(differ, 0) << (vector ? "vector form" : "plain form");
  }
  colorops_avx2 = avx2;
}

}  // namespace
}  // namespace tobra
