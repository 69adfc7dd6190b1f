// Tiling and cascading the document windows, stepping the activation and
// switching workspaces, on the 1024 x 768 test desktop.
#include <gtest/gtest.h>

#include <vector>

#include "toolkit/arrange.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"

namespace tobra {
namespace {

using Arrange = DesktopTest;

// A document window of the given outer size showing image `image`.
int32_t Document(int32_t width, int32_t height, int32_t image = 1, int32_t workspace = 1) {
  const int32_t w = OpenWindow(100, 100, 100 + width - 1, 100 + height - 1, "doc", wfclose);
  // The corners are written again after opening, so a 2000 pixel document, larger than the
  // desktop, starts with exactly the size asked for. Both corners are inclusive: width 300 gives
  // columns 100 to 399.
  windows[w].x1 = 100;
  windows[w].y1 = 100;
  windows[w].x2 = 100 + width - 1;
  windows[w].y2 = 100 + height - 1;
  // The tests treat a window with an image as a document that takes part in arranging; one opened
  // with image 0 is expected to stay where it is.
  windows[w].image = image;
  windows[w].workspace = workspace;
  return w;
}

// The expected grids fit a column count of the square root of `count` rounded to the nearest whole
// number, with enough rows for the rest: 7 gives 2.65, so 3 columns and 3 rows.
struct ttilecase {
  int32_t count, cols, rows;
};

TEST_F(Arrange, TileFillsAGridOfCellsRowByRowAndNeverEnlarges) {
  const trect a = ArrangementArea();
  ASSERT_GT(a.x2 - a.x1, 500);
  ASSERT_GT(a.y2 - a.y1, 300);
  for (const ttilecase& c : {ttilecase{2, 1, 2}, {3, 2, 2}, {5, 2, 3}, {7, 3, 3}, {10, 3, 4}}) {
    // Without the reset, windows of the previous case would still be open and change the count.
    ResetWindowTable();
    std::vector<int32_t> list;
    for (int32_t i = 0; i < c.count; ++i) list.push_back(Document(2000, 2000, i + 1));
    TileWindows();
    // Whole division leaves spare pixels at the right and bottom: 1000 columns in 3 cells give 333
    // each and one unused.
    const int32_t cw = (a.x2 - a.x1 + 1) / c.cols, ch = (a.y2 - a.y1 + 1) / c.rows;
    for (int32_t q = 0; q < c.count; ++q) {
      const twinrecord& w = windows[list[q]];
      const int32_t col = q % c.cols, row = q / c.cols;
      int32_t x1 = a.x1 + col * cw, y1 = a.y1 + row * ch;
      int32_t x2 = x1 + cw - 3, y2 = y1 + ch - 3;  // 2 pixels between cells
      // The expected rectangle goes through the same clamp as a placed window, so the comparison
      // judges the grid and not the desktop limits.
      ClampRectToDesktop(x1, y1, x2, y2);
      EXPECT_EQ(w.x1, x1) << c.count << " windows, window " << q;
      EXPECT_EQ(w.y1, y1) << c.count << " windows, window " << q;
      EXPECT_EQ(w.x2, x2) << c.count << " windows, window " << q;
      EXPECT_EQ(w.y2, y2) << c.count << " windows, window " << q;
    }
    EXPECT_EQ(activewindow, list.back()) << "the last window placed is active";
    EXPECT_EQ(windows[list.back()].z, MaxWindowZ()) << "and topmost";
  }
  // A window smaller than its cell keeps its size and is centred in it.
  ResetWindowTable();
  // Opened first, so it takes the first of the 2 x 2 cells. With a cell 500 wide, 498 are usable
  // and the left margin is (498 - 300) / 2 = 99.
  const int32_t small = Document(300, 200, 1);
  Document(2000, 2000, 2);
  Document(2000, 2000, 3);
  TileWindows();
  const int32_t cw = (a.x2 - a.x1 + 1) / 2, ch = (a.y2 - a.y1 + 1) / 2;
  const twinrecord& w = windows[small];
  EXPECT_EQ(w.x2 - w.x1 + 1, 300);
  EXPECT_EQ(w.y2 - w.y1 + 1, 200);
  EXPECT_EQ(w.x1, a.x1 + (cw - 2 - 300) / 2);
  EXPECT_EQ(w.y1, a.y1 + (ch - 2 - 200) / 2);
}

TEST_F(Arrange, TileKeepsTheMinimumSizeRestoresAndSkipsOtherWindows) {
  const int32_t wide = Document(2000, 2000, 1);
  // Half of even the full 1024 pixel desktop is 512, so a minimum of 900 cannot fit a cell and has
  // to win over it.
  windows[wide].minwidth = 900;
  const int32_t minimised = Document(2000, 2000, 2);
  windows[minimised].minimised = 1;
  const int32_t everywhere = Document(2000, 2000, 3, 0);
  // This window and the next two must stay put for different reasons: another workspace, the top
  // layer, and no image.
  const int32_t elsewhere = Document(400, 300, 4, 2);
  const int32_t panel = Document(400, 300, 5);
  windows[panel].flags |= wftoplayer;
  const int32_t plain = Document(400, 300, 0);
  // The panel narrows the free region the windows are arranged in.
  const trect a = ArrangementArea();
  EXPECT_GT(a.x1, windows[panel].x2);
  TileWindows();
  // Three windows take part: 2 x 2 cells.
  const int32_t cw = (a.x2 - a.x1 + 1) / 2;
  EXPECT_EQ(windows[wide].x2 - windows[wide].x1 + 1, 900) << "overhangs its cell";
  EXPECT_EQ(windows[minimised].minimised, 0) << "a minimised window is restored";
  // It is the third window taking part, so it starts the second row at the left edge of the area.
  EXPECT_EQ(windows[everywhere].x1, a.x1) << "workspace 0 is on every workspace";
  EXPECT_EQ(windows[everywhere].x2 - windows[everywhere].x1 + 1, cw - 2);
  for (int32_t untouched : {elsewhere, panel, plain}) {
    EXPECT_EQ(windows[untouched].x1, 100) << untouched;
    EXPECT_EQ(windows[untouched].y1, 100) << untouched;
  }
  // Fewer than two: nothing moves.
  ResetWindowTable();
  const int32_t alone = Document(400, 300, 1);
  TileWindows();
  EXPECT_EQ(windows[alone].x1, 100);
}

TEST_F(Arrange, CascadeStepsTenPixelsAndCutsAtTheAreaEdges) {
  const trect a = ArrangementArea();
  std::vector<int32_t> list;
  // The widths are 300, 2300 and 4300: the first fits the area, the others run past its right
  // edge.
  for (int32_t i = 0; i < 3; ++i) list.push_back(Document(300 + i * 2000, 200, i + 1));
  // A minimised window still uses up its step, so the third one lands at 20 pixels and not at 10.
  windows[list[1]].minimised = 1;
  CascadeWindows();
  for (int32_t i = 0; i < 3; ++i) {
    const twinrecord& w = windows[list[i]];
    EXPECT_EQ(w.x1, a.x1 + 10 * i) << i;
    EXPECT_EQ(w.y1, a.y1 + 10 * i) << i;
    EXPECT_EQ(w.minimised, 0);
  }
  EXPECT_EQ(windows[list[0]].x2, a.x1 + 299) << "the size is kept";
  EXPECT_EQ(windows[list[1]].x2, a.x2) << "cut at the right edge";
  EXPECT_EQ(activewindow, list[2]);
  // A window that knows its natural size takes it.
  ResetWindowTable();
  const int32_t sized = Document(100, 100, 1);
  // The procedure gives the offsets of the last column and row, so 399 by 299 means a window of
  // 400 by 300.
  windows[sized].maximiseproc = [](int32_t, int32_t& w, int32_t& h) {
    w = 399;
    h = 299;
  };
  CascadeWindows();
  EXPECT_EQ(windows[sized].x2 - windows[sized].x1 + 1, 400);
  EXPECT_EQ(windows[sized].y2 - windows[sized].y1 + 1, 300);
}

TEST_F(Arrange, NextAndPreviousStepOverWindowsThatCannotTakeTheActivation) {
  const int32_t a = Document(200, 200, 1);
  const int32_t minimised = Document(200, 200, 2);
  windows[minimised].minimised = 1;
  const int32_t b = Document(200, 200, 3);
  const int32_t elsewhere = Document(200, 200, 4, 2);
  const int32_t tool = OpenWindow(500, 500, 600, 600, "tool", wfclose);
  // Set directly, because opening the windows may already have activated one of them.
  activewindow = 0;
  NextWindow();
  EXPECT_EQ(activewindow, 0) << "no active window: nothing";
  ActivateWindow(tool);
  NextWindow();
  EXPECT_EQ(activewindow, a) << "from the tool window on, wrapping";
  NextWindow();
  // Stepping on from `a` passes over the minimised window; the next step passes over workspace 2
  // and the tool window before it wraps.
  EXPECT_EQ(activewindow, b);
  NextWindow();
  EXPECT_EQ(activewindow, a);
  PreviousWindow();
  EXPECT_EQ(activewindow, b);
  windows[b].flags |= wfmodal;
  PreviousWindow();
  EXPECT_EQ(activewindow, b) << "a modal window keeps the activation";
  (void)elsewhere;
}

TEST_F(Arrange, SwitchingWorkspacesShowsAndActivatesOnlyThatWorkspace) {
  const int32_t one = Document(200, 200, 1, 1);
  const int32_t two = Document(200, 200, 2, 2);
  const int32_t both = Document(200, 200, 3, 0);
  // All three documents open at the same place. Moved to columns 400 to 599, this one can be hit
  // at its corner without another window covering the point.
  windows[one].x1 += 300;
  windows[one].x2 += 300;
  ActivateWindow(one);
  SwitchWorkspace(2);
  EXPECT_EQ(currentworkspace, 2);
  EXPECT_TRUE(activewindow == two || activewindow == both);
  EXPECT_EQ(WindowAtPoint(windows[one].x1 + 5, windows[one].y1 + 5), 0)
      << "the other workspace's windows are not hit";
  EXPECT_EQ(windows[one].workspace, 1) << "each window keeps its workspace";
  SwitchWorkspace(1);
  EXPECT_TRUE(activewindow == one || activewindow == both);
  EXPECT_EQ(WindowAtPoint(windows[one].x1 + 5, windows[one].y1 + 5), one);
  // No window belongs to workspace 3, so the one shown on every workspace is the sole candidate.
  SwitchWorkspace(3);
  EXPECT_EQ(activewindow, both);
}

}  // namespace
}  // namespace tobra
