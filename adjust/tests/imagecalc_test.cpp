// Image calculations: the operations' values at their edges, the channels
// read from a pixel, and the dialog making a new image from two layers.
#include "adjust/imagecalc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adjust/adjust.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/tests/composite_support.h"
#include "image/tests/document_support.h"

namespace tobra {
namespace {

using testsupport::Pixel;

TEST(ImageCalc, OperationsAndChannels) {
  const struct {
    int32_t operation, a, b, want;
  } cases[] = {
      {1, 200, 100, 255}, {1, 20, 30, 50},   {2, 100, 200, 0},  {2, 200, 50, 150},
      {3, 255, 77, 77},   {3, 128, 128, 64}, {4, 0, 77, 77},    {4, 128, 128, 192},
      {5, 30, 200, 170},  {6, 30, 200, 30},  {7, 30, 200, 200}, {8, 30, 201, 116},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CalcValue(c.operation, c.a, c.b), c.want) << c.operation << " " << c.a << " " << c.b;
  const uint8_t p[4] = {200, 100, 50, 55};
  const uint8_t want[5] = {200, 100, 50, 200, 124};  // alpha is the opacity; grey weighted
  for (int32_t ch = 1; ch <= 5; ++ch) EXPECT_EQ(CalcChannel(p, ch), want[ch - 1]) << ch;
}

std::vector<std::string> told;

class ImageCalcDialog : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    kept = adjustmessagehook;
    told.clear();
    adjustmessagehook = [](const std::string& text) { told.push_back(text); };
  }
  void TearDown() override {
    imagecalcloophook = nullptr;
    adjustmessagehook = kept;
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) {
        images[id].modified = 0;
        DestroyImage(id);
      }
    DocumentFixture::TearDown();
  }
  void (*kept)(const std::string&) = nullptr;
};

TEST_F(ImageCalcDialog, OKMakesTheImageOfTheChosenLayersAndChannels) {
  const int32_t image = NewImage(3, 2, colormodergb);
  AddLayer(image, 3, 2, 0, 0, Pixel(1, 1, {200, 10, 20}, 0));
  AddLayer(image, 2, 2, 0, 0, Pixel(1, 1, {1, 2, 90}, 0));
  imagecalcloophook = [](int32_t window) {
    ASSERT_EQ(window, imagecalc.window);
    imagecalc.layer1 = 1, imagecalc.channel1 = 1;  // red of the first layer
    imagecalc.layer2 = 2, imagecalc.channel2 = 3;  // blue of the second
    imagecalc.operation = 2;                       // subtract
    ImageCalcOK();
  };
  image_calc(image);
  EXPECT_EQ(imagecalc.window, 0);
  int32_t made = 0;
  for (int32_t id = 1; id <= maximages; ++id)
    if (images[id].inuse && id != image) made = id;
  ASSERT_NE(made, 0);
  EXPECT_EQ(images[made].width, 3);
  uint8_t row[12];
  MemoryRowRead(0, 0, 11, Layer(images[made], 1).pixels, row);
  // 200 - 90 inside the second layer; beyond it the layer reads as white.
  EXPECT_EQ(std::vector<uint8_t>(row, row + 12),
            (std::vector<uint8_t>{110, 110, 110, 0, 110, 110, 110, 0, 0, 0, 0, 0}));
  // Another layout is refused and nothing is made.
  const int32_t cmyk = NewImage(2, 2, colormodecmyk);
  AddLayer(cmyk, 2, 2, 0, 0, Pixel(3, 1, {1, 2, 3, 4}, 0));
  EXPECT_EQ(ImageCalculation(cmyk, 1, 1, 1, 1, 1), 0);
  EXPECT_EQ(told, (std::vector<std::string>{"This feature is only for 8-bit RGB images."}));
}

}  // namespace
}  // namespace tobra
