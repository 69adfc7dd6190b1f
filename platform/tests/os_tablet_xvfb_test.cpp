// The X Input source on a real X server without a pen: the library loads,
// its own connection finds the extension 2 and lists no device, and reads
// nothing; without a window it stops before the display.
#include "platform/screen/os_tablet.h"

#include <gtest/gtest.h>

#include "platform/screen/caspeno_screen.h"
#include "platform/screen/os_sysinfo.h"
#include "platform/tests/screen_support.h"
#include "platform/tests/xserver_support.h"

namespace tobra {
namespace {

using namespace tobra::testsupport;

class XInputTablet : public ::testing::Test {
 protected:
  void SetUp() override {
    MakePrivateFolder();
    ASSERT_TRUE(x.ok);
    ASSERT_TRUE(caspeno_init());
    ASSERT_TRUE(setscreenmode(startupwidth, startupheight, videoframeless, false));
  }
  void TearDown() override {
    xinputtablet.close();
    CloseScreen();
  }
  txserver x{24};
};

TEST_F(XInputTablet, TheServersPointersAreNoPenAndNothingIsRead) {
  ASSERT_NE(mainwindow, 0u);
  ttabletfound found;
  EXPECT_EQ(xinputtablet.open(mainwindow, found), tabletnopen);
  EXPECT_EQ(found.interfaceid.rfind("X Input Extension 2.", 0), 0u) << found.interfaceid;
  EXPECT_TRUE(found.devices.empty());
  ttabletpacket p;
  EXPECT_FALSE(xinputtablet.read(p));
  xinputtablet.close();
  xinputtablet.close();  // a second close changes nothing
  EXPECT_EQ(xinputtablet.open(0, found), tabletnodisplay);
  EXPECT_TRUE(found.interfaceid.empty());
}

}  // namespace
}  // namespace tobra
