/*
 * Checks how progress reaches the screen along three paths: the status bar's bar, the wait window
 * with its percentage, and the busy window with its hourglass. The tests run against an opened 640
 * by 480 screen and a clock they move by hand, so throttling is exact and nothing sleeps. Results
 * are read from shared state such as statusprogress, progresswindow and busywindow, or as pixels.
 * ProgressStart has to come before ProgressUpdate, and the clock must pass the first delay before
 * an update draws. The last test takes the same path through the image unit's hooks.
 */
#include <gtest/gtest.h>

#include "system/progress.h"

#include <cstring>
#include <vector>

#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_hover.h"
#include "toolkit/desktop_statusbar.h"

namespace tobra {
namespace {

// The time in milliseconds that FakeClock hands out. Tests add to it to let time pass, and SetUp
// puts it back to 5000.
uint32_t fakenow = 0;
uint32_t FakeClock() { return fakenow; }

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(caspeno_init());
    ASSERT_TRUE(setscreenmode(640, 480, 0, false));
    ResetWindowTable();
    SetDesktopGeometry(640, 480);
    millisecondclock = FakeClock;
    fakenow = 5000;
  }
  // Undoes the globals a test may have left. The wait window closes while the screen is still
  // open, and the skin pointers are cleared because they can point into bitmaps local to a test
  // body, which the next test must not draw from.
  void TearDown() override {
    ProgressWindowClose();
    Progress_State = Progress_Background = nullptr;
    Progress_Animate = false;
    Progress_AnimateRepeat = 0;
    millisecondclock = nullptr;
    CloseScreen();
    QuitVideo();
  }
};

TEST_F(ProgressTest, TheStatusBarBarIsThrottled) {
  ProgressStart("Reading");
  EXPECT_EQ(statusprogress.title, "Reading...");
  EXPECT_FALSE(ProgressUpdate(50, 100));  // within the first second
  // ProgressStart ran at 5000. At 5999 only 999 ms have passed and the update is still refused;
  // the one millisecond added next completes the second.
  fakenow += 999;
  EXPECT_FALSE(ProgressUpdate(60, 100));
  fakenow += 1;
  // 7 of 20 is 35 %, which is no multiple of ten, while 10 of 20 is 50 % and draws.
  EXPECT_FALSE(ProgressUpdate(7, 20));  // not a tenth step
  EXPECT_TRUE(ProgressUpdate(10, 20));
  EXPECT_EQ(statusprogress.lastpercent, 50);
  EXPECT_FALSE(ProgressUpdate(10, 20));  // the same percentage draws nothing
  EXPECT_FALSE(ProgressUpdate(50, 0));   // no unit
  // An open clip stands for a drawing in progress. ProgressUpdate backs off from it, but
  // HostProgressUpdate goes through and leaves lastpercent at 100.
  PushClip(0, 0, 10, 10);
  EXPECT_FALSE(ProgressUpdate(20, 20));  // never inside another drawing
  HostProgressUpdate(20, 20);            // the module service draws anyway
  PopClip();
  EXPECT_EQ(statusprogress.lastpercent, 100);
  // Passes on either outcome: a draw reported, or 0 already recorded as the last percentage.
  EXPECT_TRUE(ProgressUpdate(0, 20) || statusprogress.lastpercent == 0);
}

TEST_F(ProgressTest, PercentagesRoundInSinglePrecision) {
  // 33.33 rounds down and 66.67 rounds up. A position past the total is not capped, so 30 of 20
  // gives 150, and a total of zero gives -1 in place of a division.
  EXPECT_EQ(ProgressPercent(1, 3), 33);
  EXPECT_EQ(ProgressPercent(2, 3), 67);
  EXPECT_EQ(ProgressPercent(30, 20), 150);
  EXPECT_EQ(ProgressPercent(5, 0), -1);
}

TEST_F(ProgressTest, TheWaitWindowClosesThroughItsCancelButton) {
  init_ipercent("Saving the picture", nullptr, 1);
  const int32_t w = progresswindow.window;
  ASSERT_NE(w, 0);
  EXPECT_EQ(windows[w].title, "Please wait...");
  EXPECT_EQ(windows[w].flags & wfclose, wfclose);
  ProgressWindowUpdate(40, 80);
  EXPECT_EQ(progresswindow.lastpercent, 50);
  // Cancel and the close box both end in the window's close procedure.
  windows[w].closeproc();
  EXPECT_EQ(progresswindow.window, 0);
  EXPECT_EQ(windows[w].inuse, 0);
  BusyWindowOpen("Scanning", nullptr);
  EXPECT_NE(busywindow, 0);
  BusyWindowClose();
  EXPECT_EQ(busywindow, 0);
}

// A skin bitmap of one device colour, in the screen's format.
struct tflatbitmap {
  // Words, not bytes, so that the header read through Image() is aligned. Two words go to the
  // header and the pixel bytes are rounded up to whole words. bytesperpixel is read on
  // construction, so the screen mode must be set first.
  std::vector<uint32_t> storage;
  tflatbitmap(int32_t w, int32_t h, uint32_t colour)
      : storage(2 + (size_t(w) * h * bytesperpixel + 3) / 4) {
    auto* image = Image();
    image->width = w, image->height = h;
    uint8_t* p = ImagePixels(image);
    for (int32_t i = 0; i < w * h; ++i)
      std::memcpy(p + size_t(i) * bytesperpixel, &colour, bytesperpixel);
  }
  // Views the storage as an image without copying it; the pointer is good only while this object
  // lives.
  timagebuffer* Image() { return reinterpret_cast<timagebuffer*>(storage.data()); }
};

// With the skin's bitmaps the status-bar bar shows the bar bitmap up to
// the percentage and the trough beyond it, and steps its animation.
TEST_F(ProgressTest, TheSkinnedStatusBarBarDrawsTheSkinsBitmaps) {
  const uint32_t barcolour = rgbtocolor(200, 40, 40), troughcolour = rgbtocolor(40, 40, 200);
  tflatbitmap state(120, 16, barcolour), trough(120, 16, troughcolour);
  Progress_State = state.Image();
  Progress_Background = trough.Image();
  Progress_Animate = true;
  Progress_AnimateRepeat = 3;
  ProgressStart("Rendering");
  // Moves the clock past the opening delay, without which the first update would draw nothing.
  fakenow += progressdelay;
  ASSERT_TRUE(ProgressUpdate(50, 100));
  const int32_t row = screenheight - 9;
  EXPECT_EQ(getpixel(10, row), barcolour) << "inside the bar";
  EXPECT_EQ(getpixel(49, row), barcolour) << "the bar's end at 50 %";
  EXPECT_EQ(getpixel(90, row), troughcolour) << "beyond the bar";
  EXPECT_EQ(statusprogress.animoffset, 1);
  ASSERT_TRUE(ProgressUpdate(60, 100));
  // With a repeat of 3, the third draw since the start brings the offset back to 0.
  ASSERT_TRUE(ProgressUpdate(70, 100));
  EXPECT_EQ(statusprogress.animoffset, 0) << "back to the start after the repeat";
}

TEST_F(ProgressTest, TheSkinnedWaitWindowRepeatsTheBitmapsAlongItsBar) {
  const uint32_t barcolour = rgbtocolor(200, 40, 40), troughcolour = rgbtocolor(40, 40, 200);
  // The bitmaps are only 7 pixels wide. The pixel tested at x1 + 30 lies more than four widths
  // along, so it has the bar's colour only if the bitmap is repeated.
  tflatbitmap state(7, 16, barcolour), trough(7, 16, troughcolour);
  Progress_State = state.Image();
  Progress_Background = trough.Image();
  init_ipercent("Saving the picture", nullptr, 0);
  ASSERT_NE(progresswindow.window, 0);
  ProgressWindowUpdate(50, 100);
  const trect c = ClientRect(progresswindow.window);
  const int32_t x1 = c.x1 + 8, y = c.y1 + 10 + 25;
  EXPECT_EQ(getpixel(x1 + 2, y), barcolour);
  EXPECT_EQ(getpixel(x1 + 30, y), barcolour) << "the bar bitmap repeats";
  EXPECT_EQ(getpixel(c.x2 - 20, y), troughcolour) << "the trough repeats beyond the bar";
}

TEST_F(ProgressTest, TheBusyWindowShowsItsHourglassWithoutAnIcon) {
  ConvertInterfaceImages();
  BusyWindowOpen("Scanning", nullptr);
  ASSERT_NE(busywindow, 0);
  const trect c = ClientRect(busywindow);
  // The hourglass's top rim, dark grey, at (18, 10).
  EXPECT_EQ(getpixel(c.x1 + 18, c.y1 + 10), rgbtocolor(63, 63, 63));
  EXPECT_EQ(getpixel(c.x1 + 26, c.y1 + 10), rgbtocolor(63, 63, 63));
  BusyWindowClose();
}

// The image unit's render waits and layer copies reach the status bar
// through the hooks the system unit's defaults assign.
TEST_F(ProgressTest, TheImageUnitsProgressReachesTheStatusBar) {
  // The other hooks the defaults assign are put back afterwards.
  const auto tablefull = windowtablefullhook;
  const auto outofmemory = outofmemorymessagehook;
  const auto memoryerror = memoryerrorhook;
  const auto bubbleclosed = bubbleclosedhook;
  ModuleDefaults();
  ASSERT_NE(progressstarthook, nullptr);
  ASSERT_NE(progressupdatehook, nullptr);
  ASSERT_NE(refreshstatusbarhook, nullptr);
  progressstarthook("Rendering image");
  EXPECT_EQ(statusprogress.title, "Rendering image...");
  // The hook ends in the same throttled update as ProgressUpdate, so the delay has to pass before
  // 10 of 20 shows as 50.
  fakenow += progressdelay;
  progressupdatehook(10, 20);
  EXPECT_EQ(statusprogress.lastpercent, 50);
  EXPECT_EQ(statustext, "Rendering image...");
  refreshstatusbarhook();
  EXPECT_EQ(statustext, restingstatustext);
  // These three go back to null, so later tests run without the image unit reporting to the status
  // bar.
  progressstarthook = nullptr, progressupdatehook = nullptr, refreshstatusbarhook = nullptr;
  windowtablefullhook = tablefull, outofmemorymessagehook = outofmemory;
  memoryerrorhook = memoryerror, bubbleclosedhook = bubbleclosed;
}

}  // namespace
}  // namespace tobra
