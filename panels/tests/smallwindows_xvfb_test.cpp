// On a real X server a script opens the Quick Zoom panel on both tabs and
// the three setup dialogs through their commands, and reads back what a
// person would see (TOBRA_SCREENSHOT_DIR keeps the pictures).
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "image/docwindow.h"
#include "image/render.h"
#include "panels/quickzoom.h"
#include "panels/setupdialogs.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_target.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/units.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/interaction_support.h"
#include "toolkit/tests/screenshot_support.h"
#include "toolkit/tests/tabs_support.h"
#include "toolkit/tests/xvfb_support.h"
#include "tools/tooloptions.h"

namespace tobra {
namespace {

class SmallWindowsOnX : public InteractionTest {
 protected:
  void SetUp() override {
    InteractionTest::SetUp();
    ConvertInterfaceImages();
    BuildSharedOptionMenus();
    BuildUnitMenus();
    QuickZoomInit();
    SetupDialogsInit();
    windowmemory[wmZoomWindow] = twindowmemory{};
  }
  void TearDown() override {
    if (QuickZoomOpen()) CloseQuickZoom();
    if (SetupDialogId != 0 && windows[SetupDialogId].inuse) CloseSetupDialog();
    windowmemory[wmZoomWindow] = twindowmemory{};
    readoutredrawhook = nullptr;
    readoutwindowshook = nullptr;
    QuickZoomPage = 1;
    InteractionTest::TearDown();
  }
  // More than a handful of colours inside the window on the server.
  static void Look(int32_t window, const std::string& name) {
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(TakeWindowScreenshot(ShotPath((name + ".png").c_str()), rgb));
    const twinrecord& w = windows[window];
    std::set<uint32_t> colours;
    for (int32_t y = w.y1; y <= w.y2; y += 2)
      for (int32_t x = w.x1; x <= w.x2; x += 2) {
        const uint8_t* p = &rgb[(size_t(y) * screensurface->w + x) * 3];
        colours.insert(uint32_t(p[0]) << 16 | p[1] << 8 | p[2]);
      }
    EXPECT_GT(colours.size(), 4u) << name;
    std::printf("screenshot: %s\n", ShotPath((name + ".png").c_str()).c_str());
  }
};

TEST_F(SmallWindowsOnX, QuickZoomTabsAndTheSetupDialogsAreShown) {
  ASSERT_TRUE(RunCommand("openquickzoom"));
  ASSERT_TRUE(QuickZoomOpen());
  Look(QuickZoomWindowId, "QuickZoom-Zoom");
  // The second tab sits after the first one's caption.
  ClickInWindow(QuickZoomWindowId, TabHeaderX({"Zoom", "Options"}, 2) + 5, 8);
  EXPECT_EQ(QuickZoomPage, 2);
  Look(QuickZoomWindowId, "QuickZoom-Options");
  CloseQuickZoom();
  RedrawWorkArea();
  for (const char* command : {"setup_rulers", "setup_grid", "setup_slices"}) {
    ASSERT_TRUE(RunCommand(command)) << command;
    ASSERT_NE(SetupDialogId, 0) << command;
    Look(SetupDialogId, command);
    ClickInWindow(SetupDialogId, 239, 14);  // OK
    EXPECT_EQ(SetupDialogId, 0) << command;
  }
}

}  // namespace
}  // namespace tobra
