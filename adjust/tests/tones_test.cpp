// The row mappers and tables of Levels, Curves and the simple adjustments,
// against literal references in every layout they handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "adjust/levels.h"
#include "adjust/tones.h"
#include "helpers/pixel_layouts.h"
#include "image/tests/composite_support.h"

namespace tobra {
namespace {

using testsupport::Pixel;
using bytes = std::vector<uint8_t>;

// Checks per-pixel tone adjustments by building a one-pixel row, mapping it in place and comparing
// the whole row with an expected one. Pixel packs both rows from a colour mode, a sample size in
// bytes and the channel values, and LayoutOf turns the same mode and size into the layout index
// the mappers take. Input and expectation carry the same last value, the transparency, so a mapper
// that touches that byte fails too. Levels, Curves and Posterize need their table built before a
// row is mapped; the other mappers work from their arguments alone.
int32_t LayoutOf(int32_t mode, int32_t size) { return PixelLayoutIndex(mode, size); }

TEST(LevelsTable, VectorsAndGuards) {
  uint8_t t[256];
  tlevels l;
  ComputeLevelsTable(l, t);
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(t[i], i) << "defaults are the identity";
  // The range 50..200 is stretched over 0..255, so 125 lies halfway and gives 127.5, expected as
  // 128. Inputs outside the range, such as 10 and 230, stop at the ends.
  l.inputblack = 50, l.inputwhite = 200;
  ComputeLevelsTable(l, t);
  EXPECT_EQ(t[50], 0);
  EXPECT_EQ(t[125], 128);
  EXPECT_EQ(t[200], 255);
  EXPECT_EQ(t[10], 0);
  EXPECT_EQ(t[230], 255);
  // The grey exponent: the darkest output through 0.01.
  l = tlevels{};
  // A grey of 2 acts as the exponent 1/2: 0.01 becomes 0.1, and 0.1 * 255 is 25.5, expected as 25.
  // A grey of 0.5 squares it instead, leaving 0.0001 * 255, which is 0.
  l.grey = 2.0f;
  ComputeLevelsTable(l, t);
  EXPECT_EQ(t[0], 25);
  l.grey = 0.5f;
  ComputeLevelsTable(l, t);
  EXPECT_EQ(t[0], 0);
  l.grey = 0.0f;  // exponent 0.0001, no division by zero
  ComputeLevelsTable(l, t);
  EXPECT_GE(t[128], 254);
  // Handles out of order or out of range (typed, or read from a file).
  const struct {
    // White is held to 1..255 first and black then has to stay at least one below it: 200 and 100
    // become 99 and 100, while 0 and 0 become 0 and 1. That gap keeps the divisor, white minus
    // black, from being zero.
    int32_t ib, iw, wantb, wantw;
  } order[] = {{200, 100, 99, 100}, {0, 0, 0, 1}, {-40, 900, 0, 255}, {255, 255, 254, 255}};
  for (const auto& c : order) {
    tlevels o;
    o.inputblack = c.ib, o.inputwhite = c.iw;
    o.outputblack = c.ib, o.outputwhite = c.iw;
    // A negative grey comes back as 0 and a channel past the end as 4, the highest choice.
    o.grey = -3.0f, o.channel = 77;
    OrderLevelsHandles(o);
    EXPECT_EQ(o.inputblack, c.wantb) << c.ib << " " << c.iw;
    EXPECT_EQ(o.inputwhite, c.wantw);
    EXPECT_EQ(o.outputblack, c.wantb);
    EXPECT_EQ(o.grey, 0.0f);
    EXPECT_EQ(o.channel, 4);
    ComputeLevelsTable(o, t);  // no divisor reaches zero
  }
}

// Channel 1 means all channels, and 2 upwards picks a single one, so 2 is red in RGB and the first
// ink in CMYK. Grey has one channel and is mapped whatever the choice. At 16 bits the midpoint
// must be 32768, computed at full depth; the 8-bit table's 128 scaled by 257 would give 32896.
TEST(LevelsRows, EveryLayoutHonoursTheChannel) {
  tlevels l;
  l.inputblack = 50, l.inputwhite = 200;
  uint8_t t[256];
  ComputeLevelsTable(l, t);
  const struct {
    int32_t mode, size, channel;
    std::vector<double> in, want;
  } cases[] = {
      {colormodergb, 1, 1, {125, 40, 210}, {128, 0, 255}},
      {colormodergb, 1, 2, {125, 40, 210}, {128, 40, 210}},
      {colormodelab, 1, 3, {125, 125, 125}, {125, 128, 125}},
      {colormodecmyk, 1, 2, {125, 125, 125, 125}, {128, 125, 125, 125}},
      {colormodecmyk, 1, 1, {125, 125, 125, 125}, {128, 128, 128, 128}},
      {colormodegrey, 1, 3, {125}, {128}},
      // 16 bits: the channel choice holds and grey is mapped.
      {colormodergb, 2, 2, {125 * 257, 125 * 257, 125 * 257}, {32768, 125 * 257, 125 * 257}},
      {colormodergb, 2, 1, {40 * 257, 200 * 257, 125 * 257}, {0, 65535, 32768}},
      {colormodecmyk,
       2,
       4,
       {125 * 257, 125 * 257, 125 * 257, 125 * 257},
       {125 * 257, 125 * 257, 32768, 125 * 257}},
      {colormodegrey, 2, 1, {125 * 257}, {32768}},
      // HDR: no upper clamp.
      {colormodehdr, 4, 1, {1.5, 0.0, 200.0 / 255}, {1.7 * (1.5 - 50.0 / 255), 0.0, 1.0}},
  };
  for (const auto& c : cases) {
    l.channel = c.channel;
    bytes row = Pixel(c.mode, c.size, c.in, 77);
    LevelsMapRow(l, t, LayoutOf(c.mode, c.size), row.data(), 1);
    const bytes want = Pixel(c.mode, c.size, c.want, 77);
    // HDR samples are floats, so they are compared with a tolerance rather than byte by byte. The
    // gain is 255 / 150 = 1.7, which takes 1.5 to about 2.22; a result above 1 has to survive.
    // Byte 12, after the three floats, is the transparency.
    if (c.size == 4) {
      float v[3];
      std::memcpy(v, row.data(), 12);
      for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(v[k], c.want[k], 1e-5) << k;
      EXPECT_GT(v[0], 1.0f);
      EXPECT_EQ(row[12], 77);
    } else {
      EXPECT_EQ(row, want) << c.mode << "/" << c.size << " channel " << c.channel;
    }
  }
}

TEST(CurvesRows, TablesFromEveryChannelsPoints) {
  int32_t points[4][4];
  // Each curve has two points, stored as input, output, input, output. Points on the diagonal give
  // the identity.
  for (auto& p : points) p[0] = p[1] = 64, p[2] = p[3] = 192;
  uint8_t tables[4][256];
  BuildCurveTables(points, tables);
  for (int32_t c = 0; c < 4; ++c)
    for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(tables[c][i], i) << c << " " << i;
  // Index 0 is the curve for all channels, and 1 to 3 belong to the single channels.
  points[0][0] = 0, points[0][1] = 255;  // lifts the darks
  BuildCurveTables(points, tables);
  EXPECT_GT(tables[0][0], 10);
  // Red alone darkened: only red moves, then all pass the all-channels curve.
  for (auto& p : points) p[0] = p[1] = 64, p[2] = p[3] = 192;
  // Only the outputs move: 64 now gives 0 and 192 gives 64. The value at 128 is taken from the
  // built table, so the cases below test how rows use the table, not the exact shape of the curve.
  points[1][1] = 0, points[1][3] = 64;
  BuildCurveTables(points, tables);
  const uint8_t red = tables[1][128];
  EXPECT_LT(red, 100);
  // Grey stays at 128 although the first channel's curve is darkened, because it follows the
  // all-channels curve alone. The 16-bit value 100 is less than one 8-bit step of 257, so rounding
  // it to 8 bits on the way would lose it.
  const struct {
    int32_t mode, size;
    std::vector<double> in, want;
  } cases[] = {
      {colormodergb, 1, {128, 128, 128}, {double(red), 128, 128}},
      {colormodelab, 1, {128, 128, 128}, {double(red), 128, 128}},
      {colormodecmyk, 1, {128, 128, 128, 128}, {double(red), 128, 128, 128}},
      {colormodegrey, 1, {128}, {128}},
      {colormodergb, 2, {128 * 257, 100, 65535}, {double(red) * 257, 100, 65535}},
  };
  for (const auto& c : cases) {
    bytes row = Pixel(c.mode, c.size, c.in, 9);
    CurvesMapRow(tables, LayoutOf(c.mode, c.size), row.data(), 1);
    EXPECT_EQ(row, Pixel(c.mode, c.size, c.want, 9)) << c.mode << "/" << c.size;
  }
  // Unlike Levels, Curves limits HDR to 1, so 2.0 comes out as 1.0. The third channel, 0.25 * 255
  // = 63.75, falls between two table entries and is therefore allowed an error of one step.
  bytes hdr = Pixel(colormodehdr, 4, {128.0 / 255, 2.0, 0.25}, 9);
  CurvesMapRow(tables, layouthdr, hdr.data(), 1);
  float v[3];
  std::memcpy(v, hdr.data(), 12);
  EXPECT_NEAR(v[0], red / 255.0, 1e-6);
  EXPECT_FLOAT_EQ(v[1], 1.0f);
  EXPECT_NEAR(v[2], 0.25, 1.0 / 255);
  // NaN channels (a file's, or the 0xFF bytes read outside a layer) once
  // indexed the table far out of bounds: they now count as 0.
  bytes nan = Pixel(colormodehdr, 4, {std::nan(""), std::nan(""), 0.0}, 9);
  // Zeros go through the same tables as the reference, so the check holds whatever the curves give
  // at 0.
  bytes zero = Pixel(colormodehdr, 4, {0.0, 0.0, 0.0}, 9);
  CurvesMapRow(tables, layouthdr, nan.data(), 1);
  CurvesMapRow(tables, layouthdr, zero.data(), 1);
  EXPECT_EQ(nan, zero);
}

TEST(DesaturateRows, MethodsAndLayouts) {
  const float custom[3] = {1, 1, 1};
  // Pure red shows the red weight of methods 1 to 5: the plain average gives 255 / 3 = 85, and
  // method 4 gives 0.299 * 255, about 76.
  const int32_t want8[5] = {85, 54, 57, 76, 54};
  for (int32_t m = 1; m <= 5; ++m) {
    bytes row = Pixel(colormodergb, 1, {255, 0, 0}, 5);
    DesaturateMapRow(m, custom, layoutrgb8, row.data(), 1);
    EXPECT_EQ(row, Pixel(colormodergb, 1,
                         {double(want8[m - 1]), double(want8[m - 1]), double(want8[m - 1])}, 5))
        << m;
  }
  // Method 6 uses the custom weights. They add up to 3 here, yet white must stay white and not
  // overflow. Lab keeps its lightness and sets both colour channels to neutral, 128 or 128 * 257 =
  // 32896, and CMYK is left as it is.
  const struct {
    int32_t mode, size, method;
    std::vector<double> in, want;
  } cases[] = {
      {colormodergb, 1, 6, {255, 255, 255}, {255, 255, 255}},
      {colormodergb, 2, 6, {65535, 65535, 65535}, {65535, 65535, 65535}},
      {colormodergb, 2, 1, {65535, 0, 0}, {21845, 21845, 21845}},
      {colormodergb, 2, 4, {65535, 0, 0}, {19595, 19595, 19595}},
      {colormodelab, 1, 3, {70, 20, 240}, {70, 128, 128}},
      {colormodelab, 2, 3, {7000, 20, 60000}, {7000, 32896, 32896}},
      {colormodecmyk, 1, 3, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    bytes row = Pixel(c.mode, c.size, c.in, 5);
    DesaturateMapRow(c.method, custom, LayoutOf(c.mode, c.size), row.data(), 1);
    EXPECT_EQ(row, Pixel(c.mode, c.size, c.want, 5)) << c.mode << "/" << c.size << " " << c.method;
  }
  // The average of 3, 0 and 0 is exactly 1.0, so the float bytes can be compared directly.
  bytes hdr = Pixel(colormodehdr, 4, {3.0, 0, 0}, 5);
  DesaturateMapRow(1, custom, layouthdr, hdr.data(), 1);
  EXPECT_EQ(hdr, Pixel(colormodehdr, 4, {1.0, 1.0, 1.0}, 5));
}

// Lab passes through unchanged, while CMYK complements all four inks, the last from 5 to 250.
// Inverting a second time must restore the exact bytes at either depth.
TEST(InvertRows, ComplementsColourChannelsOnly) {
  const struct {
    int32_t mode, size;
    std::vector<double> in, want;
  } cases[] = {
      {colormodergb, 1, {0, 100, 255}, {255, 155, 0}},
      {colormodecmyk, 1, {0, 100, 255, 5}, {255, 155, 0, 250}},
      {colormodegrey, 2, {1000}, {64535}},
      {colormodergb, 2, {0, 1, 65535}, {65535, 65534, 0}},
      {colormodelab, 1, {10, 20, 30}, {10, 20, 30}},
  };
  for (const auto& c : cases) {
    bytes row = Pixel(c.mode, c.size, c.in, 33);
    const bytes before = row;
    const int32_t layout = LayoutOf(c.mode, c.size);
    InvertMapRow(layout, row.data(), 1);
    EXPECT_EQ(row, Pixel(c.mode, c.size, c.want, 33)) << c.mode << "/" << c.size;
    InvertMapRow(layout, row.data(), 1);
    EXPECT_EQ(row, before);
  }
}

// A pixel equal to the level turns white: a mean of 100 passes level 100 and fails 101. The level
// is on the 8-bit scale for 16-bit rows too, and Lab is judged by its lightness alone, with its
// colour channels set to neutral.
TEST(ThresholdRows, LevelsAndLayouts) {
  const struct {
    int32_t mode, size, level;
    std::vector<double> in, want;
  } cases[] = {
      {colormodergb, 1, 100, {100, 100, 100}, {255, 255, 255}},
      {colormodergb, 1, 101, {100, 100, 100}, {0, 0, 0}},
      {colormodergb, 2, 100, {100 * 257, 100 * 257, 100 * 257}, {65535, 65535, 65535}},
      {colormodegrey, 1, 50, {49}, {0}},
      {colormodelab, 1, 50, {60, 10, 250}, {255, 128, 128}},
      {colormodelab, 2, 50, {40 * 257, 10, 250}, {0, 32896, 32896}},
      {colormodecmyk, 1, 50, {60, 10, 250, 3}, {60, 10, 250, 3}},
  };
  for (const auto& c : cases) {
    bytes row = Pixel(c.mode, c.size, c.in, 8);
    ThresholdMapRow(c.level, LayoutOf(c.mode, c.size), row.data(), 1);
    EXPECT_EQ(row, Pixel(c.mode, c.size, c.want, 8)) << c.mode << "/" << c.size;
  }
  // CMYK has no level to compare, which is reported as -1; its rows stay unchanged.
  const bytes ink = Pixel(colormodecmyk, 1, {1, 2, 3, 4}, 0);
  EXPECT_EQ(ThresholdLevel(layoutcmyk8, ink.data()), -1);
  // The word-wide 8-bit RGB loop against the mean each pixel has, sums on
  // both sides of every tested level, the transparency kept.
  for (const int32_t level : {0, 1, 99, 100, 101, 254, 255}) {
    bytes row(4 * 768);
    for (int32_t i = 0; i < 768; ++i) {
      // The channel sum rises by one per pixel and equals 3 * level at i = 384, so pixels 383 and
      // 384 sit on either side of the limit. For level 100 the sums run from 0, clamped from -84,
      // up to 683.
      const int32_t s = std::clamp(3 * level - 384 + i, 0, 765);
      // The sum is spread over the channels in turn, each filled to 255 before the next starts:
      // 300 becomes 255, 45, 0.
      row[size_t(i) * 4] = uint8_t(std::min(s, 255));
      row[size_t(i) * 4 + 1] = uint8_t(std::clamp(s - 255, 0, 255));
      row[size_t(i) * 4 + 2] = uint8_t(std::clamp(s - 510, 0, 255));
      // The transparency wraps every 256 pixels, so each byte value occurs three times in the row.
      row[size_t(i) * 4 + 3] = uint8_t(i);
    }
    bytes want = row;
    // The reference is worked out pixel by pixel through ThresholdLevel, independently of the loop
    // that handles the whole row.
    for (int32_t i = 0; i < 768; ++i) {
      uint8_t* p = &want[size_t(i) * 4];
      p[0] = p[1] = p[2] = ThresholdLevel(layoutrgb8, p) >= level ? 255 : 0;
    }
    ThresholdMapRow(level, layoutrgb8, row.data(), 768);
    ASSERT_EQ(row, want) << level;
  }
}

TEST(PosterizeRows, TableAndLayouts) {
  uint8_t t[256];
  // Sixteen levels lie 255 / 15 = 17 apart, and a value drops to the level below it: 200 becomes
  // 11 * 17 = 187. With two levels the step is 255, so everything short of 255 falls to 0.
  BuildPosterizeTable(16, t);
  EXPECT_EQ(t[200], 187);
  BuildPosterizeTable(2, t);
  for (int32_t i = 0; i < 255; ++i) ASSERT_EQ(t[i], 0) << i;
  EXPECT_EQ(t[255], 255);
  BuildPosterizeTable(256, t);
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
  BuildPosterizeTable(9999, t);  // held to 2..256
  EXPECT_EQ(t[200], 200);
  BuildPosterizeTable(16, t);
  // 16-bit results are the 8-bit levels times 257, and HDR values are held to 0..1 before they are
  // looked up.
  const struct {
    int32_t mode, size;
    std::vector<double> in, want;
  } cases[] = {
      {colormodergb, 1, {200, 255, 0}, {187, 255, 0}},
      {colormodecmyk, 1, {200, 200, 200, 200}, {187, 187, 187, 187}},
      {colormodegrey, 1, {200}, {187}},
      {colormodergb, 2, {200 * 257, 65535, 0}, {187 * 257, 65535, 0}},
      {colormodehdr, 4, {200.0 / 255, 3.0, -1.0}, {187.0 / 255, 1.0, 0.0}},
      {colormodehdr, 4, {std::nan(""), 0.0, 1.0}, {0.0, 0.0, 1.0}},  // NaN as 0, not an index
  };
  for (const auto& c : cases) {
    bytes row = Pixel(c.mode, c.size, c.in, 4);
    PosterizeMapRow(t, LayoutOf(c.mode, c.size), row.data(), 1);
    EXPECT_EQ(row, Pixel(c.mode, c.size, c.want, 4)) << c.mode << "/" << c.size;
  }
}

TEST(AutoRows, ContrastAndBalance) {
  // The stretch takes 32 to 0 and 223 to 255, a gain of 255 / 191, so 128 gives 96 * 1.335, again
  // about 128. Lab is left alone.
  bytes row = Pixel(colormodergb, 1, {32, 223, 128}, 2);
  AutoContrastMapRow(layoutrgb8, row.data(), 1);
  EXPECT_EQ(row, Pixel(colormodergb, 1, {0, 255, 128}, 2));
  bytes lab = Pixel(colormodelab, 1, {32, 223, 128}, 2);
  AutoContrastMapRow(layoutlab8, lab.data(), 1);
  EXPECT_EQ(lab, Pixel(colormodelab, 1, {32, 223, 128}, 2));
  // The channel with the largest sum is lowered by 16 and the one with the smallest is raised by
  // 16. A tie for an end leaves that end out: 300, 300, 100 only raises the third. The last case
  // needs 64-bit comparison, since the low 32 bits of 1 << 40 are zero and would rank below 5.
  const struct {
    int64_t sums[3];
    int32_t want[3];
  } cases[] = {
      {{300, 200, 100}, {-16, 0, 16}},
      {{300, 300, 100}, {0, 0, 16}},
      {{100, 100, 100}, {0, 0, 0}},
      {{int64_t(1) << 40, 5, int64_t(1) << 41}, {0, 16, -16}},
  };
  for (const auto& c : cases) {
    int32_t o[3];
    AutoBalanceOffsets(c.sums, o);
    EXPECT_EQ(std::vector<int32_t>(o, o + 3), std::vector<int32_t>(c.want, c.want + 3));
  }
  // Offsets are in 8-bit units and results stop at the ends of the range: 10 - 16 gives 0 and 250
  // + 16 gives 255. At 16 bits the offset is scaled to 16 * 257 = 4112, so 10000 becomes 5888 and
  // 65000 stops at 65535.
  const int32_t o[3] = {-16, 0, 16};
  bytes b8 = Pixel(colormodergb, 1, {10, 10, 250}, 1);
  AutoBalanceMapRow(o, layoutrgb8, b8.data(), 1);
  EXPECT_EQ(b8, Pixel(colormodergb, 1, {0, 10, 255}, 1));
  bytes b16 = Pixel(colormodergb, 2, {10000, 10, 65000}, 1);
  AutoBalanceMapRow(o, layoutrgb16, b16.data(), 1);
  EXPECT_EQ(b16, Pixel(colormodergb, 2, {10000 - 16 * 257, 10, 65535}, 1));
}

}  // namespace
}  // namespace tobra
