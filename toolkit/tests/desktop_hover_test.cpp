// Hover looks, pointer shapes, bubble help and the status bar.
#include <gtest/gtest.h>

#include "platform/screen/caspeno.h"
#include "platform/screen/os_events.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_hover.h"
#include "toolkit/desktop_statusbar.h"
#include "toolkit/tests/desktop_support.h"

namespace tobra {
namespace {

class Hover : public DesktopTest {
 protected:
  // The base set-up comes first because it installs the screen and resets the input state; the
  // recording hook then collects each pointer shape in shapes, which is static so that a lambda
  // without captures can reach it.
  void SetUp() override {
    DesktopTest::SetUp();
    shapes.clear();
    setcursorhook = [](int32_t s) { shapes.push_back(s); };
  }
  static std::vector<int32_t> shapes;
};
std::vector<int32_t> Hover::shapes;

// A dialog whose client area starts at (103 + sizes, 118 + sizes).
int32_t Dialog(int32_t flags = 0) {
  const int32_t w = OpenWindow(100, 100, 500, 400, "Dialog", flags | wfclose);
  static const int32_t crosshair = 7;
  // The controls get the addresses of crosshair and page and are read after this function returns,
  // so both are static. Page 2 is the open one, so the button added under "First" is hidden and
  // the hint under "Second" is live.
  static int32_t page = 2;
  BeginControls();
  AddButton(10, 10, 80, 30, "One", 0);
  AddButton(100, 10, 170, 30, "Two", 0);
  AddCursorArea(10, 50, 60, 80, &crosshair);
  AddHint(10, 50, 60, 80, "Crosshair;area");
  AddTab("First", &page);
  AddButton(200, 10, 260, 30, "Hidden", 0);
  AddTab("Second", &page);
  AddHint(200, 50, 260, 80, "On the second page");
  EndControls(w);
  return w;
}

// Turns client coordinates into screen coordinates and sets the pointer globals directly; no event
// is pushed, so the caller has to run the hover code itself.
void PointAt(int32_t w, int32_t cx, int32_t cy) {
  const trect c = ClientRect(w);
  mousex = c.x1 + cx;
  mousey = c.y1 + cy;
}

TEST_F(Hover, ButtonUnderThePointerGetsItsHoverLook) {
  const int32_t w = Dialog();
  // Client point (120, 20) lies in the second button, which spans 100..170 by 10..30. Buttons
  // count from 1, so the hidden one at 200..260 would be number 3.
  PointAt(w, 120, 20);
  TrackMouseHover(true);
  EXPECT_EQ(windows[w].hoverbutton, 2);
  PointAt(w, 220, 20);
  TrackMouseHover(true);
  EXPECT_EQ(windows[w].hoverbutton, 0) << "the button on the hidden tab page does not count";
  PointAt(w, 20, 20);
  TrackMouseHover(false);
  EXPECT_EQ(windows[w].hoverbutton, 0) << "hover off sets nothing";
  TrackMouseHover(true);
  EXPECT_EQ(windows[w].hoverbutton, 1);
  PointAt(w, 20, 200);
  TrackMouseHover(false);
  EXPECT_EQ(windows[w].hoverbutton, 1) << "hover off clears nothing";
  EXPECT_TRUE(Button_MouseOver) << "restored after the call";
}

TEST_F(Hover, PointerShapesFromCursorAreasAndBorders) {
  const int32_t w = Dialog(wfresizable);
  PointAt(w, 20, 60);
  TrackMouseHover(true);
  EXPECT_EQ(shapes.back(), 7);
  PointAt(w, 20, 200);
  TrackMouseHover(true);
  EXPECT_EQ(shapes.back(), 1);
  const twinrecord& r = windows[w];
  // The y of 200 and the x of 300 lie well between the corners, so those rows test plain borders.
  // Shape 9 belongs to the left and right borders, 10 to top and bottom, 12 to the top left and
  // bottom right corners, 11 to the other two.
  struct tcase {
    int32_t x, y, shape;
  } cases[] = {{r.x1 + 1, 200, 9}, {r.x2, 200, 9},   {300, r.y2, 10},  {300, r.y1 + 1, 10},
               {r.x2, r.y2, 12},   {r.x1, r.y1, 12}, {r.x1, r.y2, 11}, {r.x2, r.y1, 11}};
  for (const tcase& c : cases) {
    mousex = c.x;
    mousey = c.y;
    TrackMouseHover(true);
    EXPECT_EQ(shapes.back(), c.shape) << c.x << "," << c.y;
  }
  // Equal minimum and maximum width is how a window says that its width is fixed.
  windows[w].maxwidth = windows[w].minwidth;
  mousex = r.x2;
  mousey = r.y2;
  TrackMouseHover(true);
  EXPECT_EQ(shapes.back(), 10) << "width fixed: vertical shape at the corner";
  mousex = r.x1 + 1;
  mousey = 200;
  TrackMouseHover(true);
  EXPECT_EQ(shapes.back(), 1) << "and none at the left border";
}

TEST_F(Hover, BubbleTextsOfTitleButtonsStatusBarAndHints) {
  const int32_t w = Dialog(wfminimise | wfmaximise);
  const int32_t p = OpenWindow(700, 100, 900, 300, "Panel", wftoplayer | wfminimise);
  bool hint = false;
  const twinrecord& d = windows[w];
  // Title buttons sit 13 pixels apart from the right edge inwards: close at 8, maximise at 21,
  // minimise at 34. The panel has no close flag, so its own button takes the place at 8.
  EXPECT_EQ(BubbleTextAt(d.x2 - 8, d.y1 + 10, hint), "Close window");
  EXPECT_EQ(BubbleTextAt(d.x2 - 21, d.y1 + 10, hint), "Maximize window");
  EXPECT_EQ(BubbleTextAt(d.x2 - 34, d.y1 + 10, hint), "Minimize window");
  EXPECT_EQ(BubbleTextAt(d.x1 + 20, d.y1 + 10, hint), "Dialog");
  EXPECT_EQ(BubbleTextAt(windows[p].x2 - 8, windows[p].y1 + 10, hint), "Dock window");
  EXPECT_FALSE(hint);
  PointAt(w, 20, 60);
  // The text comes back with its semicolon; the split into lines shows in the height that
  // BubbleRect gives. The flag tells hints set by AddHint from the window manager's own texts.
  EXPECT_EQ(BubbleTextAt(mousex, mousey, hint), "Crosshair;area");
  EXPECT_TRUE(hint);
  PointAt(w, 220, 60);
  EXPECT_EQ(BubbleTextAt(mousex, mousey, hint), "On the second page");
  EXPECT_EQ(BubbleTextAt(50, 760, hint), "Used memory/Memory limit (Swapped memory)");
  statustext = "Saving";
  EXPECT_EQ(BubbleTextAt(statusmsgleft + 3, 760, hint), "Saving");
  statustext = "Ready.";
}

TEST_F(Hover, BubbleStaysOnScreenAndCountsItsLines) {
  const tbubblerect b = BubbleRect("A;B", 1020, 760);
  // Each line takes 15 pixels and the bubble one more: two lines give 31, one line gives 16. Near
  // the lower right corner the bubble flips to the other side of the pointer; with room it opens
  // at the pointer's x and 16 pixels below it.
  EXPECT_EQ(b.height, 31);
  EXPECT_LE(b.x + b.width + 3, 1023);
  EXPECT_LE(b.y + b.height + 3, 767);
  EXPECT_LT(b.x, 1020) << "opens left of the pointer";
  EXPECT_LT(b.y, 760) << "and above it";
  const tbubblerect c = BubbleRect("A", 100, 100);
  EXPECT_EQ(c.x, 100);
  EXPECT_EQ(c.y, 116);
  EXPECT_EQ(c.height, 16);
}

TEST_F(Hover, BubbleClosesOnAOnePixelMoveAndRestoresTheScreen) {
  const int32_t w = Dialog();
  DrawWindow(w);
  PointAt(w, 20, 60);
  // The bubble opens 16 pixels below the pointer, so a point 20 below is covered while it is up.
  // The motion pushed later adds 1 to mousex, so the last check reads offset 9 to reach this same
  // pixel.
  const uint32_t before = ScreenPixel(mousex + 10, mousey + 20);
  static int32_t turns = 0;
  turns = 0;
  AddBackProc([] { ++turns; }, "Count");
  // Queued before the call, because check_bubble_help stays in its own loop until something closes
  // the bubble.
  PushMotion(mousex + 1, mousey);
  EXPECT_TRUE(check_bubble_help());
  EXPECT_EQ(bubbleshown, 0);
  EXPECT_GE(turns, 1) << "the per-frame procedures run while a bubble is up";
  EXPECT_EQ(ScreenPixel(mousex + 9, mousey + 20), before);
}

// Nobody may be there to move the pointer: a quit request closes the
// bubble and stays for the main loop.
TEST_F(Hover, BubbleClosesOnAQuitRequest) {
  const int32_t w = Dialog();
  DrawWindow(w);
  PointAt(w, 20, 60);
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  EXPECT_TRUE(check_bubble_help());
  EXPECT_EQ(bubbleshown, 0);
  EXPECT_EQ(quitrequested, 1);
  quitrequested = 0;
}

TEST_F(Hover, StatusBarListsTheWorkspacesOrdinaryWindows) {
  // The documents take slots 1 to 20 and the panel slot 21. Moving window 4 to workspace 2 leaves
  // 19 buttons, while window 5, in workspace 0, keeps its own.
  for (int32_t i = 0; i < 20; ++i) OpenWindow(100, 100, 300, 300, "Doc", 0);
  OpenWindow(700, 100, 900, 300, "Panel", wftoplayer);
  windows[3].minimised = 1;
  windows[4].workspace = 2;
  windows[5].workspace = 0;
  // The literal is split because B is a hex digit: written in one piece, the escape would swallow
  // it.
  windows[6].title =
      "\x07"
      "Bold";
  windows[7].title = "image.png @ 100%";
  // A 1240-pixel screen leaves a 400-pixel strip: 19 buttons of 21 pixels.
  const auto buttons = StatusBarButtons(1240);
  EXPECT_EQ(statuslistright - statuslistleft + 1, 400);
  ASSERT_EQ(buttons.size(), 19u) << "other workspace and panels have none";
  EXPECT_EQ(buttons[0].width, 400 / 19);
  EXPECT_EQ(buttons[2].window, 3) << "minimised windows keep their button";
  EXPECT_EQ(buttons[3].window, 5);
  EXPECT_EQ(buttons[4].text, "Bold");
  EXPECT_EQ(buttons[5].text, "image.png") << "the name before the zoom";
  windows[4].workspace = 1;
  // With window 4 back there are 20 buttons in the same strip, and 400 / 20 gives 20 pixels each.
  EXPECT_EQ(StatusBarButtons(1240)[0].width, 20);
  DrawStatusBar();
  EXPECT_EQ(ScreenPixel(500, 767 - 18), 0u) << "the black top line";
}

}  // namespace
}  // namespace tobra
