// On a real X server: a script presses every tool of the palette, and for
// each tool with sub-tools presses it again and picks every item of its
// menu in turn, with the tool options bar and the Tool options window
// open beside it; screenshots of an open menu and of the end are saved
// (TOBRA_SCREENSHOT_DIR names the folder; the temporary folder by default).
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image/layers.h"
#include "panels/toolpalette.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/interaction_support.h"
#include "toolkit/tests/xvfb_support.h"
#include "tools/infobar.h"
#include "tools/proc3.h"
#include "tools/tooloptions.h"
#include "tools/toolsettings.h"
#include "tools/toolwindows.h"

namespace tobra {
namespace {

void ClickPalette(int32_t cx, int32_t cy, std::vector<tstep> then = {}) {
  const trect c = ClientRect(ToolWindowId);
  PressAt(c.x1 + cx, c.y1 + cy);
  std::vector<tstep> steps{Up(c.x1 + cx, c.y1 + cy)};
  steps.insert(steps.end(), then.begin(), then.end());
  Script(steps);
  DispatchWindowClick(ToolWindowId);
  mousebuttons[0] = 0;
}

TEST(PaletteOnX, EveryToolAndEverySubToolIsPressed) {
  ASSERT_TRUE(StartDesktopOnX(1024, 768));
  proc1_init();
  proc3_init();
  screenwidth = 1024;
  InfoBarWindowId = ToolWindowId = ToolOptionsWindowId = 0;
  windowmemory[wmToolWindow] = {};
  windowmemory[wmToolSetupWindow] = {};
  open_infobar();
  openicons();
  OpenToolOptions();
  ASSERT_NE(ToolWindowId, 0);
  // The server's first events (the window mapped, the pointer entering)
  // are taken in before the script starts.
  DrainEvents();
  ProcessPendingMessages();
  bool shot = false;
  for (int32_t tool = 1; tool <= toolcount; ++tool) {
    const int32_t cx = 2 + 24 * ((tool - 1) % 2) + 12, cy = 31 + 24 * ((tool - 1) / 2) + 12;
    if (ActiveTool == tool) ClickPalette(2 + 12 + 24 * (tool == 1), 31 + 12);  // another tool first
    ClickPalette(cx, cy);
    EXPECT_EQ(ActiveTool, tool);
    const tsubtoolitem* items = nullptr;
    const int32_t count = SubToolItems(tool, items);
    for (int32_t i = 0; i < count; ++i) {
      std::vector<tstep> keys{Idle(), Idle()};
      for (int32_t k = 0; k <= i; ++k) keys.push_back(Key(SDLK_DOWN));
      if (!shot && tool == toolcircle && i == 3) {
        keys.push_back([] {
          const std::string path = ShotPath("palette-menu");
          EXPECT_EQ(SDL_SaveBMP(screensurface, path.c_str()), 0);
          std::printf("screenshot: %s\n", path.c_str());
        });
        shot = true;
      }
      keys.push_back(Key(SDLK_RETURN));
      ClickPalette(cx, cy, keys);
      EXPECT_EQ(*ToolRow(tool).submode, items[i].value) << tool << " item " << i + 1;
      EXPECT_EQ(ActiveTool, tool);
    }
  }
  // BrushFX: every type of the main menu (4 and 7 are separators, which
  // the keys step over).
  ActiveTool = toolbrushfx;
  const struct { int32_t type, downs; } types[] = {{1, 1}, {2, 2}, {3, 3}, {5, 4}, {6, 5}};
  for (const auto [type, downs] : types) {
    std::vector<tstep> keys{Idle(), Idle()};
    for (int32_t k = 0; k < downs; ++k) keys.push_back(Key(SDLK_DOWN));
    keys.push_back(Key(SDLK_RETURN));
    ClickPalette(2 + 24 + 12, 31 + 24 * 4 + 12, keys);
    EXPECT_EQ(ToolBrushFX, type);
  }
  EXPECT_FALSE(ScriptOverran());
  DrawWindow(InfoBarWindowId);
  DrawWindow(ToolOptionsWindowId);
  const std::string path = ShotPath("palette-end");
  EXPECT_EQ(SDL_SaveBMP(screensurface, path.c_str()), 0);
  std::printf("screenshot: %s\n", path.c_str());
  pumphook = nullptr;
  ResetWindowTable();
  InfoBarWindowId = ToolWindowId = ToolOptionsWindowId = 0;
  proc1_done();
}

}  // namespace
}  // namespace tobra
