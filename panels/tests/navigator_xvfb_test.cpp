// On a real X server the "Navigator" panel shows an image's preview with
// its view rectangle, is dragged to scroll, and shows the magnified view;
// the pictures are kept (TOBRA_SCREENSHOT_DIR, the temporary folder by
// default).
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "panels/navigator.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/screenshot_support.h"
#include "toolkit/tests/xvfb_support.h"

namespace tobra {
namespace {

// Runs the panel through one drag and one magnified view on an X server and saves a picture after
// each. The image is chosen through shown, which the hook from SetUp returns, so it is set before
// the panel opens. Push queues mouse events for the panel to read, and Look photographs the
// result, so the window must be redrawn before each Look.
int32_t shown = 0;

class NavigatorOnX : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    windowmemory[wmNavigatorWindow] = twindowmemory{};
    layersactiveimagehook = [] { return shown; };
    NavigatorInit();
  }
  void TearDown() override {
    CloseNavigator();
    layersactiveimagehook = nullptr;
    readoutredrawhook = nullptr;
    readoutx = readouty = -1;
    shown = 0;
    DocumentFixture::TearDown();
  }
  // A picture passes when the panel's own rectangle holds more than 100 different colours, which a
  // blank or flatly filled window would not reach. This shows that something detailed was drawn,
  // not that it is right; that is left to whoever views the saved file.
  static void Look(const std::string& name) {
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(TakeWindowScreenshot(ShotPath((name + ".png").c_str()), rgb));
    const twinrecord& w = windows[NavigatorWindowId];
    std::set<uint32_t> colours;
    for (int32_t y = w.y1; y <= w.y2; ++y)
      for (int32_t x = w.x1; x <= w.x2; ++x) {
        // Three bytes per pixel in rows as wide as the screen surface, so the picture must have
        // that same width.
        const uint8_t* p = &rgb[(size_t(y) * screensurface->w + x) * 3];
        colours.insert(uint32_t(p[0]) << 16 | p[1] << 8 | p[2]);
      }
    EXPECT_GT(colours.size(), 100u) << name;
    std::printf("screenshot: %s\n", ShotPath((name + ".png").c_str()).c_str());
  }
  static void Push(uint8_t type, int32_t x, int32_t y) {
    SDL_Event e{};
    if (type == SDL_MOUSEMOTION) {
      e.motion.type = type, e.motion.x = uint16_t(x), e.motion.y = uint16_t(y);
    } else {
      e.button.type = type, e.button.button = 1, e.button.x = uint16_t(x), e.button.y = uint16_t(y);
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    }
    SDL_PushEvent(&e);
  }
};

TEST_F(NavigatorOnX, ThePreviewIsDraggedAndTheZoomViewShowsThePointer) {
  shown = OpenPatternImage(400, 300, 4);
  opennavigator();
  ASSERT_NE(NavigatorWindowId, 0);
  NavigatorPage = 2;
  DrawWindow(NavigatorWindowId);
  EXPECT_STREQ(NavigatorZoomText, "400%");
  const trect c = ClientRect(NavigatorWindowId);
  const int32_t cx = (c.x1 + 3 + c.x2 - 53) / 2, cy = (c.y1 + 23 + c.y2 - 3) / 2;
  // The real pointer is moved along with the queued event, so that the server's position and the
  // event's coordinates agree.
  SDL_WarpMouse(uint16_t(cx), uint16_t(cy));
  Push(SDL_MOUSEMOTION, cx, cy);
  Push(SDL_MOUSEBUTTONDOWN, cx, cy);
  processmessages();
  SDL_WarpMouse(uint16_t(cx + 30), uint16_t(cy + 20));
  Push(SDL_MOUSEMOTION, cx + 30, cy + 20);
  // The release is already queued when DragNavigatorView starts, which lets the drag come to its
  // end.
  Push(SDL_MOUSEBUTTONUP, cx + 30, cy + 20);
  DragNavigatorView(0, 0);
  // Only the direction is checked: dragging right and down must raise both offsets from the start.
  EXPECT_GT(images[shown].scrollx, 0);
  EXPECT_GT(images[shown].scrolly, 0);
  DrawWindow(NavigatorWindowId);
  Look("navigator-preview");
  NavigatorPage = 3;
  ZoomViewFactor = 4, ZoomViewGrid = 2, ZoomViewShowFactor = 1;
  // Column 395 lies 4 short of the last column of an image 400 wide, so the view is taken at the
  // right edge.
  readoutx = 395, readouty = 150;
  DrawWindow(NavigatorWindowId);
  Look("navigator-zoom");
  ZoomViewFactor = 2, ZoomViewGrid = 1;
}

}  // namespace
}  // namespace tobra
