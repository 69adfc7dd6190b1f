// Zoom and the document window's size, driven through the real event pump:
// the zoom tool's press and rectangle, the command rows the wheel, keys and
// Edit > View run, the zoom box's menu, Ctrl+Alt+Space, and the window size
// and fit for a factor.
#include "commands/zoom.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include "image/docwindow.h"
#include "image/image.h"
#include "image/tests/document_support.h"
#include "image/view.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/canvasclick.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

class ZoomTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ResetInputState();
    ZoomCommandsInit();
    keptfit = ZoomFitWindow, keptruler = ShowRuler, keptframes = DisplayFrameNumber;
    ZoomFitWindow = 0, ShowRuler = 0;
    ActiveTool = toolzoom;
  }
  void TearDown() override {
    pumphook = nullptr;
    quitrequested = 0;
    ZoomFitWindow = keptfit, ShowRuler = keptruler, DisplayFrameNumber = keptframes;
    DocumentFixture::TearDown();
  }
  static void Push(uint8_t type, uint8_t button, int32_t x, int32_t y) {
    SDL_Event e{};
    if (type == SDL_MOUSEMOTION) {
      e.type = SDL_MOUSEMOTION;
      e.motion.x = uint16_t(x), e.motion.y = uint16_t(y);
      e.motion.state = button != 0 ? SDL_BUTTON(button) : 0;
    } else {
      e.type = type;
      e.button.button = button;
      e.button.x = uint16_t(x), e.button.y = uint16_t(y);
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    }
    SDL_PushEvent(&e);
  }
  // The screen point of the view point (u, v) of the image's window.
  static void ViewPoint(int32_t image, int32_t u, int32_t v, int32_t& x, int32_t& y) {
    const twinrecord& w = windows[images[image].window];
    x = w.x1 + w.viewx1 + u, y = w.y1 + w.viewy1 + v;
  }
  // The zoom tool pressed at the view point (u, v), held, moved to (u2, v2)
  // and released there; the press must wait for its release.
  void ToolDrag(int32_t image, uint8_t button, int32_t u, int32_t v, int32_t u2, int32_t v2) {
    int32_t x, y, x2, y2;
    ViewPoint(image, u, v, x, y);
    ViewPoint(image, u2, v2, x2, y2);
    Push(SDL_MOUSEMOTION, 0, x, y);
    Push(SDL_MOUSEBUTTONDOWN, button, x, y);
    ProcessPendingMessages();
    ASSERT_TRUE(MouseButton(button == SDL_BUTTON_LEFT ? 1 : 3));
    Script({Move(x2, y2), Up(x2, y2, button == SDL_BUTTON_LEFT ? 1 : 3)});
    ToolPressAt(image, 0, 0, 0, 0);
    EXPECT_EQ(StepsLeft(), 0) << "the press returned while held";
    EXPECT_FALSE(ScriptOverran());
    pumphook = nullptr;
    ProcessPendingMessages();
  }
  static int32_t ViewWidth(int32_t image) {
    const twinrecord& w = windows[images[image].window];
    return w.viewx2 - w.viewx1 + 1;
  }
  static int32_t ViewHeight(int32_t image) {
    const twinrecord& w = windows[images[image].window];
    return w.viewy2 - w.viewy1 + 1;
  }
  // Widens or narrows the window until its view is width pixels wide.
  static void SetViewWidth(int32_t image, int32_t width) {
    twinrecord& w = windows[images[image].window];
    w.x2 += width - ViewWidth(image);
    DrawWindow(images[image].window);
  }
  int32_t keptfit = 0, keptruler = 0, keptframes = 0;
};

TEST_F(ZoomTest, AToolPressStepsOnceWithinTheRangeAndWaitsForItsRelease) {
  const int32_t id = OpenPatternImage(300, 200, 0);
  struct tcase {
    int32_t before;
    uint8_t button;
    const char* label;
  };
  const tcase cases[] = {
      {0, SDL_BUTTON_LEFT, "200"},    {-2, SDL_BUTTON_LEFT, "100"},   {0, SDL_BUTTON_RIGHT, "50"},
      {-6, SDL_BUTTON_RIGHT, "12.5"}, {-8, SDL_BUTTON_RIGHT, "12.5"}, {16, SDL_BUTTON_LEFT, "1800"},
      {62, SDL_BUTTON_LEFT, "6400"},  {64, SDL_BUTTON_LEFT, "6400"},
  };
  for (const tcase& c : cases) {
    images[id].zoom = c.before;
    images[id].scrollx = images[id].scrolly = 0;
    DrawWindow(images[id].window);
    ToolDrag(id, c.button, 5, 5, 5, 5);
    EXPECT_EQ(ZoomLabel(images[id].zoom), c.label) << "from " << c.before;
    EXPECT_GE(images[id].scrollx, 0);
    EXPECT_GE(images[id].scrolly, 0);
  }
}

TEST_F(ZoomTest, TheImagePointUnderThePointerComesToTheViewsMiddle) {
  const int32_t id = OpenPatternImage(600, 400, 0);
  const int32_t V = ViewWidth(id), U = ViewHeight(id);
  const int32_t u = std::min(V, 600) / 2 + 20, v = std::min(U, 400) / 2 + 10;
  ToolDrag(id, SDL_BUTTON_LEFT, u, v, u, v);
  EXPECT_EQ(images[id].zoom, 2);
  EXPECT_EQ(images[id].scrollx, 2 * u - V / 2);
  EXPECT_EQ(images[id].scrolly, 2 * v - U / 2);
}

TEST_F(ZoomTest, ADraggedRectangleChoosesTheFactorByItsLongerSide) {
  const int32_t id = OpenPatternImage(2000, 1000, 0);
  SetViewWidth(id, 500);
  ASSERT_EQ(ViewWidth(id), 500);
  const int32_t U = ViewHeight(id);
  // 100 x 50 view pixels at 1:1 in a 500-wide view: 500 / 100 = 5, lowered
  // to 4, centred on the rectangle's middle (250, 125).
  ToolDrag(id, SDL_BUTTON_LEFT, 200, 100, 299, 149);
  EXPECT_EQ(images[id].zoom, 4);
  EXPECT_EQ(images[id].scrollx, 4 * 250 - 500 / 2);
  EXPECT_EQ(images[id].scrolly, 4 * 125 - U / 2);
  // A drag with no width keeps the one step.
  images[id].zoom = 0, images[id].scrollx = images[id].scrolly = 0;
  DrawWindow(images[id].window);
  ToolDrag(id, SDL_BUTTON_LEFT, 10, 10, 10, 80);
  EXPECT_EQ(images[id].zoom, 2);
  // With Alt a rectangle centres a step out and never zooms in.
  images[id].zoom = 0, images[id].scrollx = images[id].scrolly = 0;
  DrawWindow(images[id].window);
  keymodifiers = KMOD_LALT;
  ToolDrag(id, SDL_BUTTON_LEFT, 200, 100, 299, 149);
  keymodifiers = 0;
  EXPECT_EQ(images[id].zoom, -2);
}

TEST_F(ZoomTest, TheRectangleFactorIsEvenAndAtLeastOneStepIn) {
  struct tcase {
    int32_t z, V, U, W, H, factor;
  };
  const tcase cases[] = {
      {0, 500, 400, 100, 50, 4},     // 500 / 100 = 5, lowered to 4
      {4, 500, 150, 100, 100, 6},    // ratio 1: 4 + 1 = 5, lowered to 4, raised to 6
      {0, 500, 400, 50, 100, 4},     // taller: 400 / 100
      {0, 500, 400, 600, 10, 2},     // larger than the view: one step
      {-4, 500, 400, 250, 100, -2},  // 500 / 250 = 2 from -4
  };
  for (const tcase& c : cases)
    EXPECT_EQ(RectangleZoomFactor(c.z, c.V, c.U, c.W, c.H), c.factor)
        << c.z << " " << c.W << "x" << c.H;
}

TEST_F(ZoomTest, TheFactorStaysWithinItsRangeAndScrollsNeverGoNegative) {
  const int32_t id = OpenPatternImage(300, 200, 0);
  int32_t x, y;
  ViewPoint(id, 0, 0, x, y);
  for (int32_t requested : {66, 64, 200, -10, -8, -100}) {
    SetImageZoom(id, x, y, requested, false, false);
    EXPECT_EQ(images[id].zoom, std::clamp(requested, -8, 64)) << requested;
    EXPECT_EQ(images[id].scrollx, 0) << requested;
    EXPECT_EQ(images[id].scrolly, 0) << requested;
  }
}

TEST_F(ZoomTest, RequestsCarryAFactorOrAStepWithWhereTheyZoom) {
  for (int32_t factor = -12; factor <= 70; ++factor)
    for (int32_t flags = 0; flags <= (zoomstep | zoomatcentre | zoomtooldrag); ++flags) {
      EXPECT_EQ(ZoomRequestFactor(ZoomRequest(factor, flags)), factor) << factor << " " << flags;
      EXPECT_EQ(ZoomRequestFlags(ZoomRequest(factor, flags)), flags) << factor << " " << flags;
    }
  // What the wheel passes: a plain factor, negative ones included.
  EXPECT_EQ(ZoomRequestFlags(-10), 0);
  EXPECT_EQ(ZoomRequestFactor(-10), -10);
}

TEST_F(ZoomTest, TheCommandRowsZoomAtTheViewsCentreOrAtThePointer) {
  const int32_t id = OpenPatternImage(600, 400, 0);
  const int32_t V = ViewWidth(id), U = ViewHeight(id);
  ASSERT_NE(CommandId("SetImageZoom"), 0);
  ASSERT_NE(CommandId("ZoomOutAtPointer"), 0);
  // Edit > View's "Zoom" and Ctrl+Plus: a step in at the view's centre.
  ASSERT_TRUE(RunCommand("SetImageZoom", ZoomRequest(2, zoomstep | zoomatcentre)));
  EXPECT_EQ(images[id].zoom, 2);
  const int32_t cx = (V + 1) / 2, cy = (U + 1) / 2;  // the centre's image point at 1:1
  EXPECT_EQ(images[id].scrollx, std::max(0, 2 * cx - V / 2));
  EXPECT_EQ(images[id].scrolly, std::max(0, 2 * cy - U / 2));
  // "25%": a fixed factor.
  ASSERT_TRUE(RunCommand("SetImageZoom", ZoomRequest(-4, zoomatcentre)));
  EXPECT_EQ(images[id].zoom, -4);
  // The wheel: a plain factor at the pointer.
  images[id].zoom = 0, images[id].scrollx = images[id].scrolly = 0;
  DrawWindow(images[id].window);
  int32_t x, y;
  ViewPoint(id, 40, 30, x, y);
  Push(SDL_MOUSEMOTION, 0, x, y);
  ProcessPendingMessages();
  ASSERT_TRUE(RunCommand("SetImageZoom", 2));
  EXPECT_EQ(images[id].zoom, 2);
  EXPECT_EQ(images[id].scrollx, std::max(0, 2 * 40 - V / 2));
}

TEST_F(ZoomTest, CtrlSpaceWaitsForAPressAndAReleasedKeyCancels) {
  const int32_t id = OpenPatternImage(600, 400, 0);
  int32_t x, y;
  ViewPoint(id, 100, 80, x, y);
  // A released key before any press: nothing changes.
  Script({Idle(), [] {
            SDL_Event e{};
            e.type = SDL_KEYUP;
            e.key.keysym.sym = SDLK_SPACE;
            SDL_PushEvent(&e);
          }});
  ASSERT_TRUE(RunCommand("SetImageZoom", ZoomRequest(2, zoomstep | zoomtooldrag)));
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(images[id].zoom, 0);
  // Held again, a click: one step in at it.
  SDL_Event down{};
  down.type = SDL_KEYDOWN;
  down.key.keysym.sym = SDLK_SPACE;
  SDL_PushEvent(&down);
  ProcessPendingMessages();
  ASSERT_EQ(keyreleased, 0);
  while (KeyPending()) ReadKey();
  Script({Move(x, y), Down(x, y), Up(x, y)});
  ASSERT_TRUE(RunCommand("SetImageZoom", ZoomRequest(2, zoomstep | zoomtooldrag)));
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(images[id].zoom, 2);
  EXPECT_EQ(images[id].scrollx, std::max(0, 2 * 100 - ViewWidth(id) / 2));
}

TEST_F(ZoomTest, CtrlAltSpaceZoomsOutAtTheNextPress) {
  const int32_t id = OpenPatternImage(600, 400, 2);
  int32_t x, y;
  ViewPoint(id, 100, 80, x, y);
  Script({Move(x, y), Down(x, y), Up(x, y)});
  ASSERT_TRUE(RunCommand("ZoomOutAtPointer", 0));
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(images[id].zoom, 0);
  // At 2x the view point (100, 80) shows image point (50, 40).
  EXPECT_EQ(images[id].scrollx, std::max(0, 50 - ViewWidth(id) / 2));
}

TEST_F(ZoomTest, TheZoomBoxMenuChoosesFactorsAndEscapeChangesNothing) {
  const int32_t id = OpenPatternImage(600, 400, 0);
  struct tcase {
    int32_t downs;  // Down presses from the top, disabled items skipped
    int32_t before, after;
  };
  const tcase cases[] = {
      {1, 0, 8},    // "800%"
      {4, 0, 2},    // "200%"
      {8, 0, -8},   // "12.5%"
      {9, 0, 2},    // "Zoom in"
      {10, 0, -2},  // "Zoom out"
      {11, 0, 0},   // "Fit to screen": 600 x 400 fits at 1:1
      {12, 4, 0},   // "Actual pixels"
  };
  for (const tcase& c : cases) {
    images[id].zoom = c.before;
    DrawWindow(images[id].window);
    std::vector<tstep> keys(size_t(c.downs), Key(SDLK_DOWN));
    keys.push_back(Key(SDLK_RETURN));
    Script(keys);
    ZoomPopupMenu(id);
    EXPECT_FALSE(ScriptOverran()) << c.downs;
    EXPECT_EQ(images[id].zoom, c.after) << c.downs;
  }
  images[id].zoom = 4;
  Script({Key(SDLK_ESCAPE)});
  ZoomPopupMenu(id);
  EXPECT_EQ(images[id].zoom, 4);
}

// The zoom readout at the left end of the status strip opens the menu
// through the window's own press dispatch.
TEST_F(ZoomTest, APressOnTheZoomBoxOpensTheMenu) {
  const int32_t id = OpenPatternImage(600, 400, 0);
  canvasclickhook = ToolCanvasClick;
  const twinrecord& w = windows[images[id].window];
  // Below the view's bottom edge, at the readout's middle.
  const int32_t x = w.x1 + w.viewx1 + 12, y = w.y1 + w.viewy2 + 8;
  Script({Move(x, y), Down(x, y), Up(x, y), Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_DOWN),
          Key(SDLK_RETURN)});
  processmessages(), processmessages();
  DispatchWindowClick(images[id].window);
  ForgetButtonPresses();
  canvasclickhook = nullptr;
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(images[id].zoom, 4) << "the third item, 400%";
}

TEST_F(ZoomTest, TheWindowSizeAddsFramesRulersAndStrips) {
  const int32_t id = NewImage(100, 100, 1);
  images[id].zoom = -2;
  const int32_t L = Window_SizeLeft, R = Window_SizeRight, T = Window_SizeTop,
                B = Window_SizeBottom;
  int32_t w = 0, h = 0;
  CalcDocWindowSize(id, w, h);
  EXPECT_EQ(w, std::max(50 + L + R + 25, 150));
  EXPECT_EQ(h, std::max(50 + T + B + 42, 100));
  images[id].zoom = 2;
  CalcDocWindowSize(id, w, h);
  EXPECT_EQ(w, 200 + L + R + 25);
  EXPECT_EQ(h, 200 + T + B + 42);
  ShowRuler = 1, DisplayFrameNumber = 1;
  images[id].animation = 1;
  CalcDocWindowSize(id, w, h);
  EXPECT_EQ(w, 200 + L + R + 25 + 18);
  EXPECT_EQ(h, 200 + T + B + 42 + 18 + 20);
  images[id].animation = 0;
  ShowRuler = 0;
  // A tiny image gets at least 150 x 100; 16000 at 64 times stays an int.
  const int32_t tiny = NewImage(2, 2, 1);
  CalcDocWindowSize(tiny, w, h);
  EXPECT_EQ(w, 150);
  EXPECT_EQ(h, 100);
  const int32_t huge = NewImage(16000, 1, 1);
  images[huge].zoom = 64;
  CalcDocWindowSize(huge, w, h);
  EXPECT_GT(w, 1000000);
}

TEST_F(ZoomTest, FitToTheDesktopStepsDownAndNeverMagnifies) {
  struct tcase {
    int32_t width, height, zoom, fit;
  };
  const tcase cases[] = {
      {600, 400, 0, 0},    {600, 400, -6, 0},  {600, 400, 4, 0},      {100, 100, 4, 4},
      {3000, 2000, 0, -4}, {1500, 500, 0, -2}, {16000, 16000, 0, -8},
  };
  for (const tcase& c : cases) {
    const int32_t id = NewImage(c.width, c.height, 1);
    images[id].zoom = c.zoom;
    EXPECT_EQ(FitZoomToDesktop(id), c.fit) << c.width << "x" << c.height << " at " << c.zoom;
    EXPECT_EQ(images[id].zoom, c.zoom) << "the image's own factor is kept";
  }
}

TEST_F(ZoomTest, FitWindowResizesTheWindowUnlessItIsMaximised) {
  const int32_t id = OpenPatternImage(300, 200, 0);
  ZoomFitWindow = 1;
  int32_t x, y;
  ViewPoint(id, 10, 10, x, y);
  SetImageZoom(id, x, y, 2, false, true);
  const twinrecord& w = windows[images[id].window];
  int32_t width = 0, height = 0;
  CalcDocWindowSize(id, width, height);
  EXPECT_EQ(w.x2 - w.x1 + 1, width);
  EXPECT_EQ(w.y2 - w.y1 + 1, height);
  EXPECT_GE(ViewWidth(id), 600) << "the whole image fits the view";
  MaximizeWindow(images[id].window);
  const int32_t x1 = w.x1, x2 = w.x2, y2 = w.y2;
  SetImageZoom(id, x, y, 0, false, true);
  EXPECT_EQ(w.x1, x1);
  EXPECT_EQ(w.x2, x2);
  EXPECT_EQ(w.y2, y2);
}

}  // namespace
}  // namespace tobra
