// The "Quick Zoom" panel: where it opens, unrolling instead of a second
// window, the rectangle it keeps, the even factor of its options page, the
// page going back to the view, and the lock on the pointer's point.
#include "panels/quickzoom.h"

#include <gtest/gtest.h>

#include "image/docwindow.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "panels/navigator.h"
#include "panels/setupdialogs.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"
#include "tools/tooloptions.h"

namespace tobra {
namespace {

class QuickZoom : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    windowmemory[wmZoomWindow] = twindowmemory{};
    BuildSharedOptionMenus();
    readoutredrawhook = nullptr;
    readoutwindowshook = nullptr;
    QuickZoomInit();
    ZoomViewFactor = 2, ZoomViewLocked = 0;
    QuickZoomPage = 1;
    readoutx = readouty = -1;
  }
  void TearDown() override {
    if (QuickZoomOpen()) CloseQuickZoom();
    windowmemory[wmZoomWindow] = twindowmemory{};
    readoutredrawhook = nullptr;
    readoutwindowshook = nullptr;
    ZoomViewLocked = 0;
    readoutx = readouty = -1;
    DocumentFixture::TearDown();
  }
  static int32_t Width(const trect& r) { return r.x2 - r.x1 + 1; }
  static int32_t Height(const trect& r) { return r.y2 - r.y1 + 1; }
};

TEST_F(QuickZoom, OpensOnceAt160By150AndReopensWhereItWasClosed) {
  openquickzoom();
  ASSERT_NE(QuickZoomWindowId, 0);
  const twinrecord& w = windows[QuickZoomWindowId];
  EXPECT_EQ(w.title, "Quick Zoom");
  EXPECT_EQ(w.flags & 15, 15) << "close, resizable, minimise, top layer";
  EXPECT_EQ(w.x2 - w.x1 + 1, 160);
  EXPECT_EQ(w.y2 - w.y1 + 1, 150);
  EXPECT_EQ(w.minwidth, 160);
  EXPECT_EQ(w.minheight, 120);
  EXPECT_TRUE(QuickZoomOpen());
  // Rolled up, opening again unrolls it; no second window.
  const int32_t id = QuickZoomWindowId;
  MinimizeWindow(id);
  ASSERT_TRUE(windows[id].collapsed);
  openquickzoom();
  EXPECT_EQ(QuickZoomWindowId, id);
  EXPECT_FALSE(windows[id].collapsed);
  // Moved and closed, it reopens on the same client rectangle.
  twinrecord& moved = windows[id];
  moved.x1 += 40, moved.x2 += 40, moved.y1 += 30, moved.y2 += 30;
  const trect before = ClientRect(id);
  CloseQuickZoom();
  EXPECT_EQ(QuickZoomWindowId, 0);
  EXPECT_FALSE(QuickZoomOpen());
  openquickzoom();
  ASSERT_NE(QuickZoomWindowId, 0);
  const trect after = ClientRect(QuickZoomWindowId);
  EXPECT_EQ(after.x1, before.x1);
  EXPECT_EQ(after.y1, before.y1);
  EXPECT_EQ(Width(after), Width(before));
  EXPECT_EQ(Height(after), Height(before));
}

TEST_F(QuickZoom, OptionsPageKeepsTheFactorEvenAndTheViewComesBack) {
  openquickzoom();
  ASSERT_NE(QuickZoomWindowId, 0);
  QuickZoomPage = 2;
  const struct { int32_t factor, shown; } cases[] = {{3, 4}, {1, 1}, {2, 2}, {31, 32}, {32, 32}};
  for (const auto& c : cases) {
    ZoomViewFactor = c.factor;
    DrawWindow(QuickZoomWindowId);
    EXPECT_EQ(ZoomViewFactor, c.shown) << c.factor;
  }
  // The pointer over the panel keeps the page; away from it, the view,
  // both as the pointer moves and as a tool's drag updates the readouts.
  const twinrecord& w = windows[QuickZoomWindowId];
  UpdatePointerReadouts(w.x1 + 5, w.y1 + 5);
  EXPECT_EQ(QuickZoomPage, 2);
  UpdatePointerReadouts(w.x2 + 20, w.y2 + 20);
  EXPECT_EQ(QuickZoomPage, 1);
  QuickZoomPage = 2;
  mousex = w.x1 + 5, mousey = w.y1 + 5;
  readoutredrawhook();
  EXPECT_EQ(QuickZoomPage, 2);
  mousex = w.x2 + 20, mousey = w.y2 + 20;
  readoutredrawhook();
  EXPECT_EQ(QuickZoomPage, 1);
}

// The pointer over a document: the panel shows the pixels around it.
TEST_F(QuickZoom, TheViewFollowsThePointerOverTheDocument) {
  const int32_t image = OpenPatternImage(60, 40, 0);
  layersactiveimagehook = [] { return activewindow >= 1 ? windows[activewindow].image : 0; };
  ZoomViewShowFactor = ZoomViewShowCursor = 0;
  openquickzoom();
  ASSERT_NE(QuickZoomWindowId, 0);
  const int32_t doc = images[image].window;
  ActivateWindow(doc);
  const twinrecord& d = windows[doc];
  UpdatePointerReadouts(d.x1 + d.viewx1 + 10, d.y1 + d.viewy1 + 6);
  EXPECT_GE(readoutx, 0);
  EXPECT_GE(readouty, 0);
  // The view's first pixel is the first column and row it shows.
  const trect c = ClientRect(QuickZoomWindowId);
  int32_t x2 = c.x2 - 3 - 2, y2 = c.y2 - 3 - 2, sx, sy, columns, rows;
  ASSERT_TRUE(ZoomViewSource(image, c.x1 + 4, c.y1 + 24, x2, y2, sx, sy, columns, rows));
  EXPECT_EQ(ScreenPixel(c.x1 + 4, c.y1 + 24), testsupport::PreviewPixel(image, sx, sy));
  layersactiveimagehook = nullptr;
}

TEST_F(QuickZoom, TheLockHoldsThePointersPointUntilReleased) {
  openquickzoom();
  readoutx = 12, readouty = 7;
  ToggleQuickZoomLock();
  EXPECT_EQ(ZoomViewLocked, 1);
  EXPECT_EQ(ZoomViewLockedX, 12);
  EXPECT_EQ(ZoomViewLockedY, 7);
  readoutx = 30, readouty = 2;
  EXPECT_EQ(ZoomViewLockedX, 12);
  ToggleQuickZoomLock();
  EXPECT_EQ(ZoomViewLocked, 0);
  ToggleQuickZoomLock();
  EXPECT_EQ(ZoomViewLockedX, 30);
  EXPECT_EQ(ZoomViewLockedY, 2);
}

}  // namespace
}  // namespace tobra
