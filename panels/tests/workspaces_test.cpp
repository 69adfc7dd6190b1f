// The workspaces panel: the miniature's scaling of the work area, the grid
// of cells and its clicks, and the panel's remembered rectangle.
#include <gtest/gtest.h>

#include "panels/workspaces.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "system/config_keys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/interaction_support.h"

namespace tobra {
namespace {

class WorkspacesPanel : public InteractionTest {
 protected:
  void SetUp() override {
    InteractionTest::SetUp();
    windowmemory[wmWorkspaceWindow] = twindowmemory{};
    WorkspacesWindowInit();
  }
  void TearDown() override {
    CloseWorkspacesWindow();
    windowmemory[wmWorkspaceWindow] = twindowmemory{};
    Workspaces = 9;
    currentworkspace = 1;
    InteractionTest::TearDown();
  }
  // A window on workspace n at the work-area position (x1, y1)-(x2, y2).
  static int32_t WindowAt(int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int32_t w = OpenWindow(100, 100, 300, 300, "w", wfclose);
    twinrecord& r = windows[w];
    r.x1 = workarea.x1 + x1, r.y1 = workarea.y1 + y1;
    r.x2 = workarea.x1 + x2, r.y2 = workarea.y1 + y2;
    r.workspace = n;
    return w;
  }
};

TEST_F(WorkspacesPanel, MiniatureScalesTheWorkAreaIntoItsInside) {
  const int32_t width = workarea.x2 - workarea.x1 + 1, height = workarea.y2 - workarea.y1 + 1;
  ASSERT_EQ(width % 16, 0);
  ASSERT_EQ(height % 10, 0);
  // The inside less 4 pixels holds the work area at 1:16 across, 1:10 down.
  const int32_t x1 = 100, y1 = 200, x2 = x1 + width / 16 + 4, y2 = y1 + height / 10 + 4;
  WindowAt(2, 160, 100, 479, 299);  // miniature (10, 10)-(30, 30)
  WindowAt(2, 8, 5, 40, 25);        // halves go up: (1, 1)-(3, 3)
  WindowAt(2, 800, 300, 815, 309);  // 2 by 2: its outline only
  const int32_t gone = WindowAt(2, 400, 400, 600, 600);
  MinimizeWindow(gone);
  WindowAt(0, 0, 0, width - 1, height - 1);  // on every workspace: not drawn
  WindowAt(3, 0, 0, 300, 300);               // another workspace
  currentworkspace = 1;
  const uint32_t grey = rgbtocolor(128, 128, 128);
  ASSERT_NE(BackgroundColor, grey);
  ASSERT_NE(BackgroundColor, 0u);
  bar(x1, y1, x2, y2, rgbtocolor(1, 2, 3));
  DrawWorkspaceThumbnail(2, x1, y1, x2, y2);
  const uint32_t frame = rgbtocolor(1, 2, 3);
  struct tcase {
    int32_t x, y;
    uint32_t colour;
  } cases[] = {
      {x1, y1, frame},
      {x2, y2, frame},
      {x1 + 1, y1 + 1, grey},
      {x1 + 2, y1 + 2, grey},
      {x1 + 12, y1 + 12, 0},
      {x1 + 32, y1 + 32, 0},
      {x1 + 12, y1 + 20, 0},
      {x1 + 20, y1 + 20, BackgroundColor},
      {x1 + 11, y1 + 20, grey},
      {x1 + 33, y1 + 20, grey},
      {x1 + 3, y1 + 3, 0},
      {x1 + 2, y1 + 3, grey},
      {x1 + 4, y1 + 4, BackgroundColor},
      {x1 + 5, y1 + 5, 0},
      {x1 + 6, y1 + 6, grey},
      {x1 + 52, y1 + 32, 0},
      {x1 + 53, y1 + 33, 0},
      {x1 + 54, y1 + 33, grey},
      {x1 + 30, y1 + 45, grey},
  };
  for (const tcase& c : cases)
    EXPECT_EQ(getpixel(c.x, c.y), c.colour) << c.x - x1 << "," << c.y - y1;

  // The current workspace has the highlight; the panel's own windows shown
  // everywhere stay out of every miniature.
  currentworkspace = 2;
  DrawWorkspaceThumbnail(2, x1, y1, x2, y2);
  EXPECT_EQ(getpixel(x1 + 1, y1 + 1), Window_TitleBarColor1);
  EXPECT_EQ(getpixel(x1 + 20, y1 + 20), BackgroundColor);
}

TEST_F(WorkspacesPanel, GridIsTheSquareRootRoundedUpAndBordersBelongToNoCell) {
  struct tcase {
    int32_t count, side;
  } cases[] = {{9, 3}, {10, 4}, {5, 3}, {4, 2}, {1, 1}, {0, 0}};
  for (const tcase& c : cases) {
    Workspaces = c.count;
    WorkspaceCellWidth = WorkspaceCellHeight = 0;
    openworkspaces();
    ASSERT_NE(WorkspacesWindowId, 0);
    const trect r = ClientRect(WorkspacesWindowId);
    const int32_t aw = r.x2 - r.x1 + 1 - 3, ah = r.y2 - r.y1 + 1 - 5;
    if (c.side == 0) {
      EXPECT_EQ(WorkspaceCellAt(10, 10), 0);
    } else {
      EXPECT_EQ(WorkspaceCellWidth, aw / c.side) << c.count;
      EXPECT_EQ(WorkspaceCellHeight, ah / c.side) << c.count;
      const int32_t w = WorkspaceCellWidth, h = WorkspaceCellHeight;
      EXPECT_EQ(WorkspaceCellAt(1, 1), 1) << c.count;
      // The last workspace has its cell; the cells after it are empty.
      const int32_t last = c.count - 1;
      EXPECT_EQ(WorkspaceCellAt(last % c.side * w + 1, last / c.side * h + 1), c.count) << c.count;
      if (c.count < c.side * c.side) {
        EXPECT_EQ(WorkspaceCellAt(w * c.side - 1, h * c.side - 1), 0) << c.count;
      }
      EXPECT_EQ(WorkspaceCellAt(w, 1), 0) << c.count;
      EXPECT_EQ(WorkspaceCellAt(1, h), 0) << c.count;
      EXPECT_EQ(WorkspaceCellAt(0, 1), 0) << c.count;
    }
    CloseWorkspacesWindow();
  }
}

TEST_F(WorkspacesPanel, AClickOnACellSwitchesAndTheRectangleIsKept) {
  openworkspaces();
  ASSERT_NE(WorkspacesWindowId, 0);
  EXPECT_EQ(windows[WorkspacesWindowId].title, "Workspaces");
  EXPECT_EQ(windows[WorkspacesWindowId].workspace, 0);
  EXPECT_NE(windows[WorkspacesWindowId].dialogtip.find("Shift+F1..+F10"), std::string::npos);
  const int32_t w = WorkspaceCellWidth, h = WorkspaceCellHeight;
  ASSERT_GT(w, 2);
  // The area starts 1 pixel right of and 2 below the client's corner.
  ClickInWindow(WorkspacesWindowId, 1 + w + w / 2, 2 + 2 * h + h / 2);
  EXPECT_EQ(currentworkspace, 8);
  ClickInWindow(WorkspacesWindowId, 1 + w, 2 + h / 2);
  EXPECT_EQ(currentworkspace, 8);
  EXPECT_NE(WorkspacesWindowId, 0);  // still open, on every workspace

  twinrecord& panel = windows[WorkspacesWindowId];
  panel.x1 += 40, panel.x2 += 40, panel.y1 += 30, panel.y2 += 50;
  const twinrecord moved = panel;
  CloseWorkspacesWindow();
  EXPECT_EQ(WorkspacesWindowId, 0);
  EXPECT_EQ(windowmemory[wmWorkspaceWindow].open, 0);
  openworkspaces();
  ASSERT_NE(WorkspacesWindowId, 0);
  EXPECT_EQ(windows[WorkspacesWindowId].x1, moved.x1);
  EXPECT_EQ(windows[WorkspacesWindowId].y1, moved.y1);
  EXPECT_EQ(windows[WorkspacesWindowId].x2, moved.x2);
  EXPECT_EQ(windows[WorkspacesWindowId].y2, moved.y2);
}

}  // namespace
}  // namespace tobra
