// Brush masks from the six editor numbers, the size and hardness steps and
// the brush-outline cursor.
#include <gtest/gtest.h>

#include "system/config_keys.h"
#include "tools/brushes.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

class Brushes : public ::testing::Test {
 protected:
  void SetUp() override {
    BrushTable.clear();
    ActiveBrush = 0;
    EditBrushTexture = 0;
    BrushPreview = 1;
    activezoomhook = nullptr;
  }
  void TearDown() override { BrushTable.clear(); }
  // Adds an editable brush and makes it active.
  tbrush& Add(int32_t size, int32_t hardness, int32_t shape = brushshapecircle,
              int32_t distortion = 1, int32_t angle = 0) {
    tbrush b;
    b.size = size, b.hardness = hardness, b.shape = shape, b.distortion = distortion,
    b.angle = angle, b.spacing = 3;
    BrushTable.push_back(b);
    SetActiveBrush(BrushCount());
    return BrushTable.back();
  }
  static uint8_t At(const tbrush& b, int32_t x, int32_t y) {
    return b.mask[size_t(y) * b.width + x];
  }
};

TEST_F(Brushes, RoundHardBrushIsSymmetricWithAFullMiddleRow) {
  const tbrush& b = Add(5, 255);
  ASSERT_EQ(b.width, 5);
  ASSERT_EQ(b.height, 5);
  for (int32_t x = 0; x < 5; ++x) {
    EXPECT_EQ(At(b, x, 2), 255);
    EXPECT_EQ(At(b, x, 0), At(b, x, 4));
    EXPECT_EQ(At(b, x, 1), At(b, x, 3));
  }
  EXPECT_LT(At(b, 0, 0), 255);
}

TEST_F(Brushes, SoftnessGrowsTheMaskOnlyBelowHardness254) {
  EXPECT_EQ(Add(9, 255).width, 9);
  EXPECT_EQ(Add(9, 254).width, 9);
  const tbrush& soft = Add(9, 253);
  EXPECT_GT(soft.width, 9);
  EXPECT_EQ(soft.width, soft.height);
  EXPECT_EQ((soft.width - 9) % 2, 0);
}

TEST_F(Brushes, EdgeCasesOfSizeDistortionAndAngle) {
  const tbrush& one = Add(1, 0, 7);  // any hardness or shape: one full pixel
  ASSERT_EQ(one.mask.size(), 1u);
  EXPECT_EQ(one.mask[0], 255);
  EXPECT_EQ(Add(5, 255, brushshapecircle, 51).width, 2);  // 2.5 rounds to even
  EXPECT_EQ(Add(5, 255, brushshapecircle, 1).width, 5);
  const tbrush& turned = Add(10, 255, brushshaperectangle, 61, 90);  // 4 x 10, then a quarter turn
  EXPECT_EQ(turned.width, 10);
  EXPECT_EQ(turned.height, 4);
  const tbrush& none = Add(10, 255, 3);
  EXPECT_FALSE(none.hasmask);
  EXPECT_TRUE(none.mask.empty());
}

TEST_F(Brushes, StepsStayInTheirRangesAndIgnoreBrushesFromFiles) {
  Add(298, 255);
  ChangeBrushSize(5);
  EXPECT_EQ(BrushTable.back().size, 300);
  EXPECT_EQ(EditBrushSize, 300);
  SetBrushSize(3, false);
  ChangeBrushSize(-5);
  EXPECT_EQ(BrushTable.back().size, 1);
  BrushTable.back().hardness = 253;
  ChangeBrushHardness(5);
  EXPECT_EQ(BrushTable.back().hardness, 255);

  tbrush file;
  file.fromfile = true, file.size = 20, file.width = 2, file.height = 2;
  file.mask.assign(4, 200);
  BrushTable.push_back(file);
  SetActiveBrush(BrushCount());
  ChangeBrushSize(5);
  EXPECT_EQ(BrushTable.back().size, 20);
  EXPECT_EQ(BrushTable.back().mask, std::vector<uint8_t>(4, 200));

  const int32_t before = ActiveBrush;
  SetActiveBrush(0);
  SetActiveBrush(BrushCount() + 1);
  EXPECT_EQ(ActiveBrush, before);
}

TEST_F(Brushes, ActivatingABrushTakesItsSpacing) {
  BrushSpacing = 9;
  Add(5, 255);
  EXPECT_EQ(BrushSpacing, 3);
}

TEST_F(Brushes, CursorFollowsTheZoomAndIsAtMostHalfOpaque) {
  Add(10, 255, brushshaperectangle);
  static int32_t zoom;
  activezoomhook = [] { return zoom; };
  zoom = -3;
  BuildBrushCursor();
  EXPECT_EQ(BrushCursorImage.width, 3);
  EXPECT_EQ(BrushCursorImage.height, 3);
  zoom = 2;
  BuildBrushCursor();
  EXPECT_EQ(BrushCursorImage.width, 20);
  ASSERT_EQ(BrushCursorImage.pixels.size(), 20u * 20u * 4u);
  EXPECT_EQ(BrushCursorImage.pixels[3], 127);  // full paint shows half opaque
  BrushPreview = 0;
  BrushCursorImage.width = 77;
  BuildBrushCursor();
  EXPECT_EQ(BrushCursorImage.width, 77);  // switched off: left alone
}

TEST_F(Brushes, DefaultBrushesExistWithoutALibrary) {
  BrushUnitInit();
  ASSERT_GT(BrushCount(), 0);
  EXPECT_EQ(ActiveBrush, 1);
  for (const tbrush& b : BrushTable) EXPECT_TRUE(b.hasmask);
}

}  // namespace
}  // namespace tobra
