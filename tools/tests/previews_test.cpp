// The small pictures of brushes, patterns and gradients, drawn on the
// dummy screen and read back pixel by pixel.
#include <gtest/gtest.h>

#include <vector>

#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_routines.h"
#include "system/config_keys.h"
#include "system/gradients.h"
#include "toolkit/tests/desktop_support.h"
#include "tools/brushes.h"
#include "tools/paintcolor.h"
#include "tools/previews.h"

namespace tobra {
namespace {

constexpr uint32_t white = 0xFFFFFF, black = 0;

class Previews : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    static const bool font = LoadTestFont();
    ASSERT_TRUE(font);
    BrushTable.clear();
    PatternTable.clear();
    GradientTable.clear();
    // The stops that follow the paint colours read them through the paint
    // colour unit, as at start-up.
    PaintColorUnitInit();
    GradientEditorMarkers = 0;
    bar(0, 0, 1023, 767, rgbtocolor(255, 255, 255));
  }
  void TearDown() override {
    BrushTable.clear();
    PatternTable.clear();
    GradientTable.clear();
    DesktopTest::TearDown();
  }
  // A brush read from a file: w x h of the byte v (or RGBT pixels).
  static void AddFileBrush(int32_t w, int32_t h, std::vector<uint8_t> pixels, bool fullcolor) {
    tbrush b;
    b.width = w, b.height = h, b.fromfile = true, b.hasmask = true, b.fullcolor = fullcolor;
    b.mask = std::move(pixels);
    BrushTable.push_back(b);
  }
  static uint32_t At(int32_t x, int32_t y) { return ScreenPixel(x, y) & 0xFFFFFF; }
  // The box of pixels that are not white.
  static void Inked(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t& ix1, int32_t& iy1,
                    int32_t& ix2, int32_t& iy2) {
    ix1 = iy1 = 100000, ix2 = iy2 = -1;
    for (int32_t y = y1; y <= y2; ++y)
      for (int32_t x = x1; x <= x2; ++x)
        if (At(x, y) != white) {
          ix1 = std::min(ix1, x), iy1 = std::min(iy1, y);
          ix2 = std::max(ix2, x), iy2 = std::max(iy2, y);
        }
  }
};

TEST_F(Previews, ABrushLargerThanItsBoxIsReducedCentredAndLabelledOnlyByTheLabelledForm) {
  AddFileBrush(30, 12, std::vector<uint8_t>(30 * 12, 255), false);
  EXPECT_EQ(BrushPreviewReduction(30, 12, 18, 18), 2);
  DrawBrushPreviewPlain(1, 100, 100, 117, 117);
  int32_t x1, y1, x2, y2;
  Inked(80, 80, 140, 140, x1, y1, x2, y2);
  // 15 x 6 pixels from (100 + 8 - 7, 100 + 8 - 3), every one full paint.
  EXPECT_EQ(x1, 101);
  EXPECT_EQ(y1, 105);
  EXPECT_EQ(x2, 115);
  EXPECT_EQ(y2, 110);
  EXPECT_EQ(At(108, 107), black);
  bar(0, 0, 1023, 767, rgbtocolor(255, 255, 255));
  DrawBrushPreview(1, 100, 100, 117, 117);
  // The label "2x" stands above the picture's rows, from the box's top.
  Inked(80, 80, 140, 104, x1, y1, x2, y2);
  EXPECT_LE(y1, 100);
  EXPECT_GE(x1, 99);
}

TEST_F(Previews, ASmallBrushIsDrawnAtFullSizeAndMasksAndColourFramesBlendByTheirWeights) {
  // A 4 x 2 mask: paint 255, 0, 128, 255 on both rows.
  const std::vector<uint8_t> mask = {255, 0, 128, 255, 255, 0, 128, 255};
  AddFileBrush(4, 2, mask, false);
  // A 2 x 1 colour brush: red opaque, then green fully transparent.
  AddFileBrush(2, 1, {255, 0, 0, 0, 0, 255, 0, 255}, true);
  DrawBrushPreview(1, 10, 10, 19, 19);
  const int32_t x0 = 10 + 4 - 2, y0 = 10 + 4 - 1;
  EXPECT_EQ(At(x0, y0), black);
  EXPECT_EQ(At(x0 + 1, y0), white);      // no paint: the screen stays
  EXPECT_EQ(At(x0 + 2, y0), 0x7F7F7Fu);  // half way towards black
  EXPECT_EQ(At(x0 - 1, y0), white);
  DrawBrushPreview(2, 30, 10, 39, 19);
  EXPECT_EQ(At(30 + 4 - 1, 10 + 4), 0xFF0000u);
  EXPECT_EQ(At(30 + 4, 10 + 4), white);  // transparency 255 draws nothing
  // Outside the clip nothing is drawn at all.
  PushClip(0, 0, 5, 5);
  DrawBrushPreview(1, 50, 50, 59, 59);
  PopClip();
  EXPECT_EQ(At(54, 54), white);
}

TEST_F(Previews, APatternIsCutAtTheBoxNeverScaledOrTiled) {
  tpattern p;
  p.width = 40, p.height = 30;
  p.pixels.resize(40 * 30 * 3);
  for (int32_t i = 0; i < 40 * 30; ++i) p.pixels[size_t(i) * 3] = uint8_t(i % 40);  // red = column
  PatternTable.push_back(p);
  DrawPatternPreview(1, 200, 200, 219, 209);
  EXPECT_EQ(At(200, 200), 0x000000u);
  EXPECT_EQ(At(219, 209), uint32_t(19) << 16);
  EXPECT_EQ(At(220, 200), white);
  EXPECT_EQ(At(200, 210), white);
  // Out of range and empty entries draw nothing.
  DrawPatternPreview(2, 300, 300, 319, 319);
  DrawPatternPreview(0, 300, 300, 319, 319);
  EXPECT_EQ(At(300, 300), white);
}

TEST_F(Previews, RampsOverwriteWhenOpaqueAndLeaveTheScreenWhenTransparent) {
  DrawColorRamp(0, 0, 9, 3, 0, 0, 0, 0, 255, 255, 255, 0);
  EXPECT_EQ(At(0, 0), black);
  // Column 9 is 9/10 of the way: 229.5 rounds up to 230.
  EXPECT_EQ(At(9, 3), 0xE6E6E6u);
  bar(0, 10, 9, 13, rgbtocolor(10, 20, 30));
  DrawColorRamp(0, 10, 9, 13, 200, 0, 0, 255, 200, 0, 0, 255);
  EXPECT_EQ(At(5, 11), 0x0A141Eu);
}

TEST_F(Previews, CheckerboardAndGradientsOverIt) {
  DrawCheckerboard(0, 0, 9, 9);
  EXPECT_EQ(At(0, 0), white);
  EXPECT_EQ(At(4, 0), 0xC0C0C0u);
  EXPECT_EQ(At(0, 4), 0xC0C0C0u);
  EXPECT_EQ(At(9, 9), white);
  EXPECT_EQ(At(10, 0), white);  // clipped to the rectangle
  tgradient g;
  g.count = 2;
  g.stops[0] = {0, 0, 0, 0, 0, gradsourcestored};
  g.stops[1] = {100, 0, 0, 0, 255, gradsourcestored};
  GradientTable.push_back(g);
  DrawGradientOverChecker(1, 100, 100, 199, 107);
  EXPECT_EQ(At(100, 100), black);
  // Towards the right the checkerboard shows more and more clearly.
  EXPECT_GT(At(150, 100) & 0xFF, 0x60u);
  EXPECT_GT(At(198, 100) & 0xFF, 0xF0u);
  // A stop following the foreground colour takes it when shown.
  SetPaintColorRGB(1, 0, 0, 255);
  GradientTable[0].stops[0].source = gradsourceforeground;
  DrawGradientOverChecker(1, 100, 120, 199, 127);
  EXPECT_EQ(At(100, 120), 0x0000FFu);
}

TEST_F(Previews, TheBarBoxesShowTheActiveEntriesAndOutOfRangeIndexesDrawNothing) {
  AddFileBrush(4, 4, std::vector<uint8_t>(16, 255), false);
  for (int32_t n : {0, 2, -1, 1000}) {
    ActiveBrush = n, ActivePattern = n, ActiveGradient = n;
    DrawBarBrushBox(0, 0, 19, 19);
    DrawBarPatternBox(30, 0, 49, 19);
    DrawBarGradientBox(60, 0, 99, 19);
    int32_t x1, y1, x2, y2;
    Inked(0, 0, 49, 19, x1, y1, x2, y2);
    EXPECT_EQ(x2, -1) << n;
  }
  ActiveBrush = 1;
  DrawBarBrushBox(0, 0, 19, 19);
  EXPECT_EQ(At(9, 9), black);
}

}  // namespace
}  // namespace tobra
