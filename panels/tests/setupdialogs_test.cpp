// The rulers, grid and guides, slices and maps dialogs: their windows, the
// values typed into their fields kept within range, OK with no undoing,
// and the option menus shared with other windows.
#include "panels/setupdialogs.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "panels/colorpicker.h"
#include "platform/screen/caspeno_grids.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "system/resources.h"
#include "system/units.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/menus.h"
#include "toolkit/tests/interaction_support.h"

namespace tobra {
namespace {

class SetupDialogs : public InteractionTest {
 protected:
  void SetUp() override {
    InteractionTest::SetUp();
    SetupDialogsInit();
    BuildSharedOptionMenus();
    BuildUnitMenus();
  }
  void TearDown() override {
    if (SetupDialogId != 0 && windows[SetupDialogId].inuse) CloseSetupDialog();
    SetupDialogId = 0;
    InteractionTest::TearDown();
  }
  // Types the text into the field at the client point and presses Enter.
  void TypeInto(int32_t cx, int32_t cy, const std::string& text) {
    const trect c = ClientRect(SetupDialogId);
    PressAt(c.x1 + cx, c.y1 + cy);
    Script(Then({Up(c.x1 + cx, c.y1 + cy)}, Then(Type(text), {Key(SDLK_RETURN, '\r')})));
    DispatchWindowClick(SetupDialogId);
    mousebuttons[0] = 0;
    // The Return that ended the edit is handed on to the dialog, as its
    // loop would: it presses OK.
    while (KeyPending()) {
      int32_t symbol = 0, character = 0, modifiers = 0;
      uint8_t charbyte = 0;
      ReadKeyRecord(symbol, character, modifiers, charbyte);
      DispatchWindowKey(SetupDialogId, symbol);
    }
  }
  static std::vector<std::string> Captions(const tmenu* m) {
    std::vector<std::string> out;
    for (const tmenuitem& item : m->items) out.push_back(item.caption);
    return out;
  }
};

TEST_F(SetupDialogs, EachOpensModalAtItsSizeAndOkClosesIt) {
  const struct {
    void (*open)();
    const char* title;
    int32_t height;
  } cases[] = {{setup_rulers, "Setup rulers...", 124},
               {setup_grid, "Setup grid & guides...", 248},
               {setup_slices, "Setup slices & maps...", 224}};
  for (const auto& c : cases) {
    c.open();
    ASSERT_NE(SetupDialogId, 0) << c.title;
    const twinrecord& w = windows[SetupDialogId];
    EXPECT_EQ(w.title, c.title);
    EXPECT_EQ(w.flags, wfmodal) << c.title;
    EXPECT_EQ(w.x2 - w.x1 + 1, 280) << c.title;
    EXPECT_EQ(w.y2 - w.y1 + 1, c.height) << c.title;
    // Only one of them at a time.
    const int32_t open = SetupDialogId;
    setup_slices();
    EXPECT_EQ(SetupDialogId, open);
    const int32_t count = std::count_if(std::begin(windows), std::end(windows),
                                        [](const twinrecord& x) { return x.inuse != 0; });
    ClickInWindow(SetupDialogId, 239, 14);  // OK
    EXPECT_EQ(SetupDialogId, 0) << c.title;
    EXPECT_EQ(std::count_if(std::begin(windows), std::end(windows),
                            [](const twinrecord& x) { return x.inuse != 0; }),
              count - 1);
  }
}

TEST_F(SetupDialogs, TypedValuesStayWithinTheirRangesAndStayAfterOk) {
  const struct {
    void (*open)();
    int32_t cx, cy;
    int32_t* var;
    const char* typed;
    int32_t result;
  } cases[] = {
      {setup_grid, 97, 76, &GridXsize, "1", 2},
      {setup_grid, 97, 76, &GridXsize, "300", 256},
      {setup_grid, 97, 76, &GridXsize, "40", 40},
      {setup_grid, 175, 76, &GridXrel, "300", 255},
      {setup_grid, 97, 101, &GridYsize, "0", 2},
      {setup_grid, 175, 101, &GridYrel, "7", 7},
      {setup_grid, 97, 198, &SnapPrecision, "40", 32},
      {setup_slices, 175, 76, &SliceHilight, "-300", -255},
      {setup_slices, 175, 176, &MapHilight, "300", 255},
      {setup_slices, 175, 176, &MapHilight, "-20", -20},
  };
  for (const auto& c : cases) {
    *c.var = 10;
    c.open();
    ASSERT_NE(SetupDialogId, 0);
    TypeInto(c.cx, c.cy, c.typed);
    EXPECT_EQ(*c.var, c.result) << c.typed;
    EXPECT_FALSE(ScriptOverran());
    // No cancel: OK keeps what was typed.
    CloseSetupDialog();
    EXPECT_EQ(*c.var, c.result) << c.typed;
  }
}

TEST_F(SetupDialogs, SharedMenusHoldTheirItemsInOrder) {
  EXPECT_EQ(Captions(PlayerMenu),
            (std::vector<std::string>{"black border", "window", "fullscreen"}));
  EXPECT_TRUE(PlayerMenu->items[2].flags & midisabled);
  EXPECT_FALSE(PlayerMenu->items[1].flags & midisabled);
  EXPECT_EQ(Captions(ShowMenu), (std::vector<std::string>{"realtime", "rendered preview"}));
  EXPECT_EQ(Captions(ZoomGridMenu),
            (std::vector<std::string>{"none", "standard", "lighten", "darken"}));
  EXPECT_EQ(Captions(LineStyleMenu), (std::vector<std::string>{"Line", "Dashed lines", "Dots"}));
  // Built once: a second call keeps the same menus.
  const tmenu* grid = ZoomGridMenu;
  BuildSharedOptionMenus();
  EXPECT_EQ(ZoomGridMenu, grid);
}

// A colour button of a modal dialog (the guide colour here, Drop shadow's
// "Color:" in Live effects alike): its list offers the palette loaded at
// start-up, and its "Custom..." picker, opened over the dialog, takes a
// click on its field and a typed value before OK.
TEST_F(SetupDialogs, AColourButtonOffersThePaletteAndItsCustomPickerTakesInput) {
  namespace fs = std::filesystem;
  const fs::path file =
      fs::path(std::getenv("TMPDIR")) / ("setuppalette-" + std::to_string(getpid()) + ".pal");
  {
    std::ofstream out(file, std::ios::binary);
    out.write("\x0A\x14\x1E\xC8\x64\x32", 6);
  }
  const std::string keptpalette = Palette;
  Palette = file.string();
  LoadPalette();
  ASSERT_EQ(PaletteColorCount, 2);
  ColorPickerInit();
  ColorPicker.axis = 4;  // the field: blue across, green up
  const int32_t kept[3] = {GuideColor[0], GuideColor[1], GuideColor[2]};
  GuideColor[0] = GuideColor[1] = GuideColor[2] = 0;
  setup_grid();
  ASSERT_NE(SetupDialogId, 0);
  const trect c = ClientRect(SetupDialogId);
  const int32_t bx = c.x1 + 136, by = c.y1 + 173;  // "Guide color:"
  const auto popup = [] { return windows[colorchooser.window]; };
  // A point of the picker's client area; negative: from its right or bottom.
  const auto picker = [](int32_t cx, int32_t cy, bool down) {
    return [=] {
      const trect p = ClientRect(ColorPicker.window);
      const int32_t x = cx < 0 ? p.x2 + 1 + cx : p.x1 + cx, y = cy < 0 ? p.y2 + 1 + cy : p.y1 + cy;
      (down ? Down(x, y) : Up(x, y))();
    };
  };
  uint32_t firstcell = 0;
  std::vector<tstep> steps = {Up(bx, by),
                              [&] {
                                firstcell =
                                    ScreenPixel(popup().x1 + 11, popup().y1 + 11) & 0xFFFFFF;
                                Down(popup().x1 + 39, popup().y2 - 12)();  // "Custom..."
                              },
                              [&] { Up(popup().x1 + 39, popup().y2 - 12)(); },
                              picker(7, 42, true),  // the field's top left: green 255, blue 0
                              picker(7, 42, false),
                              picker(360, 163, true),  // the R field
                              picker(360, 163, false)};
  steps = Then(steps, Type("200"));
  steps = Then(steps, {picker(-108, -14, true), picker(-108, -14, false)});  // OK
  Script(steps);
  PressAt(bx, by);
  DispatchWindowClick(SetupDialogId);
  mousebuttons[0] = 0;
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(ColorPicker.window, 0);
  EXPECT_EQ(colorchooser.window, 0);
  EXPECT_EQ(firstcell, 0x0A141Eu) << "the palette's first colour";
  EXPECT_EQ((std::vector<int32_t>{GuideColor[0], GuideColor[1], GuideColor[2]}),
            (std::vector<int32_t>{200, 255, 0}));
  std::copy(kept, kept + 3, GuideColor);
  Palette = keptpalette;
  LoadPalette();
  fs::remove(file);
}

}  // namespace
}  // namespace tobra
