// The palette strip and its pop-up. Positions count from the screen's last
// column R and last row B.
#include "app/palettestrip.h"

#include <algorithm>
#include <string>

#include "helpers/pixel_layouts.h"
#include "panels/colorwindow.h"
#include "panels/gradienteditor.h"
#include "panels/toolpalette.h"
#include "panels/workspaces.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/resources.h"
#include "toolkit/arrange.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_statusbar.h"
#include "tools/paintcolor.h"

namespace tobra {

int32_t PaletteStripMax = 1;
int32_t PalettePopupWindowId = 0, PalettePopupScroll = 0, PalettePopupScrollMax = 0;

namespace {

// The value cell is both the pop-up's cell size in pixels and its number of columns. Swatches are
// 14 pixels wide but 13 apart, so neighbours share a border column.
constexpr int32_t swatches = 16, swatchstep = 13, cell = 16;

int32_t R() { return screenwidth - 1; }
int32_t B() { return screenheight - 1; }

int32_t ColorCount() { return std::clamp(PaletteColorCount, 0, maxpalettecolors); }

// Colour numbers start at 1 with three bytes each, so colour 3 starts at byte 6; n must lie in
// 1..ColorCount().
const uint8_t* PaletteColor(int32_t n) { return &PaletteColors[size_t(n - 1) * 3]; }

// The strip's first colour kept inside 1..count - 15.
void LimitPosition() {
  // With 256 colours the strip can start at 241 at most. With 10 colours this is -5, and the outer
  // max still holds the position at 1.
  PaletteStripMax = ColorCount() - (swatches - 1);
  PalettePosition = std::max(1, std::min(PalettePosition, PaletteStripMax));
}

bool PopupOpen() {
  return PalettePopupWindowId >= 1 && PalettePopupWindowId <= maxwindows &&
         windows[PalettePopupWindowId].inuse != 0;
}

bool ShownAndOpen(int32_t window) {
  return window >= 1 && window <= maxwindows && windows[window].inuse != 0 &&
         windows[window].minimised == 0;
}

void PickPaletteColor(int32_t n) {
  const uint8_t* c = PaletteColor(n);
  SetPaintColorRGB(1, c[0], c[1], c[2]);
  RedrawToolPalette();
  if (ShownAndOpen(ColorWindowId)) DrawWindow(ColorWindowId);
  if (ShownAndOpen(GradientEditorWindowId)) DrawWindow(GradientEditorWindowId);
}

// The three workspace buttons, each a miniature of its workspace.
void DrawWorkspaceButtons() {
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t x1 = R() - 313 + 22 * i;
    DrawWorkspaceThumbnail(i + 1, x1, B() - 17, x1 + 22, B());
  }
}

bool PointerIn(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  int32_t x, y;
  GetMousePos(x, y);
  return x >= x1 && x <= x2 && y >= y1 && y <= y2;
}

// The sign of step is the side the arrowhead widens to: 1 gives one that points left, -1 one that
// points right, with columns of 1, 3 and 5 pixels.
void DrawArrow(int32_t x1, int32_t tip, int32_t step) {
  const int32_t x2 = x1 + 13, y1 = B() - 15, y2 = B() - 2;
  bar(x1, y1, x2, y2, Button_Color);
  // The pressed look comes from the mouse state at the moment of drawing, which is why RepeatArrow
  // draws once more after the release.
  if (MouseButton(1) && PointerIn(x1, y1, x2, y2)) DrawSunkenPanel(x1, y1, x2, y2);
  else DrawRaisedBevel(x1, y1, x2, y2);
  const uint32_t black = rgbtocolor(0, 0, 0);
  putpixel(tip, B() - 9, black);
  vline(tip + step, B() - 10, B() - 8, black);
  vline(tip + 2 * step, B() - 11, B() - 7, black);
}

// Held down, an arrow steps once at once, again after 100 ms, then every
// 50 ms; the status bar is drawn after each step and after the release.
void RepeatArrow(int32_t step) {
  DrawStatusBar();
  bool first = true;
  while (MouseButton(1) && !quitrequested) {
    ProcessPendingMessages();
    // Messages handled in this loop may change the palette, so the position is limited again on
    // each turn. At either end the loop goes on without moving until the release.
    LimitPosition();
    if (step < 0 && PalettePosition > 1) --PalettePosition;
    if (step > 0 && PalettePosition < PaletteStripMax) ++PalettePosition;
    DrawStatusBar();
    DelayMs(first ? 100 : 50);
    first = false;
  }
  DrawStatusBar();
}

void DrawPopupGrid(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  bar(x1, y1, x2, y2, BackgroundColor);
  const int32_t count = ColorCount();
  // 300 colours need 19 rows, or 304 pixels; in an area 200 high the scroll range is 104. It is
  // negative when the rows fit with room to spare, and the outer max then keeps the offset at 0.
  PalettePopupScrollMax = (count + cell - 1) / cell * cell - (y2 - y1 + 1);
  PalettePopupScroll = std::max(0, std::min(PalettePopupScroll, PalettePopupScrollMax));
  const uint32_t black = rgbtocolor(0, 0, 0);
  for (int32_t n = 1; n <= count; ++n) {
    const int32_t x = x1 + (n - 1) % cell * cell,
                  y = y1 - PalettePopupScroll + (n - 1) / cell * cell;
    if (y > y2) break;
    if (y + cell < y1) continue;
    const uint8_t* c = PaletteColor(n);
    DrawRect(x, y, x + cell, y + cell, black);
    bar(x + 1, y + 1, x + cell - 1, y + cell - 1, rgbtocolor(c[0], c[1], c[2]));
  }
}

void PopupClick(int32_t cx, int32_t cy) {
  const int32_t n = PalettePopupColorAt(cx, cy);
  if (n == 0) return;
  PickPaletteColor(n);
  if (PopupOpen()) CloseWindow(PalettePopupWindowId);
  PalettePopupWindowId = 0;
}

void ClosePalettePopup() {
  if (PopupOpen()) CloseWindow(PalettePopupWindowId);
  PalettePopupWindowId = 0;
}

}  // namespace

// With cx 20, cy 5 and a scroll of 32 the result is 1 + 1 + 16 * 2 = 34. Negative values are
// refused first because division rounds towards zero and would put -5 in column 0; a cx of 256 or
// more would run on into the next row.
int32_t PalettePopupColorAt(int32_t cx, int32_t cy) {
  if (cx < 0 || cy < 0 || cx / cell >= cell) return 0;
  const int32_t n = 1 + cx / cell + cell * ((cy + PalettePopupScroll) / cell);
  return n >= 1 && n <= ColorCount() ? n : 0;
}

void DrawPaletteStrip() {
  if (screensurface == nullptr) return;
  // The workspace buttons do not depend on the palette, so they come before the test for an empty
  // one.
  DrawWorkspaceButtons();
  if (ColorCount() == 0) return;
  LimitPosition();
  DrawArrow(R() - 242, R() - 237, 1);
  DrawArrow(R() - 17, R() - 10, -1);
  coloruniv fg{};
  GetPaintColorPixel(1, colormodergb, 1, fg);
  const uint32_t black = rgbtocolor(0, 0, 0);
  for (int32_t i = 0; i < swatches; ++i) {
    const int32_t x = R() - 227 + swatchstep * i, n = PalettePosition + i;
    DrawRect(x, B() - 15, x + 13, B() - 2, black);
    if (n > ColorCount()) {
      bar(x + 1, B() - 14, x + 12, B() - 3, DesktopColor);
      continue;
    }
    const uint8_t* c = PaletteColor(n);
    bar(x + 1, B() - 14, x + 12, B() - 3, rgbtocolor(c[0], c[1], c[2]));
    // Each swatch that equals paint colour 1 is marked, so duplicates in the palette all stand
    // out.
    if (c[0] == fg.rgb8.red && c[1] == fg.rgb8.green && c[2] == fg.rgb8.blue)
      DrawRaisedBevel(x + 1, B() - 14, x + 12, B() - 3);
  }
}

void PaletteStripClick(int32_t right) {
  if (right != 0) {
    TogglePalettePopup();
    while (MouseButton(3) && !quitrequested) processmessages();
    return;
  }
  int32_t x, y;
  GetMousePos(x, y);
  const int32_t rx = R() - x, by = B() - y;
  // The ranges lie inside the drawn buttons: the first is drawn from R - 313 to R - 291 and
  // answers from R - 312 to R - 292, so a shared edge belongs to neither neighbour.
  if (by >= 0 && by <= 17) {
    const int32_t lefts[3] = {312, 290, 268};
    for (int32_t i = 0; i < 3; ++i)
      if (rx <= lefts[i] && rx >= lefts[i] - 20) {
        // With two workspaces the third button goes to workspace 2.
        SwitchWorkspace(std::min(i + 1, std::max(1, Workspaces)));
        return;
      }
  }
  if (ColorCount() == 0 || by < 2 || by > 15) return;
  // The position is limited as for drawing, so that a swatch gives the colour shown on it.
  LimitPosition();
  if (rx <= 242 && rx >= 227) return RepeatArrow(-1);
  if (rx <= 17 && rx >= 4) return RepeatArrow(1);
  if (by < 3 || by > 14) return;
  for (int32_t i = 0; i < swatches; ++i) {
    const int32_t sx = R() - 227 + swatchstep * i, n = PalettePosition + i;
    if (x >= sx + 1 && x <= sx + 12 && n <= ColorCount()) {
      PickPaletteColor(n);
      return;
    }
  }
}

void TogglePalettePopup() {
  if (PopupOpen()) {
    ClosePalettePopup();
    return;
  }
  PalettePopupWindowId = OpenWindow(R() - 275, B() - 275, R() - 4, B() - 19, "",
                                    wfclose | wftoplayer | wfframeless | wfoutsideclose);
  if (PalettePopupWindowId == 0) return;
  windows[PalettePopupWindowId].closeproc = ClosePalettePopup;
  BeginControls();
  // Negative coordinates count from the right and bottom edges. The scroll bar gets pointers to
  // the offset and to the upper limit, which DrawPopupGrid computes on each draw.
  AddDrawArea(0, 0, -15, -1, DrawPopupGrid);
  AddClickArea(0, 0, -15, -1, PopupClick);
  AddScrollBar(-14, 0, -1, -1, &PalettePopupScroll, 0, &PalettePopupScrollMax);
  EndControls(PalettePopupWindowId);
  DrawWindowBuffered(PalettePopupWindowId);
}

namespace {
const tcommand palettecommands[] = {
    {"PaletteStripClick", [](int32_t right) { PaletteStripClick(right); }, nullptr},
};
}  // namespace

// The strip has no window of its own; it is drawn through statusbarhook, so the code above calls
// DrawStatusBar to refresh it.
void PaletteStripInit() {
  RegisterCommands(palettecommands);
  statusbarhook = DrawPaletteStrip;
}

}  // namespace tobra
