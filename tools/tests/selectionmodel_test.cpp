// The selection as a whole: the store kept for Reselect, the four plain
// commands with their undo steps, the shapes combined by mode and modifier,
// the lasso's polygon, widening after a drag, the nudge, and what happens
// when memory runs out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "system/config_keys.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"
#include "tools/selectionoutline.h"
#include "tools/selectiontool.h"
#include "tools/tests/tools_support.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

// Fixture for whole-selection commands. It counts out-of-memory messages instead of showing them,
// and its helpers turn a mask into text and step back through the history, so tests can compare
// selections as pictures.
class SelectionModel : public toolstest::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    // The lambda captures nothing, so the counter it raises has to be a static member; setting it
    // to 0 here keeps one test's count out of the next.
    outofmemorymessagehook = [] { ++oom; };
    oom = 0;
  }
  void TearDown() override {
    FreeSelectionOutline();
    // Image ids start at 1 and run up to maximages inclusive. Histories are erased while the
    // images still count as in use, so this comes before the base TearDown.
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    outofmemorymessagehook = nullptr;
    SelectionCornerRadius = 0;
    ImageFixture::TearDown();
  }
  // The mask over the image as rows of '.', '#' (255) and '+' (between).
  static std::string Map(int32_t id) {
    // An image without a selection and one whose mask is all zero both come out as dots, so tests
    // that care about the difference check hasselection as well.
    std::string s;
    const timage& img = images[id];
    for (int32_t y = 0; y < img.height; ++y) {
      for (int32_t x = 0; x < img.width; ++x) {
        const uint8_t b = img.hasselection ? SelectionPixelGet(id, x, y) : 0;
        s += b == 0 ? '.' : b == 255 ? '#' : '+';
      }
      s += '\n';
    }
    return s;
  }
  static void Undo(int32_t id) {
    int32_t a, b, c, d;
    // A failed ASSERT here leaves this helper but not the calling test, which goes on to its next
    // Map comparison.
    ASSERT_TRUE(Back(id, a, b, c, d));
  }
  static int oom;
};
int SelectionModel::oom = 0;

TEST_F(SelectionModel, DeselectThenReselectBringsBackMaskSizeAndOrigin) {
  const int32_t id = Make(6, 4, 1, 1);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 1, 1, 2, 2, combinenew));
  timage& img = images[id];
  // A mask dragged partly off the image, as after a move.
  img.selx = -2, img.sely = 1;
  // The mask spans columns -2 to 3 and rows 1 to 4, the image columns 0 to 5 and rows 0 to 3.
  // Their union is columns -2 to 5 and rows 0 to 4, hence 8 x 5 with the origin at (-2, 0).
  ASSERT_TRUE(ExtendSelectionToImage(id));
  EXPECT_EQ(img.selx, -2);
  EXPECT_EQ(img.selwidth, 8);
  EXPECT_EQ(img.selheight, 5);
  const std::string before = Map(id);
  // Deselect resets the origin in the image, so the stored copy has to carry its own x and y for
  // Reselect to put the mask back off the edge.
  Deselect(id);
  EXPECT_FALSE(img.hasselection);
  EXPECT_EQ(img.selx, 0);
  EXPECT_EQ(img.selwidth, 8);  // width and height stay
  ASSERT_TRUE(CanReselect(id));
  EXPECT_EQ(previousselections[id].x, -2);
  EXPECT_EQ(previousselections[id].y, 0);  // the union with the image's rows
  Reselect(id);
  EXPECT_TRUE(img.hasselection);
  EXPECT_EQ(img.selx, -2);
  EXPECT_EQ(img.sely, 0);
  EXPECT_EQ(img.selwidth, 8);
  EXPECT_EQ(img.selheight, 5);
  EXPECT_EQ(Map(id), before);
  EXPECT_FALSE(CanReselect(id));  // one level only
  // The steps, oldest first, each with its name, all of kind 15.
  const char* names[] = {"selection", "deselect", "reselect"};
  // Extending the mask added no step of its own: the three are the commit, the deselect and the
  // reselect.
  ASSERT_EQ(histories[id].count, 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(histories[id].snapshots[i].name, names[i]);
    EXPECT_EQ(histories[id].snapshots[i].kind, snapselection);
  }
}

TEST_F(SelectionModel, SelectAllInvertAndTheirUndo) {
  const int32_t id = Make(5, 3, 1, 1);
  selectall(id);
  const timage& img = images[id];
  EXPECT_EQ(Map(id), "#####\n#####\n#####\n");
  EXPECT_EQ(img.selwidth, 5);
  EXPECT_EQ(img.selx, 0);
  EXPECT_FALSE(CanReselect(id));  // there was nothing to keep
  // Both corners are inclusive: columns 1 to 2 of rows 0 to 1 are cleared.
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 1, 0, 2, 1, combinesubtract));
  const std::string cut = Map(id);
  EXPECT_EQ(cut, "#..##\n#..##\n#####\n");
  invertselection(id);
  EXPECT_EQ(Map(id), ".##..\n.##..\n.....\n");
  invertselection(id);
  EXPECT_EQ(Map(id), cut);
  EXPECT_STREQ(histories[id].snapshots[0].name, "select all");
  EXPECT_STREQ(histories[id].snapshots[2].name, "invert selection");
  // Each step undoes back to the one before.
  Undo(id);
  EXPECT_EQ(Map(id), ".##..\n.##..\n.....\n");
  Undo(id);
  Undo(id);
  EXPECT_EQ(Map(id), "#####\n#####\n#####\n");
  // The fourth undo takes back "select all" itself, which returns the image to having no selection
  // rather than an empty one.
  Undo(id);
  EXPECT_FALSE(images[id].hasselection);
}

TEST_F(SelectionModel, SelectAllAndInvertTouchOnlyTheBytesOverTheImage) {
  const int32_t id = Make(4, 2, 1, 1);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 0, 0, 0, 0, combinenew));
  timage& img = images[id];
  // The mask now covers columns -1 to 2, so its column 0 lies off the image and holds the 255 set
  // at pixel (0, 0). Extending to column 3 makes it 5 wide.
  img.selx = -1;  // one column out on the left
  ASSERT_TRUE(ExtendSelectionToImage(id));
  ASSERT_EQ(img.selwidth, 5);
  uint8_t out = 0;
  MemoryRowRead(0, 0, 0, img.selection, &out);
  EXPECT_EQ(out, 255);
  invertselection(id);
  MemoryRowRead(0, 0, 0, img.selection, &out);
  // The outside byte keeps its 255 while the bytes over the image, all zero after the shift, turn
  // to 255.
  EXPECT_EQ(out, 255);
  EXPECT_EQ(Map(id), "####\n####\n");
  selectall(id);
  // Row 1 is read because its outside byte was never set: a fill of the whole mask, not just the
  // part over the image, would show up here as 255.
  MemoryRowRead(0, 1, 0, img.selection, &out);
  EXPECT_EQ(out, 0);
}

TEST_F(SelectionModel, ModifiersOverrideTheModeAndCtrlWins) {
  // The order of strength is ctrl, shift, alt, then the mode: alt with shift gives subtract, and
  // all three keys give difference even in mode 3.
  struct tcase {
    int32_t mode;
    bool alt, shift, ctrl;
    int32_t want;
  } cases[] = {
      {1, false, false, false, combinenew},       {2, false, false, false, combineadd},
      {3, false, false, false, combinesubtract},  {4, false, false, false, combinedifference},
      {1, true, false, false, combineadd},        {4, true, false, false, combineadd},
      {1, false, true, false, combinesubtract},   {2, true, true, false, combinesubtract},
      {1, false, false, true, combinedifference}, {3, true, true, true, combinedifference},
  };
  for (const tcase& c : cases)
    EXPECT_EQ(SelectionCombineOf(c.mode, c.alt, c.shift, c.ctrl), c.want)
        << c.mode << c.alt << c.shift << c.ctrl;
}

TEST_F(SelectionModel, ShapesByCombineMode) {
  // A 2 x 2 square at (1, 1) is there; each shape is combined onto it.
  struct tcase {
    int32_t shape, x1, y1, x2, y2, combine;
    const char* want;
  } cases[] = {
      {shaperectangle, 2, 2, 4, 2, combinenew, "......\n......\n..###.\n......\n"},
      {shaperectangle, 2, 2, 4, 2, combineadd, "......\n.##...\n.####.\n......\n"},
      {shaperectangle, 4, 2, 2, 2, combinesubtract, "......\n.##...\n.#....\n......\n"},
      {shaperectangle, 2, 2, 4, 2, combinedifference, "......\n.##...\n.#.##.\n......\n"},
      {shaperow, 3, 3, 3, 3, combineadd, "......\n.##...\n.##...\n######\n"},
      {shapecolumn, 5, 0, 5, 0, combinenew, ".....#\n.....#\n.....#\n.....#\n"},
      {shapecolumn, 1, 0, 1, 0, combinedifference, ".#....\n..#...\n..#...\n.#....\n"},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.want);
    const int32_t id = Make(6, 4, 1, 1);
    ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 1, 1, 2, 2, combinenew));
    ASSERT_TRUE(CommitSelectionShape(id, c.shape, c.x1, c.y1, c.x2, c.y2, c.combine));
    EXPECT_EQ(Map(id), c.want);
    EXPECT_EQ(histories[id].count, 2);
    // Undo gives the square back; Reselect would too.
    EXPECT_EQ(previousselections[id].valid, 1);
    Undo(id);
    EXPECT_EQ(Map(id), "......\n.##...\n.##...\n......\n");
    // TearDown visits just the images still in use, so each case erases its history before its
    // image is destroyed.
    EraseHistory(id);
    DestroyImage(id);
  }
}

TEST_F(SelectionModel, SubtractingWithoutASelectionGivesAnEmptyOne) {
  const int32_t id = Make(4, 2, 1, 1);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 0, 0, 3, 1, combinesubtract));
  // The map alone would look the same with no selection at all; the flag shows that an empty mask
  // was really created.
  EXPECT_TRUE(images[id].hasselection);
  EXPECT_EQ(Map(id), "....\n....\n");
}

TEST_F(SelectionModel, EllipseIsAntialiasedAndRoundCornersSoftenTheRectangle) {
  const int32_t id = Make(12, 12, 1, 1);
  SelectionAntialiasing = 1;
  SelectionFeather = 0;
  ASSERT_TRUE(CommitSelectionShape(id, shapeellipse, 1, 1, 10, 10, combinenew));
  EXPECT_EQ(SelectionPixelGet(id, 5, 5), 255);
  EXPECT_EQ(SelectionPixelGet(id, 0, 0), 0);
  // The ellipse's box is 10 pixels wide, so its radius is 5 around 5.5. Pixel (2, 2) is 3.5 away
  // on each axis, about 4.95 in all, so the edge runs through it and its coverage is partial.
  const uint8_t edge = SelectionPixelGet(id, 2, 2);
  EXPECT_GT(edge, 0);
  EXPECT_LT(edge, 255);
  SelectionCornerRadius = 3;
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 0, 0, 11, 11, combinenew));
  // With a radius of 3 the corner pixel is softened, while (6, 0) on the same edge lies beyond the
  // rounding and stays full.
  EXPECT_LT(SelectionPixelGet(id, 0, 0), 255);
  EXPECT_EQ(SelectionPixelGet(id, 6, 0), 255);
}

TEST_F(SelectionModel, FixedSizeRectangleIsCentredAndKeptInside) {
  const int32_t id = Make(640, 480, 1, 1);
  SelectionWidth = 100, SelectionHeight = 50;
  // The rectangle starts half its size before the point: 320 - 50 = 270 and 240 - 25 = 215. Kept
  // inside, -45 becomes 0, and 589 becomes 640 - 100 = 540. Without that it may hang over any
  // edge.
  struct tcase {
    int32_t x, y;
    bool inside;
    int32_t x1, y1;
  } cases[] = {
      {320, 240, true, 270, 215}, {5, 5, true, 0, 0},          {639, 479, true, 540, 430},
      {5, 5, false, -45, -20},    {639, 479, false, 589, 454},
  };
  for (const tcase& c : cases) {
    int32_t x1, y1, x2, y2;
    FixedSelectionRect(id, c.x, c.y, c.inside, x1, y1, x2, y2);
    EXPECT_EQ(x1, c.x1) << c.x << "," << c.y;
    EXPECT_EQ(y1, c.y1) << c.x << "," << c.y;
    EXPECT_EQ(x2 - x1 + 1, 100);
    EXPECT_EQ(y2 - y1 + 1, 50);
  }
  SelectionWidth = SelectionHeight = 100;
}

TEST_F(SelectionModel, LassoPolygonCombinesItsCoverageAndThinOnesDeselect) {
  const int32_t id = Make(10, 10, 1, 1);
  ASSERT_TRUE(CommitSelectionPolygon(id, {1, 8, 8, 1}, {1, 1, 8, 8}, combinenew));
  EXPECT_EQ(SelectionPixelGet(id, 4, 4), 255);
  EXPECT_EQ(SelectionPixelGet(id, 9, 9), 0);
  // Cutting the inner square out of the outer one leaves a ring: (4, 4) falls in the hole and (2,
  // 2) on the band.
  ASSERT_TRUE(CommitSelectionPolygon(id, {3, 6, 6, 3}, {3, 3, 6, 6}, combinesubtract));
  EXPECT_EQ(SelectionPixelGet(id, 4, 4), 0);
  EXPECT_EQ(SelectionPixelGet(id, 2, 2), 255);
  const int32_t steps = histories[id].count;
  // Two points, or all on one row: the selection goes (and Reselect
  // brings it back).
  ASSERT_TRUE(CommitSelectionPolygon(id, {1, 5}, {1, 5}, combineadd));
  EXPECT_FALSE(images[id].hasselection);
  Reselect(id);
  ASSERT_TRUE(CommitSelectionPolygon(id, {1, 5, 8}, {2, 2, 2}, combineadd));
  EXPECT_FALSE(images[id].hasselection);
  // The three new steps are deselect, reselect and deselect. Snapshots count from 0, so index
  // steps is the first of them.
  EXPECT_EQ(histories[id].count, steps + 3);
  EXPECT_STREQ(histories[id].snapshots[steps].name, "deselect");
}

TEST_F(SelectionModel, NudgeMovesTheOriginAndUndoesAsOneStep) {
  const int32_t id = Make(6, 4, 1, 1);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 1, 1, 1, 1, combinenew));
  // The selected pixel goes from (1, 1) to (3, 2). The step has a kind of its own, apart from the
  // one the mask-changing commands record.
  NudgeSelectionBy(id, 2, 1);
  EXPECT_EQ(Map(id), "......\n......\n...#..\n......\n");
  EXPECT_EQ(histories[id].snapshots[1].kind, snapselectionmove);
  EXPECT_STREQ(histories[id].snapshots[1].name, "Selection");
  Undo(id);
  EXPECT_EQ(Map(id), "......\n.#....\n......\n......\n");
}

// Every handle of the store taken: a command that needs a new mask or the
// stored copy stops after the message with everything as it was.
TEST_F(SelectionModel, NoMemoryLeavesSelectionStoreAndHistoryAlone) {
  const int32_t id = Make(6, 4, 1, 1);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 1, 1, 2, 2, combinenew));
  const int32_t stored = previousselections[id].mask;
  const int32_t mask = images[id].selection;
  const std::string before = Map(id);
  std::vector<int32_t> taken;
  // Small blocks are taken until the store refuses one, and each handle is kept so that it can be
  // given back at the end.
  for (;;) {
    int32_t h = 0;
    if (!AllocateMemory(h, 16, 16)) break;
    taken.push_back(h);
  }
  const int32_t steps = histories[id].count;
  invertselection(id);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 0, 0, 5, 3, combineadd) == false);
  Deselect(id);
  // One message for each of the three refused commands; the checks below show that none of them
  // left a half-made change.
  EXPECT_EQ(oom, 3);
  EXPECT_EQ(Map(id), before);
  EXPECT_EQ(images[id].selection, mask);
  EXPECT_EQ(previousselections[id].mask, stored);
  EXPECT_EQ(histories[id].count, steps);
  // Without a selection, Select all has no memory for the new mask.
  const int32_t other = images[id].selection;
  // The mask's handle is set aside in a local while the image poses as unselected, so that Select
  // all must ask for a new mask. It is put back afterwards so the image owns its mask again.
  images[id].selection = 0, images[id].hasselection = 0;
  selectall(id);
  EXPECT_EQ(oom, 4);
  EXPECT_FALSE(images[id].hasselection);
  images[id].selection = other, images[id].hasselection = 1;
  // The handles must go back, or later allocations from the same store would keep failing.
  for (int32_t& h : taken) DeallocateMemory(h);
}

}  // namespace
}  // namespace tobra
