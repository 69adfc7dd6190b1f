// The transparency grid: its cells per style in every layout's own pixel
// format, and what the compositor lays under transparent pixels with it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "image/image.h"
#include "image/render.h"
#include "image/tests/composite_support.h"
#include "platform/core/little_endian.h"

namespace tobra {
namespace {

class TransparencyGrid : public testsupport::ImageFixture {
 protected:
  void TearDown() override {
    // The other tests' grid (white and 204) again.
    checkerstyle = 4;
    checkercolor1[0] = checkercolor1[1] = checkercolor1[2] = 255;
    checkercolor2[0] = checkercolor2[1] = checkercolor2[2] = 204;
    BuildCheckerboard();
    ImageFixture::TearDown();
  }
  static void Style(int32_t style, std::array<uint8_t, 3> c1, std::array<uint8_t, 3> c2) {
    checkerstyle = style;
    std::memcpy(checkercolor1, c1.data(), 3);
    std::memcpy(checkercolor2, c2.data(), 3);
    BuildCheckerboard();
  }
  // The first colour channel of a pattern pixel on the 8-bit scale.
  static int32_t First(int32_t fmt, int32_t row, int32_t x) {
    const uint8_t* p = CheckerboardPixel(fmt, row, x);
    switch (pixellayouts[fmt].channelsize) {
      case 1: return p[0];
      case 2: return LoadLE16(p);
      default: return static_cast<int32_t>(LoadLEFloat(p) * 1000.0f);
    }
  }
};

// Row A, band 0 and band 1; row B, band 0 and band 1: per style and layout
// (16-bit words, HDR in thousandths).
TEST_F(TransparencyGrid, CellsFollowTheStyleInEveryLayout) {
  struct trow {
    int32_t fmt, style, a0, a1, b0, b1;
  } const rows[] = {
      {layoutrgb8, 1, 192, 128, 128, 192},
      {layoutrgb8, 2, 192, 255, 255, 192},
      {layoutrgb8, 3, 192, 255, 128, 192},
      {layoutrgb8, 4, 46, 255, 255, 46},
      {layoutcmyk8, 1, 71, 122, 122, 71},
      {layoutcmyk8, 2, 71, 0, 0, 71},
      {layoutgrey8, 1, 192, 128, 128, 192},
      {layoutgrey8, 4, 99, 255, 255, 99},
      {layoutlab8, 1, 198, 128, 128, 198},
      {layoutlab8, 2, 198, 255, 255, 198},
      {layoutrgb16, 1, 49344, 32896, 32896, 49344},
      {layoutrgb16, 4, 46 * 257, 65535, 65535, 46 * 257},
      {layoutgrey16, 3, 49344, 65535, 32896, 49344},
      {layoutgrey16, 4, 25443, 65535, 65535, 25443},
      {layouthdr, 1, 750, 500, 500, 750},
      {layouthdr, 2, 750, 1000, 1000, 750},
  };
  for (const trow& r : rows) {
    SCOPED_TRACE(testing::Message() << "layout " << r.fmt << " style " << r.style);
    Style(r.style, {46, 101, 150}, {255, 255, 255});
    for (int32_t x : {0, 7}) {
      EXPECT_EQ(First(r.fmt, 0, x), r.a0);
      EXPECT_EQ(First(r.fmt, 1, x), r.b0);
    }
    for (int32_t x : {8, 15}) {
      EXPECT_EQ(First(r.fmt, 0, x), r.a1);
      EXPECT_EQ(First(r.fmt, 1, x), r.b1);
    }
  }
  // The other channels: Lab's light cell is 198, 127, 128; CMYK's dark
  // 122, 94, 94, 46; every transparency byte is 0 (opaque).
  Style(1, {0, 0, 0}, {0, 0, 0});
  const uint8_t* lab = CheckerboardPixel(layoutlab8, 0, 0);
  EXPECT_EQ(lab[1], 127);
  EXPECT_EQ(lab[2], 128);
  EXPECT_EQ(lab[3], 0);
  const uint8_t* cmyk = CheckerboardPixel(layoutcmyk8, 0, 8);
  EXPECT_EQ(std::vector<uint8_t>(cmyk, cmyk + 8),
            (std::vector<uint8_t>{122, 94, 94, 46, 0, 0, 0, 0}));
}

TEST_F(TransparencyGrid, AStyleOutsideOneToFourLeavesTheRows) {
  Style(2, {0, 0, 0}, {0, 0, 0});
  for (int32_t style : {0, 5, -1}) {
    Style(style, {1, 2, 3}, {4, 5, 6});
    EXPECT_EQ(First(layoutrgb8, 0, 8), 255) << style;
  }
}

// Over a transparent area the screen shows the cells: 8 x 8 squares fixed to
// image coordinates; grey images show no grid and set no transparency mark.
TEST_F(TransparencyGrid, TheCompositorLaysTheCellsUnderTransparentPixels) {
  Style(1, {0, 0, 0}, {0, 0, 0});
  const int32_t rgb = NewImage(32, 16, 1);
  AddLayer(rgb, 32, 16, 0, 0, {10, 20, 30, 255});
  InvalidateImage(rgb);
  waitwhilerender(rgb);
  for (int32_t y : {0, 7, 8, 15}) {
    const std::vector<uint8_t> row = ScreenRow(rgb, y);
    for (int32_t x : {0, 7, 8, 15, 16, 24}) {
      const int32_t want = ((x & 8) == 0) == ((y & 8) == 0) ? 192 : 128;
      EXPECT_EQ(row[4 * x], want) << x << "," << y;
      EXPECT_EQ(row[4 * x + 2], want) << x << "," << y;
    }
  }
  EXPECT_EQ(images[rgb].transparencyflags & 1, 1);

  for (int32_t chsize : {1, 2}) {
    const int32_t grey = NewImage(16, 16, 4, chsize);
    AddLayer(grey, 16, 16, 0, 0, testsupport::Pixel(4, chsize, {40}, 255));
    InvalidateImage(grey);
    waitwhilerender(grey);
    const std::vector<uint8_t> row = ScreenRow(grey, 0);
    EXPECT_EQ(row[4 * 0], row[4 * 8]) << "no cells, grey " << chsize;
    EXPECT_EQ(images[grey].transparencyflags & 1, 0) << "no mark, grey " << chsize;
  }
}

}  // namespace
}  // namespace tobra
