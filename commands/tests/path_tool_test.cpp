// The path tool on a document window: anchors dragged with their handles,
// a control dragged mirroring its neighbour until pulled, a handle folded.
#include "tools/pathtool.h"

#include <gtest/gtest.h>

#include <vector>

#include "image/history.h"
#include "image/image.h"
#include "image/paths.h"
#include "image/tests/document_support.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/canvasclick.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

class PathTool : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ToolSettingsInit();
    Script({});
  }
  void TearDown() override {
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    DocumentFixture::TearDown();
  }
  int32_t X(int32_t u) const {
    return windows[images[image].window].x1 + windows[images[image].window].viewx1 + u;
  }
  int32_t Y(int32_t v) const {
    return windows[images[image].window].y1 + windows[images[image].window].viewy1 + v;
  }
  // A press at image point (u, v) dragged to (u2, v2), through the tool.
  void Drag(int32_t u, int32_t v, int32_t u2, int32_t v2) {
    Script({Move(X(u), Y(v)), Down(X(u), Y(v)), Move(X(u2), Y(v2)), Up(X(u2), Y(v2))});
    processmessages(), processmessages();
    PathPress(image, u, v, float(u), float(v), false);
    EXPECT_FALSE(ScriptOverran());
  }
  tanchor* Pieces() { return SegmentPieces(images[image].paths[0].segments[0]); }
  int32_t image = 0;
};

TEST_F(PathTool, AnchorsMoveWithTheirHandlesAndControlsMirrorUntilPulled) {
  image = OpenPatternImage(100, 80, 0);
  PathToolClick(image, 10, 10);
  PathToolClick(image, 50, 10);
  PathToolClick(image, 50, 50);
  ToolObject = 1;        // move anchors
  Drag(50, 10, 60, 20);  // the joint of the two pieces
  EXPECT_EQ(Pieces()[0].endx, 60);
  EXPECT_EQ(Pieces()[0].control2x, 60);  // moved by the same offset
  EXPECT_EQ(Pieces()[1].startx, 60);
  EXPECT_EQ(Pieces()[1].starty, 20);
  EXPECT_EQ(Pieces()[1].control1y, 20);
  ToolObject = 2;  // edit handles: both controls at the joint sit on it; the
                   // first piece's arriving one is found first
  Drag(60, 20, 70, 30);
  EXPECT_EQ(Pieces()[0].control2x, 70);
  EXPECT_EQ(Pieces()[1].control1x, 50);  // mirrored about (60, 20)
  EXPECT_EQ(Pieces()[1].control1y, 10);
  EXPECT_EQ(Pieces()[0].pulled2, 1);
  EXPECT_EQ(Pieces()[1].pulled1, 1);
  // Pulled now: dragging it again leaves the other side alone.
  Drag(70, 30, 80, 30);
  EXPECT_EQ(Pieces()[0].control2x, 80);
  EXPECT_EQ(Pieces()[1].control1x, 50);
  EXPECT_EQ(histories[image].snapshots[histories[image].count - 1].kind, snappaths);
  // Nothing within 4 pixels: no step.
  const int32_t steps = histories[image].count;
  Drag(95, 75, 96, 76);
  EXPECT_EQ(histories[image].count, steps);
}

TEST_F(PathTool, AHandleFoldsBackOntoItsAnchor) {
  image = OpenPatternImage(100, 80, 0);
  AddEllipseToPath(image, 10, 10, 50, 40);
  ToolObject = 2;
  // The first piece's start anchor (30, 10): its control and the last
  // piece's second control fold onto it.
  Script({Move(X(30), Y(10)), Down(X(30), Y(10)), Up(X(30), Y(10))});
  processmessages(), processmessages();
  // The start anchor lies between its two controls, 11 pixels away each.
  ASSERT_TRUE(PathToolHitHandle(image, 30, 10, false));
  EXPECT_EQ(Pieces()[0].control1x, 30);
  EXPECT_EQ(Pieces()[0].control1y, 10);
  EXPECT_FALSE(ScriptOverran());
}

}  // namespace
}  // namespace tobra
