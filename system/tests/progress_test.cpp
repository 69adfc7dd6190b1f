#include <gtest/gtest.h>

#include "system/progress.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_screen.h"
#include "toolkit/desktop.h"

namespace tobra {
namespace {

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
  void TearDown() override {
    ProgressWindowClose();
    millisecondclock = nullptr;
    CloseScreen();
    QuitVideo();
  }
};

TEST_F(ProgressTest, TheStatusBarBarIsThrottled) {
  ProgressStart("Reading");
  EXPECT_EQ(statusprogress.title, "Reading...");
  EXPECT_FALSE(ProgressUpdate(50, 100));  // within the first second
  fakenow += 999;
  EXPECT_FALSE(ProgressUpdate(60, 100));
  fakenow += 1;
  EXPECT_FALSE(ProgressUpdate(7, 20));  // not a tenth step
  EXPECT_TRUE(ProgressUpdate(10, 20));
  EXPECT_EQ(statusprogress.lastpercent, 50);
  EXPECT_FALSE(ProgressUpdate(10, 20));  // the same percentage draws nothing
  EXPECT_FALSE(ProgressUpdate(50, 0));   // no unit
  PushClip(0, 0, 10, 10);
  EXPECT_FALSE(ProgressUpdate(20, 20));  // never inside another drawing
  HostProgressUpdate(20, 20);            // the module service draws anyway
  PopClip();
  EXPECT_EQ(statusprogress.lastpercent, 100);
  EXPECT_TRUE(ProgressUpdate(0, 20) || statusprogress.lastpercent == 0);
}

TEST_F(ProgressTest, PercentagesRoundInSinglePrecision) {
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

}  // namespace
}  // namespace tobra
