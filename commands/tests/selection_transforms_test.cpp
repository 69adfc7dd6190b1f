// The selection transforms: flips with their origins, Grow and Shrink over
// the diamond (also on a layer mask), the alignment, and the undo of each.
// Feather, which blurs with the live-effect engine, is tested with it.
#include "commands/selection_transforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "formats/tests/format_support.h"
#include "image/tests/composite_support.h"
#include "system/progress.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"
#include "tools/selectiontool.h"

namespace tobra {
namespace {

// The obvious Grow and Shrink: every byte against its 61 diamond offsets,
// coordinates clamped to the plane.
std::vector<uint8_t> SlowDiamond(const std::vector<uint8_t>& src, int32_t w, int32_t h, bool grow) {
  std::vector<uint8_t> dst(src.size());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      int32_t m = grow ? 0 : 9999;
      for (int32_t dy = -5; dy <= 5; ++dy)
        for (int32_t dx = -5; dx <= 5; ++dx) {
          if (std::abs(dx) + std::abs(dy) > 5) continue;
          const int32_t v = src[size_t(std::clamp(y + dy, 0, h - 1)) * size_t(w) +
                                size_t(std::clamp(x + dx, 0, w - 1))];
          m = grow ? std::max(m, v) : std::min(m, v);
        }
      dst[size_t(y) * size_t(w) + size_t(x)] = uint8_t(m);
    }
  return dst;
}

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

// Grow and Shrink through their row window give what the whole-plane
// reference gives, for the selection and a layer mask, on planes smaller
// than the window as well; each installs one new plane of the same size.
TEST_F(SelectionTransforms, GrowAndShrinkEqualTheWholePlaneReference) {
  struct tcase {
    int32_t w, h;
    bool onmask;
  };
  const tcase cases[] = {
      {23, 17, false}, {23, 17, true}, {3, 2, false}, {1, 1, true}, {64, 12, false}};
  uint32_t seed = 12345;
  for (const tcase& t : cases) {
    for (const bool grow : {true, false}) {
      SCOPED_TRACE(std::to_string(t.w) + "x" + std::to_string(t.h) + (t.onmask ? " mask" : "") +
                   (grow ? " grow" : " shrink"));
      const int32_t id = Image(t.w, t.h);
      std::vector<uint8_t> src(size_t(t.w) * size_t(t.h));
      for (uint8_t& b : src) {
        seed = seed * 1103515245u + 12345u;
        // Mostly 0 and 255, with partial bytes among them.
        const uint32_t r = (seed >> 16) % 8;
        b = r < 3 ? 0 : r < 6 ? 255 : uint8_t(seed >> 8);
      }
      int32_t* handle = nullptr;
      if (t.onmask) {
        tlayer& l = images[id].layers[0];
        ASSERT_EQ(AllocateMemory(l.mask, int64_t(src.size()), t.w), 1);
        l.maskpresent = 1;
        handle = &l.mask;
      } else {
        selectall(id);
        handle = &images[id].selection;
      }
      for (int32_t y = 0; y < t.h; ++y)
        ASSERT_EQ(MemoryRowWrite(0, y, t.w - 1, *handle, &src[size_t(y) * size_t(t.w)]), 1);
      const int32_t old = *handle;
      if (grow) GrowSelection(id, 1, t.onmask);
      else ShrinkSelection(id, 1, t.onmask);
      EXPECT_NE(*handle, old);
      std::vector<uint8_t> got(src.size());
      for (int32_t y = 0; y < t.h; ++y)
        MemoryRowRead(0, y, t.w - 1, *handle, &got[size_t(y) * size_t(t.w)]);
      EXPECT_EQ(got, SlowDiamond(src, t.w, t.h, grow));
    }
  }
}

// A mask of 2000 x 2000 grows through a few rows of heap: the largest block
// asked for stays far below the plane; the new plane is in the store.
TEST_F(SelectionTransforms, GrowOfALargeMaskNeedsNoWholePlaneOfHeap) {
  const int32_t side = 2000;
  const int32_t id = Image(side, side);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 100, 100, 1899, 1899, combinenew));
  const int64_t allocated = GetAllocatedMemory();
  const int32_t old = images[id].selection;
  testing::tallocationprobe probe;
  probe.Start();
  GrowSelection(id, 0, false);
  probe.Stop();
  if (testing::tallocationprobe::Counts()) {
    EXPECT_LT(probe.Largest(), size_t(side) * side / 16) << probe.Largest();
  }
  EXPECT_NE(images[id].selection, old);
  // The store took the new plane and what undo and Reselect keep of the
  // old one (at most a copy each), nothing for the work itself.
  const int64_t plane = (int64_t(side) * side + 65535) / 65536 * 65536;
  EXPECT_LE(GetAllocatedMemory() - allocated, 3 * plane);
  EXPECT_EQ(SelectionPixelGet(id, 95, 100), 255);
  EXPECT_EQ(SelectionPixelGet(id, 94, 100), 0);
  EXPECT_EQ(SelectionPixelGet(id, 1904, 1899), 255);
  EXPECT_EQ(SelectionPixelGet(id, 1902, 1902), 0);
}

TEST_F(SelectionTransforms, FlipsMirrorTheMaskAndItsOriginAndTwiceRestore) {
  const int32_t id = Image(10, 6);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 1, 1, 2, 1, combinenew));
  timage& img = images[id];
  statusprogress.title.clear();
  selection_flip_horiz(id);
  EXPECT_EQ(statusprogress.title, "Flipping...");
  EXPECT_EQ(img.selx, 0);  // a mask over the image stays at 0
  EXPECT_EQ(SelectionPixelGet(id, 8, 1), 255);
  EXPECT_EQ(SelectionPixelGet(id, 1, 1), 0);
  statusprogress.title.clear();
  FlipSelectionVert(id);
  EXPECT_EQ(statusprogress.title, "Flipping...");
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
