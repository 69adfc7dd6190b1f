/*
 * Checks the lookup tables for colour depth conversion, blending, multiplying and combining two
 * transparencies against formulas and worked cells. The fixture runs the two initialising calls
 * once, before its first test, and the tests then only read the shared global tables, so their
 * order does not matter. Most tables are checked over their whole range, with single cells added
 * where rounding is close. The last test builds the blend tables again and compares them with the
 * ones in use.
 */
#include "platform/core/caspeno_tables.h"
#include "platform/core/caspeno_tables_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

namespace tobra {
namespace {

class TablesTest : public ::testing::Test {
 protected:
  // gtest calls this once for the whole suite, not before each test. That is enough because no
  // test writes to the tables.
  static void SetUpTestSuite() {
    InitBlendTables();
    PrecalcMulTables();
  }
};

// Narrowing rounds to the nearest step: 4 * 31 / 255 = 0.49 gives 0 and 5 * 31 / 255 = 0.61 gives
// 1. Widening rounds as well, so 11 becomes 44.52, or 45, where repeating the bits would give 44;
// 48 becomes 194 instead of 195.
TEST_F(TablesTest, BitWidthTablesRoundAndWidenByRounding) {
  EXPECT_EQ(to5bittable[4], 0);
  EXPECT_EQ(to5bittable[5], 1);
  EXPECT_EQ(to5bittable[255], 31);
  EXPECT_EQ(to6bittable[2], 0);
  EXPECT_EQ(to6bittable[3], 1);
  EXPECT_EQ(to6bittable[255], 63);
  const int from5[32] = {0,   8,   16,  25,  33,  41,  49,  58,  66,  74,  82,
                         90,  99,  107, 115, 123, 132, 140, 148, 156, 165, 173,
                         181, 189, 197, 206, 214, 222, 230, 239, 247, 255};
  for (int k = 0; k < 32; ++k) EXPECT_EQ(from5bittable[k], from5[k]) << k;
  // Where the rounded widening differs from bit replication.
  const std::set<int> differ6 = {11, 12, 13, 14, 15, 48, 49, 50, 51, 52};
  for (int k = 0; k < 64; ++k) {
    const int replicated = (k << 2) | (k >> 4);
    if (differ6.count(k)) EXPECT_NE(from6bittable[k], replicated) << k;
    else EXPECT_EQ(from6bittable[k], replicated) << k;
  }
  EXPECT_EQ(from6bittable[11], 45);
  EXPECT_EQ(from6bittable[48], 194);
  // Narrowing the widened value gives the field back.
  for (int k = 0; k < 32; ++k) EXPECT_EQ(to5bittable[from5bittable[k]], k);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(to6bittable[from6bittable[k]], k);
}

// A row is a transparency and a column a signed difference, shifted by blendzero so that negative
// ones can be looked up. Row 0 returns the difference unchanged and row 255 returns 0. For row 128
// and -200 the value is -(127 * 200 / 255) = -99.6, rounded to -100.
TEST_F(TablesTest, BlendTableRowsAreOddSymmetricOpacities) {
  for (int t = 0; t < 256; ++t) {
    for (int d = -255; d <= 255; ++d) {
      const int32_t v = blendtable[t][blendzero + d];
      ASSERT_EQ(v, -blendtable[t][blendzero - d]) << t << " " << d;
      ASSERT_EQ(v, static_cast<int32_t>(std::lround((255.0 - t) * d / 255.0))) << t << " " << d;
    }
    EXPECT_EQ(blendtable[0][blendzero + t], t);
    EXPECT_EQ(blendtable[255][blendzero - t], 0);
  }
  EXPECT_EQ(blendtable[128][blendzero - 200], -100);
  EXPECT_EQ(blendtable[128][blendzero + 205], 102);
  EXPECT_EQ(blendtable[1][blendzero + 255], 254);
  EXPECT_EQ(blendtable[127][blendzero - 200], -100);
}

TEST_F(TablesTest, MulTableIsTheRoundedProductOverEveryPair) {
  for (int i = 0; i < 256; ++i) {
    for (int j = 0; j < 256; ++j) {
      // The defining recipe: the quotient as a 32-bit float, rounded half up.
      const float q = static_cast<float>(i * j / 255.0L);
      ASSERT_EQ(multable[i][j], static_cast<int32_t>(std::floor(q + 0.5))) << i << " " << j;
      ASSERT_EQ(multable[i][j], multable[j][i]);
    }
    EXPECT_EQ(multable[255][i], i);
  }
  EXPECT_EQ(multable[128][128], 64);
  EXPECT_EQ(multable[1][127], 0);
  EXPECT_EQ(multable[1][128], 1);
}

TEST_F(TablesTest, ByteFloatTableIsTheNearestFloat) {
  EXPECT_EQ(bytefloattable[0], 0.0f);
  EXPECT_EQ(bytefloattable[255], 1.0f);
  EXPECT_EQ(bytefloattable[128], 0.501960814f);
  for (int i = 0; i < 256; ++i) {
    const double exact = i / 255.0;
    const float f = bytefloattable[i];
    // The float is nearest when neither neighbour lies closer to the exact quotient. The
    // directions 2 and -1 lie outside the table's range, so 0 and 1 have a neighbour on both sides
    // too.
    EXPECT_LE(std::fabs(f - exact), std::fabs(std::nextafter(f, 2.0f) - exact));
    EXPECT_LE(std::fabs(f - exact), std::fabs(std::nextafter(f, -1.0f) - exact));
  }
}

TEST_F(TablesTest, TransPairInvariantsHoldInEveryCell) {
  // In these cells both exact weights end in a half and both were rounded up. For (85, 153) the
  // source opacity is 0.4 and the combined opacity 0.8, so each weight is 127.5 and becomes 128,
  // which makes 256.
  const std::set<std::pair<int, int>> sum256 = {
      {85, 153}, {195, 195}, {221, 225}, {225, 221}, {229, 225}};
  for (int td = 0; td < 256; ++td) {
    for (int ts = 0; ts < 256; ++ts) {
      const ttranspair& c = transpairtable[td][ts];
      ASSERT_EQ(c.transparency, (2 * td * ts + 255) / 510) << td << " " << ts;
      ASSERT_GE(c.destweight, 0);
      ASSERT_LE(c.destweight, 255);
      ASSERT_GE(c.sourceweight, 0);
      ASSERT_LE(c.sourceweight, 255);
      const int sum = c.destweight + c.sourceweight;
      // With both sides fully transparent the combined opacity is 0 and there is nothing to weigh,
      // so both weights are 0.
      if (td == 255 && ts == 255) EXPECT_EQ(sum, 0);
      else if (sum256.count({td, ts})) EXPECT_EQ(sum, 256) << td << " " << ts;
      else ASSERT_EQ(sum, 255) << td << " " << ts;
    }
  }
  auto same = [](const ttranspair& c, int wd, int ws, int t) {
    return c.destweight == wd && c.sourceweight == ws && c.transparency == t;
  };
  // An opaque source hides the destination. Over an opaque destination the weights are simply the
  // source's transparency and its opacity.
  for (int i = 0; i < 256; ++i) {
    EXPECT_TRUE(same(transpairtable[i][0], 0, 255, 0)) << i;
    EXPECT_TRUE(same(transpairtable[0][i], i, 255 - i, 0)) << i;
    // Index 255 is left out because the two rules contradict each other there; that cell is
    // checked on its own below.
    if (i < 255) {
      EXPECT_TRUE(same(transpairtable[255][i], 0, 255, i)) << i;
      EXPECT_TRUE(same(transpairtable[i][255], 255, 0, i)) << i;
    }
  }
  EXPECT_TRUE(same(transpairtable[255][255], 0, 0, 255));
}

struct TransPairCase {
  int td, ts, wd, ws, t;
};

// For (128, 128) the source opacity is 127 / 255 = 0.498 and the combined opacity 0.748. Their
// ratio of 0.666 gives a source weight of 170, and the destination gets 85.
TEST_F(TablesTest, TransPairCellsIncludingTheHalfwayOnes) {
  const TransPairCase cases[] = {
      {128, 128, 85, 170, 64},
      {0, 128, 128, 127, 0},
      {64, 192, 177, 78, 48},
      {254, 254, 127, 128, 253},
      {1, 1, 1, 254, 0},
      // The thirteen cells whose exact weight is an integer and a half,
      // decided by the single-precision opacities.
      {17, 45, 42, 213, 3},
      {25, 117, 110, 145, 11},
      {51, 51, 42, 213, 10},
      {85, 153, 128, 128, 51},
      {85, 225, 213, 42, 75},
      {125, 153, 111, 144, 75},
      {153, 85, 42, 213, 51},
      {187, 75, 25, 230, 55},
      {195, 195, 111, 145, 149},
      {221, 153, 43, 212, 133},
      {221, 225, 128, 128, 195},
      {225, 221, 111, 145, 195},
      {229, 225, 111, 145, 202},
  };
  for (const auto& k : cases) {
    const ttranspair& c = transpairtable[k.td][k.ts];
    EXPECT_EQ(c.destweight, k.wd) << k.td << " " << k.ts;
    EXPECT_EQ(c.sourceweight, k.ws) << k.td << " " << k.ts;
    EXPECT_EQ(c.transparency, k.t) << k.td << " " << k.ts;
  }
}

TEST_F(TablesTest, CompiledTablesEqualTheirRecipesInEveryCell) {
  // The program's tables come from the build step; the recipes run here
  // again must give every cell, floats bit for bit.
  auto built = std::make_unique<tbuiltblendtables>();
  BuildBlendTables(*built);
  EXPECT_EQ(std::memcmp(built->to5bit, to5bittable, sizeof to5bittable), 0);
  EXPECT_EQ(std::memcmp(built->to6bit, to6bittable, sizeof to6bittable), 0);
  EXPECT_EQ(std::memcmp(built->from5bit, from5bittable, sizeof from5bittable), 0);
  EXPECT_EQ(std::memcmp(built->from6bit, from6bittable, sizeof from6bittable), 0);
  EXPECT_EQ(std::memcmp(built->bytefloat, bytefloattable, sizeof bytefloattable), 0);
  // These tables are compared cell by cell so that a failure names the cell. The pairs are
  // compared by field, which keeps any padding bytes out of it.
  for (int i = 0; i < 256; ++i) {
    for (int j = 0; j < 511; ++j) ASSERT_EQ(built->blend[i][j], blendtable[i][j]) << i << " " << j;
    for (int j = 0; j < 256; ++j) {
      ASSERT_EQ(built->mul[i][j], multable[i][j]) << i << " " << j;
      const ttranspair& a = built->transpair[i][j];
      const ttranspair& b = transpairtable[i][j];
      ASSERT_TRUE(a.destweight == b.destweight && a.sourceweight == b.sourceweight &&
                  a.transparency == b.transparency)
          << i << " " << j;
    }
  }
}

}  // namespace
}  // namespace tobra
