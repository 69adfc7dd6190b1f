// The pop-ups that open below a control and close on a choice (colour
// chooser, grid picker, quick colour field) and the drawn list box.
#include <algorithm>

#include "helpers/colorops.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_grids.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_sliders.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_hover.h"
#include "toolkit/dispatch.h"
#include "toolkit/widgets.h"

namespace tobra {

const uint8_t* eyedroppericon = nullptr;

namespace {

// These limits live at file level because the scroll bars are given their addresses, not their
// values.
int32_t colorlastrow = 0;
int32_t gridlastrow = 0;

// The window number is not checked here; the callers make sure that it is not 0 first.
bool Inside(int32_t window, int32_t x, int32_t y) {
  const twinrecord& w = windows[window];
  return x >= w.x1 && x <= w.x2 && y >= w.y1 && y <= w.y2;
}

// A pop-up's rectangle of that size at (x, y), moved into the work area.
void PlacePopup(int32_t x, int32_t y, int32_t width, int32_t height, trect& r) {
  // The right and bottom edges are corrected first, the left and top last, so a pop-up too large
  // for the work area keeps its upper left corner in view. With the area ending at 1023, a width
  // of 136 at x 950 moves from 950..1085 to 888..1023.
  r = {x, y, x + width - 1, y + height - 1};
  if (r.x2 > workarea.x2) {
    r.x1 -= r.x2 - workarea.x2;
    r.x2 = workarea.x2;
  }
  if (r.y2 > workarea.y2) {
    r.y1 -= r.y2 - workarea.y2;
    r.y2 = workarea.y2;
  }
  if (r.x1 < workarea.x1) {
    r.x2 += workarea.x1 - r.x1;
    r.x1 = workarea.x1;
  }
  if (r.y1 < workarea.y1) {
    r.y2 += workarea.y1 - r.y1;
    r.y1 = workarea.y1;
  }
}

// Clears the caller's variable as well, even when the window was already closed, so a later test
// against 0 holds.
void Cancel(int32_t& window) {
  if (window != 0 && windows[window].inuse != 0) CloseWindow(window);
  window = 0;
}

void WheelRows(int32_t& first, int32_t last, int32_t window) {
  if (wheeldelta == 0) return;
  // One call moves one row, however large the wheel delta. The last row can be negative when the
  // items do not fill the view, so it is raised to 0 to keep the clamp's bounds in order.
  first = std::clamp(first + (wheeldelta < 0 ? 1 : -1), 0, std::max(last, 0));
  wheeldelta = 0;
  DrawWindow(window);
}

}  // namespace

// The division rounds down and the added 1 makes room for a partly filled row: 40 and 41 items in
// 4 columns with 3 rows both give 8. The result is negative when there are few items.
int32_t GridPickerLastFirstRow(int32_t columns, int32_t rows, int32_t count) {
  if (columns <= 0) return 0;
  return count / columns - rows + 1;
}

// For 4 columns and 3 rows, half the view is 6 items, so item 30 needs 6 more rows of 4 and the
// picker opens at row 6. Without the test for columns the loop would never end, because its sum
// could not grow.
int32_t GridPickerFirstRow(int32_t columns, int32_t rows, int32_t selected, int32_t count) {
  if (columns <= 0) return 0;
  int32_t r = 0;
  while (columns * rows / 2 + r * columns < selected) ++r;
  return std::clamp(r, 0, std::max(GridPickerLastFirstRow(columns, rows, count), 0));
}

void choosecolor(int32_t x, int32_t y, const uint8_t* palette, int32_t count, int32_t& red,
                 int32_t& green, int32_t& blue, int32_t flags) {
  (void)flags;
  tcolorchooser& c = colorchooser;
  // A null palette means the shared one, and its count then replaces the one passed in.
  if (palette == nullptr && c.sharedpalette != nullptr && c.sharedcount != nullptr) {
    palette = c.sharedpalette;
    count = *c.sharedcount;
  }
  trect r;
  PlacePopup(x, y, 136, 142, r);
  // A pop-up opened from a window in the top layer gets the top-layer flags too.
  const bool top = dispatchwindow >= 1 && dispatchwindow <= maxwindows &&
                   (windows[dispatchwindow].flags & wftoplayer) != 0;
  c.window = OpenWindow(r.x1, r.y1, r.x2, r.y2, "", top ? popuptoplayerflags : popupmodalflags);
  if (c.window == 0) return;
  windows[c.window].focusbutton = 0;
  c.page = 0;
  c.palette = palette;
  c.count = count;
  c.red = &red;
  c.green = &green;
  c.blue = &blue;
  // The grid picker's last-row formula with eight columns and eight rows: 64 colours give 1.
  colorlastrow = count / 8 - 7;
  BeginControls();
  AddDrawArea(0, 0, -1, -1, DrawColorGrid);
  AddClickArea(4, 4, -20, -26, ClickColorGrid);
  AddScrollBar(-18, 4, -5, -26, &c.page, 0, &colorlastrow);
  AddSeparator(0, -1, -24);
  if (c.customhook != nullptr) {
    AddProcButton(4, -21, 74, -4, "Custom...", PickCustomColorHook, 0);
  } else {
    AddProcButton(4, -21, 74, -4, "Other...", PickScreenColor, 0);
  }
  AddHint(4, -21, 74, -4, "Pick custom color...");
  if (c.imagehook != nullptr) {
    AddProcButton(-21, -21, -4, -4, "", PickImageColorHook, 0);
    if (eyedroppericon != nullptr) AddBitmapHalf(-18, -18, eyedroppericon);
    AddHint(-21, -21, -4, -4, "Pick custom color from image...");
  }
  EndControls(c.window);
  DrawWindowBuffered(c.window);
  // The outer loop sets up the tick flags and hover tracking again whenever a second has passed
  // and check_bubble_help returned false; input is handled in the inner loop.
  while (true) {
    ResetTickFlags();
    TrackMouseHover(true);
    bool restart = false;
    while (!restart) {
      processmessages();
      // The window number can become 0 while messages are processed, so it is tested before it is
      // used as an index.
      if (quitrequested != 0 || c.window == 0) {
        Cancel(c.window);
        return;
      }
      if (secondflag != 0) {
        secondflag = 0;
        if (!check_bubble_help()) {
          restart = true;
          continue;
        }
      }
      tickflag = 0;
      WheelRows(c.page, colorlastrow, c.window);
      if (MouseButtonRepeat(1)) {
        if (!Inside(c.window, mousex, mousey)) {
          Cancel(c.window);
          return;
        }
        DispatchWindowClick(c.window);
        // A click may have closed the window, by a choice for example, so it is looked up again
        // before the loop goes on.
        if (c.window == 0 || windows[c.window].inuse == 0) {
          c.window = 0;
          return;
        }
      }
    }
  }
}

void OpenGridPicker(int32_t x, int32_t y, int32_t cellwidth, int32_t cellheight, int32_t columns,
                    int32_t rows, int32_t& selected, int32_t& count, tgridcellproc draw,
                    int32_t flags) {
  (void)flags;
  trect r;
  // The extra pixels hold the margins and the scroll bar: 4 by 3 cells of 20 by 10 make a window
  // 108 wide and 42 high.
  PlacePopup(x, y, columns * (cellwidth + 1) + 24, rows * (cellheight + 1) + 9, r);
  tgridpicker& p = gridpicker;
  p.window = OpenWindow(r.x1, r.y1, r.x2, r.y2, "", popupmodalflags);
  if (p.window == 0) return;
  windows[p.window].focusbutton = 0;
  p.cellwidth = cellwidth;
  p.cellheight = cellheight;
  p.columns = columns;
  p.rows = rows;
  p.selection = &selected;
  p.count = &count;
  p.cell = draw;
  gridlastrow = GridPickerLastFirstRow(columns, rows, count);
  p.firstrow = GridPickerFirstRow(columns, rows, selected, count);
  BeginControls();
  AddDrawArea(0, 0, -1, -1, DrawGridPickerCells);
  AddClickArea(4, 4, -20, -5, ClickGridPickerCell);
  AddScrollBar(-18, 4, -5, -5, &p.firstrow, 0, &gridlastrow);
  EndControls(p.window);
  DrawWindowBuffered(p.window);
  while (MouseButton(1)) processmessages();
  // The mouse button has been released by now, so the press that opened the picker is not taken
  // for a choice or a cancel.
  while (true) {
    TrackMouseHover(true);
    processmessages();
    if (quitrequested != 0 || p.window == 0) {
      Cancel(p.window);
      return;
    }
    tickflag = 0;
    WheelRows(p.firstrow, gridlastrow, p.window);
    // Button 3 cancels wherever the pointer is; button 1 does so only outside the window.
    if (MouseButton(3)) {
      Cancel(p.window);
      return;
    }
    if (MouseButtonRepeat(1)) {
      if (!Inside(p.window, mousex, mousey)) {
        Cancel(p.window);
        return;
      }
      DispatchWindowClick(p.window);
      if (p.window == 0 || windows[p.window].inuse == 0) {
        p.window = 0;
        return;
      }
    }
  }
}

void DrawListBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t rows, tlistrowproc draw,
                 int32_t rowheight, int32_t& scroll, int32_t& scrollmax, int32_t flags) {
  const int32_t top = y1 + 2;
  // The number of pixels the rows overrun the box: 10 rows of 16 between y 10 and 111 give 160 +
  // 12 - 111 + 1 = 62. Zero or less means that they all fit.
  scrollmax = rows * rowheight + top - y2 + 1;
  // The lower bound is applied last, so a negative maximum ends at 0; std::clamp does not allow
  // such bounds.
  scroll = std::max(std::min(scroll, scrollmax), 0);
  // Bit 0 of the flags shows the bar even when nothing scrolls. ListBoxHitTest repeats this test
  // and the 15-pixel cut, and the two must agree or clicks would miss the drawn rows.
  if ((flags & 1) != 0 || scrollmax > 0) {
    DrawScrollBar(x2 - 13, y1, x2, y2, scroll, 0, scrollmax);
    x2 -= 15;
  }
  DrawEditFrame(x1, y1, x2, y2);
  if (EditBox == nullptr) DrawRect(x1 + 1, y1 + 1, x2 - 1, y2 - 1, 0);
  if (draw == nullptr) return;
  PushClip(x1 + 2, top, x2 - 2, y2 - 2);
  for (int32_t i = 1; i <= rows; ++i) {
    const int32_t ry = top - scroll + (i - 1) * rowheight;
    if (ry > y2 - 2) break;
    // Rows wholly above the box are skipped; those partly visible are drawn whole and cut by the
    // clip.
    if (ry + rowheight - 1 >= top) draw(x1 + 2, ry, x2 - 2, ry + rowheight - 1, i);
  }
  PopClip();
}

// A press on the bar only scrolls, and a press on no row leaves the row as it was. With the box at
// y 10, scrolled by 16, row 2 covers 12 to 27, so y 15 selects it.
void ListBoxHitTest(int32_t mx, int32_t my, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    int32_t& row, int32_t rows, int32_t rowheight, int32_t& scroll,
                    int32_t& scrollmax, int32_t flags, int32_t window) {
  if ((flags & 1) != 0 || scrollmax > 0) {
    if (mx >= x2 - 13) {
      TrackScrollBar(x2 - 13, y1, x2, y2, scroll, 0, scrollmax, window, nullptr, false, y2 - y1);
      return;
    }
    x2 -= 15;
  }
  if (mx < x1 + 2 || mx > x2 - 2) return;
  for (int32_t i = 1; i <= rows; ++i) {
    const int32_t ry = y1 + 2 - scroll + (i - 1) * rowheight;
    if (my >= ry && my <= ry + rowheight - 1) {
      row = i;
      return;
    }
  }
}

void QuickColorPicker() {
  // The rectangle is 136 pixels each way: a field of 128 and a border of 4 on each side.
  int32_t x1 = mousex - 30, y1 = mousey - 30, x2 = mousex + 105, y2 = mousey + 105;
  ClampRectToDesktop(x1, y1, x2, y2);
  if (Window_Texture != nullptr) TileTexture(x1, y1, x2, y2, Window_Texture);
  else bar(x1, y1, x2, y2, DesktopColor);
  DrawRaisedBevel(x1, y1, x2, y2);
  DarkenHLine(x1 + 3, x2 - 3, y1 + 3, 48);
  DarkenVLine(x1 + 3, y1 + 4, y2 - 3, 48);
  LightenHLine(x1 + 4, x2 - 3, y2 - 3, 48);
  LightenVLine(x2 - 3, y1 + 4, y2 - 4, 48);
  for (int32_t row = 0; row < 128; ++row)
    for (int32_t i = 0; i < 128; ++i) {
      // Saturation rises from 0 to 252 over the upper half at full value; below, it stays at 255
      // while the value falls from 255 to 3. Hue runs from 0 to 254 across.
      const int32_t s = row < 64 ? 4 * row : 255;
      const int32_t v = row < 64 ? 255 : 511 - 4 * row;
      int32_t r, g, b;
      HSVToRGB(2 * i, s, v, r, g, b);
      putpixel(x1 + 4 + i, y1 + 4 + row, rgbtocolor(r, g, b));
    }
  updaterect(x1, y1, x2, y2);
  // The click that opened the field is not the one that picks from it.
  while (MouseButton(1)) processmessages();
  while (!MouseButton(1) && quitrequested == 0) processmessages();
  tcolorchooser& c = colorchooser;
  // A click on the border or outside, a quit, or a missing target leaves all three colours
  // unchanged.
  if (quitrequested == 0 && mousex >= x1 + 4 && mousex <= x2 - 4 && mousey >= y1 + 4 &&
      mousey <= y2 - 4 && c.red != nullptr && c.green != nullptr && c.blue != nullptr) {
    int32_t r, g, b;
    colortorgb(getpixel(mousex, mousey), r, g, b);
    *c.red = r;
    *c.green = g;
    *c.blue = b;
  }
  while (MouseButton(1) && quitrequested == 0) processmessages();
  // No copy of the covered area was kept, so the desktop is drawn again there, after the button is
  // released.
  RedrawRect(x1, y1, x2, y2);
}

}  // namespace tobra
