// The pattern picker: the grid of every pattern and the active pattern
// tiled with an offset.
#include <algorithm>

#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/config_keys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "tools/brushes.h"
#include "tools/pickers.h"
#include "tools/pickers_shared.h"
#include "tools/previews.h"

namespace tobra {

int32_t PatternPickerWindowId = 0, PatternPickerTab = 0, PatternPickerScroll = 0,
        PatternPickerScrollMax = 0;
// Added to the preview's coordinates when a pattern pixel is looked up. Drags and fields may leave
// them negative or beyond the pattern's size; drawing the preview wraps them.
int32_t PatternOffsetX = 0, PatternOffsetY = 0;

namespace {

// The hit test uses both numbers, while the drawing uses only the cell size and finds its columns
// from the area's width, so the two must be kept in step.
constexpr int32_t patterncell = 24, patterncolumns = 8;
const int32_t movecursor = cursormove;

void PatternPickerKey(int32_t window, int32_t key) {
  PickerKey(window, key, PatternPickerScroll, PatternPickerScrollMax);
}

void PatternImportMenu() {
  NewMenu();
  AddMenuItem("From selection", midisabled);
  AddMenuItem("From clipboard", midisabled);
  tmenu* menu = CurrentMenu();
  int32_t x, y, result = 0;
  GetMousePos(x, y);
  ExecMenu(x, y, menu, result, 0);
  FreeMenu(menu);
}

// Follows the mouse itself until the button is released, so the click position is not needed. Each
// pass starts from the offset at the press, so the wrapping done by the redraw doesn't disturb the
// drag.
void DragPatternOffset(int32_t, int32_t) {
  int32_t px, py;
  GetMousePos(px, py);
  const int32_t ox = PatternOffsetX, oy = PatternOffsetY;
  while (MouseButton(1) && !quitrequested) {
    processmessages();
    int32_t x, y;
    GetMousePos(x, y);
    // Moving right lowers the offset, which makes the pattern follow the pointer: from offset 10,
    // a drag of 4 pixels gives 6, and column 4 then shows pattern column 4 + 6 = 10, as column 0
    // did before.
    PatternOffsetX = std::clamp(ox + (px - x), -1024, 1024);
    PatternOffsetY = std::clamp(oy + (py - y), -1024, 1024);
    if (PatternPickerWindowId != 0) DrawWindow(PatternPickerWindowId);
  }
}

}  // namespace

void DrawPatternGrid(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t count = static_cast<int32_t>(PatternTable.size());
  // Rounds up to whole rows: 17 patterns give 24 / 8 = 3 rows, 72 pixels, less the area's height.
  // A negative result ends as scroll 0 on the next line.
  PatternPickerScrollMax = (count + patterncolumns - 1) / patterncolumns * patterncell - (y2 - y1);
  PatternPickerScroll = std::max(0, std::min(PatternPickerScroll, PatternPickerScrollMax));
  PushClip(x1, y1, x2, y2);
  int32_t x = x1, y = y1 - PatternPickerScroll;
  for (int32_t i = 1; i <= count && y <= y2; ++i) {
    if (y + patterncell >= y1) {
      DrawRect(x, y, x + patterncell, y + patterncell, rgbtocolor(0, 0, 0));
      DrawPatternPreview(i, x + 1, y + 1, x + patterncell - 1, y + patterncell - 1);
      if (i == ActivePattern)
        DrawRaisedBevel(x + 1, y + 1, x + patterncell - 1, y + patterncell - 1);
    }
    // Wraps when another full cell would reach the right edge. This gives the 8 columns
    // ClickPatternGrid assumes only while x2 - x1 is 193 to 216, so a change of window width must
    // respect that.
    if (x + 2 * patterncell >= x2) {
      x = x1;
      y += patterncell;
    } else {
      x += patterncell;
    }
  }
  PopClip();
}

void ClickPatternGrid(int32_t x, int32_t y) {
  const int32_t count = static_cast<int32_t>(PatternTable.size());
  const int32_t i = PickerCellAt(x, y, PatternPickerScroll, patterncell, patterncolumns, count);
  // A click on no cell or on the active pattern leaves the picker open; another choice is shown
  // while the button is held, and the picker closes on release.
  if (i == 0 || i == ActivePattern) return;
  ActivePattern = i;
  RedrawPickerAndBar(PatternPickerWindowId);
  while (MouseButton(1) && !quitrequested) processmessages();
  ClosePatternPicker();
}

void DrawPatternOffsetPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawEditFrame(x1, y1, x2, y2);
  const int32_t n = ActivePattern;
  if (n < 1 || n > static_cast<int32_t>(PatternTable.size()) || !LoadPatternPixels(n)) return;
  const tpattern& p = PatternTable[n - 1];
  const int32_t w = p.width, h = p.height;
  // Three bytes per pixel; a buffer shorter than the stated size is not drawn, as the loops below
  // would read past its end.
  if (w <= 0 || h <= 0 || p.pixels.size() < static_cast<size_t>(w) * h * 3) return;
  // The remainder keeps the sign in C++, hence the second step: -3 with width 16 gives 13. The
  // result is stored, so the lookups below never have a negative index and the fields take the
  // wrapped value.
  PatternOffsetX = (PatternOffsetX % w + w) % w;
  PatternOffsetY = (PatternOffsetY % h + h) % h;
  const int32_t ix1 = x1 + 2, iy1 = y1 + 2;
  PushClip(ix1, iy1, x2 - 2, y2 - 2);
  // Only the part inside the current clip is visited, so cliprect must be read after PushClip.
  for (int32_t y = std::max(iy1, cliprect.y1); y <= std::min(y2 - 2, cliprect.y2); ++y) {
    const uint8_t* row =
        p.pixels.data() + static_cast<size_t>((y - iy1 + PatternOffsetY) % h) * w * 3;
    for (int32_t x = std::max(ix1, cliprect.x1); x <= std::min(x2 - 2, cliprect.x2); ++x) {
      const uint8_t* px = row + static_cast<size_t>((x - ix1 + PatternOffsetX) % w) * 3;
      // The dithering takes its position from these globals, so they must be set before each
      // colour is converted.
      ditherx = x, dithery = y;
      putpixel(x, y, rgbtocolordither(px[0], px[1], px[2]));
    }
  }
  PopClip();
}

void clicked_activepattern() {
  if (PatternPickerWindowId != 0) return;
  if (PatternPickerTab < 1 || PatternPickerTab > 2) PatternPickerTab = 1;
  const int32_t bottom = PickerAnchorY();
  PatternPickerWindowId = OpenPickerWindow(142, bottom - 14, 365, bottom + 205, "Pattern",
                                           ClosePatternPicker, PatternPickerKey);
  if (PatternPickerWindowId == 0) return;
  BeginControls();
  AddSeparator(0, -1, -25);
  AddProcButton(4, -21, 64, -4, "Import", PatternImportMenu, 0);
  AddButton(-64, -21, -4, -4, "Save", controldisabled);
  AddTab("Pattern", &PatternPickerTab);
  AddDrawArea(3, 23, -18, -28, DrawPatternGrid);
  AddClickArea(3, 23, -18, -28, ClickPatternGrid);
  AddScrollBar(-16, 23, -3, -28, &PatternPickerScroll, 0, &PatternPickerScrollMax);
  AddTab("Offset", &PatternPickerTab);
  AddDrawArea(3, 23, 134, 154, DrawPatternOffsetPreview);
  // The same rectangle as the preview, so a drag can begin anywhere on it.
  AddClickArea(3, 23, 134, 154, DragPatternOffset);
  AddCursorArea(3, 23, 134, 154, &movecursor);
  AddLabel(155, 32, "X:", Window_TextColor, labelright);
  AddLabel(155, 52, "Y:", Window_TextColor, labelright);
  AddIntField(160, 28, -4, 45, &PatternOffsetX, -1024, 1024, 0);
  AddIntField(160, 48, -4, 65, &PatternOffsetY, -1024, 1024, 0);
  EndControls(PatternPickerWindowId);
  DrawWindowBuffered(PatternPickerWindowId);
}

void ClosePatternPicker() {
  if (PatternPickerWindowId != 0) CloseWindow(PatternPickerWindowId);
  PatternPickerWindowId = 0;
}

}  // namespace tobra
