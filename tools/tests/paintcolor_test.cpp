// The paint colours in every model, and as pixels of every model and depth.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/core/caspeno_tables.h"
#include "tools/paintcolor.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

class PaintColors : public ::testing::Test {
 protected:
  void SetUp() override {
    InitBlendTables();
    PrecalcMulTables();
  }
};

TEST_F(PaintColors, RgbFillsEveryModel) {
  SetPaintColorRGB(1, 255, 128, 0);
  const tpaintcolor& c = ForegroundColor;
  EXPECT_EQ(c.rgb.rgb8.red, 255);
  EXPECT_EQ(c.rgb.rgb8.green, 128);
  EXPECT_EQ(c.rgb.rgb8.blue, 0);
  EXPECT_EQ(c.grey.grey8.grey, 127);
  EXPECT_FLOAT_EQ(c.hdr.rgbf.red, 1.0f);
  EXPECT_NEAR(c.hdr.rgbf.green, 0.50196f, 1e-5);
  EXPECT_EQ(c.cmyk.cmyk8.cyan, 0);
  EXPECT_EQ(c.cmyk.cmyk8.magenta, 127);
  EXPECT_EQ(c.cmyk.cmyk8.yellow, 255);
  EXPECT_EQ(c.cmyk.cmyk8.black, 0);
  EXPECT_EQ(c.rgb.rgb8.transparency, 0);
  EXPECT_EQ(ColorPanelValues[0], 255);
  EXPECT_EQ(ColorPanelValues[1], 128);
  EXPECT_EQ(ColorPanelValues[2], 0);
  SetPaintColorRGB(3, 1, 2, 3);  // no such slot
  EXPECT_EQ(ForegroundColor.rgb.rgb8.red, 255);
}

TEST_F(PaintColors, HdrIsLimitedAndRoundedToEven) {
  coloruniv h{};
  h.rgbf.red = 1.5f, h.rgbf.green = 0.5f, h.rgbf.blue = 0.0f;
  SetPaintColor(2, h, paintmodelhdr);
  EXPECT_EQ(BackgroundPaintColor.rgb.rgb8.red, 255);
  EXPECT_EQ(BackgroundPaintColor.rgb.rgb8.green, 128);
  EXPECT_EQ(BackgroundPaintColor.rgb.rgb8.blue, 0);
  EXPECT_FLOAT_EQ(BackgroundPaintColor.hdr.rgbf.red, 1.5f);
}

TEST_F(PaintColors, PixelsOfEveryDepth) {
  SetPaintColorRGB(1, 255, 128, 0);
  coloruniv p;
  GetPaintColorPixel(1, paintmodelrgb, 2, p);
  EXPECT_EQ(p.rgb16.red, 65535);
  EXPECT_EQ(p.rgb16.green, 32896);
  EXPECT_EQ(p.rgb16.blue, 0);
  EXPECT_EQ(p.rgb16.transparency, 0);
  GetPaintColorPixel(1, paintmodelgrey, 1, p);
  EXPECT_EQ(p.grey8.grey, 127);
  EXPECT_EQ(p.grey8.transparency, 0);
  GetPaintColorPixel(1, paintmodelgrey, 2, p);
  EXPECT_EQ(p.grey16.grey, 127 * 257);
  EXPECT_EQ(p.grey16.transparency, 0);

  const uint16_t picked[4] = {65535, 32896, 257, 0};
  SetPaintColorFromPixel(1, picked, paintmodelrgb, 2);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.red, 255);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.green, 128);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.blue, 1);
}

TEST_F(PaintColors, SavingTheConfigurationRecordsThePaintColours) {
  PaintColorUnitInit();
  ASSERT_NE(paintcolorsavehook, nullptr);
  SetPaintColorRGB(1, 10, 20, 30);
  SetPaintColorRGB(2, 200, 100, 0);
  paintcolorsavehook();
  EXPECT_EQ(std::vector<int32_t>(ActiveColor, ActiveColor + 3), std::vector<int32_t>({10, 20, 30}));
  EXPECT_EQ(std::vector<int32_t>(ActiveBackgroundColor, ActiveBackgroundColor + 3),
            std::vector<int32_t>({200, 100, 0}));
  paintcolorsavehook = nullptr;
}

TEST_F(PaintColors, PackAndUnpackRestoreTheFirstFourBytes) {
  uint8_t row[8 * 5];
  for (int32_t i = 0; i < 40; ++i) row[i] = uint8_t(i);
  uint8_t before[40];
  std::memcpy(before, row, 40);
  PackPixels8To4(row, 5);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(std::memcmp(row + 4 * i, before + 8 * i, 4), 0);
  UnpackPixels4To8(row, 5);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(std::memcmp(row + 8 * i, before + 8 * i, 4), 0);
}

TEST(ToolSettings, SubModesStepAndDigitsSetPressure) {
  ToolSelection = 3;  // loaded from a file although no control offers it
  EXPECT_TRUE(StepToolSubMode(toolselection));
  EXPECT_EQ(ToolSelection, 4);
  ToolSelection = 5;
  StepToolSubMode(toolselection);
  EXPECT_EQ(ToolSelection, 7);
  ToolSelection = 8;
  StepToolSubMode(toolselection);
  EXPECT_EQ(ToolSelection, 1);
  ToolLine = 4;
  StepToolSubMode(toolline);
  EXPECT_EQ(ToolLine, 1);
  EXPECT_FALSE(StepToolSubMode(toolbrush));
  BrushFxCount = 4, BrushFxSeparator = 2, ToolBrushFX = 1;
  StepToolSubMode(toolbrushfx);
  EXPECT_EQ(ToolBrushFX, 3);
  EXPECT_TRUE(PressureFromDigitKey(0));
  EXPECT_EQ(BrushPressure, 100);
  PressureFromDigitKey(3);
  EXPECT_EQ(BrushPressure, 30);
  EXPECT_EQ(PercentToByte(50), 128);
  EXPECT_EQ(PercentToByte(10), 26);
  EXPECT_EQ(PercentToByte(100), 255);
}

// The Object select tool's sub-modes are chosen in the palette only: its key
// has no mode cycle.
TEST(ToolSettings, TheObjectSelectKeyLeavesItsSubMode) {
  ToolObject = 2;
  EXPECT_FALSE(StepToolSubMode(toolobject));
  EXPECT_EQ(ToolObject, 2);
  EXPECT_EQ(NextToolMode(toolobject, 2), 2);
  EXPECT_EQ(ToolOfLetter('m'), toolobject);
}

}  // namespace
}  // namespace tobra
