// The "Brushes" and "Patterns" panels: their rectangles, the grids' layout
// and first-shown indexes, picking, and the full-size pop-up of the active
// brush.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "panels/brushwindows.h"
#include "tools/brushlists.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/caspeno_style.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/brushes.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

class BrushPanels : public InteractionTest {
 protected:
  void SetUp() override {
    InteractionTest::SetUp();
    ConvertInterfaceImages();
    // The screen's size as the video mode sets it.
    screenwidth = screensurface->w, screenheight = screensurface->h;
    BrushTable.clear();
    PatternTable.clear();
    FirstBrush = 2, FirstPattern = 1;
    ActiveBrush = ActivePattern = 0;
    windowmemory[wmBrushWindow] = twindowmemory{};
    windowmemory[wmPatternWindow] = twindowmemory{};
  }
  void TearDown() override {
    CloseBrushWindow();
    ClosePatternWindow();
    BrushTable.clear();
    PatternTable.clear();
    windowmemory[wmBrushWindow] = twindowmemory{};
    windowmemory[wmPatternWindow] = twindowmemory{};
    screenwidth = screenheight = 0;
    InteractionTest::TearDown();
  }
  static void AddBrush(int32_t w, int32_t h, std::vector<uint8_t> pixels, bool fullcolor,
                       int32_t frames = 0) {
    tbrush b;
    b.width = w, b.height = h, b.fromfile = true, b.hasmask = true, b.fullcolor = fullcolor;
    b.mask = pixels;
    if (frames > 0) {
      b.animated = true;
      b.framecount = frames;
      b.frames.assign(size_t(frames), pixels);
    }
    BrushTable.push_back(b);
  }
  static std::vector<uint32_t> Screen() {
    std::vector<uint32_t> s;
    for (int32_t y = 0; y < screenheight; ++y)
      for (int32_t x = 0; x < screenwidth; ++x) s.push_back(ScreenPixel(x, y));
    return s;
  }
};

TEST_F(BrushPanels, TheBrushPanelKeepsItsWidthAndRemembersItsRectangle) {
  openbrushes();
  ASSERT_NE(BrushWindowId, 0);
  EXPECT_EQ(windows[BrushWindowId].title, "Brushes");
  EXPECT_EQ(windowmemory[wmBrushWindow].window, BrushWindowId);
  const int32_t outer = windows[BrushWindowId].x2 - windows[BrushWindowId].x1 + 1;
  EXPECT_EQ(windows[BrushWindowId].minwidth, outer);
  EXPECT_EQ(windows[BrushWindowId].maxwidth, outer);
  CloseBrushWindow();
  EXPECT_EQ(BrushWindowId, 0);
  EXPECT_EQ(windowmemory[wmBrushWindow].window, 0);
  // A saved rectangle of another width reopens 201 wide at its place.
  twindowmemory& m = windowmemory[wmBrushWindow];
  m.x1 = 300, m.y1 = 200, m.x2 = 800, m.y2 = 450;
  openbrushes();
  EXPECT_EQ(windows[BrushWindowId].x1, 300);
  EXPECT_EQ(windows[BrushWindowId].y1, 200);
  EXPECT_EQ(windows[BrushWindowId].x2 - windows[BrushWindowId].x1 + 1, outer);
  EXPECT_EQ(windows[BrushWindowId].y2, 450);
  // The pattern panel takes its saved rectangle unchanged.
  windowmemory[wmPatternWindow] = {100, 120, 400, 300, 0, 0, 1, 0};
  openpatterns();
  ASSERT_NE(PatternWindowId, 0);
  EXPECT_EQ(windows[PatternWindowId].title, "Patterns");
  EXPECT_EQ(windows[PatternWindowId].x2, 400);
}

TEST_F(BrushPanels, BrushOneHasItsCellAndTheRowsStartAtTheFirstBrush) {
  // No brushes: nothing is drawn and a click does nothing.
  DrawBrushList(10, 10, 170, 105);
  ClickBrushList(5, 5);
  EXPECT_EQ(ActiveBrush, 0);
  for (int32_t i = 0; i < 40; ++i) AddBrush(5, 5, std::vector<uint8_t>(25, 255), false);
  SetActiveBrush(1);
  openbrushes();
  const trect c = ClientRect(BrushWindowId);
  // Four rows of 24 fit in 96 rows: 24 brushes, so the first is at most 17;
  // the fourth row's outline would pass the bottom, so three are drawn.
  FirstBrush = 35;
  DrawBrushList(c.x1 + 4, c.y1 + 23, c.x1 + 180, c.y1 + 23 + 95);
  EXPECT_EQ(FirstBrush, 40 - 24 + 1);
  EXPECT_EQ(LastFirstBrush, 40 - 18 + 1);  // three whole rows drawn
  FirstBrush = -3;
  DrawBrushList(c.x1 + 4, c.y1 + 23, c.x1 + 180, c.y1 + 23 + 95);
  EXPECT_EQ(FirstBrush, 2);
  DrawWindow(BrushWindowId);
  struct {
    int32_t x, y, brush;
  } const clicks[] = {{1, 1, 1},
                      {26 + 24 * 2 + 5, 5, 4},        // row 0, column 2: brush 2 + 2
                      {26 + 24 * 5 + 5, 24 + 5, 13},  // row 1, column 5
                      {25, 5, 13},                    // between brush 1 and the rows
                      {26 + 24, 5, 13}};              // on a cell's edge
  for (const auto& k : clicks) {
    ClickInWindow(BrushWindowId, 4 + k.x, 23 + k.y);
    EXPECT_EQ(ActiveBrush, k.brush) << k.x << "," << k.y;
  }
}

// The pop-up read the mask and the colour's fourth byte the other way round
// from the table: a brush showed its paint as the holes.
TEST_F(BrushPanels, ThePopupPaintsMaskAndColourBrushesAsTheTableMeansThem) {
  AddBrush(2, 1, {255, 0}, false);
  AddBrush(2, 1, {255, 0, 0, 0, 0, 0, 255, 255}, true);
  drawbackgroundhook = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    bar(x1, y1, x2, y2, rgbtocolor(255, 255, 255));
  };
  DrawBrushPopup(1, 1, 100, 100, 107, 106);
  EXPECT_EQ(ScreenPixel(103, 103) & 0xFFFFFF, 0u);
  EXPECT_EQ(ScreenPixel(104, 103) & 0xFFFFFF, 0xFFFFFFu);
  DrawBrushPopup(2, 1, 200, 100, 207, 106);
  EXPECT_EQ(ScreenPixel(203, 103) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(ScreenPixel(204, 103) & 0xFFFFFF, 0xFFFFFFu);
  desktop_init();
}

// A brush wider than the screen: the box is pushed left until its right
// edge fits, and only the pixels on the screen are saved and put back.
TEST_F(BrushPanels, APopupLargerThanTheScreenRestoresTheScreenAsItWas) {
  AddBrush(1500, 900, std::vector<uint8_t>(size_t(1500) * 900, 200), false, 3);
  SetActiveBrush(1);
  int32_t x1, y1, x2, y2;
  BrushPopupBox(1, 500, 400, x1, y1, x2, y2);
  EXPECT_EQ(x2, screenwidth - 1);
  EXPECT_EQ(y2, screenheight - 1);
  EXPECT_LT(x1, 0);
  EXPECT_LT(y1, 0);
  openbrushes();
  DrawWindow(BrushWindowId);
  const std::vector<uint32_t> before = Screen();
  const trect c = ClientRect(BrushWindowId);
  PressAt(c.x1 + 4 + 2, c.y1 + 23 + 2);
  Script({Idle(), Idle(), Up(c.x1 + 6, c.y1 + 25)});
  ClickBrushList(2, 2);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(Screen(), before);
}

// While the button is held an animated brush plays its frames in the box.
TEST_F(BrushPanels, ThePopupOfAnAnimatedBrushPlaysItsFrames) {
  AddBrush(30, 30, std::vector<uint8_t>(900, 255), false, 3);
  BrushTable[0].frames[1].assign(900, 0);  // frame 2 paints nothing
  BrushTable[0].spacing = 4;
  SetActiveBrush(1);
  openbrushes();
  DrawWindow(BrushWindowId);
  const trect c = ClientRect(BrushWindowId);
  const int32_t mx = c.x1 + 6, my = c.y1 + 25;
  static std::vector<uint32_t> seen;
  seen.clear();
  const tstep look = [mx, my] { seen.push_back(ScreenPixel(mx, my) & 0xFFFFFF); };
  PressAt(mx, my);
  Script({look, look, look, look, Up(mx, my)});
  ClickBrushList(2, 2);
  ASSERT_EQ(seen.size(), 4u);
  // Frame 1, 2, 3, then 1 again: paint, none, paint, paint.
  EXPECT_EQ(seen[0], 0u);
  EXPECT_NE(seen[1], 0u);
  EXPECT_EQ(seen[2], 0u);
  EXPECT_EQ(seen[3], 0u);
}

TEST_F(BrushPanels, ThePatternGridShowsSevenARowAndPicksByCell) {
  DrawPatternList(10, 10, 180, 60);
  ClickPatternList(5, 5);
  for (int32_t i = 0; i < 20; ++i) {
    tpattern p;
    p.width = p.height = 8;
    p.pixels.assign(8 * 8 * 3, uint8_t(10 * i));
    PatternTable.push_back(p);
  }
  ActivePattern = 1;
  openpatterns();
  DrawWindow(PatternWindowId);
  const trect c = ClientRect(PatternWindowId);
  const int32_t rows = (c.y2 - 19 - (c.y1 + 2) + 1) / 24;
  ASSERT_EQ(windows[PatternWindowId].user[patternrowsfield], rows);
  ASSERT_GE(rows, 2);
  EXPECT_EQ(LastFirstPattern, std::max(1, 20 - std::min(20, 7 * rows) + 1));
  ClickInWindow(PatternWindowId, 3 + 24 * 3 + 5, 2 + 24 + 5);
  EXPECT_EQ(ActivePattern, 11);
  ClickInWindow(PatternWindowId, 3 + 24 * 3 + 5, 2 + 24 * rows + 5);  // below the rows shown
  EXPECT_EQ(ActivePattern, 11);
}

}  // namespace
}  // namespace tobra
