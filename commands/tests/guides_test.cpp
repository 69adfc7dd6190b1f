// Guides: the positions Create guides makes, its undo step, Clear for one
// image or all, the guide under the pointer, and new and existing guides
// dragged with the real event pump.
#include "commands/guides.h"

#include <gtest/gtest.h>

#include <vector>

#include "image/history.h"
#include "image/image.h"
#include "image/tests/document_support.h"
#include "image/view.h"
#include "platform/screen/os_events.h"
#include "system/commandtable.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/canvasclick.h"
#include "tools/guides.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

using tlist = std::vector<std::pair<int32_t, int32_t>>;

// Fixture for the guide tests. SetUp keeps the globals ShowGuides and SnapPrecision and pins them
// to 1 and 4, because the expected hits below are worked out for visible guides and a tolerance of
// 4 screen pixels. TearDown puts the kept values back.
class Guides : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ResetInputState();
    GuideCommandsInit();
    keptshow = ShowGuides, keptprecision = SnapPrecision;
    ShowGuides = 1, SnapPrecision = 4;
  }
  void TearDown() override {
    // Cleared before the base teardown, so a hook left from a scripted drag can't run in a later
    // test.
    pumphook = nullptr;
    ShowGuides = keptshow, SnapPrecision = keptprecision;
    DocumentFixture::TearDown();
  }
  // Kind and position of each guide, in list order.
  static tlist List(int32_t image) {
    const timage& img = images[image];
    tlist out;
    for (int32_t g = 0; g < img.guidecount; ++g)
      out.emplace_back(img.guides[g].kind, img.guides[g].position);
    return out;
  }
  // Adds the window's corner and the view's origin within it to an offset in the view. u and v are
  // screen pixels, not image pixels: a caller at another zoom multiplies by itself. A negative v
  // lies above the view.
  static void ViewPoint(int32_t image, int32_t u, int32_t v, int32_t& x, int32_t& y) {
    const twinrecord& w = windows[images[image].window];
    x = w.x1 + w.viewx1 + u, y = w.y1 + w.viewy1 + v;
  }
  int32_t keptshow = 1, keptprecision = 4;
};

// Puts the one value in count, spacing and position alike, so a case needs a single number
// whichever of them its mode reads. The buffer's 20000 entries are the capacity handed to
// GuidePositions and must stay above the largest case, 16000.
std::vector<int32_t> Positions(int32_t mode, int32_t value, int32_t length) {
  tguidegroup g;
  g.mode = mode;
  g.count = g.spacing = g.position = value;
  std::vector<int32_t> out(20000);
  int32_t n = 0;
  GuidePositions(g, length, out.data(), n, int32_t(out.size()));
  out.resize(size_t(n));
  return out;
}

TEST_F(Guides, CreatePlacesEvenlySpacedOrSingleGuides) {
  using v = std::vector<int32_t>;
  // Three guides cut the length into four gaps, 100 / 4 = 25. Two guides make three gaps of 33.33,
  // and one guide in a length of 1 falls on 0.5, which rounds to 1.
  EXPECT_EQ(Positions(guidesevenly, 3, 100), (v{25, 50, 75}));
  EXPECT_EQ(Positions(guidesevenly, 2, 100), (v{33, 67})) << "round(33.33), round(66.67)";
  EXPECT_EQ(Positions(guidesevenly, 1, 1), (v{1})) << "halves up";
  // Spaced guides start at 0 and stop below the length: after 90 comes 120, which is dropped.
  EXPECT_EQ(Positions(guidesspaced, 30, 100), (v{0, 30, 60, 90}));
  EXPECT_EQ(Positions(guidesspaced, 99, 100), (v{0, 99}));
  // A spacing of 0 must end: one guide.
  EXPECT_EQ(Positions(guidesspaced, 0, 100), (v{0}));
  EXPECT_EQ(Positions(guidesone, 42, 100), (v{42}));
  // Positions 0 to 15999: the length itself gets no guide.
  EXPECT_EQ(Positions(guidesspaced, 1, 16000).size(), 16000u);
}

TEST_F(Guides, CreateRecordsOneUndoStepAndCanClearFirst) {
  const int32_t id = OpenPatternImage(120, 100, 0);
  ASSERT_TRUE(AppendGuide(id, guidevertical, 7));
  tcreateguides s;
  // The horizontal group is laid out along the height of 100, giving 25, 50, 75; the vertical one
  // along the width of 120, giving 0, 50, 100, with 150 past the end.
  s.horizontal = {1, guidesevenly, 3, 0, 0};
  s.vertical = {1, guidesspaced, 0, 50, 0};
  s.clearexisting = 0;
  const int32_t steps = histories[id].count;
  ASSERT_TRUE(ApplyCreateGuides(id, s));
  // New guides follow the existing one at 7, the horizontal group before the vertical.
  EXPECT_EQ(List(id), (tlist{{3, 7}, {2, 25}, {2, 50}, {2, 75}, {3, 0}, {3, 50}, {3, 100}}));
  EXPECT_EQ(histories[id].count, steps + 1);
  // Snapshots count from 0, so the old count is the index of the step just added.
  EXPECT_EQ(histories[id].snapshots[steps].kind, snapguides);
  int32_t x1, y1, x2, y2;
  ASSERT_TRUE(Back(id, x1, y1, x2, y2));
  // A single undo takes away all six new guides and leaves the earlier one.
  EXPECT_EQ(List(id), (tlist{{3, 7}}));
  s.clearexisting = 1;
  // With the vertical group off and clearing on, both the guide at 7 and any vertical guides must
  // be missing from the result.
  s.vertical.enabled = 0;
  ASSERT_TRUE(ApplyCreateGuides(id, s));
  EXPECT_EQ(List(id), (tlist{{2, 25}, {2, 50}, {2, 75}}));
}

TEST_F(Guides, ClearAllRecordsAStepOnlyInImagesThatHadGuides) {
  const int32_t a = OpenPatternImage(50, 50, 0), b = OpenPatternImage(60, 60, 0);
  ASSERT_TRUE(AppendGuide(a, guidehorizontal, 5));
  // Counted after the guide is appended, so the comparison sees nothing but what ClearGuides
  // records.
  const int32_t sa = histories[a].count, sb = histories[b].count;
  // Image 0 stands for all images; an image's id, as further down, clears that one alone.
  ClearGuides(0);
  EXPECT_EQ(images[a].guidecount, 0);
  EXPECT_EQ(images[a].guides, nullptr);
  EXPECT_EQ(histories[a].count, sa + 1);
  EXPECT_EQ(histories[b].count, sb) << "an image without guides is left alone";
  ASSERT_TRUE(AppendGuide(a, guidehorizontal, 5));
  ASSERT_TRUE(AppendGuide(b, guidevertical, 6));
  ClearGuides(b);
  EXPECT_EQ(images[a].guidecount, 1);
  EXPECT_EQ(images[b].guidecount, 0);
}

TEST_F(Guides, TheGuideUnderThePointerIsTheLastWithinTheTolerance) {
  const int32_t id = OpenPatternImage(200, 150, 0);
  ASSERT_TRUE(AppendGuide(id, guidehorizontal, 40));
  ASSERT_TRUE(AppendGuide(id, guidehorizontal, 43));
  ASSERT_TRUE(AppendGuide(id, guidevertical, 100));
  int32_t x, y;
  ViewPoint(id, 10, 41, x, y);
  // The result counts from 1, and 0 means none. Row 41 is 1 from the guide at 40 and 2 from the
  // one at 43, so list order decides, not distance.
  EXPECT_EQ(FindGuideAt(id, x, y), 2) << "both are near: the later one";
  ViewPoint(id, 10, 36, x, y);
  // Row 36 is exactly 4 from 40, so the tolerance is inclusive. Row 48 below is 5 from 43 and
  // misses.
  EXPECT_EQ(FindGuideAt(id, x, y), 1);
  ViewPoint(id, 10, 48, x, y);
  EXPECT_EQ(FindGuideAt(id, x, y), 0);
  ViewPoint(id, 97, 120, x, y);
  EXPECT_EQ(FindGuideAt(id, x, y), 3);
  ShowGuides = 0;
  EXPECT_EQ(FindGuideAt(id, x, y), 0) << "hidden guides are not found";
  ShowGuides = 1;
  // At 4x the tolerance is 4 screen pixels: one image pixel.
  images[id].zoom = 4;
  DrawWindow(images[id].window);
  // View column 403 still belongs to image column 100, as 403 / 4 rounds down to 100. Column 410
  // below belongs to 102, two image pixels away.
  ViewPoint(id, 4 * 100 + 3, 10, x, y);
  EXPECT_EQ(FindGuideAt(id, x, y), 3);
  ViewPoint(id, 4 * 102 + 2, 10, x, y);
  EXPECT_EQ(FindGuideAt(id, x, y), 0);
}

TEST_F(Guides, NewGuidesFollowThePointerOutOfTheRulersAndStayOutsideTheImage) {
  const int32_t id = OpenPatternImage(200, 150, 0);
  int32_t x, y, x2, y2;
  ViewPoint(id, 30, -5, x, y);
  ViewPoint(id, 60, 70, x2, y2);
  struct tcase {
    int32_t mode;
    tlist made;
  };
  const tcase cases[] = {
      {guidedragtop, {{2, 70}}},
      {guidedragleft, {{3, 60}}},
      {guidedragcorner, {{2, 70}, {3, 60}}},
  };
  for (const tcase& c : cases) {
    ClearGuideList(id);
    const int32_t steps = histories[id].count;
    // The two processmessages calls take the first Move and the Down, so DragNewGuide starts with
    // the button held and its own loop takes the remaining steps.
    Script({Move(x, y), Down(x, y), Move((x + x2) / 2, (y + y2) / 2), Move(x2, y2), Up(x2, y2)});
    processmessages(), processmessages();  // the pointer there, the button down
    DragNewGuide(id, c.mode);
    EXPECT_FALSE(ScriptOverran());
    EXPECT_EQ(List(id), c.made) << c.mode;
    // Holds for the corner too: its two guides share one undo step.
    EXPECT_EQ(histories[id].count, steps + 1) << c.mode;
  }
  // Released above the image: the guide keeps its row there.
  ClearGuideList(id);
  Script({Move(x2, y2), Down(x2, y2), Move(x, y), Up(x, y)});
  processmessages(), processmessages();
  DragNewGuide(id, guidedragtop);
  // Position -5 is kept as it is, neither clamped to 0 nor dropped.
  EXPECT_EQ(List(id), (tlist{{2, -5}}));
}

TEST_F(Guides, TheMoveToolDragsTheGuideUnderThePointerOrElseTheLayer) {
  const int32_t id = OpenPatternImage(200, 150, 0);
  ASSERT_TRUE(AppendGuide(id, guidevertical, 50));
  int32_t x, y, x2, y2;
  ViewPoint(id, 51, 20, x, y);
  ViewPoint(id, 120, 90, x2, y2);
  ActiveTool = 1;  // the move tool
  Script({Move(x, y), Down(x, y), Move(x2, y2), Up(x2, y2)});
  processmessages(), processmessages();
  // Makes sure the press is on the guide, 1 pixel off, before the tool is tried.
  ASSERT_EQ(FindGuideAt(id, x, y), 1);
  ToolPressAt(id, 51, 20, 51, 20);
  // The guide lands on the pointer's column. Keeping the grab offset of 1 would have given 119.
  EXPECT_EQ(List(id), (tlist{{3, 120}}));
  EXPECT_EQ(histories[id].snapshots[histories[id].count - 1].kind, snapguides);
  // Nowhere near a guide: the layer's drag gets the press.
  static int32_t layerpresses = 0;
  layerpresses = 0;
  // The lambda captures nothing and reaches the counter because that is static.
  movelayerpresshook = [](int32_t, int32_t, int32_t) { ++layerpresses; };
  ViewPoint(id, 10, 10, x, y);
  Script({Move(x, y), Down(x, y), Up(x, y)});
  processmessages(), processmessages();
  ToolPressAt(id, 10, 10, 10, 10);
  // Reset here by hand, since this fixture's TearDown leaves this hook alone.
  movelayerpresshook = nullptr;
  EXPECT_EQ(layerpresses, 1);
  EXPECT_EQ(List(id), (tlist{{3, 120}}));
}

}  // namespace
}  // namespace tobra
