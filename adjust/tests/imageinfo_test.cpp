// The colour count against ImageMagick and the histogram's levels in every
// layout, through the composite the commands read.
#include "adjust/imageinfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "adjust/adjust.h"
#include "helpers/colorops.h"
#include "cmake/test_files.h"
#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/tests/composite_support.h"

namespace tobra {
namespace {

using testsupport::Pixel;

std::vector<std::string> told;

class ImageInfoTest : public testsupport::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    told.clear();
    keptmessage = adjustmessagehook;
    adjustmessagehook = [](const std::string& text) { told.push_back(text); };
    ImageInfoUnitInit();
  }
  void TearDown() override {
    adjustmessagehook = keptmessage;
    ImageFixture::TearDown();
  }
  // One layer holding the given pixels, row by row, rendered.
  int32_t ImageOf(int32_t mode, int32_t size, int32_t w, int32_t h,
                  const std::vector<std::vector<uint8_t>>& pixels) {
    const int32_t image = NewImage(w, h, mode, size);
    AddLayer(image, w, h, 0, 0, pixels[0]);
    const int32_t ps = images[image].pixelsize;
    for (int32_t i = 0; i < w * h; ++i) {
      const std::vector<uint8_t>& p = pixels[size_t(i) % pixels.size()];
      MemoryRowWrite((i % w) * ps, i / w, (i % w) * ps + ps - 1, Layer(images[image], 1).pixels,
                     p.data());
    }
    InvalidateImage(image);
    waitwhilerender(image);
    return image;
  }
  void (*keptmessage)(const std::string&) = nullptr;
};

TEST_F(ImageInfoTest, TheColourCountAgreesWithImageMagick) {
  // Random colours from a small set, so that repeats occur, written also as
  // a PPM for ImageMagick.
  const int32_t w = 97, h = 41;
  std::mt19937 random(7);
  std::vector<std::vector<uint8_t>> pixels;
  std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int32_t i = 0; i < w * h; ++i) {
    const uint8_t r = uint8_t(random() % 7 * 40), g = uint8_t(random() % 5 * 60),
                  b = uint8_t(random() % 256);
    pixels.push_back({r, g, b, 0});
    ppm += char(r), ppm += char(g), ppm += char(b);
  }
  const int32_t image = ImageOf(colormodergb, 1, w, h, pixels);
  const std::string path = std::string(TOBRA_TEST_HOME) + "/tmp/count.ppm";
  WriteAll(path, ppm);
  std::FILE* p = popen(("identify -format %k " + path).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char text[32] = {0};
  ASSERT_NE(std::fgets(text, sizeof text, p), nullptr);
  pclose(p);
  std::remove(path.c_str());
  EXPECT_EQ(CountUniqueColors(image), std::stoll(text));
  image_countcolors(image);
  EXPECT_EQ(told, (std::vector<std::string>{"!This image has total " + std::string(text) +
                                            " of unique colors."}));
}

TEST_F(ImageInfoTest, TheColourCountSkipsTransparentPixelsAndOtherLayouts) {
  const struct {
    std::vector<std::vector<uint8_t>> pixels;
    int64_t count;
  } cases[] = {
      {{{1, 2, 3, 255}, {4, 5, 6, 255}}, 0},                // fully transparent
      {{{1, 2, 3, 0}, {1, 2, 3, 254}, {9, 9, 9, 255}}, 1},  // same colour, other transparency
      {{{0, 0, 0, 0}, {255, 255, 255, 0}}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(CountUniqueColors(ImageOf(1, 1, 6, 2, c.pixels)), c.count);
  const int32_t grey = ImageOf(colormodegrey, 1, 2, 2, {{5, 0}});
  image_countcolors(grey);
  EXPECT_EQ(told, (std::vector<std::string>{"This feature is only for 8-bit RGB images."}));
}

TEST_F(ImageInfoTest, HistogramLevelsInEveryLayout) {
  // One colour per image: the level each channel lands on.
  const struct {
    int32_t mode, size;
    std::vector<uint8_t> pixel;
    int32_t levels[4];  // -1: the channel stays empty
  } cases[] = {
      {1, 1, Pixel(1, 1, {10, 20, 30}, 0), {10, 20, 30, 19}},
      {1, 2, Pixel(1, 2, {65535, 257, 256}, 0), {255, 1, 0, 55}},
      {2, 1, Pixel(2, 1, {200, 128, 5}, 0), {128, 5, -1, 200}},
      // 16-bit a and b are unsigned words: 32896 is neutral, level 128.
      {2, 2, Pixel(2, 2, {65535, 32896, 0}, 0), {128, 0, -1, 255}},
      {3, 1, Pixel(3, 1, {1, 2, 3, 4}, 0), {2, 3, 4, 1}},
      {3, 2, Pixel(3, 2, {514, 771, 1028, 65535}, 0), {3, 4, 255, 2}},
      {4, 2, Pixel(4, 2, {65535}, 0), {-1, -1, -1, 255}},
  };
  for (const auto& c : cases) {
    const int32_t image = ImageOf(c.mode, c.size, 3, 2, {c.pixel});
    thistogram h;
    histogram_create(image, h);
    EXPECT_EQ(h.pixelcount, 6);
    EXPECT_EQ(h.rangestart, -1);
    for (int32_t k = 0; k < 4; ++k) {
      const std::string where = std::to_string(c.mode) + "/" + std::to_string(c.size) +
                                " channel " + std::to_string(k + 1);
      if (c.levels[k] < 0) {
        EXPECT_EQ(h.totals[k], 0) << where;
        continue;
      }
      EXPECT_EQ(h.counts[k][c.levels[k]], 6) << where;
      EXPECT_EQ(h.totals[k], 6) << where;
      EXPECT_EQ(h.maxima[k], 6) << where;
    }
  }
}

TEST_F(ImageInfoTest, RgbHistogramCountsEveryPixelOfTheComposite) {
  // Random opaque colours over several page strips and past a page row,
  // counted pixel by pixel here; then a merged-read hook that stands in for
  // the composite, whose bytes must be the ones counted.
  const int32_t w = 1501, h = 70;
  std::mt19937 random(3);
  std::vector<std::vector<uint8_t>> pixels;
  int32_t want[4][256] = {};
  for (int32_t i = 0; i < w * h; ++i) {
    // A few grey runs as well: equal levels one after another.
    const uint8_t r = uint8_t(random()), g = i % 7 == 0 ? r : uint8_t(random()),
                  b = i % 7 == 0 ? r : uint8_t(random());
    pixels.push_back({r, g, b, 0});
    ++want[0][r], ++want[1][g], ++want[2][b], ++want[3][LumaInt(r, g, b)];
  }
  const int32_t image = ImageOf(colormodergb, 1, w, h, pixels);
  thistogram got;
  histogram_create(image, got);
  for (int32_t c = 0; c < 4; ++c)
    for (int32_t v = 0; v < 256; ++v) ASSERT_EQ(got.counts[c][v], want[c][v]) << c << "/" << v;
  // Those colour counts were the whole render's, which counted these rows.
  // Under the selection's overlay (counted by a render, never stored) the
  // rows are counted again, to the same counts.
  timghistochannel rendered[3];
  ASSERT_TRUE(RenderedRgbCounts(image, rendered));
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t v = 0; v < 256; ++v) ASSERT_EQ(rendered[c].counts[v], want[c][v]) << c << "/" << v;
  images[image].edittarget = editselection;
  EXPECT_FALSE(RenderedRgbCounts(image, rendered));
  histogram_create(image, got);
  images[image].edittarget = editpixels;
  for (int32_t c = 0; c < 4; ++c)
    for (int32_t v = 0; v < 256; ++v) ASSERT_EQ(got.counts[c][v], want[c][v]) << c << "/" << v;

  imagemergedreadhook = [](int32_t, int64_t, void* buffer, int64_t count) {
    for (int64_t i = 0; i + 3 < count; i += 4)
      std::memcpy(static_cast<uint8_t*>(buffer) + i, "\x0a\x14\x1e", 4);
  };
  histogram_create(image, got);
  imagemergedreadhook = nullptr;
  const int32_t levels[4] = {10, 20, 30, 19};
  for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(got.counts[c][levels[c]], w * h) << c;
}

TEST_F(ImageInfoTest, HdrLevelsStayInsideTheRecord) {
  // The brightest pixel sets the scale; values beyond it and below zero
  // land on the end levels.
  const int32_t image =
      ImageOf(colormodehdr, 4, 4, 1,
              {Pixel(5, 4, {0.5, 0.5, 0.5}, 0), Pixel(5, 4, {3.0, 3.0, 3.0}, 0),
               Pixel(5, 4, {-2.0, 0.0, 1.0}, 0), Pixel(5, 4, {50.0, 0.0, 0.0}, 0)});
  thistogram h;
  histogram_create(image, h);
  EXPECT_FLOAT_EQ(h.hdrmaxima[0], 50.0f);
  EXPECT_FLOAT_EQ(h.hdrmaxima[1], 3.0f);
  int32_t red = 0;
  for (int32_t i = 0; i < histogramlevels; ++i) red += h.counts[0][i];
  EXPECT_EQ(red, 4);
  EXPECT_EQ(h.counts[0][0], 1);    // -2
  EXPECT_EQ(h.counts[0][128], 1);  // 0.5
  EXPECT_EQ(h.counts[0][511], 1);  // 50, beyond the largest luminance
  EXPECT_EQ(h.counts[2][255], 1);  // blue 1.0
  EXPECT_EQ(h.totals[3], 4);
}

}  // namespace
}  // namespace tobra
