// The "Colors" panel: each model's load and store rule, its height per
// model, the web-safe hint, the HDR values reaching the colour, and picking
// from the spectrum.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "panels/colorpicker.h"
#include "panels/colorwindow.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/paintcolor.h"

namespace tobra {
namespace {

// Runs the panel on the test screen with its global state reset on both sides: remembered place,
// spectrum type, model and paint colours. A test may work without a window, since setting a model
// and ColorSliderChanged act on the globals; those that click or draw open one first.
class ColorWindow : public InteractionTest {
 protected:
  void SetUp() override {
    InteractionTest::SetUp();
    ConvertInterfaceImages();
    screenwidth = screensurface->w, screenheight = screensurface->h;
    // An empty record keeps a size remembered from an earlier test from deciding how the panel
    // opens.
    windowmemory[wmColorWindow] = twindowmemory{};
    SpectrumType = 0;
    ColorPickerInit();
    ColorWindowInit();
  }
  void TearDown() override {
    CloseColorWindow();
    if (ColorPicker.window != 0) PickerClose();
    windowmemory[wmColorWindow] = twindowmemory{};
    ColorWindowMode = paintmodelrgb;
    paintcolorchangedhook = nullptr;
    SetPaintColorRGB(1, 0, 0, 0);
    SetPaintColorRGB(2, 255, 255, 255);
    screenwidth = screenheight = 0;
    InteractionTest::TearDown();
  }
  static trect Client() { return ClientRect(ColorWindowId); }
  // The first n panel values, n being how many the current model uses; entries past them may be
  // left over from another model.
  static std::vector<int32_t> Values(int32_t n) {
    return std::vector<int32_t>(ColorPanelValues, ColorPanelValues + n);
  }
};

TEST_F(ColorWindow, EachModelLoadsAndStoresTheForegroundByItsRule) {
  struct tcase {
    int32_t mode;
    std::vector<int32_t> loaded;  // from pure red
    std::vector<int32_t> typed;
    uint8_t rgb[3];  // the foreground after the typed values are applied
    std::vector<int32_t> reloaded;
  };
  // In the HSV row 120 degrees becomes byte 120 * 255 / 360 = 85. That byte gives red 2 rather
  // than a pure green, yet it reads back as 85 * 360 / 255 = 120. The -1 in the grey row is a
  // marker, not a value: the loaded number is then compared with the colour's own grey.
  const tcase cases[] = {
      {paintmodelrgb, {255, 0, 0}, {10, 20, 30}, {10, 20, 30}, {10, 20, 30}},
      // Hue in degrees: 120 is hue byte 85.
      {paintmodelhsv, {0, 100, 100}, {120, 100, 100}, {2, 255, 0}, {120, 100, 100}},
      {paintmodelcmyk, {0, 100, 100, 0}, {0, 0, 100, 0}, {255, 255, 0}, {0, 0, 100, 0}},
      {paintmodelgrey, {-1}, {100}, {100, 100, 100}, {100}},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.mode);
    SetPaintColorRGB(1, 255, 0, 0);
    // Setting the model also loads the panel values from the foreground, so the colour has to be
    // set first.
    SetColorWindowMode(c.mode);
    const int32_t n = int32_t(c.typed.size());
    if (c.loaded[0] >= 0) EXPECT_EQ(Values(n), c.loaded);
    else EXPECT_EQ(ColorPanelValues[0], ForegroundColor.grey.grey8.grey);
    std::copy(c.typed.begin(), c.typed.end(), ColorPanelValues);
    // Stores the panel values into the foreground and loads them back, so the last check below
    // sees what survives the round trip.
    ColorSliderChanged();
    EXPECT_EQ(ForegroundColor.rgb.rgb8.red, c.rgb[0]);
    EXPECT_EQ(ForegroundColor.rgb.rgb8.green, c.rgb[1]);
    EXPECT_EQ(ForegroundColor.rgb.rgb8.blue, c.rgb[2]);
    EXPECT_EQ(Values(n), c.reloaded);
  }
  // Grey was the last case of the table, so its typed 100 is still the foreground.
  EXPECT_EQ(ForegroundColor.grey.grey8.grey, 100);
  SetColorWindowMode(paintmodelhsv);
  ColorPanelValues[0] = 120;
  ColorSliderChanged();
  EXPECT_EQ(ForegroundColor.hsv.ints[0], 85);
  // Lab: L in percent, a and b signed around the encoding's 128.
  SetColorWindowMode(paintmodellab);
  ColorPanelValues[0] = 50, ColorPanelValues[1] = 10, ColorPanelValues[2] = -20;
  ColorSliderChanged();
  // 50 percent of 255 is 127.5, stored as 128, and 128 reads back as 50. The other two are
  // offsets: 10 + 128 = 138 and -20 + 128 = 108.
  EXPECT_EQ(ForegroundColor.lab.lab8.l, 128);
  EXPECT_EQ(ForegroundColor.lab.lab8.a, 138);
  EXPECT_EQ(ForegroundColor.lab.lab8.b, 108);
  EXPECT_EQ(Values(3), (std::vector<int32_t>{50, 10, -20}));
  // Typed numbers past the ranges are held at the ends.
  SetColorWindowMode(paintmodelrgb);
  ColorPanelValues[0] = 400, ColorPanelValues[1] = -9, ColorPanelValues[2] = 7;
  ColorSliderChanged();
  EXPECT_EQ(Values(3), (std::vector<int32_t>{255, 0, 7}));
}

// The HDR sliders and fields have no procedure: their values reach the
// colour when the window draws.
TEST_F(ColorWindow, HdrValuesSetTheForegroundColour) {
  SetPaintColorRGB(1, 0, 0, 0);
  opencolorselector();
  ASSERT_NE(ColorWindowId, 0);
  SetColorWindowMode(paintmodelhdr);
  // Written after the model is set, since setting a model can load the panel's values from the
  // foreground and would replace them.
  ColorPanelHDR[0] = 1.5f, ColorPanelHDR[1] = 0.5f, ColorPanelHDR[2] = 0.25f;
  DrawWindow(ColorWindowId);
  EXPECT_FLOAT_EQ(ForegroundColor.hdr.rgbf.red, 1.5f);
  EXPECT_FLOAT_EQ(ForegroundColor.hdr.rgbf.green, 0.5f);
  EXPECT_FLOAT_EQ(ForegroundColor.hdr.rgbf.blue, 0.25f);
  // The 8-bit copy is held at its end, 1.5 becoming 255, while the float keeps 1.5. Half of 255 is
  // 127.5, rounded to 128.
  EXPECT_EQ(ForegroundColor.rgb.rgb8.red, 255);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.green, 128);
}

TEST_F(ColorWindow, KeepsItsWidthAndFitsItsHeightToTheModel) {
  opencolorselector();
  ASSERT_NE(ColorWindowId, 0);
  EXPECT_EQ(windows[ColorWindowId].title, "Colors");
  EXPECT_EQ(Client().x2 - Client().x1 + 1, 201);
  // Only a lower bound for the window as opened; the exact heights are checked once a model has
  // been set.
  EXPECT_GE(Client().y2 - Client().y1 + 1, 127);
  SetColorWindowMode(paintmodelcmyk);
  // CMYK has a fourth value to show and takes 20 pixels more than RGB's 127.
  EXPECT_EQ(Client().y2 - Client().y1 + 1, 147);
  SetColorWindowMode(paintmodelrgb);
  EXPECT_EQ(Client().y2 - Client().y1 + 1, 127);
  CloseColorWindow();
  EXPECT_EQ(ColorWindowId, 0);
  // SetUp emptied the record, so a non-zero edge shows that closing stored the window's place.
  EXPECT_NE(windowmemory[wmColorWindow].x2, 0);
}

TEST_F(ColorWindow, TheWebSafeHintShowsForAnUnsafeRgbColourAndSnapsIt) {
  opencolorselector();
  ASSERT_NE(ColorWindowId, 0);
  struct tcase {
    int32_t mode;
    uint8_t r, g, b;
    int32_t shown;
  };
  // Web-safe components are multiples of 51: 51, 102 and 255 are 1, 2 and 5 times it, while 50 is
  // none. The last row has the same unsafe colour, but the hint belongs to the RGB model alone.
  const tcase cases[] = {{paintmodelrgb, 51, 102, 255, 0},
                         {paintmodelrgb, 50, 102, 255, 1},
                         {paintmodelhsv, 50, 102, 255, 0}};
  for (const tcase& c : cases) {
    SetColorWindowMode(c.mode);
    SetPaintColorRGB(1, c.r, c.g, c.b);
    DrawWindow(ColorWindowId);
    EXPECT_EQ(WebSafeWarning, c.shown) << c.mode << " " << int(c.r);
  }
  SetColorWindowMode(paintmodelrgb);
  SetPaintColorRGB(1, 50, 100, 230);
  // The click lands on the hint, which moves each component to the nearest multiple of 51: 50 to
  // 51, 100 to 102, and 230, which is 4.51 times 51, to 255.
  ClickInWindow(ColorWindowId, 30, 55);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.red, 51);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.green, 102);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.blue, 255);
  EXPECT_EQ(WebSafeWarning, 0);
}

TEST_F(ColorWindow, TheSpectrumPicksUnderThePointerAndClampsAtItsBorder) {
  opencolorselector();
  ASSERT_NE(ColorWindowId, 0);
  // The spectrum is placed from the client's bottom edge, so its top is worked out from the
  // present height, which changes with the model.
  const int32_t top = Client().y2 - Client().y1 + 1 - 20;
  struct tcase {
    int32_t type, column, row;
    uint8_t r, g, b;
  };
  // 18 rows: the hue at row 9, white at the top, black at the bottom.
  const tcase cases[] = {{0, 0, 9, 255, 0, 0}, {0, 0, 0, 255, 255, 255},
                         {0, 0, 17, 0, 0, 0},  {0, 32, 9, 255, 255, 0},
                         {1, 0, 5, 0, 0, 0},   {1, 189, 5, 254, 254, 254}};
  // Type 0 is the hue field and type 1 a grey ramp. Yellow, a sixth of the way round the hues, is
  // met at column 32; column 189 of the ramp gives 254, just short of white.
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.type * 1000 + c.column);
    SpectrumType = c.type;
    // The spectrum starts 3 pixels in from the client's left edge.
    ClickInWindow(ColorWindowId, 3 + c.column, top + c.row);
    EXPECT_EQ(ForegroundColor.rgb.rgb8.red, c.r);
    EXPECT_EQ(ForegroundColor.rgb.rgb8.green, c.g);
    EXPECT_EQ(ForegroundColor.rgb.rgb8.blue, c.b);
  }
  // A drag past the spectrum's corner picks its last column and row.
  SpectrumType = 0;
  const trect c = Client();
  Script({Down(c.x1 + 50, c.y1 + top + 5), Move(c.x1 + 900, c.y1 + top + 400),
          Up(c.x1 + 900, c.y1 + top + 400)});
  processmessages();
  // The press begins inside the spectrum and the release is far outside. The bottom row is black,
  // so zeros show that the row was clamped; the colour before was the ramp's light grey, so an
  // ignored drag would fail here.
  DispatchWindowClick(ColorWindowId);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(ForegroundColor.rgb.rgb8.red, 0);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.green, 0);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.blue, 0);
}

}  // namespace
}  // namespace tobra
