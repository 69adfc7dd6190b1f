// Pixel probes of the control renderer on a software surface: every kind
// draws inside its rectangle, and the write-backs, pages, tabs, panes and
// button numbering follow the list.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "platform/screen/caspeno.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_style.h"
#include "platform/core/os_memory.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"

namespace tobra {
namespace {

// The surface covers columns 0 to 319 and rows 0 to 199; the control rectangles in these tests lie
// within it.
constexpr int32_t W = 320, H = 200;

// Each test fills the window's control list with Build, draws it with Render and then counts
// pixels that differ from the background. The fixture draws into its own surface, so the probes
// read nothing but what the renderer left there.
class Renderer : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    havefont = LoadTestFont();
    // The colour masks are copied from the screen surface, so pixels read back can be compared
    // directly with colour values made for the screen.
    surface = SDL_CreateRGBSurface(SDL_SWSURFACE, W, H, 32, screensurface->format->Rmask,
                                   screensurface->format->Gmask, screensurface->format->Bmask, 0);
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(SetDrawTarget(surface));
    // This is the background the probes compare with, a colour the tests do not otherwise draw in,
    // so a pixel that differs from it counts as drawn.
    DesktopColor = rgbtocolor(10, 20, 30);
    // A frameless window over the whole surface makes client coordinates equal to surface
    // coordinates, so a control's rectangle can be probed without an offset.
    window = OpenWindow(0, 0, W - 1, H - 1, "", wfframeless);
  }
  void TearDown() override {
    // The draw target goes back to the screen before the surface is freed; otherwise it would
    // still refer to released memory.
    SetDrawTarget(screensurface);
    SDL_FreeSurface(surface);
    DesktopTest::TearDown();
  }
  void Build(const std::function<void()>& controls) {
    // A test may build several lists in the one window, so the list from the build before is
    // released first.
    MemFree(windows[window].list);
    BeginControls();
    controls();
    EndControls(window);
  }
  void Render() { RenderControls(window, 0, 0, W - 1, H - 1); }
  uint32_t Pixel(int32_t x, int32_t y) {
    // The pitch is in bytes and may be larger than W * 4, so the row is found in bytes and the
    // column is indexed only after the cast.
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                       y * surface->pitch)[x];
  }
  // Both corners are inclusive and are cut to the surface, so a rectangle widened by a margin may
  // reach past the edges without reading outside the pixels.
  int32_t Changed(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    int32_t n = 0;
    for (int32_t y = std::max(y1, 0); y <= std::min(y2, H - 1); ++y)
      for (int32_t x = std::max(x1, 0); x <= std::min(x2, W - 1); ++x)
        if (Pixel(x, y) != DesktopColor) ++n;
    return n;
  }
  int32_t ChangedOutside(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Everything changed minus what changed inside leaves the outside. This holds for rectangles
    // over the edge too, because both counts are cut to the surface.
    return Changed(0, 0, W - 1, H - 1) - Changed(x1, y1, x2, y2);
  }
  SDL_Surface* surface = nullptr;
  int32_t window = 0;
  bool havefont = false;
};

// The control lists store the addresses of these variables and the renderer reads and writes
// through them, so they must outlive the lists. At namespace scope the lambdas can also use them
// without a capture.
int32_t intvar = 50, boolvar = 1, radiovar = 2, posvar = 3, maxvar = 10;
float floatvar = 0.5f;
tshortstring textvar;
// An 8 x 8 image in memory: 54 bytes of headers followed by 64 pixels of 4 bytes each.
uint8_t bmp[54 + 8 * 8 * 4];

void DrawCross(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawLine(x1, y1, x2, y2, rgbtocolor(255, 255, 0));
}
void Cell(int32_t, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  bar(x1, y1, x2, y2, rgbtocolor(0, 255, 0));
}
void Pane(int32_t, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t, int32_t, int32_t,
          int32_t) {
  bar(x1, y1, x2, y2, rgbtocolor(255, 0, 0));
}

TEST_F(Renderer, EveryKindDrawsInsideItsRectangle) {
  std::memset(bmp, 0, sizeof bmp);
  const int32_t side = 8;
  // Width and height stand at offsets 18 and 22, which are not multiples of 4, hence the copy
  // instead of a store through an int32_t pointer.
  std::memcpy(bmp + 18, &side, 4);
  std::memcpy(bmp + 22, &side, 4);
  bmp[28] = 32;  // bits per pixel
  for (int32_t i = 0; i < 64; ++i) {
    bmp[54 + 4 * i + 2] = 255;  // red
    bmp[54 + 4 * i + 3] = 255;  // the fourth byte of these images is opacity
  }
  SetShortString(textvar, "text");
  static int32_t r = 200, g = 100, b = 50, sel = 1, count = 4;
  struct tcase {
    const char* name;
    std::function<void()> build;
    trect rect;  // resolved (the client is the whole surface)
    // How many pixels beyond the rectangle a kind may touch, for example for a button's shadow or
    // a slider's knob.
    int32_t margin;
  } cases[] = {
      {"label",
       [] { AddLabel(20, 20, "Label", rgbtocolor(255, 255, 255), 0); },
       {20, 20, 80, 34},
       0},
      // Buttons cast their shadow just outside.
      {"button", [] { AddButton(20, 20, 100, 40, "OK", 0); }, {20, 20, 100, 40}, 2},
      {"toggle",
       [] { AddToggleButton(20, 20, 100, 40, "T", "", &boolvar, 0); },
       {20, 20, 100, 40},
       2},
      {"edit", [] { AddEditField(20, 20, 120, 37, &textvar, 0x100); }, {20, 20, 120, 37}, 0},
      {"int", [] { AddIntField(20, 20, 100, 37, &intvar, 0, 100, 0); }, {20, 20, 100, 37}, 0},
      {"float",
       [] { AddFloatField(20, 20, 100, 37, &floatvar, 0, 1, 2, 0); },
       {20, 20, 100, 37},
       0},
      {"slider", [] { AddIntSlider(20, 120, 30, &intvar, 0, 100); }, {20, 30, 120, 35}, 4},
      {"fslider", [] { AddFloatSlider(20, 120, 30, &floatvar, 0, 1); }, {20, 30, 120, 35}, 4},
      {"vslider",
       [] { AddVSliderProc(30, 20, 120, &intvar, 0, 100, nullptr); },
       {30, 20, 35, 120},
       4},
      {"bitmap", [] { AddBitmap(20, 20, bmp); }, {20, 20, 27, 27}, 0},
      {"group", [] { AddGroupFrame(20, 20, 200, 100, "Group"); }, {20, 20, 200, 100}, 0},
      {"separator", [] { AddSeparator(20, 200, 50); }, {20, 50, 200, 51}, 0},
      {"option", [] { AddOptionList(20, 20, 150, 39, nullptr, &intvar); }, {20, 20, 150, 39}, 0},
      {"combo",
       [] { AddComboField(20, 20, 150, 39, nullptr, &intvar, comboint32); },
       {20, 20, 150, 39},
       0},
      {"radio", [] { AddRadioButton(20, 20, "Radio", 2, &radiovar, 0); }, {20, 20, 120, 36}, 2},
      {"checkbox", [] { AddCheckBox(20, 20, &boolvar, "Check", 0); }, {20, 20, 120, 36}, 1},
      {"bitmapradio",
       [] { AddBitmapRadio(20, 20, 50, 50, 4, 4, bmp, "", 1, &radiovar); },
       {20, 20, 50, 50},
       0},
      {"scrollbar",
       [] { AddScrollBar(20, 20, 34, 150, &posvar, 0, &maxvar); },
       {20, 20, 34, 150},
       0},
      {"colour",
       [] { AddColorButton(20, 20, 100, 39, nullptr, 0, &r, &g, &b, 0); },
       {20, 20, 100, 39},
       0},
      {"grid",
       [] { AddGridPicker(20, 20, 100, 39, 10, 10, 4, 1, &sel, &count, Cell, 0); },
       {20, 20, 100, 39},
       0},
      {"drawlist",
       [] { AddScrolledDrawList(20, 20, 150, 100, &posvar, 0, &maxvar, Pane, 1); },
       {20, 20, 150, 100},
       0},
      {"drawarea", [] { AddDrawArea(20, 20, 60, 60, DrawCross); }, {20, 20, 60, 60}, 0},
      {"bittoggle", [] { AddBitToggle(20, 20, 27, 27, &intvar, 2, bmp, 0); }, {20, 20, 27, 27}, 0},
      {"page",
       [] {
         // The page is shown while its variable equals its number. `intvar` starts at 50 and the
         // fields and sliders here allow 0 to 100, so page 50 is visible.
         BeginPage(20, 20, 200, 120, "Page", 50, &intvar, 0);
         EndPage();
       },
       {20, 20, 200, 120},
       0},
      {"textblock",
       [] { AddTextBlock(20, 20, 200, 60, "Some words", rgbtocolor(255, 255, 255), 0); },
       {20, 20, 200, 60},
       0},
  };
  for (const tcase& c : cases) {
    // Cleared to 0, which is not the background colour: a pixel the renderer fails to repaint then
    // counts as changed and fails the outside check.
    bar(0, 0, W - 1, H - 1, 0);
    Build(c.build);
    Render();
    const trect& e = c.rect;
    const int32_t m = c.margin;
    const bool textonly = std::string(c.name) == "label" || std::string(c.name) == "textblock" ||
                          std::string(c.name) == "radio";
    // Without a font these kinds may draw nothing, so this check is left out for them; the check
    // for drawing outside still runs.
    if (!textonly || havefont) {
      EXPECT_GT(Changed(e.x1, e.y1, e.x2, e.y2), 0) << c.name << " draws nothing";
    }
    EXPECT_EQ(ChangedOutside(e.x1 - m, e.y1 - m, e.x2 + m, e.y2 + m), 0)
        << c.name << " draws outside its rectangle";
  }
  if (!havefont)
    GTEST_SKIP() << "no interface font in the program folder: text-only kinds unchecked";
}

TEST_F(Renderer, NumericFieldsAndScrollBarsWriteTheClampedValueBack) {
  // Each value starts outside its range, and it is rendering, not building, that corrects it. The
  // list keeps the addresses, so the variables are static.
  static int32_t big = 500, pos = 40, max = 10;
  // Comparisons with NaN are false, so a clamp made of plain less-than and greater-than tests
  // would let it through.
  static float nan = std::numeric_limits<float>::quiet_NaN(), high = 7.5f;
  Build([] {
    AddIntField(10, 10, 80, 27, &big, 0, 100, 0);
    AddFloatField(10, 40, 80, 57, &nan, 0.25f, 1.0f, 2, 0);
    AddFloatField(10, 70, 80, 87, &high, 0.25f, 1.0f, 2, 0);
    AddScrollBar(200, 10, 214, 150, &pos, 0, &max);
  });
  Render();
  EXPECT_EQ(big, 100);
  EXPECT_EQ(nan, 0.25f) << "NaN becomes the minimum";
  EXPECT_EQ(high, 1.0f);
  EXPECT_EQ(pos, 10);
}

// With minimum and maximum equal, a knob position worked out by dividing by the range would divide
// by zero. The test compares a picture drawn with values outside the range with one drawn at the
// single allowed value.
TEST_F(Renderer, SliderWithAnEmptyRangeShowsItsOneValue) {
  static int32_t value = 80, fixed = 10;
  static float fvalue = 3.0f;
  auto shot = [&](int32_t* var) {
    bar(0, 0, W - 1, H - 1, 0);
    Build([var] {
      AddIntSlider(20, 120, 30, var, 10, 10);
      AddVSliderProc(200, 20, 120, var, 10, 10, nullptr);
      AddFloatSlider(20, 120, 80, &fvalue, 2.0f, 2.0f);
    });
    Render();
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) pixels.push_back(Pixel(x, y));
    return pixels;
  };
  const auto withvalue = shot(&value);
  // Changed between the two shots: the first draws the float slider at 3.0, outside its range of
  // 2.0 to 2.0, the second at 2.0. The integer sliders likewise go from 80 to 10.
  fvalue = 2.0f;
  const auto atmin = shot(&fixed);
  EXPECT_EQ(withvalue, atmin) << "the knob stands at the one value the slider can take";
  EXPECT_EQ(value, 80) << "the variable is left alone";
}

TEST_F(Renderer, PagesTabsAndButtonNumbers) {
  // With `page` at 2, page number 1 and its button B are hidden; with `tab` at 2, the controls
  // after the second AddTab show and D does not.
  static int32_t page = 2, tab = 2;
  Build([] {
    AddButton(10, 10, 50, 30, "A", 0);
    BeginPage(0, 40, 300, 190, "Hidden", 1, &page, 0x8000);
    AddButton(10, 50, 50, 70, "B", 0);
    EndPage();
    AddButton(60, 10, 100, 30, "C", 0x8000);
    AddTab("One", &tab);
    AddButton(10, 100, 50, 120, "D", 0);
    AddTab("Two", &tab);
    AddButton(110, 100, 150, 120, "E", 0);
  });
  // Buttons are numbered from 1, counting those that are shown: A is 1, C is 2 and E is 3. The
  // recorded focus position must therefore be E's corner, 110 and 100.
  windows[window].focusbutton = 3;
  Render();
  EXPECT_EQ(windows[window].buttoncount, 3)
      << "A, C (disabled but counted) and E; B and D are hidden and not counted";
  EXPECT_EQ(windows[window].focusbuttonx, 110);
  EXPECT_EQ(windows[window].focusbuttony, 100);
  EXPECT_EQ(Changed(10, 50, 50, 70), 0) << "the hidden page's button is not drawn";
  EXPECT_EQ(Changed(10, 100, 50, 120), 0) << "the first tab's controls are hidden";
  EXPECT_GT(Changed(110, 100, 150, 120), 0);
  EXPECT_GT(Changed(0, 0, W - 1, 17), 0) << "tab headers are drawn";
}

TEST_F(Renderer, TabStyleWithoutHeadersStillSelectsThePage) {
  static int32_t tab = 1;
  // The flag takes away the headers but not the selection, so `tab` at 1 must still show D and
  // hide E.
  windows[window].flags |= wftabstyle1;
  Build([] {
    AddTab("One", &tab);
    AddButton(10, 100, 50, 120, "D", 0);
    AddTab("Two", &tab);
    AddButton(110, 100, 150, 120, "E", 0);
  });
  Render();
  EXPECT_GT(Changed(10, 100, 50, 120), 0);
  EXPECT_EQ(Changed(110, 100, 150, 120), 0);
  EXPECT_EQ(Changed(0, 0, W - 1, 1), 0) << "no header";
}

TEST_F(Renderer, ScrollPaneLeavesContentMinusPaneHeightInItsRange) {
  static int32_t pos = 0, range = 0, open1 = 1, open2 = 0;
  Build([] {
    // Rows 10 to 109 make the pane 100 high. The closed section adds its header but not its 50
    // rows, so the content is 112 high and 12 remain to scroll.
    BeginScrollPane(10, 10, 200, 109, &pos, &range, 0);
    AddExpander(80, "First", &open1, nullptr, 0);
    AddButton(5, 5, 60, 25, "In", 0);
    AddExpander(50, "Second", &open2, nullptr, 0);
    AddButton(5, 5, 60, 25, "Closed", 0);
    EndScrollPane();
  });
  Render();
  // Headers 16 + 16, the open section 80, the pane 100 rows high.
  EXPECT_EQ(range, 16 + 80 + 16 - 100);
  EXPECT_EQ(windows[window].buttoncount, 1) << "the closed section's button is skipped";
}

TEST_F(Renderer, LabelsUseTheWindowTextColourAndCentre) {
  if (!havefont) GTEST_SKIP() << "no interface font in the program folder";
  Window_TextColor = rgbtocolor(0, 255, 0);
  Build([] { AddLabel(100, 20, "Centred", rgbtocolor(255, 0, 0), 0x10); });
  Render();
  const int32_t width = TextWidth("Centred");
  // `left` starts at W, so a label that draws nothing fails the upper limit below instead of
  // passing unnoticed.
  int32_t green = 0, red = 0, left = W;
  for (int32_t y = 20; y < 36; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const uint32_t p = Pixel(x, y);
      if (p == rgbtocolor(0, 255, 0)) ++green;
      if (p == rgbtocolor(255, 0, 0)) ++red;
      if (p != DesktopColor) left = std::min(left, x);
    }
  EXPECT_GT(green, 0);
  EXPECT_EQ(red, 0) << "the window text colour wins over the record's";
  EXPECT_GE(left, 100 - width / 2);
  // Two pixels of slack allow for blank columns before the first inked pixel of the text.
  EXPECT_LE(left, 100 - width / 2 + 2);
}

TEST_F(Renderer, FocusFieldPositionIsRecorded) {
  static int32_t v = 0;
  Build([] {
    AddLabel(10, 10, "x", 0, 0);
    AddIntField(50, 40, 120, 57, &v, 0, 10, 0);
  });
  // The label is not counted as a field, so number 1 is the integer field. Its recorded point is 3
  // pixels left of the right edge, 120 - 3 = 117, and halfway down its 18 rows.
  windows[window].focusfield = 1;
  Render();
  EXPECT_EQ(windows[window].focusfieldx, 117);
  EXPECT_EQ(windows[window].focusfieldy, 40 + 9);
}

}  // namespace
}  // namespace tobra
