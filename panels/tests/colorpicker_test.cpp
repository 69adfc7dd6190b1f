// The custom colour picker: its models kept in step, web-safe snapping, the
// field's axes, the modal run's answer and the pipette over images of every
// layout.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/docwindow.h"
#include "image/image.h"
#include "image/render.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/tests/document_support.h"
#include "helpers/lcms_adapter.h"
#include "panels/colortabs.h"
#include "panels/colorpicker.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "system/swatches.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/paintcolor.h"

namespace tobra {
namespace {

// Syncing right after the colour is set leaves all groups agreeing, so the next SyncColorPicker
// sees as changed just what a test typed in between.
void Start(int32_t r, int32_t g, int32_t b) {
  SetPickerRGB(r, g, b);
  SyncColorPicker();
}

std::string Web() { return ShortString(ColorPicker.web); }
// Copies the whole value array in its index order, so one comparison covers every model and a
// failure prints them all.
std::vector<int32_t> Values() {
  return std::vector<int32_t>(std::begin(ColorPicker.value), std::end(ColorPicker.value));
}

// One edit made on top of the colour 10, 20, 30, and the state after the sync. Hue, saturation and
// value run from 0 to 255 like RGB, while C, M, Y and K are percentages: orange at about 30
// degrees has hue 21, and green 128 gives magenta 50.
struct tsynccase {
  const char* what;
  std::vector<std::pair<int32_t, int32_t>> typed;  // value index, typed number
  const char* web;                                 // typed web text, or nil
  std::vector<int32_t> expected;                   // H S V R G B C M Y K
  const char* expectedweb;
};

TEST(ColorPickerModels, EachGroupTypedBringsTheOthersInStep) {
  // Values that a case does not type come from the starting colour, whose HSV is 149, 170, 30.
  // That is why "hsv first" expects 149 and 170 beside the typed value 0, with the typed red of
  // 200 dropped. The group that was typed stands as typed: hue 85 stays 85 although its RGB is 2,
  // 255, 0.
  const tsynccase cases[] = {
      {"web with blanks", {}, "ff 80 00", {21, 255, 255, 255, 128, 0, 0, 50, 100, 0}, "#FF8000"},
      {"web blue", {}, "#0000FF", {170, 255, 255, 0, 0, 255, 100, 100, 0, 0}, "#0000FF"},
      {"cmyk red",
       {{pickc, 0}, {pickm, 100}, {picky, 100}, {pickk, 0}},
       nullptr,
       {0, 255, 255, 255, 0, 0, 0, 100, 100, 0},
       "#FF0000"},
      {"grey rgb",
       {{pickr, 128}, {pickg, 128}, {pickb, 128}},
       nullptr,
       {0, 0, 128, 128, 128, 128, 0, 0, 0, 50},
       "#808080"},
      {"hsv",
       {{pickh, 85}, {picks, 255}, {pickv, 255}},
       nullptr,
       {85, 255, 255, 2, 255, 0, 99, 0, 100, 0},
       "#02FF00"},
      // Typed numbers past their ranges are held at the ends.
      {"rgb clamped",
       {{pickr, 300}, {pickg, -4}, {pickb, 0}},
       nullptr,
       {0, 255, 255, 255, 0, 0, 0, 100, 100, 0},
       "#FF0000"},
      {"cmyk clamped",
       {{pickc, 150}, {pickm, 0}, {picky, 0}, {pickk, -1}},
       nullptr,
       {128, 255, 255, 0, 255, 255, 100, 0, 0, 0},
       "#00FFFF"},
      // HSV wins over the groups after it when both changed.
      {"hsv first",
       {{pickv, 0}, {pickr, 200}},
       nullptr,
       {149, 170, 0, 0, 0, 0, 0, 0, 0, 100},
       "#000000"},
  };
  for (const tsynccase& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting afresh for each case keeps one case's colour from becoming the next one's unchanged
    // groups.
    Start(10, 20, 30);
    for (auto [i, v] : c.typed) ColorPicker.value[i] = v;
    if (c.web != nullptr) SetShortString(ColorPicker.web, c.web);
    SyncColorPicker();
    EXPECT_EQ(Values(), c.expected);
    EXPECT_EQ(Web(), c.expectedweb);
  }
}

// A refused text must also be replaced by the kept colour's own text: 10, 20, 30 is 0A, 14, 1E.
// The inputs include a wrong letter, five digits, seven digits, and blanks that leave a wrong
// letter behind.
TEST(ColorPickerModels, AWebTextThatIsNotSixHexDigitsKeepsTheLastColour) {
  for (const char* typed : {"#GG0000", "12345", "#1234567", "", "zz zz zz", "#12 34 5x"}) {
    SCOPED_TRACE(typed);
    Start(10, 20, 30);
    const std::vector<int32_t> before = Values();
    SetShortString(ColorPicker.web, typed);
    SyncColorPicker();
    EXPECT_EQ(Values(), before);
    EXPECT_EQ(Web(), "#0A141E");
  }
}

// Results are multiples of 51, but the switch points are 22, 76, 127, 178 and 229, so 22 already
// becomes 51. Plain rounding to the nearest multiple would fail this table. Inputs outside 0 to
// 255 end at 0 or 255.
TEST(ColorPickerModels, WebSafeValuesSnapByTheirSteps) {
  const std::pair<int32_t, int32_t> table[] = {
      {0, 0},     {21, 0},    {22, 51},   {23, 51},   {50, 51},   {51, 51},   {52, 51},
      {75, 51},   {76, 102},  {101, 102}, {102, 102}, {103, 102}, {126, 102}, {127, 153},
      {152, 153}, {154, 153}, {177, 153}, {178, 204}, {200, 204}, {203, 204}, {205, 204},
      {228, 204}, {229, 255}, {255, 255}, {300, 255}, {-3, 0}};
  for (auto [in, out] : table) {
    // NearestWebSafeValue changes its argument in place, so it gets a copy and the table stays
    // constant.
    int32_t v = in;
    NearestWebSafeValue(v);
    EXPECT_EQ(v, out) << in;
  }
}

// The picker, paint colours, swatches and window memory are globals, so each test starts from hue
// axis 1 with no remembered rectangle, and the teardown puts the shared state back.
class ColorPickerWindow : public InteractionTest {
 protected:
  void SetUp() override {
    InteractionTest::SetUp();
    ConvertInterfaceImages();
    screenwidth = screensurface->w, screenheight = screensurface->h;
    windowmemory[wmColorPickerWindow] = twindowmemory{};
    ColorPicker.axis = 1;
    ColorPicker.background = 0;
    ColorPickerInit();
  }
  void TearDown() override {
    // A test that stopped at a failed assertion may leave the picker open, and its window must not
    // reach the next test.
    if (ColorPicker.window != 0) PickerClose();
    windowmemory[wmColorPickerWindow] = twindowmemory{};
    // The paint colours are reset after the close above, because PickerClose writes the edited
    // colour into its slot.
    SetPaintColorRGB(1, 0, 0, 0);
    SetPaintColorRGB(2, 255, 255, 255);
    screenwidth = screenheight = 0;
    SwatchTable.clear();
    SelectedSwatch = 0;
    DoneColorManagement();
    InteractionTest::TearDown();
  }
  static trect Client() { return ClientRect(ColorPicker.window); }
  // A press and release at a client point of the picker, as script steps.
  static std::vector<tstep> ClickAt(int32_t cx, int32_t cy) {
    // The client rectangle is looked up when each step runs, not when the list is built: the modal
    // test builds its steps before the picker has a window.
    return {[=] {
              const trect c = Client();
              Down(c.x1 + cx, c.y1 + cy)();
            },
            [=] {
              const trect c = Client();
              Up(c.x1 + cx, c.y1 + cy)();
            }};
  }
};

TEST_F(ColorPickerWindow, OpensOnTheSlotAndTheFieldSetsTheTwoComponentsOfItsAxis) {
  SetPaintColorRGB(2, 255, 128, 0);
  OpenBackgroundColorPicker();
  ASSERT_NE(ColorPicker.window, 0);
  EXPECT_EQ(windows[ColorPicker.window].title, "Custom color picker...");
  const trect c = Client();
  EXPECT_EQ(c.x2 - c.x1 + 1, 400);
  EXPECT_EQ(c.y2 - c.y1 + 1, 357);
  EXPECT_EQ(Web(), "#FF8000");
  // Axis, corner of the field (0 top-left, 1 bottom-right), then the two
  // components set: the field's x one, its y one.
  struct tcorner {
    int32_t axis, corner, xi, xv, yi, yv;
  };
  // The two corners are 255 pixels apart both ways, so a pixel is one unit: x grows to the right
  // and y grows upwards. On axis 4 the top-left corner therefore means blue 0 and green 255.
  const tcorner corners[] = {
      {4, 0, pickb, 0, pickg, 255}, {4, 1, pickb, 255, pickg, 0}, {1, 0, picks, 0, pickv, 255},
      {2, 1, pickh, 255, pickv, 0}, {3, 0, pickh, 0, picks, 255}, {5, 1, pickb, 255, pickr, 0},
      {6, 0, pickr, 0, pickg, 255},
  };
  for (const tcorner& k : corners) {
    SCOPED_TRACE(k.axis * 10 + k.corner);
    // The axis is set before the click because it decides which two components the click writes.
    ColorPicker.axis = k.axis;
    ClickInWindow(ColorPicker.window, k.corner != 0 ? 262 : 7, k.corner != 0 ? 297 : 42);
    EXPECT_EQ(ColorPicker.value[k.xi], k.xv);
    EXPECT_EQ(ColorPicker.value[k.yi], k.yv);
  }
  // The field's draw brought RGB and the web text in step.
  ColorPicker.axis = 4;
  ClickInWindow(ColorPicker.window, 7, 42);
  EXPECT_EQ(ColorPicker.value[pickg], 255);
  EXPECT_EQ(ColorPicker.value[pickb], 0);
  // Skips the # and the two red digits, since a click in the field of the red axis sets green and
  // blue only.
  EXPECT_EQ(Web().substr(3), "FF00");
  // Close sets the background colour, not the foreground.
  SetPaintColorRGB(1, 1, 2, 3);
  // Red is read before the close, so the slot can be compared with what the picker held.
  const int32_t r = ColorPicker.value[pickr];
  PickerClose();
  EXPECT_EQ(ColorPicker.window, 0);
  EXPECT_EQ(ColorPicker.background, 0);
  EXPECT_EQ(BackgroundPaintColor.rgb.rgb8.red, r);
  EXPECT_EQ(BackgroundPaintColor.rgb.rgb8.green, 255);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.red, 1);
}

// Opening picks the swatch nearest the edited colour in Lab (the first of
// equal ones) and scrolls it to the fourth row; no set, no swatch.
TEST_F(ColorPickerWindow, OpeningPreselectsTheNearestSwatch) {
  SetPaintColorRGB(1, 128, 128, 128);
  opencolorpicker();
  EXPECT_EQ(SelectedSwatch, 0) << "no swatches without colour management";
  PickerClose();
  InitColorManagement();
  // The transforms have to be ready before availability is checked and before the picker looks for
  // a nearest swatch.
  WaitForColorTransforms();
  ASSERT_TRUE(colormanagementavailable)
      << "Little CMS 2 (installed by scripts/install-deps) did not start";
  tswatch set;
  set.name = "Greys";
  // Eleven greys with L from 0 to 100 become swatches 1 to 11, counted from 1, so the L of 50 is
  // swatch 6. The second white is 12 and red is 13.
  for (int32_t i = 0; i <= 10; ++i) set.colors.push_back({"grey", float(i * 10), 0, 0});
  set.colors.push_back({"white again", 100, 0, 0});
  set.colors.push_back({"red", 54, 81, 70});
  SwatchTable.push_back(set);
  Swatches = 1;
  struct tcase {
    int32_t slot, r, g, b;
    int32_t swatch;
  } cases[] = {
      {1, 128, 128, 128, 6},   // L about 54: the grey of 50
      {1, 255, 255, 255, 11},  // white: the first of the two
      {2, 255, 0, 0, 13},      // the background colour when it is edited
      {1, 0, 0, 0, 1},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.swatch);
    SetPaintColorRGB(c.slot, c.r, c.g, c.b);
    if (c.slot == 2) OpenBackgroundColorPicker();
    else opencolorpicker();
    ASSERT_NE(ColorPicker.window, 0);
    EXPECT_EQ(SelectedSwatch, c.swatch);
    // Rows are 26 high. Swatch 6 starts at 130 and the scroll is 52, which puts it at 78, below
    // three rows. Swatch 1 gives -78, so the scroll is not held at 0.
    EXPECT_EQ(ColorPicker.swatchscroll, c.swatch * 26 - 104);
    PickerClose();
  }
}

TEST_F(ColorPickerWindow, TheStripSetsTheAxisComponentAndWebSafeSnapsTheColour) {
  SetPaintColorRGB(1, 200, 23, 21);
  opencolorpicker();
  ASSERT_NE(ColorPicker.window, 0);
  EXPECT_EQ(WebSafeWarning, 1);
  // Each component snaps by itself: 200 to 204, 23 to 51 and 21 to 0, which is CC, 33, 00.
  SnapToWebSafe();
  EXPECT_EQ(Web(), "#CC3300");
  EXPECT_EQ(WebSafeWarning, 0);
  ColorPicker.axis = 5;
  // The strip has its highest value at the top, so 55 pixels down means 255 - 55 = 200. Green 200
  // is not a multiple of 51, which brings the warning back, while red keeps its snapped 204.
  ClickInWindow(ColorPicker.window, 271, 42 + 55);
  EXPECT_EQ(ColorPicker.value[pickg], 200);
  EXPECT_EQ(ColorPicker.value[pickr], 204);
  EXPECT_EQ(WebSafeWarning, 1);
  // Apply sets the foreground and keeps the window.
  PickerApply();
  EXPECT_NE(ColorPicker.window, 0);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.green, 200);
}

// A drag in the field keeps the field image; a change of the strip's
// component or of the axis builds it again.
TEST_F(ColorPickerWindow, TheFieldIsRebuiltOnlyForItsAxisComponent) {
  SetPaintColorRGB(1, 200, 90, 30);
  ColorPicker.axis = 1;
  opencolorpicker();
  ASSERT_NE(ColorPicker.window, 0);
  // Opening has already built the field, so the test counts builds from here.
  const int32_t built = ColorPicker.fieldbuilds;
  // On the hue axis saturation and value are the field's own two directions, so they move the
  // position in it and not its picture.
  ColorPicker.value[picks] = 10, ColorPicker.value[pickv] = 240;
  DrawWindow(ColorPicker.window);
  EXPECT_EQ(ColorPicker.fieldbuilds, built);
  ColorPicker.value[pickh] = 100;
  DrawWindow(ColorPicker.window);
  EXPECT_EQ(ColorPicker.fieldbuilds, built + 1);
  ColorPicker.axis = 4;
  DrawWindow(ColorPicker.window);
  EXPECT_EQ(ColorPicker.fieldbuilds, built + 2);
  // On the red axis a typed hue moves red, and so the field.
  ColorPicker.value[pickh] = 0;
  DrawWindow(ColorPicker.window);
  EXPECT_EQ(ColorPicker.fieldbuilds, built + 3);
  // Green lies along the field on the red axis, so typing it leaves red and the field image alone.
  ColorPicker.value[pickg] = 3;
  DrawWindow(ColorPicker.window);
  EXPECT_EQ(ColorPicker.fieldbuilds, built + 3);
}

TEST_F(ColorPickerWindow, TheModalPickerAnswersItsColourOnOkAndTheGivenOneOtherwise) {
  SetPaintColorRGB(1, 9, 8, 7);
  // The buttons are placed from the bottom-right corner of the 400 by 357 client area. The clicks
  // land at 292, 343 for OK and at 357, 343 for Cancel.
  const std::vector<tstep> ok = ClickAt(-108 + 400, -14 + 357);
  const std::vector<tstep> cancel = ClickAt(-43 + 400, -14 + 357);
  const std::vector<tstep> field = ClickAt(7, 42);  // axis 4: G 255, B 0
  ColorPicker.axis = 4;
  struct tcase {
    const char* what;
    std::vector<tstep> steps;
    int32_t answer;
  };
  // Every case first edits the colour to 10, 255, 0, so getting 10, 20, 30 back shows that the
  // edit was dropped. Answers are packed with red in the highest of three bytes.
  const tcase cases[] = {
      {"ok", Then(field, ok), 10 << 16 | 255 << 8 | 0},
      {"cancel", Then(field, cancel), 10 << 16 | 20 << 8 | 30},
      {"escape", Then(field, {Key(SDLK_ESCAPE, 27)}), 10 << 16 | 20 << 8 | 30},
      {"close box", Then(field, {[] { windows[ColorPicker.window].closeproc(); }, Idle()}),
       10 << 16 | 20 << 8 | 30},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.what);
    Script(c.steps);
    EXPECT_EQ(PickCustomColor(10, 20, 30), c.answer);
    EXPECT_FALSE(ScriptOverran());
    EXPECT_EQ(ColorPicker.window, 0);
    EXPECT_EQ(ColorPicker.modal, 0);
    // The modal picker only returns its colour: even after OK the foreground must still be the one
    // set at the start.
    EXPECT_EQ(ForegroundColor.rgb.rgb8.red, 9);
    EXPECT_EQ(ForegroundColor.rgb.rgb8.blue, 7);
  }
}

class ColorPickerPipette : public testsupport::DocumentFixture {};

// Queues a real SDL event. Motion and button data are different members of the event union, so the
// type decides which is filled, and button is ignored for motion. SDL copies the event, so the
// local one may go.
void PushMouse(uint8_t type, int32_t x, int32_t y, uint8_t button) {
  SDL_Event e{};
  if (type == SDL_MOUSEMOTION) {
    e.motion.type = type;
    e.motion.x = uint16_t(x), e.motion.y = uint16_t(y);
  } else {
    e.button.type = type;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = uint16_t(x), e.button.y = uint16_t(y);
  }
  SDL_PushEvent(&e);
}

// The pipette converts the composite by the image's layout, not its first
// three bytes (the image's last column, read at zoom 8).
TEST_F(ColorPickerPipette, ConvertsThePixelByTheImagesLayoutAtAClampedPoint) {
  struct tcase {
    const char* what;
    int32_t mode, chsize;
    std::vector<double> channels;
    int32_t r, g, b;
  };
  // The CMYK case tells the layouts apart, as its first three bytes would read 0, 255, 255 instead
  // of red. In the 16-bit case 32896 is 128 * 257, which comes down to 128.
  const tcase cases[] = {
      {"rgb", 1, 1, {200, 100, 50}, 200, 100, 50},
      {"grey", 4, 1, {90}, 90, 90, 90},
      {"cmyk", 3, 1, {0, 255, 255, 0}, 255, 0, 0},
      {"rgb 16", 1, 2, {65535, 32896, 0}, 255, 128, 0},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t id = NewImage(5, 4, c.mode, c.chsize);
    AddLayer(id, 5, 4, 0, 0, testsupport::Pixel(c.mode, c.chsize, c.channels, 0));
    InvalidateImage(id);
    // The composite is rendered before the window opens, so the pipette has finished pixels to
    // read.
    waitwhilerender(id);
    images[id].zoom = 8;
    const int32_t win = OpenImageWindow(id);
    ASSERT_NE(win, 0);
    RestoreWindow(win);
    ActivateWindow(win);
    DrawWindow(win);
    const twinrecord& w = windows[win];
    // At zoom 8 column 4 covers view pixels 32 to 39, and 3 more lands inside it; y falls in the
    // first row likewise.
    const int32_t x = w.x1 + w.viewx1 + 4 * 8 + 3, y = w.y1 + w.viewy1 + 3;
    // The events are queued beforehand because PickColorFromImage does not return until it has its
    // answer. The motion comes first, so the pointer is on the pixel when the button goes down.
    PushMouse(SDL_MOUSEMOTION, x, y, 0);
    PushMouse(SDL_MOUSEBUTTONDOWN, x, y, 1);
    PushMouse(SDL_MOUSEBUTTONUP, x, y, 1);
    // The colour passed in matches no case, so getting it back unchanged would fail the checks.
    const int32_t picked = PickColorFromImage(1, 2, 3);
    EXPECT_EQ(picked >> 16 & 255, c.r);
    EXPECT_EQ(picked >> 8 & 255, c.g);
    EXPECT_EQ(picked & 255, c.b);
    int32_t wi = win;
    CloseWindow(wi);
  }
}

}  // namespace
}  // namespace tobra
