// On a real X server a script opens every picker and panel through its
// command, clicks through every tab, and reads back what a person would
// see (TOBRA_SCREENSHOT_DIR keeps the pictures; the temporary folder by
// default).
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "panels/brushwindows.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_target.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/gradients.h"
#include "toolkit/desktop.h"
#include "panels/tests/brushes_support.h"
#include "toolkit/tests/interaction_support.h"
#include "toolkit/tests/screenshot_support.h"
#include "toolkit/tests/tabs_support.h"
#include "toolkit/tests/xvfb_support.h"
#include "tools/brushes.h"
#include "tools/pickers.h"

namespace tobra {
namespace {

class PickersOnX : public InteractionTest {
 protected:
  void SetUp() override {
    InteractionTest::SetUp();
    ConvertInterfaceImages();
    PickerCommandsInit();
    BrushWindowsInit();
    BrushTable.clear();
    AddRoundTestBrushes();
    SetActiveBrush(1);
    PatternTable.clear();
    for (int32_t n = 0; n < 12; ++n) {
      tpattern p;
      p.width = p.height = 16 + n;
      p.pixels.resize(size_t(p.width) * p.height * 3);
      for (size_t k = 0; k < p.pixels.size(); ++k) p.pixels[k] = uint8_t((k / 3) * (n + 3));
      PatternTable.push_back(p);
    }
    ActivePattern = 1;
    tgradient g;
    g.count = 3;
    g.stops[0] = {0, 255, 0, 0, 0, 0};
    g.stops[1] = {40, 0, 255, 0, 0, 0};
    g.stops[2] = {100, 0, 0, 255, 128, 0};
    GradientTable.assign(3, g);
    ActiveGradient = 1;
    BrushPickerTab = PatternPickerTab = GradientPickerTab = 0;
  }
  void TearDown() override {
    CloseBrushPicker();
    ClosePatternPicker();
    CloseGradientPicker();
    CloseBrushWindow();
    ClosePatternWindow();
    BrushTable.clear();
    PatternTable.clear();
    GradientTable.clear();
    InteractionTest::TearDown();
  }
  // Clicks tab n (1-based) of the window as the dispatcher lays the tabs.
  static void ClickTab(int32_t window, const std::vector<std::string>& captions, int32_t n) {
    ClickInWindow(window, TabHeaderX(captions, n) + 5, 8);
  }
  // What the server shows: more than a handful of colours inside the window.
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
    EXPECT_GT(colours.size(), 8u) << name;
    std::printf("screenshot: %s\n", ShotPath((name + ".png").c_str()).c_str());
  }
};

TEST_F(PickersOnX, AScriptOpensEveryPickerAndPanelAndPressesEveryTab) {
  struct {
    const char* command;
    int32_t* window;
    const char* title;
    std::vector<std::string> tabs;
    int32_t* tab;
  } const pickers[] = {
      {"clicked_activebrush",
       &BrushPickerWindowId,
       "Brush",
       {"Preset", "Shape", "Dynamics"},
       &BrushPickerTab},
      {"clicked_activepattern",
       &PatternPickerWindowId,
       "Pattern",
       {"Pattern", "Offset"},
       &PatternPickerTab},
      {"ShowActiveGradientWindow",
       &GradientPickerWindowId,
       "Gradient",
       {"Gradient", "Edit"},
       &GradientPickerTab},
      {"openbrushes", &BrushWindowId, "Brushes", {"Brush", "Pattern", "Gradient"}, &BrushPage},
      {"openpatterns", &PatternWindowId, "Patterns", {}, nullptr},
  };
  for (const auto& p : pickers) {
    ASSERT_TRUE(RunCommand(p.command)) << p.command;
    ASSERT_NE(*p.window, 0) << p.command;
    EXPECT_EQ(windows[*p.window].title, p.title);
    for (int32_t n = int32_t(p.tabs.size()); n >= 1; --n) {
      ClickTab(*p.window, p.tabs, n);
      EXPECT_EQ(*p.tab, n) << p.command << " tab " << p.tabs[size_t(n - 1)];
      Look(*p.window, std::string(p.title) + "-" + p.tabs[size_t(n - 1)]);
    }
    if (p.tabs.empty()) Look(*p.window, p.title);
    windows[*p.window].closeproc();
    EXPECT_EQ(*p.window, 0);
    RedrawWorkArea();
  }
}

}  // namespace
}  // namespace tobra
