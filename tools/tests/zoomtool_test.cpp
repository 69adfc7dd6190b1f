// The zoom tool's press on a document view, driven through the real event
// pump: one step per press however long it is held, within -8..64, the
// pressed point brought to the view's middle, a dragged rectangle choosing
// the factor.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include "system/config_keys.h"
#include "image/image.h"
#include "image/tests/document_support.h"
#include "image/view.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "toolkit/desktop.h"
#include "tools/canvasclick.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

class ZoomTool : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ActiveTool = toolzoom;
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
  // The release the next waiting pump meets: the press is held until the
  // tool waits for input, as a user's would be.
  static inline int32_t releasex = 0, releasey = 0;
  static inline uint8_t releasebutton = 0;
  static void Release(bool waits) {
    if (!waits || releasebutton == 0) return;
    Push(SDL_MOUSEMOTION, releasebutton, releasex, releasey);
    Push(SDL_MOUSEBUTTONUP, releasebutton, releasex, releasey);
    releasebutton = 0;
  }
  // A press at the view point (u, v), held, then moved to (u2, v2) and
  // released there.
  static void PressAndRelease(int32_t image, uint8_t button, int32_t u, int32_t v, int32_t u2,
                              int32_t v2) {
    int32_t x, y;
    ViewPoint(image, u, v, x, y);
    ViewPoint(image, u2, v2, releasex, releasey);
    Push(SDL_MOUSEMOTION, 0, x, y);
    Push(SDL_MOUSEBUTTONDOWN, button, x, y);
    ProcessPendingMessages();
    ASSERT_TRUE(MouseButton(button == SDL_BUTTON_LEFT ? 1 : 3));
    releasebutton = button;
    pumphook = Release;
    ToolPressAt(image, 0, 0, 0, 0);
    pumphook = nullptr;
    // The press has waited for its release: the main loop's repeat of a
    // held button finds nothing to repeat.
    EXPECT_EQ(releasebutton, 0) << "the press returned while held";
    // A press the tool did not wait for is let go here.
    Release(true);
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
};

TEST_F(ZoomTool, APressStepsOnceWithinTheRangeAndWaitsForItsRelease) {
  const int32_t id = OpenPatternImage(300, 200, 0);
  struct tcase {
    int32_t before;
    uint8_t button;
    const char* label;
  };
  const tcase cases[] = {
      {0, SDL_BUTTON_LEFT, "200"},    {-2, SDL_BUTTON_LEFT, "100"},   {0, SDL_BUTTON_RIGHT, "50"},
      {-6, SDL_BUTTON_RIGHT, "6.25"}, {-8, SDL_BUTTON_RIGHT, "6.25"}, {16, SDL_BUTTON_LEFT, "1800"},
      {62, SDL_BUTTON_LEFT, "6400"},  {64, SDL_BUTTON_LEFT, "6400"},
  };
  for (const tcase& c : cases) {
    images[id].zoom = c.before;
    images[id].scrollx = images[id].scrolly = 0;
    DrawWindow(images[id].window);
    PressAndRelease(id, c.button, 5, 5, 5, 5);
    EXPECT_EQ(ZoomLabel(images[id].zoom), c.label) << "from " << c.before;
  }
}

TEST_F(ZoomTool, TheImagePointUnderThePointerComesToTheViewsMiddle) {
  const int32_t id = OpenPatternImage(600, 400, 0);
  const int32_t V = ViewWidth(id), U = ViewHeight(id);
  const int32_t u = std::min(V, 600) / 2 + 20, v = std::min(U, 400) / 2 + 10;
  PressAndRelease(id, SDL_BUTTON_LEFT, u, v, u, v);
  EXPECT_EQ(images[id].zoom, 2);
  EXPECT_EQ(images[id].scrollx, 2 * u - V / 2);
  EXPECT_EQ(images[id].scrolly, 2 * v - U / 2);
}

TEST_F(ZoomTool, ADraggedRectangleChoosesTheFactorByItsLongerSide) {
  const int32_t id = OpenPatternImage(600, 400, 0);
  const int32_t V = ViewWidth(id);
  ASSERT_GE(V, 200);
  // 100 x 50 view pixels: the view's width over 100, lowered to even.
  PressAndRelease(id, SDL_BUTTON_LEFT, 10, 10, 109, 59);
  const int32_t steps = V / 100;
  EXPECT_EQ(images[id].zoom, steps % 2 == 0 ? steps : steps - 1);
  // A drag with no width keeps the one step.
  images[id].zoom = 0;
  PressAndRelease(id, SDL_BUTTON_LEFT, 10, 10, 10, 80);
  EXPECT_EQ(images[id].zoom, 2);
}

}  // namespace
}  // namespace tobra
