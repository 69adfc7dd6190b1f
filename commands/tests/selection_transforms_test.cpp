// The selection transforms: flips with their origins, Grow and Shrink over
// the diamond (also on a layer mask), Feather keeping the rectangle, the
// alignment, and the undo of each.
#include "commands/selection_transforms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/tests/composite_support.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"
#include "tools/selectiontool.h"

namespace tobra {
namespace {

class SelectionTransforms : public testsupport::ImageFixture {
 protected:
  void TearDown() override {
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    ImageFixture::TearDown();
  }
  int32_t Image(int32_t w, int32_t h) {
    const int32_t id = NewImage(w, h, 1);
    AddLayer(id, w, h, 0, 0, {255, 255, 255, 0});
    return id;
  }
  static int32_t Count(int32_t id, uint8_t atleast = 1) {
    int32_t n = 0;
    const timage& img = images[id];
    for (int32_t y = 0; y < img.height; ++y)
      for (int32_t x = 0; x < img.width; ++x) n += SelectionPixelGet(id, x, y) >= atleast;
    return n;
  }
  static void Undo(int32_t id) {
    int32_t a, b, c, d;
    ASSERT_TRUE(Back(id, a, b, c, d));
  }
};

TEST_F(SelectionTransforms, GrowOfOnePixelIsTheDiamondAndShrinkGivesItBack) {
  const int32_t id = Image(30, 30);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 15, 15, 15, 15, combinenew));
  GrowSelection(id, 0, false);
  EXPECT_EQ(Count(id), 61);
  EXPECT_EQ(SelectionPixelGet(id, 20, 15), 255);
  EXPECT_EQ(SelectionPixelGet(id, 18, 18), 0);  // |3| + |3| > 5
  EXPECT_EQ(SelectionPixelGet(id, 17, 18), 255);
  EXPECT_STREQ(histories[id].snapshots[1].name, "selection grow");
  ShrinkSelection(id, 0, false);
  EXPECT_EQ(Count(id), 1);
  EXPECT_EQ(SelectionPixelGet(id, 15, 15), 255);
  EXPECT_STREQ(histories[id].snapshots[2].name, "selection shrink");
  Undo(id);
  EXPECT_EQ(Count(id), 61);
  // The rectangle stays.
  EXPECT_EQ(images[id].selwidth, 30);
  EXPECT_EQ(images[id].selx, 0);
}

TEST_F(SelectionTransforms, ShrinkKeepsTheBorderAndGrowFillsNarrowHolesAndKeepsPartialValues) {
  const int32_t id = Image(20, 20);
  selectall(id);
  ShrinkSelection(id, 0, false);
  EXPECT_EQ(Count(id, 255), 400);  // the border is extended, not 0
  // A hole 10 pixels wide closes on Grow.
  SelectionCombineRect(id, 5, 0, 14, 19, 0, 1, 0);
  GrowSelection(id, 0, false);
  EXPECT_EQ(Count(id, 255), 400);
  // Grow spreads the largest byte within reach, Shrink the smallest.
  SelectionCombineRect(id, 0, 0, 19, 19, 0, 1, 0);
  SelectionCombineRect(id, 10, 10, 10, 10, 100, 1, 0);
  SelectionCombineRect(id, 12, 10, 12, 10, 200, 1, 0);
  GrowSelection(id, 0, false);
  EXPECT_EQ(SelectionPixelGet(id, 11, 10), 200);
  EXPECT_EQ(SelectionPixelGet(id, 10, 14), 100);
  EXPECT_EQ(SelectionPixelGet(id, 10, 16), 0);
  selectall(id);
  SelectionCombineRect(id, 10, 10, 10, 10, 100, 1, 0);
  ShrinkSelection(id, 0, false);
  EXPECT_EQ(SelectionPixelGet(id, 12, 12), 100);
  EXPECT_EQ(SelectionPixelGet(id, 16, 10), 255);
}

TEST_F(SelectionTransforms, FlipsMirrorTheMaskAndItsOriginAndTwiceRestore) {
  const int32_t id = Image(10, 6);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 1, 1, 2, 1, combinenew));
  timage& img = images[id];
  selection_flip_horiz(id);
  EXPECT_EQ(img.selx, 0);  // a mask over the image stays at 0
  EXPECT_EQ(SelectionPixelGet(id, 8, 1), 255);
  EXPECT_EQ(SelectionPixelGet(id, 1, 1), 0);
  FlipSelectionVert(id);
  EXPECT_EQ(SelectionPixelGet(id, 7, 4), 255);
  EXPECT_EQ(Count(id), 2);
  // A mask moved off the image: the origin mirrors.
  img.selx = -3, img.sely = 2;
  selection_flip_horiz(id);
  EXPECT_EQ(img.selx, 10 + 3 - 10);
  FlipSelectionVert(id);
  EXPECT_EQ(img.sely, 6 - 2 - 6);
  FlipSelectionVert(id);
  selection_flip_horiz(id);
  EXPECT_EQ(img.selx, -3);
  EXPECT_EQ(img.sely, 2);
  EXPECT_STREQ(histories[id].snapshots[histories[id].count - 1].name, "selection flip");
}

TEST_F(SelectionTransforms, FeatherSoftensEdgesAndKeepsTheRectangle) {
  const int32_t id = Image(20, 20);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 5, 5, 14, 14, combinenew));
  images[id].selx = 0;
  selection_smooth(id, 0, false);
  EXPECT_EQ(SelectionPixelGet(id, 10, 10), 255);
  const uint8_t edge = SelectionPixelGet(id, 5, 10), out = SelectionPixelGet(id, 4, 10);
  EXPECT_GT(edge, 128);
  EXPECT_LT(edge, 255);
  EXPECT_GT(out, 0);
  EXPECT_LT(out, 128);
  EXPECT_EQ(SelectionPixelGet(id, 1, 10), 0);  // radius 2
  EXPECT_EQ(images[id].selwidth, 20);
  EXPECT_STREQ(histories[id].snapshots[1].name, "selection feather");
  Undo(id);
  EXPECT_EQ(SelectionPixelGet(id, 4, 10), 0);
}

TEST_F(SelectionTransforms, TheLayerMaskVariantsChangeTheMaskAndUndoAsALayerStep) {
  const int32_t id = Image(16, 16);
  tlayer& l = images[id].layers[0];
  ASSERT_EQ(AllocateMemory(l.mask, 16 * 16, 16), 1);
  l.maskpresent = 1;
  const uint8_t one = 255;
  MemoryRowWrite(8, 8, 8, l.mask, &one);
  GrowSelection(id, 1, true);
  std::vector<uint8_t> plane(256);
  for (int32_t y = 0; y < 16; ++y)
    MemoryRowRead(0, y, 15, images[id].layers[0].mask, plane.data() + 16 * y);
  int32_t n = 0;
  for (uint8_t b : plane) n += b != 0;
  EXPECT_EQ(n, 61);
  EXPECT_EQ(images[id].edittarget, editmask);
  EXPECT_FALSE(images[id].hasselection);
  EXPECT_EQ(histories[id].snapshots[0].kind, snaparea);
  EXPECT_STREQ(histories[id].snapshots[0].name, "expand mask");
}

TEST_F(SelectionTransforms, AlignMovesTheSelectedExtent) {
  struct tcase {
    int32_t mode, x, y;  // where the 4 x 2 block's corner lands
  } cases[] = {{1, 8, 4}, {2, 8, 1}, {3, 1, 4}, {4, 0, 1}, {5, 16, 1}, {6, 1, 0}, {7, 1, 8}};
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.mode);
    const int32_t id = Image(20, 10);
    ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 1, 1, 4, 2, combinenew));
    selection_align(id, c.mode);
    int32_t x1, y1, x2, y2;
    SelectionExtent(id, x1, y1, x2, y2);
    EXPECT_EQ(x1, c.x);
    EXPECT_EQ(y1, c.y);
    EXPECT_EQ(x2 - x1, 3);
    EXPECT_STREQ(histories[id].snapshots[1].name, "selection align");
    EraseHistory(id);
    DestroyImage(id);
  }
}

}  // namespace
}  // namespace tobra
