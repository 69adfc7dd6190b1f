// The colour sampler's list: samples taken by the pan tool's press, their
// texts and swatches, the rows' scroll, the swatch click and "Clear".
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "image/compositor.h"
#include "image/image.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_routines.h"
#include "system/config_keys.h"
#include "toolkit/tests/desktop_support.h"
#include "tools/canvasclick.h"
#include "tools/colorsamples.h"
#include "tools/paintcolor.h"
#include "tools/tests/tools_support.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

tcolorsample Sample(int32_t mode, int32_t size, std::initializer_list<int32_t> values) {
  tcolorsample s;
  s.colormode = mode, s.channelsize = size;
  int32_t i = 0;
  for (int32_t v : values) {
    if (size == 1) s.value[i] = uint8_t(v);
    else {
      const auto w = uint16_t(v);
      std::memcpy(s.value + 2 * i, &w, 2);
    }
    ++i;
  }
  return s;
}

tcolorsample FloatSample(float r, float g, float b) {
  tcolorsample s;
  s.colormode = 5, s.channelsize = 4;
  const float v[3] = {r, g, b};
  std::memcpy(s.value, v, sizeof v);
  return s;
}

TEST(ColorSampleText, ValuesAndSwatchesPerModeAndChannelSize) {
  struct {
    tcolorsample s;
    const char* text;
    int32_t r, g, b;
  } const cases[] = {
      {Sample(1, 1, {10, 20, 30}), "10,20,30", 10, 20, 30},
      {Sample(4, 1, {77}), "77", 77, 77, 77},
      {Sample(1, 2, {65535, 32768, 0}), "255,127,0", 255, 127, 0},
      {Sample(4, 2, {257 * 9}), "9", 9, 9, 9},
      // No ink is white, full black ink is black whatever the rest.
      {Sample(3, 1, {0, 0, 0, 0}), "0,0,0,0", 255, 255, 255},
      {Sample(3, 1, {255, 0, 0, 0}), "255,0,0,0", 0, 255, 255},
      {Sample(3, 1, {10, 20, 30, 255}), "10,20,30,255", 0, 0, 0},
      // a and b are stored with 128 for zero and shown signed.
      {Sample(2, 1, {100, 108, 236}), "100,-20,108", -1, -1, -1},
      {Sample(2, 2, {257 * 50, 257 * 128, 257 * 118}), "50,0,-10", -1, -1, -1},
      {FloatSample(0.5f, 0.25f, 1.0f), "0.50,0.25,1.00", 128, 64, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColorSampleText(c.s), c.text);
    if (c.r < 0) continue;
    int32_t r, g, b;
    ColorSampleDisplay(c.s, r, g, b);
    EXPECT_EQ(r, c.r) << c.text;
    EXPECT_EQ(g, c.g) << c.text;
    EXPECT_EQ(b, c.b) << c.text;
  }
}

// Float values past 1.0 or below 0 are held at the swatch's ends; they
// used to keep the low 8 bits (1.5 x 255 = 383 showed as 127).
TEST(ColorSampleText, FloatSwatchesClampInsteadOfWrapping) {
  int32_t r, g, b;
  ColorSampleDisplay(FloatSample(1.5f, -0.2f, 4.0f), r, g, b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 255);
}

class ColorSamplesList : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    static const bool font = LoadTestFont();
    ASSERT_TRUE(font);
    ColorSamples.clear();
    ColorSampleScroll = 0;
  }
  void TearDown() override {
    ColorSamples.clear();
    DesktopTest::TearDown();
  }
};

TEST_F(ColorSamplesList, TheScrollMaximumFollowsTheRowsAndTheAreasHeight) {
  struct {
    int32_t samples, height, scroll, max, after;
  } const cases[] = {
      {0, 200, 50, -200, 0}, {10, 200, 500, 160, 160}, {10, 200, -4, 160, 0}, {3, 108, 10, 0, 0}};
  for (const auto& c : cases) {
    ColorSamples.assign(size_t(c.samples), Sample(1, 1, {1, 2, 3}));
    ColorSampleScroll = c.scroll;
    DrawColorSamples(10, 40, 180, 40 + c.height - 1);
    EXPECT_EQ(ColorSampleScrollMax, c.max) << c.samples << " in " << c.height;
    EXPECT_EQ(ColorSampleScroll, c.after) << c.samples << " in " << c.height;
  }
}

TEST_F(ColorSamplesList, ASwatchClickSetsTheForegroundOtherClicksNothing) {
  ColorSamples = {Sample(1, 1, {10, 20, 30}), Sample(1, 2, {65535, 32768, 0})};
  SetPaintColorRGB(1, 1, 1, 1);
  struct {
    int32_t x, y;
    int32_t red;                    // the foreground's red afterwards
  } const cases[] = {{136, 5, 1},   // left of the swatch column
                     {140, 20, 1},  // between the first and second swatch
                     {140, 5, 10},
                     {150, 36 + 13, 255}};
  for (const auto& c : cases) {
    ClickColorSample(c.x, c.y);
    EXPECT_EQ(ForegroundColor.rgb.rgb8.red, c.red) << c.x << "," << c.y;
  }
  EXPECT_EQ(ForegroundColor.rgb.rgb8.green, 127);  // 32768 div 257
  ClearColorSamples();
  EXPECT_TRUE(ColorSamples.empty());
  ClearColorSamples();
  EXPECT_TRUE(ColorSamples.empty());
}

class SamplerPress : public toolstest::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    ASSERT_NE(SDL_SetVideoMode(64, 64, 32, 0), nullptr);
    ColorSamples.clear();
  }
  void TearDown() override {
    ColorSamples.clear();
    ToolPan = 1;
    PickerSampleSize = 1;
    ActiveTool = toolbrush;
    // The platform's quit also forgets the cursors SDL frees with it.
    QuitVideo();
    ImageFixture::TearDown();
  }
};

TEST_F(SamplerPress, ThePanToolsSamplerModeAppendsTheAveragedColour) {
  const int32_t id = Make(8, 8, 1, 1, 10, 20, 30, 0);
  CompositeImage(id);
  ActiveTool = toolpan;
  ToolPan = 2;  // the picker mode takes no sample
  ToolPressAt(id, 2, 3, 2.0f, 3.0f);
  EXPECT_TRUE(ColorSamples.empty());
  ToolPan = 3;
  PickerSampleSize = 2;
  ToolPressAt(id, 0, 7, 0.0f, 7.0f);  // the square is cut at the corner
  ASSERT_EQ(ColorSamples.size(), 1u);
  const tcolorsample& s = ColorSamples[0];
  EXPECT_EQ(s.image, id);
  EXPECT_EQ(s.colormode, 1);
  EXPECT_EQ(s.channelsize, 1);
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(s.y, 7);
  EXPECT_EQ(ColorSampleText(s), "10,20,30");
  const int32_t id16 = Make(4, 4, 1, 2, 255, 128, 0, 0);
  CompositeImage(id16);
  ToolPressAt(id16, 1, 1, 1.0f, 1.0f);
  ASSERT_EQ(ColorSamples.size(), 2u);
  EXPECT_EQ(ColorSamples[1].channelsize, 2);
  EXPECT_EQ(ColorSampleText(ColorSamples[1]), "255,128,0");
}

}  // namespace
}  // namespace tobra
