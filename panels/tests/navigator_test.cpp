// The "Navigator" panel: its zoom presets, the preview's divisor, the view
// rectangle dragged to scroll, and the magnified view at the image's edges.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "image/docwindow.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "panels/navigator.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/desktop_support.h"

namespace tobra {
namespace {

// Checks the panel's zoom arithmetic against worked tables, then draws and drags the panel itself
// on the fixture's desktop. Each test that needs an image in the panel puts its id in shownimage,
// which the hook set in SetUp hands over when asked, so the assignment has to come before the
// panel is opened or drawn. The magnified view takes its spot from the globals readoutx and
// readouty, or from the locked spot, so those tests steer it by writing globals. These outlive a
// test, which is why SetUp puts them back to known values.
int32_t shownimage = 0;

class Navigator : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    windowmemory[wmNavigatorWindow] = twindowmemory{};
    layersactiveimagehook = [] { return shownimage; };
    readoutx = readouty = -1;
    ZoomViewFactor = 2, ZoomViewLocked = 0, ZoomViewShowFactor = 0, ZoomViewShowCursor = 0;
    ZoomViewGrid = 1;
    NavigatorInit();
  }
  // The panel is closed while the image hook and the fixture's desktop still stand; only then are
  // the hooks cleared and the base class taken down.
  void TearDown() override {
    CloseNavigator();
    windowmemory[wmNavigatorWindow] = twindowmemory{};
    layersactiveimagehook = nullptr;
    readoutredrawhook = nullptr;
    shownimage = 0;
    readoutx = readouty = -1;
    DocumentFixture::TearDown();
  }
};

TEST_F(Navigator, PresetsFollowTheImagesZoomAndOtherFactorsLeaveThem) {
  // Steps count from 1, hence the s - 1 below. A negative factor divides and a positive one
  // multiplies: -8 is 1/8 or 12.5%, -6 is 1/6 or 16.7%, 4 is 400%, and 0 stands for 100%.
  const std::pair<int32_t, const char*> presets[16] = {
      {-8, "12.5%"}, {-6, "16.7%"}, {-4, "25%"},   {-2, "50%"},   {0, "100%"},   {2, "200%"},
      {4, "400%"},   {6, "600%"},   {8, "800%"},   {10, "1000%"}, {12, "1200%"}, {14, "1400%"},
      {16, "1600%"}, {18, "1800%"}, {20, "2000%"}, {22, "2200%"}};
  for (int32_t s = 1; s <= 16; ++s) {
    EXPECT_EQ(NavigatorPresetFactor(s), presets[s - 1].first) << s;
    EXPECT_STREQ(NavigatorPresetText(s), presets[s - 1].second) << s;
  }
  shownimage = OpenPatternImage(40, 30, 4);
  opennavigator();
  ASSERT_NE(NavigatorWindowId, 0);
  EXPECT_EQ(windows[NavigatorWindowId].title, "Navigator");
  NavigatorPage = 2;
  DrawWindow(NavigatorWindowId);
  // Zoom 4 is the seventh entry of the preset table, after -8, -6, -4, -2, 0 and 2.
  EXPECT_EQ(NavigatorZoomStep, 7);
  EXPECT_STREQ(NavigatorZoomText, "400%");
  // An odd factor is no preset: the slider and its text stay.
  images[shownimage].zoom = 3;
  DrawWindow(NavigatorWindowId);
  EXPECT_EQ(NavigatorZoomStep, 7);
  EXPECT_STREQ(NavigatorZoomText, "400%");
}

TEST_F(Navigator, ThePreviewIsReducedByTheSmallestDivisorThatFits) {
  const struct {
    // The quotient is rounded up and the tighter side decides: 146 / 145 gives 2, 1000 / 145 is
    // 6.9 and gives 7, 1000 / 134 is 7.5 and gives 8.
    int32_t w, h, aw, ah, d;
  } cases[] = {{10, 8, 145, 134, 1},
               {145, 134, 145, 134, 1},
               {146, 10, 145, 134, 2},
               {1000, 100, 145, 134, 7},
               {100, 1000, 145, 134, 8}};
  for (const auto& c : cases) {
    const int32_t id = NewImage(c.w, c.h, 1);
    EXPECT_EQ(NavigatorDivisor(id, c.aw, c.ah), c.d) << c.w << "x" << c.h;
  }
}

// The magnified view near the right and bottom edges shows the image's last
// columns and rows, every read inside the image.
TEST_F(Navigator, TheZoomViewEndsAtTheImagesLastColumnAndRow) {
  shownimage = OpenPatternImage(100, 60, 0);
  // At factor 2 a 40 pixel view holds 20 image pixels, starting 10 before the pointer and held
  // inside the image. So x 50 starts at 40, x 99 would start at 89 but stops at 100 - 20 = 80, and
  // y 5 would start at -5 but stops at 0.
  const struct {
    int32_t x, y, sx, sy;
  } cases[] = {{99, 59, 80, 40}, {0, 0, 0, 0}, {50, 30, 40, 20}, {90, 5, 80, 0}};
  for (const auto& c : cases) {
    readoutx = c.x, readouty = c.y;
    int32_t x2 = 300 + 39, y2 = 200 + 39, sx, sy, columns, rows;
    ASSERT_TRUE(ZoomViewSource(shownimage, 300, 200, x2, y2, sx, sy, columns, rows));
    // A twenty-first column is expected wherever the image still has one: from 40 there are 21,
    // from 80 only 20.
    EXPECT_EQ(columns, std::min(21, 100 - sx));
    EXPECT_EQ(rows, 20);
    EXPECT_EQ(sx, c.sx) << c.x;
    EXPECT_EQ(sy, c.sy) << c.y;
    EXPECT_LE(sx + columns, 100);
    EXPECT_LE(sy + rows, 60);
  }
  // On the screen: the view's last full column is the image's last one.
  readoutx = 99, readouty = 59;
  // The frame lies two pixels outside the view, which spans 300 to 339 and 200 to 239. Screen
  // column 338 therefore shows image column 80 + 19 = 99.
  DrawZoomView(298, 198, 341, 241);
  EXPECT_EQ(ScreenPixel(300 + 19 * 2, 200), testsupport::PreviewPixel(shownimage, 99, 40));
  EXPECT_EQ(ScreenPixel(339, 239), testsupport::PreviewPixel(shownimage, 99, 59));
  EXPECT_EQ(ScreenPixel(300, 200), testsupport::PreviewPixel(shownimage, 80, 40));
  // Off the image: nothing to show.
  readoutx = -1, readouty = -1;
  int32_t x2 = 339, y2 = 239, sx, sy, columns, rows;
  EXPECT_FALSE(ZoomViewSource(shownimage, 300, 200, x2, y2, sx, sy, columns, rows));
  // Column 100 is the first one past an image 100 wide, so the right limit is exclusive.
  readoutx = 100, readouty = 3;
  EXPECT_FALSE(ZoomViewSource(shownimage, 300, 200, x2, y2, sx, sy, columns, rows));
  // A lock keeps the locked spot whatever the pointer does.
  ZoomViewLocked = 1, ZoomViewLockedX = 0, ZoomViewLockedY = 0;
  // Unlocked, this pointer would give the start 80, 40 as above, so 0, 0 can only come from the
  // lock.
  readoutx = 99, readouty = 59;
  ASSERT_TRUE(ZoomViewSource(shownimage, 300, 200, x2, y2, sx, sy, columns, rows));
  EXPECT_EQ(sx, 0);
  EXPECT_EQ(sy, 0);
}

TEST_F(Navigator, DraggingTheViewRectangleScrollsWithinTheImage) {
  shownimage = OpenPatternImage(400, 300, 4);
  timage& img = images[shownimage];
  // Without room to scroll, the limits checked below would be 0 and the test would prove nothing.
  ASSERT_GT(img.maxscrollx, 0);
  opennavigator();
  ASSERT_NE(NavigatorWindowId, 0);
  NavigatorPage = 2;
  DrawWindow(NavigatorWindowId);
  const trect c = ClientRect(NavigatorWindowId);
  // The centre of the preview area, whose insets in the client rectangle are 3 left, 53 right, 23
  // top and 3 bottom. The divisor below needs the same area as a size, hence + 1 for inclusive
  // corners.
  const int32_t cx = (c.x1 + 3 + c.x2 - 53) / 2, cy = (c.y1 + 23 + c.y2 - 3) / 2;
  const int32_t d =
      NavigatorDivisor(shownimage, c.x2 - 53 - c.x1 - 3 + 1, c.y2 - 3 - c.y1 - 23 + 1);
  img.scrollx = img.scrolly = 0;
  struct tstep {
    int32_t dx, dy;
    bool tomax;
  };
  // A small move scrolls by the divisor times the zoom; far moves stop at
  // the ends.
  SDL_Event e{};
  // SDL copies the event into its queue, so one variable can serve every push.
  auto push = [&](uint8_t type, int32_t x, int32_t y) {
    e = SDL_Event{};
    if (type == SDL_MOUSEMOTION)
      e.motion.type = type, e.motion.x = uint16_t(x), e.motion.y = uint16_t(y);
    else {
      e.button.type = type, e.button.button = 1, e.button.x = uint16_t(x), e.button.y = uint16_t(y);
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    }
    SDL_PushEvent(&e);
  };
  push(SDL_MOUSEMOTION, cx, cy);
  push(SDL_MOUSEBUTTONDOWN, cx, cy);
  processmessages();
  // Motion and release are queued before the call because DragNavigatorView takes them from the
  // queue itself, and nothing could push them while it runs.
  push(SDL_MOUSEMOTION, cx + 2, cy + 1);
  push(SDL_MOUSEBUTTONUP, cx + 2, cy + 1);
  DragNavigatorView(0, 0);
  // One preview pixel stands for d image pixels, each 4 screen pixels wide at this zoom; with d =
  // 3, two pixels scroll 2 * 3 * 4 = 24.
  EXPECT_EQ(img.scrollx, std::min(img.maxscrollx, 2 * d * 4));
  EXPECT_EQ(img.scrolly, std::min(img.maxscrolly, 1 * d * 4));
  push(SDL_MOUSEBUTTONDOWN, cx + 2, cy + 1);
  processmessages();
  push(SDL_MOUSEMOTION, cx + 400, cy + 400);
  push(SDL_MOUSEBUTTONUP, cx + 400, cy + 400);
  DragNavigatorView(0, 0);
  EXPECT_EQ(img.scrollx, img.maxscrollx);
  EXPECT_EQ(img.scrolly, img.maxscrolly);
  push(SDL_MOUSEMOTION, cx, cy);
  push(SDL_MOUSEBUTTONDOWN, cx, cy);
  processmessages();
  push(SDL_MOUSEMOTION, 0, 0);
  push(SDL_MOUSEBUTTONUP, 0, 0);
  DragNavigatorView(0, 0);
  EXPECT_EQ(img.scrollx, 0);
  EXPECT_EQ(img.scrolly, 0);
}

}  // namespace
}  // namespace tobra
