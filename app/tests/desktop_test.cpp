// The desktop the start-up brings up: the top bar with its language box,
// the start-up picture, and the main window resized with the windows kept
// on the desktop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mainresize.h"
#include "app/skins.h"
#include "app/splash.h"
#include "system/config_keys.h"
#include "app/tests/app_support.h"
#include "image/render.h"
#include "image/image.h"
#include "image/docwindow.h"
#include "app/startup_steps.h"
#include "app/topbar.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "toolkit/desktop.h"

namespace tobra {
namespace {

using Desktop = testing::AppDesktop;

// A clock that stands still at the start of 2026 until the test moves it.
void StartFakeClock() { SetFakeClock({.year = 2026, .month = 1, .day = 1}, 100000); }

int32_t Font6Width(const std::string& text) {
  const int32_t kept = currentfont;
  currentfont = 6;
  const int32_t w = TextWidth(text);
  currentfont = kept;
  return w;
}

TEST_F(Desktop, TheLanguageBoxFitsItsText) {
  // The widest text of at most 40 pixels and the first wider one.
  std::string narrow = "E", wide;
  while (Font6Width(narrow + "e") <= 40) narrow += "e";
  wide = narrow + "e";
  EXPECT_EQ(LanguageBoxWidth(narrow), 50);
  EXPECT_EQ(LanguageBoxWidth(wide), Font6Width(wide) + 10);
  EXPECT_GT(LanguageBoxWidth(wide), 50);
}

TEST_F(Desktop, TheTopBarIsPaintedWithTheMenuBarInIt) {
  static int painted = 0;
  painted = 0;
  void (*const kept)() = MenuBarPaintHook;
  MenuBarPaintHook = [] { ++painted; };
  const std::string locale = Locale;
  Locale.clear();
  bar(0, 0, screenwidth - 1, 30, rgbtocolor(1, 2, 3));
  RedrawDesktop();
  EXPECT_EQ(painted, 1);
  EXPECT_EQ(languageboxwidth, LanguageBoxWidth("English"));
  EXPECT_EQ(getpixel(100, topbarheight - 1), rgbtocolor(0, 0, 0)) << "the line under the bar";
  EXPECT_EQ(getpixel(100, 8), DesktopColor);
  EXPECT_EQ(getpixel(100, topbarheight), rgbtocolor(1, 2, 3)) << "nothing below the bar";
  MenuBarPaintHook = kept;
  Locale = locale;
}

TEST_F(Desktop, ChoosingEnglishClearsTheLocale) {
  const std::string locale = Locale;
  ChooseLanguage("Deutsch");
  EXPECT_EQ(Locale, "Deutsch");
  ChooseLanguage("English");
  EXPECT_EQ(Locale, "");
  EXPECT_EQ(LanguageChoices().front(), "English");
  testing::CloseAllWindows();  // the restart notes
  Locale = locale;
}

// Window (x, y) of the picture is the quadruple at 717218 - 2160 y + 4 x;
// alpha 255 gives its colour, any other alpha white.
TEST_F(Desktop, TheStartUpPictureComesFromItsPlaceInTheFile) {
  // Plain conversion: the dithered one moves colours on this screen.
  const int32_t dithering = RealTimeDithering;
  RealTimeDithering = 0;
  std::vector<uint8_t> file(size_t(splashminimumsize), 0);
  splashdata = file;
  auto set = [&file](int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    uint8_t* p = &file[size_t(splashfirstrow - splashrowbytes * y + 4 * x)];
    p[0] = b, p[1] = g, p[2] = r, p[3] = a;
  };
  set(0, 0, 30, 20, 10, 255);
  set(511, 312, 3, 2, 1, 255);
  set(5, 5, 3, 2, 1, 254);
  BuildStartupPicture();
  ASSERT_NE(startuppicture, nullptr);
  putimage(0, 0, startuppicture);
  EXPECT_EQ(getpixel(0, 0), rgbtocolor(10, 20, 30));
  EXPECT_EQ(getpixel(511, 312), rgbtocolor(1, 2, 3));
  EXPECT_EQ(getpixel(5, 5), rgbtocolor(255, 255, 255));
  // A shorter file gives no picture.
  splashdata = splashdata.first(size_t(splashminimumsize) - 1);
  BuildStartupPicture();
  EXPECT_EQ(startuppicture, nullptr);
  SplashStatus("Nothing to draw on");  // must not touch the screen
  CloseStartupWindow();
  EXPECT_TRUE(splashdata.empty());
  RealTimeDithering = dithering;
}

// Closing the start-up window leaves nothing of its picture: after the
// skin's whole redraw only the picture's place is drawn again, after a
// resize that left the screen grey under the picture all of it; either way
// the screen is what drawing the whole desktop afresh gives.
TEST_F(Desktop, ClosingTheStartUpWindowLeavesNothingOfThePicture) {
  const int32_t dithering = RealTimeDithering;
  RealTimeDithering = 0;
  // A window across the picture's place, drawn over it.
  const int32_t cx = screenwidth / 2, cy = screenheight / 2;
  const int32_t window = OpenWindow(cx - 100, cy - 60, cx + 100, cy + 60, "Over", wfclose);
  ASSERT_GT(window, 0);
  auto pixels = [] {
    std::vector<uint32_t> p;
    for (int32_t y = 0; y <= maxy; ++y)
      for (int32_t x = 0; x <= maxx; ++x) p.push_back(getpixel(x, y));
    return p;
  };
  std::vector<uint8_t> file(size_t(splashminimumsize), 0);
  // Opaque magenta: blue, green, red and alpha from the first row's start.
  const size_t phase = size_t(splashfirstrow) % 4;
  for (size_t i = 0; i < file.size(); ++i) file[i] = (i + 4 - phase) % 4 == 1 ? 0 : 255;
  const uint32_t magenta = rgbtocolor(255, 0, 255);
  for (const bool resized : {false, true}) {
    SCOPED_TRACE(resized ? "after a resize" : "after the skin's redraw");
    splashdata = file;
    BuildStartupPicture();
    ASSERT_NE(startuppicture, nullptr);
    if (resized) {
      MainWinResizeCallback(screenwidth, screenheight);  // the grey screen and the picture
    } else {
      LoadSkin();  // its redraw of the whole desktop
      const int32_t x0 = screenwidth / 2 - 259, y0 = screenheight / 2 - 160;
      putimage(x0 + 3, y0 + 4, startuppicture);
    }
    SplashStatus("Loading the brushes...");
    DrawWindow(window);
    ASSERT_EQ(getpixel(cx - 200, cy), magenta);
    CloseStartupWindow();
    const std::vector<uint32_t> closed = pixels();
    RedrawWorkArea();
    RedrawDesktop();
    EXPECT_EQ(closed, pixels());
    EXPECT_NE(getpixel(cx - 200, cy), magenta);
  }
  RealTimeDithering = dithering;
}

// A picture opened while the desktop is held is composited to its end
// before the release; past the hold's limit, or once released, what is left
// is the main loop's to render.
TEST_F(Desktop, PicturesOpenedWhileHeldAreCompositedBeforeTheRelease) {
  StartFakeClock();
  HoldStartupUpdates();
  const int32_t id = CreateUntitledImage(64, 48, 1, 72.0f);
  ASSERT_GT(id, 0);
  InvalidateImageArea(id, 0, 0, 63, 47, 1);  // a row a step
  ASSERT_EQ(renderareas[id].done, 0);
  RenderHeldImages();
  EXPECT_EQ(renderareas[id].done, 1);

  InvalidateImageArea(id, 0, 0, 63, 47, 1);
  AdvanceFakeClock(startupholdlimitms);
  RenderHeldImages();
  EXPECT_EQ(renderareas[id].done, 0);
  ReleaseStartupUpdates();
  StartFakeClock();
  RenderHeldImages();
  EXPECT_EQ(renderareas[id].done, 0);
  waitwhilerender(id);
  images[id].modified = 0;
  UseSystemClock();
}

// Statuses are drawn one after the other but reach the screen at most once
// a frame: the first at once, those within its frame not, the next one a
// frame later.
TEST_F(Desktop, StartUpStatusesReachTheScreenOnceAFrame) {
  CloseStartupWindow();  // a start-up window of its own
  std::vector<uint8_t> file(size_t(splashminimumsize), 0);
  splashdata = file;
  BuildStartupPicture();
  ASSERT_NE(startuppicture, nullptr);
  StartFakeClock();
  static int32_t updates;
  updates = 0;
  const auto kept = screenupdatehook;
  screenupdatehook = [](int32_t, int32_t, int32_t, int32_t) { ++updates; };
  const struct {
    int64_t after;  // ms since the status before
    int32_t shown;  // updates so far
  } steps[] = {{splashstatusframems, 1}, {1, 1}, {splashstatusframems - 2, 1}, {1, 2}, {0, 2},
               {splashstatusframems, 3}};
  for (const auto& step : steps) {
    AdvanceFakeClock(step.after);
    SplashStatus("Brushes...");
    EXPECT_EQ(updates, step.shown) << step.after;
    EXPECT_EQ(startuptext, "Brushes...");
  }
  screenupdatehook = kept;
  UseSystemClock();
  CloseStartupWindow();
}

// A narrower window keeps a panel docked at the right edge docked at the
// new one and every window on the desktop with its size; the desktop's
// geometry follows the window.
TEST_F(Desktop, ResizingTheMainWindowRelaysTheDesktop) {
  const int32_t width = screenwidth, height = screenheight;
  const int32_t panel = OpenWindow(0, 0, 10, 10, "Layers", wftoplayer | wfframeless);
  windows[panel].x1 = workarea.x2 - 180, windows[panel].x2 = workarea.x2;
  windows[panel].y1 = 40, windows[panel].y2 = 300;
  const int32_t dialog = OpenWindow(0, 0, 10, 10, "Dialog", wfclose | wfframeless);
  windows[dialog].x1 = width - 300, windows[dialog].x2 = width - 100;
  windows[dialog].y1 = height - 250, windows[dialog].y2 = height - 50;
  MainWinResizeCallback(700, 500);
  ASSERT_EQ(screenwidth, 700);
  ASSERT_EQ(screenheight, 500);
  EXPECT_EQ(workarea.x2, 699);
  EXPECT_EQ(workarea.y2, 500 - 1 - 19);
  EXPECT_EQ(windows[panel].x2, 699);
  EXPECT_EQ(windows[panel].x2 - windows[panel].x1, 180);
  const twinrecord& d = windows[dialog];
  EXPECT_EQ(d.x2 - d.x1, 200);
  EXPECT_EQ(d.y2 - d.y1, 200);
  EXPECT_LE(d.x2, workarea.x2);
  EXPECT_LE(d.y2, workarea.y2);
  EXPECT_EQ(getpixel(300, topbarheight - 1), rgbtocolor(0, 0, 0)) << "the top bar again";
  MainWinResizeCallback(width, height);
  EXPECT_EQ(screenwidth, width);
}

}  // namespace
}  // namespace tobra
