// Widget loops driven by scripted sessions: buttons, repeat arrows, scroll
// bars, the colour chooser, the grid picker, list boxes and the quick
// colour field.
#include <gtest/gtest.h>

#include "platform/screen/caspeno_grids.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/os_events.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/interaction_support.h"
#include "toolkit/widgets.h"

namespace tobra {
namespace {

using Widgets = InteractionTest;

TEST_F(Widgets, ScrollThumbLiesWhereTheTrackerLooksForIt) {
  struct tcase {
    int32_t length, pos, min, max, start, end;
  } cases[] = {
      // 130 high over 0..1000: track 100, thumb 30, travel 70.
      {130, 500, 0, 1000, 50, 79},
      {130, 0, 0, 1000, 15, 44},
      {130, 1000, 0, 1000, 85, 114},
      // Few units: the thumb is as long as two thirds of the track allow.
      {130, 0, 0, 1, 15, 81},
  };
  for (const tcase& c : cases) {
    const tscrollgeometry g = ScrollGeometry(0, 0, 13, c.length - 1, c.pos, c.min, c.max);
    EXPECT_FALSE(g.horizontal);
    EXPECT_EQ(g.thumbstart, c.start) << c.pos << " of " << c.max;
    EXPECT_EQ(g.thumbend, c.end) << c.pos << " of " << c.max;
  }
}

TEST_F(Widgets, ScrollBarArrowsPagesAndDrag) {
  const int32_t w = OpenWindow(100, 100, 300, 400, "", wfframeless);
  int32_t pos = 500, max = 1000;
  auto track = [&](std::vector<tstep> steps) {
    Script(std::move(steps));
    TrackScrollBar(200, 100, 213, 229, pos, 0, max, w, nullptr, false, 100);
    EXPECT_FALSE(ScriptOverran());
  };
  // Arrow held for three turns: 1, then 1 and 2 after the first wait.
  PressAt(205, 105);
  track({Idle(), Idle(), Up(205, 105)});
  EXPECT_LT(pos, 500);
  EXPECT_GE(pos, 0);
  PressAt(205, 225);
  pos = 999;
  track({Idle(), Idle(), Idle(), Up(205, 225)});
  EXPECT_EQ(pos, 1000) << "never past the maximum";
  pos = 500;
  PressAt(205, 120);  // above the thumb (at y 150)
  track({Up(205, 120)});
  EXPECT_EQ(pos, 400);
  pos = 500;
  PressAt(205, 160);  // on the thumb (150..179): 1000 / 70 units a pixel
  track({Move(205, 167), Up(205, 167)});
  EXPECT_EQ(pos, 600);
  int32_t outside = 5, small = 3;
  PressAt(205, 160);
  Script({});
  TrackScrollBar(200, 100, 213, 229, outside, 0, small, w, nullptr, false, 100);
  EXPECT_EQ(outside, 5) << "a position past the maximum ignores presses";
  mousebuttons[0] = 0;
}

TEST_F(Widgets, TrackButtonFollowsThePointerAndPressButtonRestoresTheScreen) {
  const int32_t w = OpenWindow(100, 100, 300, 200, "", wfframeless);
  PressAt(150, 150);
  Script({Move(500, 500), Move(150, 151), Up(150, 151)});
  EXPECT_TRUE(TrackButton(140, 140, 160, 160, w, 1)) << "dragged out and back in";
  PressAt(150, 150);
  Script({Move(500, 500), Up(500, 500)});
  EXPECT_FALSE(TrackButton(140, 140, 160, 160, w, 1));
  EXPECT_EQ(windows[w].pressbutton, 0);
  DrawWindow(w);
  const uint32_t before = ScreenPixel(141, 141);
  PressAt(150, 150);
  Script({Up(170, 150)});
  EXPECT_FALSE(PressButton(140, 140, 160, 160, nullptr));
  EXPECT_EQ(ScreenPixel(141, 141), before) << "the pressed look is taken away again";
}

TEST_F(Widgets, RepeatButtonStepsOnceThenEveryTurnAfterAHundredMilliseconds) {
  const int32_t w = OpenWindow(100, 100, 300, 200, "", wfframeless);
  int32_t value = 10;
  PressAt(150, 150);
  Script({Advance(90), Up(150, 150)});
  TrackRepeatButton(140, 140, 160, 160, value, 1, w);
  EXPECT_EQ(value, 11) << "held for 90 ms: one step";
  value = 10;
  PressAt(150, 150);
  // After 101 ms it repeats every turn (each turn waits 50 ms).
  Script({Advance(101), Idle(), Up(150, 150)});
  TrackRepeatButton(140, 140, 160, 160, value, 1, w);
  EXPECT_GT(value, 11);
  const int32_t held = value;
  value = 10;
  PressAt(150, 150);
  Script({Move(400, 400), Advance(500), Idle(), Up(400, 400)});
  TrackRepeatButton(140, 140, 160, 160, value, 1, w);
  EXPECT_EQ(value, 11) << "no steps while the pointer is outside (held gave " << held << ")";
}

TEST_F(Widgets, GridPickerOpensWithTheSelectionNearTheMiddle) {
  EXPECT_EQ(GridPickerFirstRow(4, 3, 30, 40), 6);
  EXPECT_EQ(GridPickerLastFirstRow(4, 3, 40), 8);
  EXPECT_EQ(GridPickerFirstRow(4, 3, 40, 40), 8) << "clamped to the largest first row";
  EXPECT_EQ(GridPickerFirstRow(4, 3, 1, 40), 0);
  EXPECT_EQ(GridPickerFirstRow(0, 3, 1, 40), 0) << "no columns, no division";
}

void Cell(int32_t, int32_t, int32_t, int32_t, int32_t) {}

TEST_F(Widgets, GridPickerChoosesACellAndCancelsOutside) {
  int32_t selected = 30, count = 40;
  // 4 x 3 cells of 20 x 10 at (200, 200); rows from y 204 with pitch 11.
  Script({Idle(), Down(200 + 4 + 21 + 10, 200 + 4 + 5), Up(235, 209)});
  OpenGridPicker(200, 200, 20, 10, 4, 3, selected, count, Cell, 0);
  EXPECT_EQ(selected, 6 * 4 + 2) << "first visible row 6, second column";
  EXPECT_EQ(gridpicker.window, 0);
  EXPECT_FALSE(ScriptOverran());
  mousebuttons[0] = 0;
  Script({Idle(), Down(700, 700), Up(700, 700)});
  OpenGridPicker(200, 200, 20, 10, 4, 3, selected, count, Cell, 0);
  EXPECT_EQ(selected, 26);
  EXPECT_FALSE(ScriptOverran()) << StepsLeft();
  EXPECT_EQ(WindowAtPoint(210, 210), 0) << "the picker's window is gone";
}

TEST_F(Widgets, ColourChooserPicksACellAndLeavesTheColourOnAMiss) {
  uint8_t palette[64 * 3];
  for (int i = 0; i < 64; ++i) {
    palette[3 * i] = static_cast<uint8_t>(i);
    palette[3 * i + 1] = 100;
    palette[3 * i + 2] = 200;
  }
  int32_t r = 1, g = 2, b = 3;
  // Cells of pitch 14 from (x + 4, y + 4): row 1, column 2 is colour 10.
  Script({Down(300 + 4 + 28 + 7, 300 + 4 + 14 + 7), Up(339, 325)});
  choosecolor(300, 300, palette, 64, r, g, b, 0);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(g, 100);
  EXPECT_EQ(b, 200);
  Script({Down(300 + 4 + 28, 320), Up(332, 320), Down(900, 700), Up(900, 700)});
  choosecolor(300, 300, palette, 64, r, g, b, 0);
  EXPECT_EQ(r, 10) << "an outline is no cell, and outside cancels";
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(colorchooser.window, 0);
}

TEST_F(Widgets, ListBoxScrollsWhenItsRowsOverrunIt) {
  int32_t scroll = 100, max = 0;
  DrawListBox(10, 10, 200, 111, 10, nullptr, 16, scroll, max, 0);
  EXPECT_EQ(max, 62);
  EXPECT_EQ(scroll, 62);
  scroll = 5;
  DrawListBox(10, 10, 200, 111, 5, nullptr, 16, scroll, max, 0);
  EXPECT_EQ(max, -18);
  EXPECT_EQ(scroll, 0);
  int32_t row = 0;
  scroll = 16;
  max = 62;
  ListBoxHitTest(50, 12 + 3, 10, 10, 200, 111, row, 10, 16, scroll, max, 0, 0);
  EXPECT_EQ(row, 2) << "scrolled by one row";
  ListBoxHitTest(199, 50, 10, 10, 200, 111, row, 10, 16, scroll, max, 0, 0);
  EXPECT_EQ(row, 2) << "the scroll bar is no row";
}

std::vector<std::pair<int32_t, int32_t>> drawnrows;

TEST_F(Widgets, DrawnListShowsItsRowsThroughTheListBoxAndScrollsOnTheBar) {
  const int32_t w = OpenWindow(100, 100, 400, 400, "", wfframeless);
  int32_t sel = 2, count = 10;
  BeginControls();
  AddDrawnList(
      10, 10, 200, 111, &sel, &count,
      [](int32_t row, int32_t, int32_t, int32_t, int32_t, int32_t selected) {
        drawnrows.push_back({row, selected});
      },
      nullptr, 16, 0);
  EndControls(w);
  drawnrows.clear();
  DrawWindow(w);
  // 101 - 2 rows show from the top: rows 1 to 7 (the seventh in part).
  ASSERT_EQ(drawnrows.size(), 7u);
  EXPECT_EQ(drawnrows[1], std::make_pair(2, 1)) << "the selected row knows it";
  EXPECT_EQ(drawnrows[0].second, 0);
  // A click on a row selects it; a press on the page area of the bar
  // scrolls by a page, after which the last row shows.
  PressAt(100 + 50, 100 + 10 + 2 + 16 * 4 + 3);
  Script({Up(150, 179)});
  DispatchWindowClick(w);
  EXPECT_EQ(sel, 5);
  PressAt(295, 185);  // below the thumb (125..172), above the arrow
  Script({Up(295, 185)});
  DispatchWindowClick(w);
  drawnrows.clear();
  DrawWindow(w);
  ASSERT_FALSE(drawnrows.empty());
  EXPECT_EQ(drawnrows.back().first, 10) << "scrolled to the end (maximum 62)";
  EXPECT_FALSE(ScriptOverran());
}

TEST_F(Widgets, QuickColourFieldPicksUnderThePointer) {
  int32_t r = 0, g = 0, b = 0;
  colorchooser.red = &r;
  colorchooser.green = &g;
  colorchooser.blue = &b;
  mousex = 1010;
  mousey = 740;
  // The field is shifted inside the work area: its top row is white.
  int32_t x1 = 980, y1 = 710, x2 = 1115, y2 = 845;
  ClampRectToDesktop(x1, y1, x2, y2);
  Script({Idle(), Down(x1 + 40, y1 + 4), Up(x1 + 40, y1 + 4)});
  QuickColorPicker();
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 255);
  EXPECT_LE(y2, 748);
  mousex = 200;
  mousey = 200;
  Script({Idle(), Down(170 + 4 + 10, 170 + 4 + 127), Up(184, 301)});
  QuickColorPicker();
  EXPECT_EQ(std::max({r, g, b}), 3) << "the bottom row has value 3";
  colorchooser = {};
}

}  // namespace
}  // namespace tobra
