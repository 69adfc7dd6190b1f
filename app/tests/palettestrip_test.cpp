// The palette strip: its scroll limits, the held arrows' timing, swatch
// picks, and the pop-up's cells.
#include <gtest/gtest.h>

#include <vector>

#include "app/palettestrip.h"
#include "app/tests/app_support.h"
#include "helpers/pixel_layouts.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "system/resources.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_statusbar.h"
#include "toolkit/tests/desktop_support.h"
#include "tools/paintcolor.h"

namespace tobra {
namespace {

// Drives the palette strip with pushed mouse events and reads back the scroll position, the
// foreground colour and pixels on the screen. A click is queued and processed first, then
// PaletteStripClick acts on the button that is still down; for the arrows, the replaced delay hook
// records each wait and pushes the release after a set number of them. Colours are made from their
// own number, so a pixel or a picked colour tells which entry it came from. The palette, its
// position and the hook are globals, put back in the tear-down.
std::vector<int32_t> delays;
// Number of waits before the button is let go; 0 never matches, as the count is at least 1 when
// compared.
int32_t releaseafter = 0;
// The hook is a plain function pointer, so the lambda put there can capture nothing; what it needs
// has to be at namespace scope.
void (*keptdelay)(int32_t) = nullptr;

class PaletteStrip : public testing::AppDesktop {
 protected:
  void SetUp() override {
    AppDesktop::SetUp();
    keptdelay = delayhook;
    delays.clear();
    // The arrows wait through the delay hook: the button is let go after
    // the given number of waits, so no test waits on the clock.
    delayhook = [](int32_t ms) {
      delays.push_back(ms);
      if (int32_t(delays.size()) == releaseafter)
        PushButton(false, screenwidth - 10, screenheight - 9);
    };
    SetPaintColorRGB(1, 1, 1, 1);
  }
  void TearDown() override {
    delayhook = keptdelay;
    PaletteColorCount = 0;
    PalettePosition = 1;
    // Takes away events a test left in the queue, so that they do not reach the next one.
    DrainEvents();
    AppDesktop::TearDown();
  }
  // Colour n is (n, 2n, 255 - n).
  static void Colors(int32_t count) {
    PaletteColorCount = count;
    for (int32_t n = 1; n <= count; ++n) {
      // Three bytes a colour, with n counted from 1. Values wrap at 256: colour 1009 is stored as
      // (241, 226, 14), and the expected pixels are cast in the same way.
      PaletteColors[(n - 1) * 3] = uint8_t(n);
      PaletteColors[(n - 1) * 3 + 1] = uint8_t(2 * n);
      PaletteColors[(n - 1) * 3 + 2] = uint8_t(255 - n);
    }
  }
  static int32_t R() { return screenwidth - 1; }
  static int32_t B() { return screenheight - 1; }
  // Leaves the button down, as the arrows repeat only while it is held; the release is pushed
  // elsewhere.
  static void ClickAt(int32_t x, int32_t y) {
    PushMotion(x, y);
    PushButton(true, x, y);
    processmessages();
  }
  static std::vector<int32_t> Foreground() {
    coloruniv c{};
    GetPaintColorPixel(1, colormodergb, 1, c);
    return {c.rgb8.red, c.rgb8.green, c.rgb8.blue};
  }
};

TEST_F(PaletteStrip, TheFirstColourShownStaysInsideThePalette) {
  struct tcase {
    // The strip has 16 swatches, so the highest position is count - 15: 20 gives 5 and 1024 gives
    // 1009. With 10 colours it is -5, and the lower bound of 1 wins.
    int32_t count, position, shown, max;
  } cases[] = {
      {20, 99, 5, 5}, {20, 0, 1, 5}, {20, 3, 3, 5}, {10, 4, 1, -5}, {1024, 2000, 1009, 1009}};
  for (const tcase& c : cases) {
    Colors(c.count);
    PalettePosition = c.position;
    DrawStatusBar();
    EXPECT_EQ(PalettePosition, c.shown) << c.count << " " << c.position;
    EXPECT_EQ(PaletteStripMax, c.max) << c.count;
    // The first swatch shows the first colour, beyond the count the desktop.
    const int32_t n = c.shown;
    // Swatches are 13 pixels apart from R() - 227; adding 6 lands inside one.
    EXPECT_EQ(getpixel(R() - 227 + 6, B() - 8),
              rgbtocolor(uint8_t(n), uint8_t(2 * n), uint8_t(255 - n)))
        << c.count;
    // The last swatch shows colour shown + 15; if that is past the count, it must be left empty.
    if (c.count - c.shown < 15) {
      EXPECT_EQ(getpixel(R() - 227 + 13 * 15 + 6, B() - 8), DesktopColor) << c.count;
    }
  }
}

TEST_F(PaletteStrip, HeldArrowsStepAtOnceThenAfter100ThenEvery50) {
  Colors(20);
  PalettePosition = 1;
  releaseafter = 3;
  ClickAt(R() - 10, B() - 9);
  PaletteStripClick(0);
  // Steps go 1 to 2 at once, to 3 after 100 and to 4 after 50; the release comes during the third
  // wait, so no step follows it.
  EXPECT_EQ(delays, (std::vector<int32_t>{100, 50, 50}));
  EXPECT_EQ(PalettePosition, 4);

  // Held long, the right arrow stops at 5, the left one at 1.
  delays.clear();
  // Twelve waits are more than either arrow needs to reach its limit, so the position has to stop
  // there while the button is still held.
  releaseafter = 12;
  ClickAt(R() - 10, B() - 9);
  PaletteStripClick(0);
  EXPECT_EQ(PalettePosition, 5);
  delays.clear();
  ClickAt(R() - 235, B() - 9);
  PaletteStripClick(0);
  EXPECT_EQ(PalettePosition, 1);
}

TEST_F(PaletteStrip, SwatchesPickTheirColourAndEmptyOnesNothing) {
  Colors(20);
  PalettePosition = 5;
  DrawPaletteStrip();
  ClickAt(R() - 227 + 13 * 2 + 6, B() - 8);
  PaletteStripClick(0);
  // Third swatch from position 5: 5 + 2 = 7, so the colour is (7, 14, 248).
  EXPECT_EQ(Foreground(), (std::vector<int32_t>{7, 14, 248}));
  // The first click left the button down; it is let go so that the next press is a new one.
  PushButton(false, 0, 0);
  processmessages();
  Colors(10);
  SetPaintColorRGB(1, 1, 1, 1);
  DrawPaletteStrip();
  // The thirteenth swatch lies beyond the ten colours even when the strip starts at 1, so the
  // foreground must stay as set.
  ClickAt(R() - 227 + 13 * 12 + 6, B() - 8);
  PaletteStripClick(0);
  EXPECT_EQ(Foreground(), (std::vector<int32_t>{1, 1, 1}));
}

TEST_F(PaletteStrip, WorkspaceButtonsShowEachWorkspaceInMiniature) {
  int32_t w = OpenWindow(100, 100, 300, 300, "w", wfclose);
  ASSERT_NE(w, 0);
  // Stretched over the whole work area, so its miniature covers the point looked at in the button.
  windows[w].x1 = workarea.x1, windows[w].y1 = workarea.y1;
  windows[w].x2 = workarea.x2, windows[w].y2 = workarea.y2;
  windows[w].workspace = 1;
  currentworkspace = 2;
  DrawPaletteStrip();
  const int32_t top = B() - 17, grey = int32_t(rgbtocolor(128, 128, 128));
  // Buttons count from 0 and stand 22 pixels apart, so at(0, ...) looks at workspace 1.
  auto at = [&](int32_t button, int32_t dx, int32_t dy) {
    return int32_t(getpixel(R() - 313 + 22 * button + dx, top + dy));
  };
  // Workspace 1 holds the window over its whole work area; 2 is current.
  EXPECT_EQ(at(0, 2, 2), 0);
  EXPECT_EQ(at(0, 6, 8), int32_t(BackgroundColor));
  EXPECT_EQ(at(1, 6, 8), int32_t(Window_TitleBarColor1));
  EXPECT_EQ(at(2, 6, 8), grey);
  EXPECT_EQ(at(2, 2, 2), grey);
  currentworkspace = 1;
  CloseWindow(w);
}

TEST_F(PaletteStrip, PopupCellsCountSixteenARow) {
  Colors(40);
  PalettePopupScroll = 0;
  struct tcase {
    // Cells are 16 pixels wide and high, and the scroll counts colours: scroll 16 at (120, 20)
    // gives 16 + 16 + 7 + 1 = 40. A point outside the 256 pixels of a row, or a cell past the
    // count, such as 41 at (128, 32), gives 0.
    int32_t scroll, x, y, colour;
  } cases[] = {{0, 0, 0, 1},    {0, 255, 0, 16}, {0, 0, 16, 17}, {16, 0, 0, 17},
               {0, 128, 32, 0}, {0, 256, 0, 0},  {0, -1, 0, 0},  {16, 120, 20, 40}};
  for (const tcase& c : cases) {
    PalettePopupScroll = c.scroll;
    EXPECT_EQ(PalettePopupColorAt(c.x, c.y), c.colour) << c.x << "," << c.y;
  }
  PalettePopupScroll = 0;
}

}  // namespace
}  // namespace tobra
