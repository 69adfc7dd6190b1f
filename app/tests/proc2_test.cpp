// The start values of the settings without a key, the shared option menus,
// the quick zoom panel from the Window menu and Ctrl+K locking it.
#include "app/proc2.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "app/mainmenu.h"
#include "app/mainloop.h"
#include "app/menus_table.h"
#include "app/tests/app_support.h"
#include "commands/geometry_size.h"
#include "commands/turns.h"
#include "image/render.h"
#include "panels/animation.h"
#include "panels/navigator.h"
#include "panels/quickzoom.h"
#include "panels/setupdialogs.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "tools/colorrange.h"
#include "tools/tooloptions.h"
#include "system/config_keys.h"

namespace tobra {
namespace {

class Proc2 : public testing::AppDesktop {
 protected:
  void SetUp() override {
    AppDesktop::SetUp();
    kept = windowmemory[wmZoomWindow];
    windowmemory[wmZoomWindow] = twindowmemory{};
  }
  void TearDown() override {
    if (QuickZoomOpen()) CloseQuickZoom();
    windowmemory[wmZoomWindow] = kept;
    tooldialogopeners[wmZoomWindow] = nullptr;
    ZoomViewLocked = 0;
    AppDesktop::TearDown();
  }
  twindowmemory kept;
};

TEST_F(Proc2, StartValuesMenusAndTheReopener) {
  int32_t* const settings[] = {&colorrange.fuzziness,
                               &ZoomViewFactor,
                               &ZoomViewShowCursor,
                               &ZoomViewShowFactor,
                               &ZoomViewGrid,
                               &AnimationFrameTicks,
                               &AnimationShowSelection,
                               &AnimationPlayer,
                               &AnimationShow,
                               &imagesizestate.constrain,
                               &imagesizestate.anchor,
                               &autocropsettings.mode,
                               &autocropsettings.left,
                               &autocropsettings.top,
                               &autocropsettings.right,
                               &autocropsettings.bottom,
                               &autocropsettings.fuzziness};
  const int32_t expected[] = {15, 2, 1, 1, 1, 2, 1, 2, 1, 1, 5, 2, 1, 1, 1, 1, 15};
  for (int32_t* s : settings) *s = 0;
  proc2_init();
  for (size_t i = 0; i < std::size(settings); ++i) EXPECT_EQ(*settings[i], expected[i]) << i;
  EXPECT_NE(PlayerMenu, nullptr);
  EXPECT_NE(ShowMenu, nullptr);
  EXPECT_NE(ZoomGridMenu, nullptr);
  EXPECT_NE(LineStyleMenu, nullptr);
  EXPECT_EQ(tooldialogopeners[wmZoomWindow], &ReopenQuickZoom);
}

TEST_F(Proc2, WindowMenuOpensTheQuickZoomAndCtrlKLocksIt) {
  proc2_init();
  auto caption = [] {
    tmenu* menu = BuildMenuTable(windowmenu);
    const std::string text = menu->items[25].caption;
    FreeMenuTree(menu);
    return text;
  };
  EXPECT_EQ(caption(), "Show quick zoom");
  EXPECT_TRUE(RunMenuItem(windowmenu, 26));
  ASSERT_TRUE(QuickZoomOpen());
  EXPECT_EQ(caption(), "Hide quick zoom");
  EXPECT_TRUE(loopconditionhook("QuickZoomWindow"));
  ZoomViewLocked = 0;
  ZoomViewLockedX = ZoomViewLockedY = 77;
  testing::PressKey(SDLK_k, KMOD_LCTRL);
  EXPECT_EQ(ZoomViewLocked, 1);
  // The loop's step has set the readouts from the pointer (off any image).
  EXPECT_EQ(ZoomViewLockedX, readoutx);
  EXPECT_EQ(ZoomViewLockedY, readouty);
  testing::PressKey(SDLK_k, KMOD_LCTRL);
  EXPECT_EQ(ZoomViewLocked, 0);
  EXPECT_TRUE(RunMenuItem(windowmenu, 26));
  EXPECT_FALSE(QuickZoomOpen());
  EXPECT_FALSE(loopconditionhook("QuickZoomWindow"));
  // Closed, with no zoom tool page, the key leaves the lock alone.
  testing::PressKey(SDLK_k, KMOD_LCTRL);
  EXPECT_EQ(ZoomViewLocked, 0);
}

// With the panel closed the key works on the zoom tool's view in the Tool
// options window, and only while that page shows the view.
TEST_F(Proc2, CtrlKWorksOnTheZoomToolsViewWhenThePanelIsClosed) {
  proc2_init();
  const int32_t tool = ActiveTool;
  ActiveTool = 14;
  OpenToolOptions();
  ASSERT_NE(windowmemory[wmToolSetupWindow].window, 0);
  const struct { int32_t page, locked; } cases[] = {{1, 1}, {2, 0}};
  for (const auto& c : cases) {
    ZoomViewLocked = 0;
    QuickZoomPage = c.page;
    testing::PressKey(SDLK_k, KMOD_LCTRL);
    EXPECT_EQ(ZoomViewLocked, c.locked) << c.page;
  }
  QuickZoomPage = 1;
  CloseToolOptions();
  ActiveTool = tool;
}

}  // namespace
}  // namespace tobra
