// On a real X server a script opens the "Colors" panel and the custom
// colour picker through their commands, drags a slider and the picker's
// field, and reads back what a person would see (TOBRA_SCREENSHOT_DIR keeps
// the pictures; the temporary folder by default).
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "panels/colorpicker.h"
#include "panels/colorwindow.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/interaction_support.h"
#include "toolkit/tests/screenshot_support.h"
#include "toolkit/tests/xvfb_support.h"
#include "tools/paintcolor.h"

namespace tobra {
namespace {

class ColorsOnX : public InteractionTest {
 protected:
  void SetUp() override {
    InteractionTest::SetUp();
    ConvertInterfaceImages();
    windowmemory[wmColorWindow] = twindowmemory{};
    windowmemory[wmColorPickerWindow] = twindowmemory{};
    ColorPickerInit();
    ColorWindowInit();
    SetPaintColorRGB(1, 40, 120, 200);
  }
  void TearDown() override {
    if (ColorPicker.window != 0) PickerClose();
    CloseColorWindow();
    paintcolorchangedhook = nullptr;
    InteractionTest::TearDown();
  }
  // A press at a client point, a move by (dx, dy) and the release, handled
  // by the window's own click dispatch.
  static void Drag(int32_t window, int32_t cx, int32_t cy, int32_t dx, int32_t dy) {
    const trect c = ClientRect(window);
    const int32_t x = c.x1 + cx, y = c.y1 + cy;
    // The server's own pointer is moved too: it reports where it is.
    auto warp = [](int32_t px, int32_t py) -> tstep {
      return [=] {
        SDL_WarpMouse(uint16_t(px), uint16_t(py));
        Move(px, py)();
      };
    };
    SDL_WarpMouse(uint16_t(x), uint16_t(y));
    Script({Down(x, y), warp(x + dx / 2, y + dy / 2), warp(x + dx, y + dy), Up(x + dx, y + dy)});
    processmessages();
    DispatchWindowClick(window);
    EXPECT_FALSE(ScriptOverran());
  }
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
    // The field, the strip and the ramps hold hundreds of colours.
    EXPECT_GT(colours.size(), 200u) << name;
    std::printf("screenshot: %s\n", ShotPath((name + ".png").c_str()).c_str());
  }
};

TEST_F(ColorsOnX, AScriptDragsASliderAndThePickersField) {
  ASSERT_TRUE(RunCommand("ToggleColorWindow"));
  ASSERT_NE(ColorWindowId, 0);
  // The red slider dragged from near its start to x 120 of 52..146.
  Drag(ColorWindowId, 60, 28, 60, 0);
  EXPECT_EQ(ColorPanelValues[0], 183);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.red, 183);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.green, 120);
  ASSERT_TRUE(RunCommand("opencolorpicker"));
  ASSERT_NE(ColorPicker.window, 0);
  EXPECT_EQ(ColorPicker.value[pickr], 183);
  // Hue axis: the field's top-right corner is full saturation and value.
  ColorPicker.axis = 1;
  Drag(ColorPicker.window, 100, 100, 400, -400);
  EXPECT_EQ(ColorPicker.value[picks], 255);
  EXPECT_EQ(ColorPicker.value[pickv], 255);
  Look(ColorPicker.window, "colorpicker-field");
  PickerApply();
  EXPECT_EQ(ForegroundColor.rgb.rgb8.red, ColorPicker.value[pickr]);
  Look(ColorWindowId, "colors-panel");
}

}  // namespace
}  // namespace tobra
