// Moving and resizing: the clamp, panel snapping, the move and resize loops
// driven by pushed mouse events, and the title-bar double click.
#include <gtest/gtest.h>

#include "platform/screen/caspeno.h"
#include "platform/screen/os_events.h"
#include "platform/core/os_time.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"

namespace tobra {
namespace {

using MoveResize = DesktopTest;

// Frameless, so the rectangle given is the one stored in the table, and the numbers in the tests
// can be compared directly. The minimise flag lets a double click on the title collapse the panel.
int32_t Panel(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return OpenWindow(x1, y1, x2, y2, "panel", wftoplayer | wfframeless | wfminimise);
}

// A press at (x, y), the pointer moved to (tx, ty), the button released.
void Drag(int32_t window, int32_t x, int32_t y, int32_t tx, int32_t ty) {
  // The press is set as state, since the main loop has already taken that event when a drag
  // begins. The motion and the release must be queued before DragWindow, whose own loop runs until
  // it meets the release.
  PressAt(x, y);
  PushMotion(tx, ty);
  PushButton(false, tx, ty);
  DragWindow(window, true);
}

// The work area starts at row 19 and the title margin adds 22, so the highest allowed y1 is 41.
// The size is kept: {900, 700, 1100, 800} moves left by 77 and up by 52, which puts its far corner
// at (1023, 748).
TEST_F(MoveResize, ClampShiftsIntoTheWorkAreaBelowTheTitleMargin) {
  struct tcase {
    trect in, out;
  } cases[] = {
      {{100, 100, 300, 200}, {100, 100, 300, 200}},
      {{-50, 0, 150, 100}, {0, 19 + 22, 200, 141}},
      {{900, 700, 1100, 800}, {823, 648, 1023, 748}},
      {{300, 200, 100, 100}, {100, 100, 300, 200}},  // inverted: swapped first
      {{0, 0, 1999, 1999}, {0, 41, 1999, 2040}},     // larger: overhangs right and bottom
  };
  for (const tcase& c : cases) {
    trect r = c.in;
    ClampRectToDesktop(r.x1, r.y1, r.x2, r.y2);
    EXPECT_EQ(r.x1, c.out.x1) << c.in.x1;
    EXPECT_EQ(r.y1, c.out.y1) << c.in.x1;
    EXPECT_EQ(r.x2, c.out.x2) << c.in.x1;
    EXPECT_EQ(r.y2, c.out.y2) << c.in.x1;
  }
}

// The fixed panel covers 100..299 by 100..399, so flush beside it means x1 = 300 and flush below
// it y1 = 400. In the last row the right edge is -110 + 199 = 89, ten short of touching at 99, so
// nothing snaps.
TEST_F(MoveResize, PanelsSnapUnderFivePixels) {
  const int32_t fixed = Panel(100, 100, 299, 399);
  const int32_t moving = Panel(600, 100, 799, 399);
  struct tcase {
    int32_t x1, y1;
    int32_t ex1, ey1;
  } cases[] = {
      {304, 150, 300, 150},  // 4 pixels right of the right edge: flush
      {305, 150, 305, 150},  // 5 pixels: no snap
      {296, 150, 300, 150},  // overlapping by 4
      {103, 400, 100, 400},  // below it, left edges 3 apart: aligned
      {104, 402, 100, 400},  // both at once
      {-110, 100, -110, 100},
  };
  for (const tcase& c : cases) {
    // The trial rectangle has the moving panel's own size, 200 by 300; the window itself is not
    // moved, as SnapPanelRect works on the four values passed by reference.
    int32_t x1 = c.x1, y1 = c.y1, x2 = c.x1 + 199, y2 = c.y1 + 299;
    SnapPanelRect(moving, x1, y1, x2, y2);
    EXPECT_EQ(x1, c.ex1) << c.x1 << "," << c.y1;
    EXPECT_EQ(y1, c.ey1) << c.x1 << "," << c.y1;
    EXPECT_EQ(x2 - x1, 199) << "the size never changes";
    EXPECT_EQ(y2 - y1, 299);
  }
  windows[fixed].minimised = 1;
  int32_t x1 = 304, y1 = 150, x2 = 503, y2 = 449;
  SnapPanelRect(moving, x1, y1, x2, y2);
  EXPECT_EQ(x1, 304) << "minimised panels do not attract";
}

TEST_F(MoveResize, OutlineMoveFollowsThePointerWithoutClamp) {
  // Zero selects the outline move, 1 the live one. The pointer goes 100 left and 180 up, and the
  // window follows by exactly that, past the margin at row 41.
  SmoothMovement = 0;
  const int32_t w = OpenWindow(200, 200, 400, 300, "doc", wfframeless);
  Drag(w, 250, 210, 150, 30);
  EXPECT_EQ(windows[w].x1, 100);
  EXPECT_EQ(windows[w].y1, 20) << "the outline move applies no clamp";
  EXPECT_EQ(windows[w].x2, 300);
  EXPECT_EQ(windows[w].y2, 120);
}

// A move begun from a menu waits for a press that nobody may make: a quit
// request ends it where the window is, and stays for the main loop.
TEST_F(MoveResize, AQuitRequestEndsAMoveBegunFromAMenu) {
  for (int32_t smooth : {0, 1}) {
    SmoothMovement = smooth;
    const int32_t w = OpenWindow(200, 200, 400, 300, "doc", 0);
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    DragWindow(w, false);
    EXPECT_EQ(windows[w].x1, 200) << smooth;
    EXPECT_EQ(windows[w].y1, 200) << smooth;
    EXPECT_EQ(quitrequested, 1) << smooth;
    // Cleared by hand, since the move leaves the request standing and the second pass must see a
    // fresh one.
    quitrequested = 0;
    int32_t closing = w;
    CloseWindow(closing);
  }
}

TEST_F(MoveResize, LiveMoveKeepsTheTitleBarBelowTheMargin) {
  const int32_t w = OpenWindow(200, 200, 400, 300, "doc", wfframeless);
  // The pointer moves by (-150, -190), which would put the window at (50, 10); the live move
  // clamps y1 to 19 + 22 = 41 and keeps the height.
  Drag(w, 250, 210, 100, 20);
  EXPECT_EQ(windows[w].x1, 50);
  EXPECT_EQ(windows[w].y1, workarea.y1 + 22);
  EXPECT_EQ(windows[w].y2 - windows[w].y1, 100);
  EXPECT_EQ(livemovewindow, 0) << "the cache is released";
}

TEST_F(MoveResize, DraggedPanelSnapsToItsNeighbour) {
  Panel(100, 100, 299, 399);
  const int32_t moving = Panel(600, 100, 799, 399);
  Drag(moving, 650, 110, 650 - 297, 112);  // lands at x1 = 303, y1 = 102
  // Both axes snap on their own: 303 is three pixels from the neighbour's right side at 300, and
  // 102 is two pixels from its top at 100.
  EXPECT_EQ(windows[moving].x1, 300);
  EXPECT_EQ(windows[moving].y1, 100);
}

TEST_F(MoveResize, FixedWindowsDoNotMove) {
  const int32_t w = OpenWindow(200, 200, 400, 300, "fixed", wfframeless | wffixed);
  PressAt(250, 210);
  DragWindow(w, true);  // returns at once: no events needed
  EXPECT_EQ(windows[w].x1, 200);
}

TEST_F(MoveResize, DoubleClickOnTheTitleMaximisesAndRestores) {
  const int32_t w = OpenWindow(200, 200, 400, 300, "doc", wfframeless | wfmaximise);
  // When the window leaves the maximised state it takes its size from this procedure, through the
  // two references.
  windows[w].maximiseproc = [](int32_t, int32_t& width, int32_t& height) {
    width = 201;
    height = 101;
  };
  // A press and release at one point counts as a click and sets clickpending. The second one comes
  // 400 ms later, inside the 500 ms limit, so it maximises the window and uses up the pending
  // click.
  Drag(w, 250, 210, 250, 210);
  EXPECT_EQ(clickpending, 1);
  AdvanceFakeClock(400);
  Drag(w, 250, 210, 250, 210);
  EXPECT_TRUE(IsWindowMaximised(w));
  EXPECT_EQ(clickpending, 0);
  // The window now fills maximisedrect, so the title has to be pressed there. The clock stands
  // still between these two clicks.
  PressAt(maximisedrect.x1 + 50, maximisedrect.y1 + 5);
  PushButton(false, mousex, mousey);
  DragWindow(w, true);
  PressAt(maximisedrect.x1 + 50, maximisedrect.y1 + 5);
  PushButton(false, mousex, mousey);
  DragWindow(w, true);
  EXPECT_FALSE(IsWindowMaximised(w));
  EXPECT_EQ(windows[w].x2 - windows[w].x1 + 1, 201) << "the size from maximiseproc";
}

TEST_F(MoveResize, ADragBetweenTheClicksStillCountsButASlowPairDoesNot) {
  const int32_t w = OpenWindow(200, 200, 400, 300, "doc", wfframeless | wfmaximise);
  Drag(w, 250, 210, 250, 210);  // first click
  // Moves the window by (20, 10) to (220, 210), so the next press at (250, 210) still falls on its
  // top row and matches the position kept from the first click.
  Drag(w, 300, 250, 320, 260);  // moves the window: pending stays
  EXPECT_EQ(clickpending, 1);
  AdvanceFakeClock(100);
  Drag(w, 250, 210, 250, 210);  // at the first click's position
  EXPECT_TRUE(IsWindowMaximised(w));

  const int32_t v = OpenWindow(200, 200, 400, 300, "late", wfframeless | wfmaximise);
  Drag(v, 250, 210, 250, 210);
  // 600 ms is too late for a pair, so the next click starts a new one, and the 500 ms after it are
  // counted from there.
  AdvanceFakeClock(600);
  Drag(v, 250, 210, 250, 210);
  EXPECT_FALSE(IsWindowMaximised(v)) << "beyond 500 ms it is a new first click";
  EXPECT_EQ(clickpending, 1);
  AdvanceFakeClock(500);
  Drag(v, 250, 210, 250, 210);
  EXPECT_TRUE(IsWindowMaximised(v)) << "500 ms is still a double click";
}

TEST_F(MoveResize, DoubleClickOnAPanelTitleCollapsesIt) {
  // The same double click that maximises a document folds a panel, as the collapsed flag shows.
  const int32_t p = Panel(600, 100, 799, 399);
  Drag(p, 650, 105, 650, 105);
  Drag(p, 650, 105, 650, 105);
  EXPECT_EQ(windows[p].collapsed, 1);
}

// Like Drag, but for the edges: a locked edge stays put and an unlocked one follows the pointer.
// The press is state, and the rest is queued before the loop starts.
void Resize(int32_t window, int32_t x, int32_t y, int32_t tx, int32_t ty, bool lockleft,
            bool locktop, bool lockright, bool lockbottom) {
  PressAt(x, y);
  PushMotion(tx, ty);
  PushButton(false, tx, ty);
  DragResizeWindow(window, true, lockleft, locktop, lockright, lockbottom, true);
}

TEST_F(MoveResize, ResizeMovesFreeEdgesAndStopsAtTheMinimum) {
  for (int32_t smooth = 0; smooth < 2; ++smooth) {
    SmoothMovement = smooth;
    const int32_t w = OpenWindow(200, 200, 500, 400, "doc", wfframeless | wfresizable);
    Resize(w, 500, 400, 560, 430, true, true, false, false);
    EXPECT_EQ(windows[w].x1, 200) << smooth;
    EXPECT_EQ(windows[w].x2, 560) << smooth;
    EXPECT_EQ(windows[w].y2, 430) << smooth;
    // Pulls the lower right corner far past the upper left one. The size stops at the minimum,
    // measured from the locked edges, instead of turning negative.
    Resize(w, 560, 430, 100, 100, true, true, false, false);
    EXPECT_EQ(windows[w].x2 - windows[w].x1 + 1, windows[w].minwidth) << smooth;
    EXPECT_EQ(windows[w].y2 - windows[w].y1 + 1, windows[w].minheight) << smooth;
    EXPECT_EQ(windows[w].x1, 200) << "the locked edge stays";
  }
}

TEST_F(MoveResize, EqualMinimumAndMaximumWidthLocksLeftAndRight) {
  const int32_t w = OpenWindow(200, 200, 500, 400, "doc", wfframeless | wfresizable);
  windows[w].maxwidth = windows[w].minwidth;
  // With no edge locked, both edges of an axis follow the pointer. The rows go from 200..400 to
  // 150..350, while the fixed width locks the columns at 200..500.
  Resize(w, 200, 200, 150, 150, false, false, false, false);
  EXPECT_EQ(windows[w].x1, 200);
  EXPECT_EQ(windows[w].x2, 500);
  EXPECT_EQ(windows[w].y1, 150);
  EXPECT_EQ(windows[w].y2, 350);
}

TEST_F(MoveResize, LiveResizeKeepsToTheWorkArea) {
  const int32_t w = OpenWindow(200, 200, 500, 400, "doc", wfframeless | wfresizable);
  // Right and bottom are locked and the pointer goes to (0, 0): the left edge reaches 0, but the
  // top stops at the title margin.
  Resize(w, 200, 200, 0, 0, false, false, true, true);
  EXPECT_EQ(windows[w].x1, 0);
  EXPECT_EQ(windows[w].y1, workarea.y1 + 22);
}

TEST_F(MoveResize, HitWindowRectCountsNegativeValuesFromTheFarEdges) {
  const int32_t w = OpenWindow(100, 100, 399, 299, "doc", wfframeless);
  // A negative value v means far edge + 1 + v. Here -18 is 382 and -1 is 399, so 381 just misses;
  // in the rows, -3..-1 is 297..299.
  EXPECT_TRUE(HitWindowRect(w, 399, 100, -18, 0, -1, 17)) << "close box area";
  EXPECT_FALSE(HitWindowRect(w, 381, 100, -18, 0, -1, 17));
  EXPECT_TRUE(HitWindowRect(w, 100, 299, 0, -3, 3, -1));
  DialogStyle = 2;
  windows[w].titletabwidth = 150;
  // With title tabs the far edge across is the tab's, at 100 + 150 = 250, and no longer the
  // window's at 399.
  EXPECT_TRUE(HitWindowRect(w, 250, 100, -1, 0, -1, 0)) << "tab edge with title tabs";
  DialogStyle = 1;
}

}  // namespace
}  // namespace tobra

namespace tobra {
namespace {

TEST_F(MoveResize, LiveMoveLeavesNoTrailAndShowsTheWindowAtItsNewPlace) {
  // The window's inside is filled with DesktopColor and the work area behind it with
  // BackgroundColor, so a blue pixel shows where the window is drawn.
  DesktopColor = rgbtocolor(0, 0, 255);
  RedrawWorkArea();
  const int32_t w = OpenWindow(200, 200, 400, 300, "doc", wfframeless);
  DrawWindow(w);
  ASSERT_EQ(ScreenPixel(210, 210), rgbtocolor(0, 0, 255));
  PressAt(210, 210);
  // The stop on the way puts the window at 290..490 by 250..350, so the pixel at (350, 290) can
  // show a trail. The end position is (500, 400), which holds (550, 450).
  PushMotion(300, 260);
  PushMotion(510, 410);
  PushButton(false, 510, 410);
  DragWindow(w, true);
  EXPECT_EQ(windows[w].x1, 500);
  EXPECT_EQ(ScreenPixel(210, 210), BackgroundColor) << "the old place shows the desktop";
  EXPECT_EQ(ScreenPixel(350, 290), BackgroundColor);
  EXPECT_EQ(ScreenPixel(550, 450), rgbtocolor(0, 0, 255));
}

}  // namespace
}  // namespace tobra
