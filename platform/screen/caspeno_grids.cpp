// Colour grid and cell grid procedures of the toolkit's two picker pop-ups.
#include "platform/screen/caspeno_grids.h"

#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"

namespace tobra {

// Draws the cells of two picker pop-ups, a colour palette and a general cell grid, and turns
// clicks into a choice. The state lies in the globals colorchooser and gridpicker, which must be
// filled in before these procedures are called. Drawing and clicking work out the cell index in
// the same way, so a change to the layout has to be made in both. A choice is written through the
// pointers in that state, and then the pop-up is closed through closewindowhook.
void (*closewindowhook)(int32_t& window) = nullptr;
void (*drawwindowhook)(int32_t window) = nullptr;
void (*quickcolorpickerhook)() = nullptr;
bool drawcontentsonly = false;
bool interfacedithering = false;
tcolorchooser colorchooser;
tgridpicker gridpicker;

namespace {

// The window number goes by reference so that the hook can change it; without a hook it is simply
// set to 0.
void Close(int32_t& window) {
  if (closewindowhook) closewindowhook(window);
  else window = 0;
}

bool HasColour() { return colorchooser.red && colorchooser.green && colorchooser.blue; }

// Index of the cell under (x, y) in a grid of pitch-wide cells whose
// outlines are shared; -1 on an outline or outside.
int32_t CellAt(int32_t v, int32_t pitch, int32_t cells) {
  // With a pitch of 14, offsets 1..13 are cell 0, 14 is an outline and 15 starts cell 1. The pitch
  // test also prevents a division by zero.
  if (v <= 0 || pitch <= 0) return -1;
  const int32_t k = v / pitch;
  if (v % pitch == 0 || k >= cells) return -1;
  return k;
}

}  // namespace

void DrawColorGrid(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawRaisedBevel(x1, y1, x2, y2);
  const tcolorchooser& c = colorchooser;
  // The page counts rows of 8 colours, so page 2 starts at colour 16.
  int64_t i = static_cast<int64_t>(c.page) * 8;
  for (int32_t j = 0; j < 8; ++j) {
    for (int32_t k = 0; k < 8; ++k, ++i) {
      const int32_t x = x1 + 4 + 14 * k, y = y1 + 4 + 14 * j;
      DrawRectUnclipped(x, y, x + 14, y + 14, 0);
      // The outline is already drawn, so places past the end of the palette show as empty cells.
      if (i < 0 || i >= c.count || c.palette == nullptr) continue;
      const uint8_t* e = c.palette + 3 * i;
      const uint32_t plain = rgbtocolor(e[0], e[1], e[2]);
      for (int32_t py = y + 1; py <= y + 13; ++py) {
        for (int32_t px = x + 1; px <= x + 13; ++px) {
          uint32_t colour = plain;
          if (interfacedithering && rgbtocolordither) {
            // The dithering routine has no position arguments, so the pixel's place is set in
            // these globals before each call.
            ditherx = px;
            dithery = py;
            colour = rgbtocolordither(e[0], e[1], e[2]);
          }
          putpixelfast(px, py, colour);
        }
      }
      // The mark goes by colour and not by index, so equal palette entries are all marked.
      if (HasColour() && *c.red == e[0] && *c.green == e[1] && *c.blue == e[2])
        DrawRaisedBevel(x + 1, y + 1, x + 13, y + 13);
    }
  }
}

void ClickColorGrid(int32_t x, int32_t y) {
  tcolorchooser& c = colorchooser;
  const int32_t k = CellAt(x, 14, 8), j = CellAt(y, 14, 8);
  if (k < 0 || j < 0) return;
  // Coordinates count from the first outline, 4 pixels inside the panel that DrawColorGrid draws.
  // On page 2, (20, 30) is column 1 of row 2, so colour 16 + 16 + 1 = 33, at palette bytes
  // 99..101.
  const int64_t i = static_cast<int64_t>(c.page) * 8 + j * 8 + k;
  if (i < 0 || i >= c.count || c.palette == nullptr || !HasColour()) return;
  const uint8_t* e = c.palette + 3 * i;
  *c.red = e[0];
  *c.green = e[1];
  *c.blue = e[2];
  Close(c.window);
}

void PickScreenColor() {
  tcolorchooser& c = colorchooser;
  if (!HasColour()) return;
  const int32_t r = *c.red, g = *c.green, b = *c.blue;
  if (quickcolorpickerhook) quickcolorpickerhook();
  // The hook returns nothing, so a pick is recognised by a changed colour. Picking the colour that
  // was already set counts as no pick: the pop-up is redrawn and stays open.
  if (*c.red == r && *c.green == g && *c.blue == b) {
    if (drawwindowhook) drawwindowhook(c.window);
  } else {
    Close(c.window);
  }
}

namespace {
void RunHook(tcolorhook hook) {
  tcolorchooser& c = colorchooser;
  if (hook == nullptr || !HasColour()) return;
  const int32_t packed = hook(static_cast<uint8_t>(*c.red), static_cast<uint8_t>(*c.green),
                              static_cast<uint8_t>(*c.blue));
  // The hook's answer holds red in bits 16..23, green in 8..15 and blue in 0..7; higher bits are
  // dropped. 0xFF8000 gives 255, 128, 0. The pop-up closes whether or not the colour changed.
  const int32_t r = (packed >> 16) & 255, g = (packed >> 8) & 255, b = packed & 255;
  if (r != *c.red || g != *c.green || b != *c.blue) {
    *c.red = r;
    *c.green = g;
    *c.blue = b;
  }
  Close(c.window);
}
}  // namespace

void PickCustomColorHook() { RunHook(colorchooser.customhook); }
void PickImageColorHook() { RunHook(colorchooser.imagehook); }

void DrawGridPickerCells(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawRaisedBevel(x1, y1, x2, y2);
  const tgridpicker& p = gridpicker;
  // Without a count the grid is drawn with empty cells.
  const int32_t count = p.count ? *p.count : 0;
  int64_t i = static_cast<int64_t>(p.firstrow) * p.columns;
  for (int32_t j = 0; j < p.rows; ++j) {
    for (int32_t k = 0; k < p.columns; ++k, ++i) {
      const int32_t x = x1 + 4 + k * (p.cellwidth + 1), y = y1 + 4 + j * (p.cellheight + 1);
      DrawRectUnclipped(x, y, x + p.cellwidth + 1, y + p.cellheight + 1, 0);
      if (i < 0 || i >= count) continue;
      // Cells are numbered from 1 for the drawing callback and the selection, while i counts from
      // 0.
      const int32_t n = static_cast<int32_t>(i + 1);
      if (p.cell) p.cell(n, x + 1, y + 1, x + p.cellwidth, y + p.cellheight);
      // Drawn after the cell's content so that the content does not cover the mark.
      if (p.selection && *p.selection == n)
        DrawRaisedBevel(x + 1, y + 1, x + p.cellwidth, y + p.cellheight);
    }
  }
}

void ClickGridPickerCell(int32_t x, int32_t y) {
  tgridpicker& p = gridpicker;
  const int32_t k = CellAt(x, p.cellwidth + 1, p.columns), j = CellAt(y, p.cellheight + 1, p.rows);
  if (k < 0 || j < 0 || p.count == nullptr) return;
  // With 5 columns and first row 3, row 1 and column 2 give (3 + 1) * 5 + 2 = 22, which is stored
  // as selection 23. A click past the last cell leaves the pop-up open.
  const int64_t i = (static_cast<int64_t>(p.firstrow) + j) * p.columns + k;
  if (i < 0 || i >= *p.count) return;
  if (p.selection) *p.selection = static_cast<int32_t>(i + 1);
  Close(p.window);
}

}  // namespace tobra
