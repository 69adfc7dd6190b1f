// The shared lookup tables against their rules, over every index.
#include "system/lookup_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tobra {
namespace {

int32_t Round(double v) { return static_cast<int32_t>(std::floor(static_cast<float>(v) + 0.5)); }

TEST(LookupTablesTest, EveryCellFollowsItsRule) {
  PrecalcTables();
  for (int32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(costable[i], Round(64.0 - 64.0 * std::cos(M_PI * i / 255.0))) << i;
    EXPECT_EQ(bytefloattable[i], static_cast<float>(i) / 255.0f) << i;
  }
  EXPECT_EQ(costable[0], 0);
  EXPECT_EQ(costable[127], 64);
  EXPECT_EQ(costable[128], 64);
  EXPECT_EQ(costable[255], 128);
  int32_t bad = 0;
  for (int32_t a = 0; a < 256; ++a)
    for (int32_t b = 0; b < 256; ++b) {
      const int32_t product = Round(a * b / 255.0);
      bad += multable[a][b] != product;
      bad += screentable[a][b] != Round(a + b - a * b / 255.0);
      bad += inversemultable[a][b] != 255 - product;
    }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(inversemultable[255][255], 0);
  EXPECT_EQ(screentable[0][77], 77);
  EXPECT_EQ(screentable[255][3], 255);
}

TEST(LookupTablesTest, CurvesFollowTheirControlPoints) {
  uint8_t straight[256];
  BuildCurveTable(0, 0, 85, 85, 170, 170, 255, 255, straight);
  for (int32_t i = 0; i < 256; ++i) EXPECT_EQ(straight[i], i) << i;
  // The default curve bends above the diagonal: it never falls, never
  // drops below it, and ends at 255.
  PrecalcTables();
  EXPECT_EQ(defaultcurve[255], 255);
  EXPECT_GT(defaultcurve[128], 200);
  for (int32_t i = 1; i < 256; ++i) {
    EXPECT_GE(defaultcurve[i], defaultcurve[i - 1]) << i;
    EXPECT_GE(defaultcurve[i], i) << i;
  }
  // Entries a curve never reaches keep their content.
  uint8_t part[256];
  for (uint8_t& v : part) v = 7;
  BuildCurveTable(0, 0, 0, 0, 100, 100, 100, 100, part);
  EXPECT_EQ(part[100], 100);
  EXPECT_EQ(part[101], 7);
  EXPECT_EQ(part[255], 7);
}

}  // namespace
}  // namespace tobra
