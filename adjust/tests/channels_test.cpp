// Channel inverts: the per-pixel rules' edge cases, undo, the selection and
// the refusal of layouts other than 8-bit RGB.
#include "adjust/channels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adjust/adjust.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/tests/composite_support.h"
#include "image/tests/document_support.h"

namespace tobra {
namespace {

using testsupport::Pixel;

std::vector<std::string> told;

class ChannelsTest : public testsupport::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    told.clear();
    keptmessage = adjustmessagehook;
    adjustmessagehook = [](const std::string& text) { told.push_back(text); };
  }
  void TearDown() override {
    for (int32_t id : made) EraseHistory(id);
    adjustmessagehook = keptmessage;
    ImageFixture::TearDown();
  }
  std::vector<uint8_t> Pixels(int32_t image, int32_t layer) {
    const tlayer& l = Layer(images[image], layer);
    std::vector<uint8_t> out(size_t(l.width) * l.height * 4);
    for (int32_t y = 0; y < l.height; ++y)
      MemoryRowRead(0, y, l.width * 4 - 1, l.pixels, &out[size_t(y) * l.width * 4]);
    return out;
  }
  void (*keptmessage)(const std::string&) = nullptr;
};

TEST(InvertPixel, EdgeCasesOfEachForm) {
  const struct {
    int32_t channel;
    std::vector<uint8_t> in, out;
  } cases[] = {
      {1, {10, 20, 30, 5}, {245, 20, 30, 5}},
      {4, {10, 20, 30, 0}, {10, 20, 30, 255}},
      {6, {100, 100, 100, 0}, {100, uint8_t((510 * 100) >> 16), 0, 0}},  // grey: saturated red
      {7, {0, 0, 0, 9}, {255, 255, 255, 9}},                             // black to white
      {11, {255, 255, 255, 0}, {0, 0, 0, 0}},                            // white to black
      {8, {255, 255, 255, 0}, {0, 255, 255, 0}},                         // full cyan ink
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> p = c.in;
    InvertPixelChannel(p.data(), c.channel);
    EXPECT_EQ(p, c.out) << c.channel;
  }
  // Every stored channel twice is the pixel again.
  for (int32_t channel = 1; channel <= 4; ++channel) {
    std::vector<uint8_t> p = {1, 2, 3, 4};
    InvertPixelChannel(p.data(), channel);
    InvertPixelChannel(p.data(), channel);
    EXPECT_EQ(p, (std::vector<uint8_t>{1, 2, 3, 4})) << channel;
  }
}

TEST_F(ChannelsTest, EveryLayerOrTheCurrentOneAsOneUndoStep) {
  const int32_t image = NewImage(4, 3, colormodergb);
  AddLayer(image, 4, 3, 0, 0, Pixel(1, 1, {10, 20, 30}, 0));
  AddLayer(image, 2, 2, 1, 1, Pixel(1, 1, {50, 60, 70}, 0));
  images[image].currentlayer = 2;
  const std::vector<uint8_t> one = Pixels(image, 1), two = Pixels(image, 2);
  channel_invert(image, 1, 1);
  EXPECT_EQ(Pixels(image, 1)[0], 245);
  EXPECT_EQ(Pixels(image, 2)[0], 205);
  EXPECT_EQ(histories[image].count, 1);
  int32_t x1, y1, x2, y2;
  ASSERT_TRUE(Back(image, x1, y1, x2, y2));
  EXPECT_EQ(Pixels(image, 1), one);
  EXPECT_EQ(Pixels(image, 2), two);
  channel_invert(image, 0, 3);  // the current layer only
  EXPECT_EQ(Pixels(image, 1), one);
  EXPECT_EQ(Pixels(image, 2)[2], 255 - 70);
  EXPECT_TRUE(told.empty());
}

TEST_F(ChannelsTest, OtherLayoutsAreRefusedUntouched) {
  const int32_t image = NewImage(2, 2, colormodecmyk);
  AddLayer(image, 2, 2, 0, 0, Pixel(3, 1, {1, 2, 3, 4}, 0));
  channel_invert(image, 1, 1);
  EXPECT_EQ(told, (std::vector<std::string>{"This feature is only for 8-bit RGB images."}));
  EXPECT_EQ(histories[image].count, 0);
}

class SplitTest : public testsupport::DocumentFixture {
 protected:
  void TearDown() override {
    for (int32_t id : extra)
      if (images[id].inuse) DestroyImage(id);
    DocumentFixture::TearDown();
  }
  std::vector<int32_t> extra;
};

TEST_F(SplitTest, EachChannelBecomesANamedGreyImage) {
  const int32_t image = NewImage(3, 2, colormodergb);
  SetRecordName(images[image].name, 64, "photo.png");
  AddLayer(image, 3, 2, 0, 0, Pixel(1, 1, {200, 100, 50}, 7));
  InvalidateImage(image);
  waitwhilerender(image);
  const struct {
    int32_t model;
    std::vector<std::string> names;
    std::vector<int32_t> values;
  } cases[] = {
      {1, {"photo.png-Red", "photo.png-Green", "photo.png-Blue"}, {200, 100, 50}},
      {2, {"photo.png-Cyan", "photo.png-Magenta", "photo.png-Yellow"}, {55, 155, 205}},
      {3,
       {"photo.png-Cyan", "photo.png-Magenta", "photo.png-Yellow", "photo.png-Black"},
       {0, 128, 191, 55}},
  };
  for (const auto& c : cases) {
    const std::vector<int32_t> ids = channel_split(image, 1, c.model);
    extra.insert(extra.end(), ids.begin(), ids.end());
    ASSERT_EQ(ids.size(), c.names.size()) << c.model;
    for (size_t k = 0; k < ids.size(); ++k) {
      const timage& img = images[ids[k]];
      EXPECT_EQ(std::string(img.name), c.names[k]);
      EXPECT_EQ(img.width, 3);
      uint8_t p[4];
      MemoryRowRead(4, 1, 7, Layer(const_cast<timage&>(img), 1).pixels, p);
      EXPECT_NEAR(p[0], c.values[k], 1) << c.names[k];
      EXPECT_EQ(p[0], p[1]);
      EXPECT_EQ(p[0], p[2]);
      EXPECT_EQ(p[3], 7);
    }
  }
}

}  // namespace
}  // namespace tobra
