// Brush masks from the six editor numbers, the size and hardness steps and
// the brush-outline cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "system/config_keys.h"
#include "helpers/colorops.h"
#include "platform/core/os_memory.h"
#include "tools/brushes.h"
#include "tools/brushfiles.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

// Starts each test with an empty table, no active brush and no zoom hook, so the results rest on
// the brushes the test itself adds.
class Brushes : public ::testing::Test {
 protected:
  void SetUp() override {
    BrushTable.clear();
    ActiveBrush = 0;
    EditBrushTexture = 0;
    BrushPreview = 1;
    activezoomhook = nullptr;
  }
  void TearDown() override {
    BrushTable.clear();
    // Inside this class the plain name means the fixture, so the library folder's variable needs
    // its namespace.
    tobra::Brushes.clear();
  }
  // Adds an editable brush and makes it active.
  tbrush& Add(int32_t size, int32_t hardness, int32_t shape = brushshapecircle,
              int32_t distortion = 1, int32_t angle = 0) {
    tbrush b;
    b.size = size, b.hardness = hardness, b.shape = shape, b.distortion = distortion,
    b.angle = angle, b.spacing = 3;
    BrushTable.push_back(b);
    // Activating the brush is what builds its mask, so the caller gets it with width, height and
    // bytes filled in. The reference is into the table; the tests read it before the next Add.
    SetActiveBrush(BrushCount());
    return BrushTable.back();
  }
  static uint8_t At(const tbrush& b, int32_t x, int32_t y) {
    // Rows follow one another with a byte for each pixel: (2, 1) of a brush 5 wide is byte 7.
    return b.mask[size_t(y) * b.width + x];
  }
};

TEST_F(Brushes, RoundHardBrushIsSymmetricWithAFullMiddleRow) {
  const tbrush& b = Add(5, 255);
  ASSERT_EQ(b.width, 5);
  ASSERT_EQ(b.height, 5);
  for (int32_t x = 0; x < 5; ++x) {
    EXPECT_EQ(At(b, x, 2), 255);
    // Only top and bottom are compared. Left and right may differ a little through the rounding:
    // the upper corners of this mask are 30 and 38.
    EXPECT_EQ(At(b, x, 0), At(b, x, 4));
    EXPECT_EQ(At(b, x, 1), At(b, x, 3));
  }
  EXPECT_LT(At(b, 0, 0), 255);
}

// The round masks of sizes 5 and 20 are the rule's, byte for byte: every
// sub-row's half-width rounds to nearest. A softer brush is that mask
// blurred at strength (255 - hardness) div 2, so a small soft brush is
// faint by the rule itself: size 5 at hardness 180 peaks at 52, size 20 at
// hardness 60 at 105.
TEST_F(Brushes, RoundMasksOfSizes5And20AreTheRules) {
  // Five bytes make a row: 30 187 240 194 38 is the first and comes back as the last, and the
  // middle row is all 255.
  const std::vector<uint8_t> five = {30,  187, 240, 194, 38,  192, 255, 255, 255,
                                     208, 255, 255, 255, 255, 255, 192, 255, 255,
                                     255, 208, 30,  187, 240, 194, 38};
  // Rows 0 to 9 of size 20; rows 10 to 19 mirror them.
  const uint8_t twenty[10][20] = {
      {0, 0, 0, 0, 0, 4, 84, 165, 217, 239, 240, 220, 169, 90, 6, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 79, 223, 255, 255, 255, 255, 255, 255, 255, 255, 229, 89, 0, 0, 0, 0},
      {0, 0, 0, 142, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 156, 2, 0, 0},
      {0, 0, 142, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 158, 0, 0},
      {0,   82,  255, 255, 255, 255, 255, 255, 255, 255,
       255, 255, 255, 255, 255, 255, 255, 255, 98,  0},
      {5,   225, 255, 255, 255, 255, 255, 255, 255, 255,
       255, 255, 255, 255, 255, 255, 255, 255, 235, 11},
      {89,  255, 255, 255, 255, 255, 255, 255, 255, 255,
       255, 255, 255, 255, 255, 255, 255, 255, 255, 105},
      {171, 255, 255, 255, 255, 255, 255, 255, 255, 255,
       255, 255, 255, 255, 255, 255, 255, 255, 255, 187},
      {224, 255, 255, 255, 255, 255, 255, 255, 255, 255,
       255, 255, 255, 255, 255, 255, 255, 255, 255, 240},
      {251, 255, 255, 255, 255, 255, 255, 255, 255, 255,
       255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
  };
  EXPECT_EQ(Add(5, 255).mask, five);
  const tbrush& hard = Add(20, 255);
  ASSERT_EQ(hard.width, 20);
  ASSERT_EQ(hard.height, 20);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x)
      ASSERT_EQ(At(hard, x, y), twenty[y < 10 ? y : 19 - y][x]) << x << "," << y;
  // Copied, because the loop below adds brushes to the table that hard refers into.
  const std::vector<uint8_t> base20 = hard.mask;
  struct tsoft {
    int32_t size, hardness, peak;
    const std::vector<uint8_t>& base;
  };
  for (const tsoft& c : {tsoft{5, 180, 52, five}, tsoft{20, 60, 105, base20}}) {
    int32_t w = 0, h = 0;
    // The blur returns a buffer of its own with the grown sides in w and h, and the caller has to
    // free it. Hardness 180 gives strength 75 div 2 = 37, hardness 60 gives 195 div 2 = 97.
    uint8_t* blurred =
        GaussianBlurExpand(c.base.data(), c.size, c.size, (255 - c.hardness) / 2, w, h);
    ASSERT_NE(blurred, nullptr);
    const std::vector<uint8_t> want(blurred, blurred + size_t(w) * h);
    MemFree(blurred);
    const tbrush& soft = Add(c.size, c.hardness);
    EXPECT_EQ(soft.width, w);
    EXPECT_EQ(soft.height, h);
    EXPECT_EQ(soft.mask, want) << "size " << c.size;
    EXPECT_EQ(*std::max_element(soft.mask.begin(), soft.mask.end()), c.peak) << c.size;
  }
}

// The strength (255 - hardness) div 2 is still 0 at 254, so the mask keeps its 9 pixels; at 253 it
// is 1 and the blur widens it.
TEST_F(Brushes, SoftnessGrowsTheMaskOnlyBelowHardness254) {
  EXPECT_EQ(Add(9, 255).width, 9);
  EXPECT_EQ(Add(9, 254).width, 9);
  const tbrush& soft = Add(9, 253);
  EXPECT_GT(soft.width, 9);
  EXPECT_EQ(soft.width, soft.height);
  // An even growth puts the same border on both sides, which keeps the brush centred.
  EXPECT_EQ((soft.width - 9) % 2, 0);
}

TEST_F(Brushes, EdgeCasesOfSizeDistortionAndAngle) {
  const tbrush& one = Add(1, 0, 7);  // any hardness or shape: one full pixel
  ASSERT_EQ(one.mask.size(), 1u);
  EXPECT_EQ(one.mask[0], 255);
  // The widths here fit (101 - distortion) percent of the size: 51 leaves half of 5, 1 leaves all
  // of it, and 61 below leaves 4 of 10.
  EXPECT_EQ(Add(5, 255, brushshapecircle, 51).width, 2);  // 2.5 rounds to even
  EXPECT_EQ(Add(5, 255, brushshapecircle, 1).width, 5);
  const tbrush& turned = Add(10, 255, brushshaperectangle, 61, 90);  // 4 x 10, then a quarter turn
  EXPECT_EQ(turned.width, 10);
  EXPECT_EQ(turned.height, 4);
  // At size 10 shape 3 leaves the brush without a mask, while the one-pixel brush above does not
  // care about its shape.
  const tbrush& none = Add(10, 255, 3);
  EXPECT_FALSE(none.hasmask);
  EXPECT_TRUE(none.mask.empty());
}

// The shipped brushes wait for their masks until picked; a picked one has
// the very mask a rebuild makes.
TEST_F(Brushes, AShippedBrushGetsItsMaskWhenPicked) {
  // The variable has to be set, as a std::string cannot be made from a null pointer.
  tobra::Brushes = std::string(std::getenv("TOBRA_TEST_PROGRAM_DIR")) + "/Brushes";
  // Chosen before the load, which builds the mask of the active brush and lets number 12 wait.
  ActiveBrush = 3;
  init_brushes();
  ASSERT_GE(BrushCount(), 16);
  EXPECT_TRUE(BrushAt(3)->hasmask);
  EXPECT_FALSE(BrushAt(12)->hasmask);
  SetActiveBrush(12);
  ASSERT_TRUE(BrushAt(12)->hasmask);
  // A copy, since the rebuild writes into the same brush.
  const std::vector<uint8_t> picked = BrushAt(12)->mask;
  const int32_t width = BrushAt(12)->width;
  RebuildBrushMask(12);
  EXPECT_EQ(BrushAt(12)->mask, picked);
  EXPECT_EQ(BrushAt(12)->width, width);
  EXPECT_GT(width, 19);  // size 19, softened past its size
}

// 298 + 5 stops at 300, 3 - 5 at 1 and hardness 253 + 5 at 255.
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
  // A rebuild at any size would replace these four equal bytes, so finding them unchanged shows
  // that the step passed the brush by.
  file.mask.assign(4, 200);
  BrushTable.push_back(file);
  SetActiveBrush(BrushCount());
  ChangeBrushSize(5);
  EXPECT_EQ(BrushTable.back().size, 20);
  EXPECT_EQ(BrushTable.back().mask, std::vector<uint8_t>(4, 200));

  const int32_t before = ActiveBrush;
  // Brush numbers run from 1 to BrushCount(); one below or above leaves the active brush as it
  // was.
  SetActiveBrush(0);
  SetActiveBrush(BrushCount() + 1);
  EXPECT_EQ(ActiveBrush, before);
}

TEST_F(Brushes, ActivatingABrushTakesItsSpacing) {
  // Unlike the 3 that Add gives its brushes, so a 3 afterwards can only come from the activation.
  BrushSpacing = 9;
  Add(5, 255);
  EXPECT_EQ(BrushSpacing, 3);
}

TEST_F(Brushes, CursorFollowsTheZoomAndIsAtMostHalfOpaque) {
  Add(10, 255, brushshaperectangle);
  // Static, so the lambda below reads it without a capture.
  static int32_t zoom;
  activezoomhook = [] { return zoom; };
  // A negative zoom divides and a positive one multiplies: 10 becomes 10 div 3 = 3 here and 20 at
  // zoom 2.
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
  // A width this brush would not get from a build at zoom 2, so it survives only if the call
  // leaves the image untouched.
  BrushCursorImage.width = 77;
  BuildBrushCursor();
  EXPECT_EQ(BrushCursorImage.width, 77);  // switched off: left alone
}

TEST_F(Brushes, TheShippedLibraryGivesBrushes) {
  tobra::Brushes = std::string(std::getenv("TOBRA_TEST_PROGRAM_DIR")) + "/Brushes";
  init_brushes();
  ASSERT_GT(BrushCount(), 0);
  // The fixture left 0, which names no brush; the load moves it to the first one.
  EXPECT_EQ(ActiveBrush, 1);
  EXPECT_TRUE(BrushTable[0].hasmask);  // the others when picked (above)
}

}  // namespace
}  // namespace tobra
