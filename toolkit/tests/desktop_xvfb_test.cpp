// A demo desktop on a real X server: a few windows carrying a sample of
// every control kind, a docked panel and the status bar, drawn through the
// window manager and saved as a screenshot (TOBRA_SCREENSHOT names the
// file; default desktop-demo.bmp in the temporary folder).
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/screen/caspeno.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "platform/core/os_time.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_hover.h"
#include "toolkit/desktop_statusbar.h"
#include "toolkit/tests/desktop_support.h"

// Xlib keeps two strings of its own for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\n"; }

namespace tobra {
namespace {

// Controls are handed the addresses of these variables, so they live at namespace scope. Some are
// shared by several controls: radio by the mode buttons and the swatch button, size by the integer
// and combo fields, page by the option list and the page, pos and maxpos by the draw list and the
// scroll bar.
int32_t tab = 1, check = 1, radio = 2, size = 24, slider = 60, vslider = 30, pos = 2, maxpos = 20,
        page = 1, red = 40, green = 120, blue = 200, sel = 3, count = 8, toggle = 1, bits = 3,
        panepos = 0, panerange = 0, open1 = 1, open2 = 0, listsel = 1, listcount = 5;
float opacity = 75.5f, amount = 0.4f;
tshortstring name;
// A BMP file held in memory: 54 header bytes, then 16 x 16 pixels of four bytes each.
uint8_t swatch[54 + 16 * 16 * 4];

// Colours a cell by its number: item 3 gives (90, 140, 120). Items 0 to 8 stay within a byte per
// component; item 9 would already give red 270.
void Cell(int32_t item, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  bar(x1, y1, x2, y2, rgbtocolor(30 * item, 200 - 20 * item, 120));
}
void Preview(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Red climbs from 0 in the top row to 255 in the bottom one. The divisor is at least 1, so an
  // area one row high does not divide by zero.
  for (int32_t y = y1; y <= y2; ++y)
    hline(x1, x2, y, rgbtocolor(255 * (y - y1) / std::max(1, y2 - y1), 90, 160));
}
void Rows(int32_t, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t, int32_t, int32_t,
          int32_t) {
  // A row is drawn if its top edge lies in the area, so the last may be partial: for y1 = 0 and y2
  // = 90 the sixth row starts at 80 and its band is cut at 90.
  for (int32_t i = 0; i * 16 + y1 <= y2; ++i) {
    if (i % 2 == 0)
      bar(x1, y1 + i * 16, x2, std::min(y2, y1 + i * 16 + 15), rgbtocolor(230, 230, 240));
    DrawText(x1 + 4, y1 + i * 16, "Row " + std::to_string(i + 1), TextColor);
  }
}

TEST(DesktopDemo, ScreenshotOfWindowsWithEveryControlKind) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0) << SDL_GetError();
  SDL_Surface* screen = SDL_SetVideoMode(1024, 768, 32, SDL_SWSURFACE);
  ASSERT_NE(screen, nullptr) << SDL_GetError();
  InstallTestScreen(screen);
  ASSERT_TRUE(LoadTestFont()) << "the interface font belongs in the program folder";
  desktop_init();
  SetDefaultInterfaceStyle();
  ConvertInterfaceImages();  // the built-in radio marks, icons and grips
  // Must match the size given to SDL_SetVideoMode above.
  SetDesktopGeometry(1024, 768);
  ResetWindowTable();
  clearscreen(0);

  SetShortString(name, "Untitled-1");
  std::memset(swatch, 0, sizeof swatch);
  const int32_t side = 16;
  // Width at offset 18, height at 22. Neither offset is a multiple of four, so the values are
  // copied bytewise rather than stored through an int32_t pointer.
  std::memcpy(swatch + 18, &side, 4);
  std::memcpy(swatch + 22, &side, 4);
  swatch[28] = 32;  // bits per pixel
  // Pixels are stored blue, green, red, alpha. Blue grows with the column and red with the stored
  // row, so a swapped axis or channel shows up in the pixel check below.
  for (int32_t i = 0; i < 256; ++i) {
    swatch[54 + 4 * i + 3] = 255;  // opaque
    swatch[54 + 4 * i + 0] = static_cast<uint8_t>(16 * (i % 16));
    swatch[54 + 4 * i + 1] = 128;
    swatch[54 + 4 * i + 2] = static_cast<uint8_t>(16 * (i / 16));
  }

  // An image window behind, then the dialogs.
  int32_t x1, y1, x2, y2;
  PlaceNewWindow(360, 260, x1, y1, x2, y2);
  const int32_t doc = OpenWindow(40, 60, 400, 320, "photo.png @ 100%",
                                 wfclose | wfminimise | wfmaximise | wfresizable);
  BeginControls();
  // Negative coordinates count from the right and bottom edges, so this area fills the client
  // area.
  AddDrawArea(0, 0, -1, -1, Preview);
  EndControls(doc);

  const int32_t dialog = OpenWindow(300, 120, 680, 560, "New image", wfclose);
  SetWindowHelp(dialog, "Creates an image");
  BeginControls();
  AddProcButton(
      -190, -30, -110, -8, "OK", [] {}, 1);
  AddButton(-100, -30, -10, -8, "Cancel", 0);
  // Controls added from here to the next AddTab belong to this tab; tab is 1, so this is the one
  // shown.
  AddTab("Size", &tab);
  AddLabel(10, 30, "Name:", 0, 0);
  AddEditField(80, 26, 250, 43, &name, 0x100);
  AddLabel(10, 56, "Width:", 0, 0);
  AddIntField(80, 52, 150, 69, &size, 1, 16000, 0);
  AddLabel(160, 56, "Opacity:", 0, 0);
  AddFloatField(230, 52, 300, 69, &opacity, 0, 100, 1, 0);
  AddIntSlider(80, 250, 82, &slider, 0, 100);
  AddFloatSlider(80, 250, 98, &amount, 0, 1);
  AddGroupFrame(10, 112, 180, 200, "Mode");
  AddRadioButton(20, 132, "RGB", 1, &radio, 0);
  AddRadioButton(20, 150, "Grayscale", 2, &radio, 0);
  AddCheckBox(20, 172, &check, "Transparent", 0);
  AddSeparator(190, 360, 120);
  AddOptionList(190, 130, 360, 149, nullptr, &page);
  AddComboField(190, 156, 360, 175, nullptr, &size, comboint32);
  AddColorButton(190, 182, 270, 201, nullptr, 0, &red, &green, &blue, 0);
  AddGridPicker(280, 182, 360, 201, 16, 16, 4, 2, &sel, &count, Cell, 0);
  AddScrolledDrawList(10, 210, 180, 300, &pos, 0, &maxpos, Rows, 1);
  AddBitmap(190, 212, swatch);
  AddBitmapRadio(214, 208, 238, 232, 4, 4, swatch, "Swatch", 2, &radio);
  AddBitToggle(246, 212, 261, 227, &bits, 3, swatch, 0);
  AddToggleButton(270, 208, 360, 230, "Lock", "Locks the size", &toggle, 0);
  AddVSliderProc(370, 20, 200, &vslider, 0, 100, nullptr);
  AddTextBlock(190, 240, 360, 300, "A text block wraps its words over several lines.", TextColor,
               0);
  // The second tab's content stays undrawn while tab is 1.
  AddTab("Pages", &tab);
  AddButton(10, 30, 100, 50, "Hidden", 0);
  EndControls(dialog);
  // Puts the focus on OK, the dialog's first button.
  windows[dialog].focusbutton = 1;

  const int32_t second = OpenWindow(700, 380, 990, 600, "Layer properties", wfclose);
  BeginControls();
  BeginPage(10, 5, -10, 80, "Blending", 1, &page, 0);
  AddLabel(20, 30, "Page content", 0, 0);
  EndPage();
  AddScrollBar(10, 92, 250, 105, &pos, 0, &maxpos);
  BeginScrollPane(10, 112, 270, -5, &panepos, &panerange, 0);
  // open1 is 1 and open2 is 0, so one section is drawn in each state.
  AddExpander(50, "Section open", &open1, nullptr, 0);
  AddLabel(25, 5, "Inside the section", 0, 0);
  AddExpander(50, "Section closed", &open2, nullptr, 0);
  AddLabel(25, 5, "Not shown", 0, 0);
  EndScrollPane();
  EndControls(second);

  const int32_t panel = OpenWindow(830, 60, 1010, 350, "Layers", wftoplayer | wfminimise);
  BeginControls();
  AddLabel(10, 10, "Docked panel", 0, 1);
  AddDrawnList(10, 30, -10, -10, &listsel, &listcount, nullptr, nullptr, 16, 0);
  EndControls(panel);

  // Both texts are set before DrawStatusBar so that it has them to draw.
  memorytext = "120 MB/2048 MB (0 MB)";
  statustext = "Ready.";
  RedrawWorkArea();
  DrawStatusBar();
  updateall();

  // Checks on the drawn desktop.
  EXPECT_EQ(ScreenPixel(10, 700), BackgroundColor) << "desktop background";
  // This point is inside the dialog but right of the image window, which ends at x = 400, so only
  // the dialog can cover the background here.
  EXPECT_NE(ScreenPixel(450, 300), BackgroundColor) << "the dialog";
  const trect c = ClientRect(dialog);
  // Row 8 from the top is stored row 15 - 8 = 7, column 8: red 16 * 7 = 112, blue 16 * 8 = 128.
  // Reading the rows top-down would give red 128. The mask drops the top byte.
  EXPECT_EQ(ScreenPixel(c.x1 + 190 + 8, c.y1 + 212 + 8) & 0xFFFFFF,
            rgbtocolor(112, 128, 128) & 0xFFFFFF)
      << "the bitmap's centre (rows stored bottom-up)";
  EXPECT_EQ(ScreenPixel(500, 767 - 18), 0u) << "status bar line";

  const char* out = std::getenv("TOBRA_SCREENSHOT");
  std::string path = out != nullptr
                         ? out
                         : std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                               "/desktop-demo.bmp";
  // The pixel checks use EXPECT, so the picture is written even when one fails. It must be saved
  // before SDL_Quit, which frees the screen surface.
  EXPECT_EQ(SDL_SaveBMP(screen, path.c_str()), 0);
  std::printf("screenshot: %s\n", path.c_str());
  ResetWindowTable();
  SDL_Quit();
}

}  // namespace
}  // namespace tobra
