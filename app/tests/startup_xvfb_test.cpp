// Start-up's held screen on a real X server: what the server shows of the
// window while the desktop is being drawn.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstdlib>

#include "app/startup_steps.h"
#include "app/tests/app_support.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_sysinfo.h"
// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tobra {
namespace {

class HeldStartUp : public testing::AppDesktop {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
    AppDesktop::SetUp();
    // The hold's time limit never passes.
    SetFakeClock({.year = 2026, .month = 1, .day = 1}, 100000);
  }
  void TearDown() override {
    ReleaseStartupUpdates();
    UseSystemClock();
    AppDesktop::TearDown();
  }

  // The pixel the server holds at the window's centre, read through a
  // connection of the test's own, so nothing of ours reaches the screen.
  uint32_t ShownPixel() {
    tx11handles x;
    EXPECT_TRUE(GetX11Handles(x));
    x.lock();
    XSync(static_cast<Display*>(x.display), False);
    x.unlock();
    Display* d = XOpenDisplay(nullptr);
    EXPECT_NE(d, nullptr);
    if (d == nullptr) return 0;
    XImage* image = XGetImage(d, static_cast<Window>(x.window), screenwidth / 2, screenheight / 2,
                              1, 1, AllPlanes, ZPixmap);
    uint32_t pixel = 0;
    if (image != nullptr) {
      pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0) &
                                    (image->red_mask | image->green_mask | image->blue_mask));
      XDestroyImage(image);
    }
    XCloseDisplay(d);
    return pixel;
  }
  // The server exposes the whole window, as when the desktop's mode grows
  // it, and the events are pumped.
  void ExposeWindow() {
    tx11handles x;
    ASSERT_TRUE(GetX11Handles(x));
    x.lock();
    XClearArea(static_cast<Display*>(x.display), static_cast<Window>(x.window), 0, 0, 0, 0, True);
    XSync(static_cast<Display*>(x.display), False);
    x.unlock();
    for (int i = 0; i < 3; ++i) ProcessPendingMessages();
  }
  uint32_t Screen(uint8_t r, uint8_t g, uint8_t b) {
    const SDL_PixelFormat* f = screensurface->format;
    return SDL_MapRGB(screensurface->format, r, g, b) & (f->Rmask | f->Gmask | f->Bmask);
  }
};

// SDL answers an exposure by putting its whole surface on the window: while
// start-up holds the screen that was the half-drawn desktop. The exposure
// waits for the release, which shows the screen once.
TEST_F(HeldStartUp, AnExposureWhileHeldWaitsForTheRelease) {
  bar(0, 0, maxx, maxy, rgbtocolor(255, 0, 0));
  updateall();
  ASSERT_EQ(ShownPixel(), Screen(255, 0, 0));

  HoldStartupUpdates();
  bar(0, 0, maxx, maxy, rgbtocolor(0, 0, 255));
  updateall();
  ExposeWindow();
  EXPECT_NE(ShownPixel(), Screen(0, 0, 255));

  ReleaseStartupUpdates();
  EXPECT_EQ(ShownPixel(), Screen(0, 0, 255));
  // Released, an exposure is SDL's again.
  bar(0, 0, maxx, maxy, rgbtocolor(0, 255, 0));
  ExposeWindow();
  EXPECT_EQ(ShownPixel(), Screen(0, 255, 0));
}

}  // namespace
}  // namespace tobra
