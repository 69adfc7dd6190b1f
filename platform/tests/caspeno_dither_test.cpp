// Real-time dithering: the documented cells, the share of upper levels, and
// the row conversion against the single one.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/screen/caspeno.h"
#include "platform/tests/caspeno_draw_support.h"

namespace tobra {
namespace {

// Each test calls Use first, which picks a format by its place in DepthCases: 0 is 8 bits, 3 is 16
// bits, 5 is 32 bits.
class Dither : public ::testing::Test {
 protected:
  void Use(int index) {
    // The log restarts before the screen is installed, so that LogHas can find the mask line
    // written during set-up.
    UsePrivateLog();
    surface = MakeSurface(DepthCases()[index], 32, 32);
    InstallScreen(surface);
  }
  uint32_t At(int x, int y, int r, int g, int b) {
    ditherx = x;
    dithery = y;
    return rgbtocolordither(r, g, b);
  }
  void TearDown() override {
    UninstallScreen();
    if (surface) SDL_FreeSurface(surface);
  }
  SDL_Surface* surface = nullptr;
};

TEST_F(Dither, EightBitCells) {
  Use(0);
  EXPECT_EQ(At(0, 0, 255, 255, 255), 255u);
  // 222 is 6 * 32 + 7 * 4 + 2: red and blue fall one level short of full, green stays at 7.
  EXPECT_EQ(At(5, 11, 255, 255, 255), 222u);  // red/blue threshold 255 there
  EXPECT_TRUE(LogHas(" Mask: 5(R), 2(G), 0(B)"));
}

TEST_F(Dither, FifteenBitCells) {
  Use(1);
  // Value 128 lies halfway between levels 15 and 16 (31 * 128 / 256 = 15.5): this cell gives 16,
  // 15, 16 and its neighbour 15, 16, 15.
  EXPECT_EQ(At(0, 0, 128, 128, 128), 0x41F0u);
  EXPECT_EQ(At(1, 0, 128, 128, 128), 0x3E0Fu);
  EXPECT_TRUE(LogHas(" Mask: 10(R), 5(G), 0(B)"));
}

TEST_F(Dither, FifteenBitRgbOrderPutsRedLow) {
  Use(2);
  EXPECT_EQ(At(0, 0, 128, 0, 0), 16u);
  EXPECT_EQ(At(0, 0, 0, 0, 128), 16u << 10);
  EXPECT_TRUE(LogHas(" Mask: 0(R), 5(G), 10(B)"));
}

TEST_F(Dither, SixteenBitCellsAndPeriod) {
  Use(3);
  EXPECT_EQ(At(5, 11, 255, 255, 255), 0xF7FEu);
  EXPECT_EQ(At(0, 0, 255, 255, 255), 0xFFFFu);
  EXPECT_TRUE(LogHas(" Mask: 11(R), 5(G), 0(B)"));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      ASSERT_EQ(At(x, y, 77, 150, 201), At(x + 16, y + 32, 77, 150, 201));
      ASSERT_EQ(At(x, y, 0, 0, 0), 0u);
    }
}

// Every threshold occurs once per matrix, so across the 256 cells value v
// takes the upper level exactly f times: the levels sum to L * v.
TEST_F(Dither, AverageLevelIsExactForEveryValue) {
  Use(3);
  for (int v = 0; v < 256; ++v) {
    int64_t sr = 0, sg = 0, sb = 0;
    for (int c = 0; c < 256; ++c) {
      // The entries are already shifted to their channel's place, hence the shifts back. For v =
      // 128 the red sum is 3968: 128 cells at 15 and 128 at 16.
      sr += ditherred[v * 256 + c] >> 11;
      sg += dithergreen[v * 256 + c] >> 5;
      sb += ditherblue[v * 256 + c];
    }
    ASSERT_EQ(sr, 31 * v) << v;
    ASSERT_EQ(sg, 63 * v) << v;
    ASSERT_EQ(sb, 31 * v) << v;
  }
}

TEST_F(Dither, RowConversionEqualsSingleConversionsAtEveryDepth) {
  for (int index : {0, 1, 4}) {
    Use(index);
    uint8_t src[40 * 3];
    for (int i = 0; i < 40 * 3; ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
    // The spare bytes hold the guard checked after the last pixel, at offset 40 or 80.
    uint8_t dst[40 * 2 + 2];
    std::memset(dst, 0xEE, sizeof dst);
    ditherx = 7;
    dithery = 3;
    rgbrowtocolordither(src, 3, 40, dst);
    EXPECT_EQ(ditherx, 7);
    for (int i = 0; i < 40; ++i) {
      uint32_t v = dst[i * bytesperpixel];
      if (bytesperpixel == 2) v |= uint32_t{dst[i * 2 + 1]} << 8;
      ASSERT_EQ(v, At(7 + i, 3, src[3 * i], src[3 * i + 1], src[3 * i + 2])) << index << " " << i;
      ditherx = 7;
    }
    EXPECT_EQ(dst[40 * bytesperpixel], 0xEE);
    uint8_t none[2] = {1, 2};
    rgbrowtocolordither(src, 3, 0, none);
    EXPECT_EQ(none[0], 1);
    // Use runs again for the next format, so this one is released here; the null pointer keeps
    // TearDown from freeing it twice.
    UninstallScreen();
    SDL_FreeSurface(surface);
    surface = nullptr;
  }
}

TEST_F(Dither, ThirtyTwoBitsBuildsNothingAndConvertsPlainly) {
  Use(5);
  EXPECT_EQ(ditherred, nullptr);
  for (const std::string& l : LogLines()) EXPECT_EQ(l.find(" Mask:"), std::string::npos);
  EXPECT_EQ(At(3, 9, 10, 20, 30), rgbtocolor(10, 20, 30));
}

TEST_F(Dither, ReleasedTablesFallBackToThePlainConversion) {
  Use(3);
  FreeRealtimeDithering();
  // Levels 24, 25 and 6 are the nearest ones: 200 * 31 / 255 = 24.3 and 100 * 63 / 255 = 24.7. The
  // cell no longer matters.
  EXPECT_EQ(At(5, 11, 200, 100, 50), 0xC326u);
  uint8_t src[3] = {200, 100, 50}, dst[2];
  rgbrowtocolordither(src, 3, 1, dst);
  EXPECT_EQ(dst[0] | (dst[1] << 8), 0xC326);
}

}  // namespace
}  // namespace tobra
