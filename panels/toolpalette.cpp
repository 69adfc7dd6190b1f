/*
 * Draws the two-column tool palette, turns clicks on it into changes of tool, sub-tool, colours,
 * edit target and view toggles, and chooses the mouse cursor for a point of the image. openicons
 * lays out the click and hint rectangles, while drawicons paints the content from its own fixed
 * offsets, so the two sets of numbers must change together. A click on a tool goes through
 * clickedicon to ClickTool; on the tool already active, SecondClick offers a menu and writes the
 * choice through ToolRow(tool).submode. That value then selects the icon, the description and the
 * cursor.
 */
#include "panels/toolpalette.h"

#include "image/imageslots.h"
#include "panels/colorpicker.h"
#include "panels/colorwindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/docwindow.h"
#include "image/image.h"
#include "image/paths.h"
#include "image/layers.h"
#include "image/view.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "platform/screen/os_sysinfo.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_statusbar.h"
#include "toolkit/menus.h"
#include "tools/canvasclick.h"
#include "tools/infobar.h"
#include "tools/notes.h"
#include "tools/paintcolor.h"
#include "tools/toolicons.h"
#include "tools/tooloptions.h"
#include "tools/toolsettings.h"
#include "tools/toolwindows.h"

namespace tobra {

// Paints the about panel's picture with its top left corner at (x, y). While it is null,
// aboutauthor fills the 540 x 345 panel with white instead.
void (*drawsplashhook)(int32_t x, int32_t y) = nullptr;
std::string AboutVersion = "0.1.0", AboutBuild = "1", AboutEdition = "Linux edition";

namespace {

struct tpalettetool {
  const char* name;
  // Used here only for the text of the hint; changing it does not change which key selects the
  // tool.
  char key;  // 0: none
};
// In palette order: row r, column c is tool 2(r - 1) + c.
const tpalettetool palettetools[toolcount + 1] = {
    {"", 0},
    {"Move tool", 'V'},
    {"Object select", 'M'},
    {"Selection", 'Q'},
    {"Magic wand", 'W'},
    {"Stamp tool", 'S'},
    {"Transform tool", 'C'},
    {"Airbrush", 'A'},
    {"Brush", 'B'},
    {"Eraser", 'E'},
    {"BrushFX", 'Y'},
    {"Spray", 'J'},
    {"Fill can", 'F'},
    {"Pan image", 'H'},
    {"Zoom tool", 'Z'},
    {"Gradient", 'G'},
    {"Text tool", 'T'},
    {"Bezier curve", 'P'},
    {"Line tool", 'L'},
    {"Circle or ellipse", 'D'},
    {"Rectangle", 'R'},
    {"Custom shape", 'U'},
    {"Polygon", 0},
    {"Notes tool", 'N'},
    {"Preview in browser", 'O'},
    {"Slice tool", 'K'},
    {"Image map tool", 'I'},
};

// Sub-tool menus: captions and the values they set.
const tsubtoolitem objectitems[] = {{"Object select", 1}, {"Path point edit", 2}, {"Path tool", 3}};
// Position and value differ in this list, as 3 and 6 are left out: the third item sets 4 and the
// fifth sets 7. SecondClick therefore looks the value up and does not store the position.
const tsubtoolitem selectionitems[] = {
    {"Rectangular selection", 1},     {"Circular selection", 2}, {"Line selection (horizontal)", 4},
    {"Line selection (vertical)", 5}, {"Lasso selection", 7},    {"Polygon selection", 8}};
const tsubtoolitem transformitems[] = {
    {"Transformation tool", 1}, {"Perspective tool", 2}, {"Crop tool", 3}};
const tsubtoolitem panitems[] = {
    {"Document panning", 1}, {"Color picker", 2}, {"Color sampler", 3}, {"Ruler tool", 4}};
const tsubtoolitem gradientitems[] = {{"Linear gradient", 1},
                                      {"Circular gradient", 2},
                                      {"Rectangular gradient", 3},
                                      {"Angle gradient", 4}};
const tsubtoolitem bezieritems[] = {
    {"Bezier tool", 1}, {"Bezier tool with Brush", 2}, {"Bezier tool with BrushFX", 3}};
const tsubtoolitem lineitems[] = {
    {"Line tool", 1}, {"Line tool with Brush", 2}, {"Line tool with BrushFX", 3}};
const tsubtoolitem circleitems[] = {{"Circle tool", 1},
                                    {"Circle tool with Brush", 2},
                                    {"Circle tool with BrushFX", 3},
                                    {"Circle vector tool", 4}};
const tsubtoolitem rectangleitems[] = {{"Rectangle tool", 1},
                                       {"Rectangle tool with Brush", 2},
                                       {"Rectangle tool with BrushFX", 3},
                                       {"Rectangle vector tool", 4}};
const tsubtoolitem shapeitems[] = {{"Shape tool", 1},
                                   {"Shape tool with Brush", 2},
                                   {"Shape tool with BrushFX", 3},
                                   {"Shape vector tool", 4}};
const tsubtoolitem polygonitems[] = {
    {"Polygon tool", 1}, {"Polygon tool with Brush", 2}, {"Polygon tool with BrushFX", 3}};
const tsubtoolitem sliceitems[] = {{"Draw slice tool", 1}, {"Select slice tool", 2}};
const tsubtoolitem mapitems[] = {
    {"Map select tool", 1}, {"Rectangle map", 2}, {"Circle map", 3}, {"Polygon map", 4}};

// Takes the length from the array's type, so a row added to a table appears in the menu with no
// count to adjust.
template <size_t n>
int32_t Items(const tsubtoolitem (&table)[n], const tsubtoolitem*& items) {
  items = table;
  return int32_t(n);
}

// BrushFX is named apart because SubToolItems returns 0 for it: its menu is made from brushfxtable
// at run time.
bool HasSubTools(int32_t tool) {
  const tsubtoolitem* items = nullptr;
  return SubToolItems(tool, items) > 0 || tool == toolbrushfx;
}

// Gives 0 for a tool without a setting. The sub-tool tables start at 1, so 0 matches none of their
// entries.
int32_t SubMode(int32_t tool) {
  const int32_t* mode = ToolRow(tool).submode;
  return mode != nullptr ? *mode : 0;
}

const char* const altaligntail =
    "(Alt - horizontal align, Shift - vertical align, Ctrl - pick color)";

// The description of a sub-mode value from a list, "" for one it lacks.
const char* Pick(int32_t value, std::initializer_list<std::pair<int32_t, const char*>> list) {
  for (const auto& [v, text] : list)
    if (v == value) return text;
  return "";
}

std::string T(const char* text) { return std::string(TranslateMessage(text)); }

// The BrushFX name of a type, "" outside the table.
std::string BrushFxName(int32_t type) {
  // Types count from 1 and the table from 0. strnlen stops at the size of the field, so a name
  // that fills it without a closing zero is still read correctly.
  if (brushfxtable == nullptr || type < 1 || type > brushfxcount) return "";
  const tbrushfx& fx = brushfxtable[type - 1];
  return std::string(fx.name, strnlen(fx.name, sizeof fx.name));
}

// Blocks the caller but keeps taking in events, since the release itself arrives through
// processmessages. A request to quit also ends the wait; otherwise a held button could keep the
// program from closing.
void WaitLeftRelease() {
  while (mousebuttons[0] != 0 && !quitrequested) processmessages();
}

bool PaletteOpen() {
  return ToolWindowId >= 1 && ToolWindowId <= maxwindows && windows[ToolWindowId].inuse;
}

// The second click on the active tool: its sub-tool menu, or 1:1 for the
// zoom tool.
void SecondClick(int32_t tool) {
  // The press that asked for the menu ends before it opens, and its
  // release is taken in, so that it does not close the menu at once.
  WaitLeftRelease();
  ProcessPendingMessages();
  // The inverse of ToolAtPoint's formula: tool 10 gives row 9 / 2 + 1 = 5 and column 9 % 2 + 1 =
  // 2.
  const int32_t r = (tool - 1) / 2 + 1, c = (tool - 1) % 2 + 1;
  if (tool == toolzoom) {
    const int32_t image = ActiveToolImage();
    if (image == 0 || setimagezoomhook == nullptr) return;
    const twinrecord& w = windows[images[image].window];
    // The point passed is the middle of the view in screen coordinates; the view's edges are
    // relative to the window. A view from 20 to 420 in a window at x = 100 gives 100 + 20 + 200 =
    // 320.
    setimagezoomhook(image, w.x1 + w.viewx1 + (w.viewx2 - w.viewx1) / 2,
                     w.y1 + w.viewy1 + (w.viewy2 - w.viewy1) / 2, 0, false, ZoomFitWindow != 0);
    return;
  }
  // A tool without a setting has nothing a menu could change, so the second click ends here.
  int32_t* setting = ToolRow(tool).submode;
  if (setting == nullptr || !PaletteOpen()) return;
  const trect client = ClientRect(ToolWindowId);
  // The menu opens near the lower right corner of the button. Tool 10, in row 5 and column 2,
  // gives (45, 160) from the client's corner, while its hint rectangle ends at (49, 150).
  const int32_t x = client.x1 + 21 + 24 * (c - 1), y = client.y1 + 64 + 24 * (r - 1);
  std::vector<tchoiceitem> items, extra;
  std::vector<int32_t> values;
  if (tool == toolbrushfx) {
    // Types 1 to 7 fill the main menu and the later ones the submenu, each in order and without
    // gaps. An empty name is kept as a separator, because dropping it would shift the positions,
    // and for BrushFX the position is the type itself: with 7 main items, the first submenu item
    // comes back as 8.
    for (int32_t type = 1; type <= brushfxcount; ++type) {
      tchoiceitem item;
      item.caption = BrushFxName(type);
      if (type <= 7) {
        if (type == 1 || type == 2 || type == 3 || type == 5 || type == 6)
          item.icon = ToolIcon(toolbrushfx, type);
        items.push_back(item);
      } else {
        extra.push_back(item);
      }
    }
  } else {
    const tsubtoolitem* list = nullptr;
    const int32_t count = SubToolItems(tool, list);
    for (int32_t i = 0; i < count; ++i) {
      items.push_back({0, 0, T(list[i].caption), ToolIcon(tool, list[i].value)});
      // Filled in step with items, so that position i + 1 in the menu finds its value at index i.
      values.push_back(list[i].value);
    }
  }
  const int32_t count = int32_t(items.size());
  const int32_t chosen = ChoiceMenu(x, y, items.data(), extra.empty() ? nullptr : extra.data(),
                                    count, int32_t(extra.size()));
  if (tool == toolbrushfx) {
    // A result outside the list, 0 included, leaves the setting as it was, and so does a type
    // without a name, which is only a separator.
    if (chosen >= 1 && chosen <= count + int32_t(extra.size()) && !BrushFxName(chosen).empty())
      *setting = chosen;
  } else if (chosen >= 1 && chosen <= count) {
    *setting = values[size_t(chosen - 1)];
  }
  RedrawToolOptions();
}

// ClickTool calls this when the object tool is entered or left. Hidden documents, those without
// paths and those whose window is gone are skipped.
void RedrawDocumentsWithPaths() {
  for (int32_t i = 1; i <= maximages; ++i)
    if (ImageVisible(i) && images[i].pathcount > 0 && images[i].window >= 1 &&
        images[i].window <= maxwindows && windows[images[i].window].inuse)
      DrawWindow(images[i].window);
}

void ColourClick(int32_t which) {
  if (which == 2) OpenBackgroundColorPicker();
  else opencolorpicker();
}

void ColourChanged() {
  RedrawToolPalette();
  RedrawInfoBar();
}

// The cursor table: by tool, and for tools with sub-tools by value; a
// value not listed keeps the current cursor (-1).
int32_t BaseCursor(int32_t tool) {
  const int32_t m = SubMode(tool);
  switch (tool) {
    case toolmove: return cursorarrowmove;
    case toolobject: return m == 1 || m == 2 ? cursorwhitearrow : m == 3 ? cursornib : -1;
    case toolselection:
    case toolmagicwand:
    case toolfill: return cursorcross;
    case toolstamp:
    case tooleraser:
    case toolbrushfx:
    case toolspray: return cursorpencil;
    case tooltransform: return m == 1 || m == 2 ? cursorarrow : m == 3 ? cursorcross : -1;
    case toolairbrush: return cursorpen;
    case toolbrush: return cursorbrush;
    case toolpan:
      return m == 1 ? cursorhand : m == 2 || m == 3 ? cursorpipette : m == 4 ? cursorcross : -1;
    case toolzoom: return cursorzoomin;
    case toolbrowser: return cursorarrow;
    case toolslice: return m == 1 ? cursorcross : m == 2 ? cursorwhitearrow : -1;
    case toolmap: return m == 1 ? cursorwhitearrow : m >= 2 && m <= 4 ? cursorpoint : -1;
    // The range runs in palette order from the gradient to the notes tool. A tool number added
    // between them gets the cross unless it has its own case above.
    default: return tool >= toolgradient && tool <= toolnotes ? cursorcross : -1;
  }
}

// Both ends belong to the range, so In(v, b - 3, b + 3) accepts seven values.
bool In(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

// The name is cut to 22 characters before the key is added, so a long translation cannot push the
// key out. Tool 1 gives "Move tool (V)" when untranslated; the polygon tool has no key and shows
// its name alone.
std::string ToolHint(int32_t tool) {
  if (tool < 1 || tool > toolcount) return "";
  std::string name = T(palettetools[tool].name).substr(0, 22);
  if (palettetools[tool].key != 0) name += std::string(" (") + palettetools[tool].key + ")";
  return name;
}

// Returns the number of entries and points items at a static table, which the caller must not
// free. For a tool without a list items is null and the count 0, so a loop over the count never
// touches the pointer.
int32_t SubToolItems(int32_t tool, const tsubtoolitem*& items) {
  items = nullptr;
  switch (tool) {
    case toolobject: return Items(objectitems, items);
    case toolselection: return Items(selectionitems, items);
    case tooltransform: return Items(transformitems, items);
    case toolpan: return Items(panitems, items);
    case toolgradient: return Items(gradientitems, items);
    case toolbezier: return Items(bezieritems, items);
    case toolline: return Items(lineitems, items);
    case toolcircle: return Items(circleitems, items);
    case toolrectangle: return Items(rectangleitems, items);
    case toolshape: return Items(shapeitems, items);
    case toolpolygon: return Items(polygonitems, items);
    case toolslice: return Items(sliceitems, items);
    case toolmap: return Items(mapitems, items);
    default: return 0;
  }
}

// Made anew from the current sub-mode at each call, so the text follows a choice in the sub-tool
// menu. An unknown tool gives "", which drawicons takes as a sign to leave the status line alone.
std::string ToolDescription(int32_t tool) {
  const int32_t m = SubMode(tool);
  switch (tool) {
    case toolmove:
      return T(
          "Move layer (Alt - horizontal, Ctrl - vertical, Shift - select and lock, Ctrl+Alt - "
          "duplicate), click inside selection to cut and paste");
    case toolobject:
      return T(
          "Object select (click to select vector object, click and drag to move it inside "
          "vector layer)");
    case toolselection:
      return T(Pick(m, {{1, "Rectangle selection"},
                        {2, "Circle selection"},
                        {4, "Horizontal selection"},
                        {5, "Vertical selection"},
                        {7, "Lasso selection"},
                        {8, "Polygon selection"}})) +
             " " +
             T("(Alt - add, Ctrl - invert, LeftShift - subtract, RightShift - constrain "
               "proportions)");
    case toolmagicwand: return T("Magic wand (Alt - add, Shift - subtract, Ctrl - invert)");
    case toolstamp: return T("Stamp tool (Ctrl-click or right-click to select clone source point)");
    case tooltransform:
      return T(Pick(m, {{1, "Transformation tool"}, {2, "Perspective tool"}, {3, "Crop tool"}}));
    case toolairbrush:
      return T("Airbrush (Alt - horizontal align, Shift - vertical align, Ctrl - pick color)");
    case toolbrush:
      return T("Brush (Alt - horizontal align, Shift - vertical align, Ctrl - pick color)");
    case tooleraser: return T("Eraser (Alt - force transparent erase, Ctrl - read color)");
    case toolbrushfx: {
      std::string name = T("Brush FX");
      // The type's title is read from the BrushFX menu; while that menu does not exist, the
      // general name stands in.
      if (BrushFxMenu != nullptr) name = MenuItemTitle(m, BrushFxMenu);
      return name + " " + T(altaligntail);
    }
    case toolspray: return T("Spray");
    case toolfill: return T("Fill can, by clicking fill area with same color (Ctrl - pick color)");
    case toolpan:
      return T(Pick(
          m,
          {{1, "Document panning"}, {2, "Color picker"}, {3, "Color sampler"}, {4, "Ruler tool"}}));
    case toolzoom:
      return T(
          "Zoom tool (click to zoom, click and drag to zoom to area, Alt or right-click to "
          "zoom out)");
    case toolgradient:
      return T(
          "Draw gradient (Alt - horizontal align, Ctrl - vertical align, Shift - align to 45 "
          "degrees)");
    case tooltext: return T("Text tool, used to insert or modify text in image");
    case toolbezier:
      return T(
          "Draw bezier curve (Alt - horizontal align, Shift - vertical align, Ctrl - pick color)");
    case toolline:
      return T(
          "Draw line, by dragging choose second line point (Alt - horizontal align, Shift - "
          "vertical align, Ctrl - pick color)");
    case toolcircle: return T("Draw circle or ellipse (Alt - lock circle, Ctrl - pick color)");
    case toolrectangle: return T("Draw rectangle (Alt - lock side ratio, Ctrl - pick color)");
    case toolshape: return T("Draw custom shape");
    case toolpolygon:
      return T(
          "Draw polygon, right click to cancel (Alt - horizontal align, Shift - vertical "
          "align, Ctrl - pick color)");
    case toolnotes:
      return T(
          "Click to select note, double-click to expand, drag to move note, right-click for "
          "additional options");
    case toolbrowser: return T("Preview optimized slices, maps and rollovers in web browser");
    case toolslice:
      return T(Pick(m, {{1, "Draw slice or divide currently selected one"},
                        {2, "Select, move or resize slice in image"}}));
    case toolmap:
      return T(Pick(m, {{1, "Select, move or resize map objects in image"},
                        {2, "Draw rectangular map object"},
                        {3, "Draw circle map object"},
                        {4, "Draw polygon map object"}}));
    default: return "";
  }
}

int32_t ToolAtPoint(int32_t x, int32_t y) {
  // x and y count from the grid's corner and each button is 24 pixels square. (30, 100) lies in
  // column 2 and row 100 / 24 + 1 = 5, which is tool 2 * 4 + 2 = 10. The clamp keeps a y outside
  // the grid on the first or last row.
  const int32_t c = x < 24 ? 1 : 2;
  const int32_t r = std::clamp(y / 24 + 1, 1, 13);
  return 2 * (r - 1) + c;
}

void RedrawToolPalette() {
  if (PaletteOpen()) DrawWindow(ToolWindowId);
}

// The rectangle passed in is only the tool grid, yet everything else is painted from it as well.
// With the grid at (2, 31)-(49, 342) in the client area, the logo starts at y = 31 - 28 = 3 and
// the two toggles at 342 + 68 = 410, the same values as their click areas in openicons.
void drawicons(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t small = desktopshade2, large = desktopshade1;
  // The logo, framed by two sunken lines.
  const int32_t ly = y1 - 28;
  DarkenHLine(x1 - 2, x1 + 49, ly - 2, large), DarkenVLine(x1 - 2, ly - 2, ly + 26, large);
  LightenHLine(x1 - 2, x1 + 49, ly + 26, large), LightenVLine(x1 + 49, ly - 2, ly + 26, large);
  DarkenHLine(x1 - 1, x1 + 48, ly - 1, small), DarkenVLine(x1 - 1, ly - 1, ly + 25, small);
  DrawBmpAlpha(x1, ly, SmallIcon(iconlogo));
  if (FlatToolbar == 0) {
    DarkenHLine(x1 - 1, x2 + 1, y1 - 1, small), DarkenVLine(x1 - 1, y1 - 1, y2 + 2, small);
    LightenHLine(x1 - 1, x2 + 1, y2 + 2, small), LightenVLine(x2 + 1, y1 - 1, y2 + 2, small);
  }
  for (int32_t tool = 1; tool <= toolcount; ++tool) {
    const int32_t r = (tool - 1) / 2 + 1, c = (tool - 1) % 2 + 1;
    const int32_t x = x1 + 24 * (c - 1), y = y1 + 1 + 24 * (r - 1);
    const bool active = tool == ActiveTool;
    // In the flat style only the active tool gets a background and edge lines; in the other style
    // each button has a bevel, sunken for the active tool.
    if (FlatToolbar != 0) {
      if (active) {
        LightenBar(x, y, x + 23, y + 23, large);
        DarkenHLine(x, x + 23, y, small), DarkenVLine(x, y, y + 23, small);
      }
    } else if (active) {
      DrawSunkenBevel(x, y, x + 23, y + 23);
    } else {
      DrawRaisedBevel(x, y, x + 23, y + 23);
    }
    if (HasSubTools(tool)) {
      const uint32_t black = rgbtocolor(0, 0, 0);
      // Three rows of 1, 2 and 3 pixels, all ending at x + 21, form the small corner triangle that
      // tells of a sub-tool menu.
      putpixel(x + 21, y + 19, black);
      hline(x + 20, x + 21, y + 20, black);
      hline(x + 19, x + 21, y + 21, black);
    }
    int32_t dx = 0, dy = 0;
    if (tool == toolmove) dx = 1, dy = 2;
    if (tool == toolobject && SubMode(tool) == 1) dx = 3, dy = 2;
    // The icon is chosen by sub-mode too, so the button shows the sub-tool picked last. A new
    // sub-mode therefore needs a redraw of the palette.
    DrawBmpAlpha(x + dx, y + dy, ToolIcon(tool, SubMode(tool)));
  }
  // The groove under the grid.
  DarkenHLine(x1 + 3, x2 - 3, y2 + 8, large);
  LightenHLine(x1 + 3, x2 - 3, y2 + 9, large);
  // The colour squares.
  const int32_t cy = y2 + 14;
  DarkenRect(x1 + 16, cy + 6, x1 + 42, cy + 29, small);
  DarkenRect(x1 + 9, cy - 1, x1 + 35, cy + 22, small);
  const uint32_t black = rgbtocolor(0, 0, 0);
  DrawRect(x1 + 17, cy + 7, x1 + 41, cy + 28, black);
  // The colour window's grey model shows the colours' grey values.
  const bool grey = ColorWindowId != 0 && ColorWindowMode == paintmodelgrey;
  // Fills the inside of a colour square, 23 pixels wide and 20 high; the black frame around it is
  // drawn separately.
  const auto square = [grey](const tpaintcolor& c, int32_t x, int32_t y) {
    const auto& rgb = c.rgb.rgb8;
    const uint8_t g = c.grey.grey8.grey;
    for (int32_t i = 0; i < 20; ++i)
      for (int32_t j = 0; j < 23; ++j) {
        // The dither position is handed over through these two globals, so they must be set before
        // each colour is computed. Counting from the square's own corner keeps the pattern the
        // same wherever the window stands.
        ditherx = j, dithery = i;
        putpixel(x + j, y + i,
                 grey ? rgbtocolordither(g, g, g) : rgbtocolordither(rgb.red, rgb.green, rgb.blue));
      }
  };
  // The background goes first because the squares overlap from x1 + 18 to x1 + 33; drawn the other
  // way round, it would cover a corner of the foreground colour.
  square(BackgroundPaintColor, x1 + 18, cy + 8);
  square(ForegroundColor, x1 + 11, cy + 1);
  DrawRect(x1 + 10, cy, x1 + 34, cy + 21, black);
  DrawBmpAlpha(x1 + 37, cy - 1, SmallIcon(iconswapcolors));
  DrawBmpAlpha(x1 + 9, cy + 24, SmallIcon(icondefaultcolors));
  // The edit target.
  const int32_t image = ActiveToolImage();
  if (image != 0) {
    // The clamp keeps the highlight on one of the three icons whatever the image holds. Target 2
    // marks x1 + 32 to x1 + 47.
    const int32_t t = std::clamp(images[image].edittarget, 0, 2);
    LightenBar(x1 + 16 * t, y2 + 49, x1 + 16 * t + 15, y2 + 64, large);
    DarkenHLine(x1 + 16 * t, x1 + 16 * t + 15, y2 + 49, small);
    DarkenVLine(x1 + 16 * t, y2 + 49, y2 + 64, small);
  }
  // Relies on the icons for image, mask and selection having consecutive numbers in this order.
  for (int32_t t = 0; t < 3; ++t)
    DrawBmpAlpha(x1 + 1 + 16 * t, y2 + 50, SmallIcon(iconeditimage + t));
  // The slice and image-map toggles.
  const int32_t k = Button_OverSize;
  auto panel = [&](int32_t px1, int32_t px2, bool on, const uint8_t* icon) {
    if (on) DrawSunkenPanel(px1, y2 + 68, px2, y2 + 91);
    else DrawRaisedPanel(px1, y2 + 68, px2, y2 + 91);
    DrawBmpAlpha(px1, y2 + 68, icon);
  };
  // k moves the two panels apart: at 0 they touch at x1 + 23 and x1 + 24, at 1 the left one ends
  // at x1 + 22 and the right one starts at x1 + 25.
  panel(x1 - k, x1 + 23 - k, ShowSlices != 0, SmallIcon(iconshowslices));
  panel(x1 + 24 + k, x1 + 47 + k, ShowMaps != 0, ToolIcon(toolmap, 1));
  if (Button_Over.image == nullptr) DarkenRect(x1 - 1, y2 + 67, x1 + 48, y2 + 92, small);
  // The status text.
  const std::string description = ToolDescription(ActiveTool);
  // The comparison spares the status bar a redraw on each repaint of the palette. When another
  // message stands there, a repaint replaces it, and the resting text is set along with it.
  if (!description.empty() && statustext != description) {
    statustext = restingstatustext = description;
    DrawStatusBar();
  }
}

// Serves both clicks on the palette and the "clickedicon" command, so the number is checked here.
// On the active tool the menu runs to its end first; the rest then still runs, and its redraws
// show the icon and settings of the new sub-tool.
void ClickTool(int32_t tool) {
  if (tool < 1 || tool > toolcount) return;
  if (tool == ActiveTool) SecondClick(tool);
  // Kept because ActiveTool is overwritten before the comparisons below need the former tool.
  const int32_t old = ActiveTool;
  PreviousTool = ActiveTool;
  ActiveTool = tool;
  RedrawToolPalette();
  RedrawInfoBar();
  RedrawToolOptions();
  // Only entering or leaving the object tool matters here; switching between two other tools, or
  // clicking the same one again, leaves the documents as they are.
  if (old != tool && (old == toolobject || tool == toolobject)) RedrawDocumentsWithPaths();
  if (old != tool && (old == tooltransform || tool == tooltransform)) {
    // Entering the transform tool switches the boundaries on and leaving it switches them off,
    // whatever they were before. Changes between other tools do not touch the setting.
    ShowLayerBoundaries = tool == tooltransform ? 1 : 0;
    if (activewindow >= 1 && activewindow <= maxwindows && windows[activewindow].inuse)
      DrawWindow(activewindow);
  }
  // The press that chose the tool ends here: held, the main loop would take
  // it again as a second click on the now active tool and open its menu.
  WaitLeftRelease();
}

void clickedicon(int32_t x, int32_t y) { ClickTool(ToolAtPoint(x, y)); }

// Shows items as a menu, with extra in a submenu if there are any, and returns one running number:
// 1 to count for the main list, then count + 1 onwards for the submenu. Separators keep their
// place in that numbering. An empty caption makes a separator, and longer ones are cut to 31
// characters.
int32_t ChoiceMenu(int32_t x, int32_t y, const tchoiceitem* items, const tchoiceitem* extra,
                   int32_t count, int32_t extracount) {
  tmenu* extramenu = nullptr;
  if (extra != nullptr && extracount > 0) {
    // The submenu is built first, since it must be complete when the main menu takes it in. Its
    // numbers start above 100, which tells its items from those of the main list as long as that
    // has no more than 100.
    NewMenuFrom(100);
    for (int32_t i = 0; i < extracount; ++i)
      AddMenuItem(extra[i].caption.substr(0, 31), extra[i].caption.empty() ? miseparator : 0);
    extramenu = CurrentMenu();
  }
  NewMenu();
  for (int32_t i = 0; i < count && items != nullptr; ++i) {
    const std::string caption = items[i].caption.substr(0, 31);
    if (caption.empty()) {
      AddMenuItem("", miseparator);
      continue;
    }
    AddMenuItem(caption, items[i].icon != nullptr ? miicon : 0);
    // AddMenuItem takes no icon, so it is attached afterwards to the item just added, the last one
    // in the menu being built.
    buildmenu->items.back().icon = items[i].icon;
  }
  if (extramenu != nullptr) AddSubMenu(TranslateMessage("Other..."), extramenu, 0);
  tmenu* menu = CurrentMenu();
  int32_t result = 0;
  ExecMenu(x, y, menu, result, emraised);
  FreeMenuTree(menu);
  // With 7 main items, 103 is the third item of the submenu and becomes 103 - 100 + 7 = 10.
  return result > 100 ? result - 100 + count : result;
}

// Within two image pixels on both axes.
bool NearPoint(int32_t mx, int32_t my, float x, float y) {
  // Measured in image pixels, not screen pixels, and 2.0 itself still counts: a point at 10.0 is
  // hit from 8 to 12.
  return std::fabs(float(mx) - x) <= 2.0f && std::fabs(float(my) - y) <= 2.0f;
}

// The path tool's pointer over the anchors and control points of the shown
// paths; later hits win.
int32_t PathCursorAt(timage& img, int32_t mx, int32_t my, int32_t cursor) {
  // Returns the cursor passed in when nothing is hit, so the caller's choice stays. Hidden paths
  // are passed over.
  for (int32_t k = 0; k < img.pathcount && img.paths != nullptr; ++k) {
    tpath& path = img.paths[k];
    if (path.visible == 0) continue;
    for (int32_t g = 0; g < path.segmentcount && path.segments != nullptr; ++g) {
      tpathsegment& seg = path.segments[g];
      const tanchor* pieces = SegmentPieces(seg);
      // Must come before pieces[0] is read below: an empty segment has no first anchor.
      if (pieces == nullptr || seg.pointcount < 1) continue;
      if (ToolObject == 3) cursor = cursornibplus;
      for (int32_t q = 0; q < seg.pointcount; ++q) {
        const tanchor& a = pieces[q];
        const bool anchor =
            NearPoint(mx, my, a.startx, a.starty) || NearPoint(mx, my, a.endx, a.endy);
        const bool control = NearPoint(mx, my, a.control1x, a.control1y) ||
                             NearPoint(mx, my, a.control2x, a.control2y);
        // The tests on ToolObject use the values of objectitems: 1 moves whole objects, 2 edits
        // single points and 3 is the path tool. Only the point editor reacts to control points.
        if (ToolObject == 1 && anchor) cursor = cursormove;
        // A straight piece's controls lie on its anchors: the anchor wins.
        if (ToolObject == 2 && control) cursor = cursorpoint;
        if (ToolObject == 2 && anchor) cursor = cursornibx;
        if (ToolObject == 3 && anchor) cursor = cursornibminus;
      }
      // On the segment's first anchor the path tool closes it.
      if (ToolObject == 3 && NearPoint(mx, my, pieces[0].startx, pieces[0].starty))
        cursor = cursornibcircle;
    }
  }
  return cursor;
}

// Starts from the tool's base cursor and lets the later steps override it: layer corners, notes,
// the selection, paths and finally the view tab. The order is the priority, so a new case belongs
// where it should win. mx and my are image coordinates.
int32_t ToolCursorAt(int32_t image, int32_t mx, int32_t my) {
  if (image < 1 || image > maximages || !images[image].inuse) return cursorarrow;
  timage& img = images[image];
  int32_t cursor = BaseCursor(ActiveTool);
  // For a sub-mode without an entry the cursor last stored in ToolCursor stays; the arrow is used
  // when there is none yet.
  if (cursor < 0) cursor = ToolCursor > 0 ? ToolCursor : cursorarrow;
  const bool frame = ActiveTool == toolmove || (ActiveTool == tooltransform && ToolTransform == 1);
  // The corners react only while the layer boundaries are switched on, and the layer number is
  // checked before Layer is called with it.
  if (frame && ShowLayerBoundaries != 0 && img.currentlayer >= 1 &&
      img.currentlayer <= img.layercount && img.layers != nullptr) {
    const tlayer& l = Layer(img, img.currentlayer);
    const int32_t bx1 = l.boundsx1, by1 = l.boundsy1, bx2 = l.boundsx2, by2 = l.boundsy2;
    // Each corner has a wide zone reaching 6 pixels outwards and 3 inwards. For a layer starting
    // at (100, 50) the point (95, 46) lies in 94..103 by 44..53 and gets the corner cursor.
    if (In(mx, bx1 - 6, bx1 + 3) && In(my, by1 - 6, by1 + 3)) cursor = cursorcornerrightdown;
    if (In(mx, bx2 - 3, bx2 + 6) && In(my, by2 - 3, by2 + 6)) cursor = cursorcornerupleft;
    if (In(mx, bx2 - 3, bx2 + 6) && In(my, by1 - 6, by1 + 3)) cursor = cursorcornerleftdown;
    if (In(mx, bx1 - 6, bx1 + 3) && In(my, by2 - 3, by2 + 6)) cursor = cursorcornerupright;
    // The narrow zone, 3 pixels either way, is tested after the wide one it lies in, so it wins:
    // for the same layer (98, 49) gets the resize cursor. Tested first, it would be overwritten
    // each time.
    if ((In(mx, bx1 - 3, bx1 + 3) && In(my, by1 - 3, by1 + 3)) ||
        (In(mx, bx2 - 3, bx2 + 3) && In(my, by2 - 3, by2 + 3)))
      cursor = cursorsizenwse;
    if ((In(mx, bx2 - 3, bx2 + 3) && In(my, by1 - 3, by1 + 3)) ||
        (In(mx, bx1 - 3, bx1 + 3) && In(my, by2 - 3, by2 + 3)))
      cursor = cursorsizenesw;
  }
  // Notes keep their screen size: the parts are where the box is drawn.
  int32_t sx = 0, sy = 0;
  // Read only for the notes tool; for other tools the screen position stays 0 and is not used.
  if (ActiveTool == toolnotes) GetMousePos(sx, sy);
  if (const int32_t note = ActiveTool == toolnotes ? NoteAtScreen(image, sx, sy) : 0; note != 0) {
    const trect n = NoteScreenRect(image, note);
    cursor = cursortext;
    if (sx >= n.x2 - 5 && sy >= n.y2 - 5) cursor = cursorsizenwse;
    // The top strip of a note is tested after the lower right corner, so on a very low note moving
    // wins over resizing. Within the strip the last 17 pixels on the right get the pointing
    // cursor.
    if (sy <= n.y1 + 17) {
      cursor = cursormove;
      if (sx >= n.x2 - 17) cursor = cursorpoint;
    }
  }
  // The move cursor appears over selected pixels only in the rectangular mode and with none of
  // Alt, Ctrl and left Shift held, since these keys add, invert or subtract. The bounds are
  // checked before the pixel is read, so a pointer beside the image reads nothing.
  if (ActiveTool == toolselection && img.hasselection && SelectionMode == 1 && !AltDown() &&
      !CtrlDown() && !LeftShiftDown() && In(mx, 0, img.width - 1) && In(my, 0, img.height - 1) &&
      SelectionPixelGet(image, mx, my) > 0)
    cursor = cursorarrowmove;
  if (ActiveTool == toolobject) cursor = PathCursorAt(img, mx, my, cursor);
  // Comes last and so overrides the choices above: on the optimized and preview tabs most tools
  // show the plain arrow. The preview tab spares BrushFX and pan, the optimized tab also gradient,
  // shape and polygon.
  if (img.viewmode == viewtabbed) {
    const int32_t t = ActiveTool;
    if (img.viewtab == viewtaboptimized && t != toolbrushfx && t != toolpan && t != toolgradient &&
        t != toolshape && t != toolpolygon)
      cursor = cursorarrow;
    if (img.viewtab == viewtabpreview && t != toolbrushfx && t != toolpan) cursor = cursorarrow;
  }
  return cursor;
}

// Stores its result in ToolCursor, which ToolCursorAt reads back as its fallback on the next call.
// Without an image there is no point to test and the arrow is set.
void UpdateToolCursor() {
  const int32_t image = ActiveToolImage();
  if (image == 0) {
    ToolCursor = cursorarrow;
    return;
  }
  int32_t mx = 0, my = 0;
  ScreenToImage(image, mousex, mousey, mx, my);
  ToolCursor = ToolCursorAt(image, mx, my);
}

// Waits for the release, as a button held down would otherwise swap the colours back and forth.
// The position is not needed.
void PaletteSwapColors(int32_t, int32_t) {
  SwapColors();
  ColourChanged();
  WaitLeftRelease();
}

// Slot 1 is the foreground and becomes black, slot 2 is the background and becomes white. The
// command table calls it with (0, 0), as the position plays no part.
void RestoreDefaultColors(int32_t, int32_t) {
  SetPaintColorRGB(1, 0, 0, 0);
  SetPaintColorRGB(2, 255, 255, 255);
  ColourChanged();
  WaitLeftRelease();
}

// x counts from the left edge of three fields, each 16 pixels wide: 20 asks for the mask. A mask
// or selection that does not exist cannot be chosen, and the old target then stays. Holding the
// button only sets the same target again, so no wait for the release is needed.
void ClickEditTarget(int32_t x, int32_t) {
  const int32_t image = ActiveToolImage();
  if (image == 0) return;
  timage& img = images[image];
  if (x < 16) {
    SetEditTarget(image, editpixels);
  } else if (x < 32) {
    // The layer must be known to exist before its mask is asked for.
    if (img.currentlayer >= 1 && img.currentlayer <= img.layercount && img.layers != nullptr &&
        Layer(img, img.currentlayer).maskpresent != 0)
      SetEditTarget(image, editmask);
  } else if (img.hasselection != 0) {
    SetEditTarget(image, editselection);
  }
  RedrawToolPalette();
}

// The left 24 pixels toggle the slices, the rest the image maps. Without the wait at the end a
// held button would keep flipping the setting.
void ToggleSliceMapView(int32_t x, int32_t) {
  if (x < 24) ShowSlices = ShowSlices ? 0 : 1;
  else ShowMaps = ShowMaps ? 0 : 1;
  RedrawWorkArea();
  WaitLeftRelease();
}

// Each part has its own fallback, so the line is complete even if the system cannot be read: with
// the default values it is then "Linux version 0.1.0 (unknown machine), Linux edition build 1".
std::string AboutLine() {
  const tosversion os = ReadOsVersion();
  const std::string system = os.ok && !os.sysname.empty() ? os.sysname : "Linux";
  const std::string machine = os.ok && !os.machine.empty() ? os.machine : "unknown machine";
  return system + " " + T("version") + " " + AboutVersion + " (" + machine + "), " + AboutEdition +
         " " + T("build") + " " + AboutBuild;
}

// Draws the panel straight onto the screen instead of opening a window, so it runs its own loop
// until a click, a key or a request to quit, and has the work area repainted to remove the panel.
void aboutauthor() {
  int32_t x = 0, y = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(540, 345, x, y, x2, y2);
  if (drawsplashhook != nullptr) drawsplashhook(x, y);
  else bar(x, y, x + 539, y + 344, rgbtocolor(255, 255, 255));
  // currentfont is a global, so it is set back to 0 straight after the line; other text would
  // otherwise appear in this font.
  currentfont = 6;
  DrawTextUnclipped(x + 37, y + 135, AboutLine().substr(0, 255), rgbtocolor(96, 96, 96));
  currentfont = 0;
  updateall();
  // The click that opened the panel must end first, or the loop below would take it as the click
  // that closes it.
  WaitLeftRelease();
  while (!quitrequested && !MouseButtonRepeat(1) && !KeyPending()) processmessages();
  // The key that closed the panel is taken out of the queue so that it does not act as a command
  // afterwards; the wait below does the same for a click.
  if (KeyPending()) ReadKey();
  WaitLeftRelease();
  RedrawWorkArea();
}

void openicons() {
  if (PaletteOpen()) return;
  twindowmemory& memory = windowmemory[wmToolWindow];
  int32_t x1 = 5, y1 = 26, x2 = 62, y2 = 510;
  // A stored corner of (0, 0) counts as no stored position, and the default place is used.
  if (memory.x1 != 0 || memory.y1 != 0) x1 = memory.x1, y1 = memory.y1, x2 = x1 + 57, y2 = y1 + 457;
  ClampRectToDesktop(x1, y1, x2, y2);
  const int32_t win = OpenWindow(x1, y1, x2, y2, T("Tools"), wftoplayer | wfclickthrough);
  if (win == 0) return;
  // Set only after the window has opened, so a failure leaves ToolWindowId and the window memory
  // unchanged.
  ToolWindowId = win;
  memory.window = win;
  memory.open = 1;
  // Workspace 0 shows the palette on every workspace.
  windows[win].workspace = 0;
  BeginControls();
  // One hint for each button, in the same 24-pixel grid that ToolAtPoint uses: row 5, column 2
  // gives (26, 127)-(49, 150) and the hint of tool 10.
  for (int32_t r = 1; r <= 13; ++r)
    for (int32_t c = 1; c <= 2; ++c)
      AddHint(2 + 24 * (c - 1), 31 + 24 * (r - 1), 25 + 24 * (c - 1), 54 + 24 * (r - 1),
              ToolHint(2 * (r - 1) + c));
  // Static because its address is handed to the cursor area, which is used long after this
  // function has returned.
  static const int32_t logocursor = cursorpoint;
  AddCursorArea(2, 3, 49, 27, &logocursor);
  AddClickArea(2, 3, 49, 27, [](int32_t, int32_t) {
    SetMouseCursor(cursorarrow);
    aboutauthor();
  });
  // A single draw area paints the whole palette, and the click area with the same rectangle covers
  // the grid: 2 columns by 13 rows of 24 pixels make 48 x 312.
  AddDrawArea(2, 31, 49, 342, drawicons);
  AddClickArea(2, 31, 49, 342, clickedicon);
  AddClickArea(12, 358, 36, 379, [](int32_t, int32_t) { ColourClick(1); });
  // The background square is partly hidden by the foreground one, so its clickable part is an L
  // made of two rectangles: a strip on the right here and one below in the next line.
  AddClickArea(38, 365, 43, 386, [](int32_t, int32_t) { ColourClick(2); });
  AddClickArea(19, 381, 37, 386, [](int32_t, int32_t) { ColourClick(2); });
  AddClickArea(39, 357, 44, 362, PaletteSwapColors);
  AddClickArea(11, 382, 16, 387, RestoreDefaultColors);
  AddClickArea(2, 391, 49, 406, ClickEditTarget);
  AddClickArea(2, 410, 49, 433, ToggleSliceMapView);
  // These hints repeat the rectangles of the click areas, split where the click handlers split
  // them: 16 pixels for each edit target and 24 for each toggle.
  AddHint(2, 391, 17, 406, T("Edit image"));
  AddHint(18, 391, 33, 406, T("Edit mask"));
  AddHint(34, 391, 49, 406, T("Edit selection"));
  AddHint(39, 357, 44, 362, T("Swap colors (X)"));
  AddHint(11, 382, 16, 387, T("Restore to default colors"));
  AddHint(12, 358, 36, 379, T("Foreground and background colors"));
  AddHint(2, 410, 25, 433, T("Show slices"));
  AddHint(26, 410, 49, 433, T("Show clickmaps"));
  EndControls(win);
  DrawWindowBuffered(win);
}

namespace {

bool ToolOptionsOpen() { return ToolOptionsWindowId != 0; }

// The "clickedicon" entry runs ClickTool, which takes a tool number, and not the function
// clickedicon, which takes a position. The other entries ignore their number.
const tcommand palettecommands[] = {
    {"openicons", [](int32_t) { openicons(); }, nullptr},
    {"clickedicon", ClickTool, nullptr},
    {"RedrawToolPalette", [](int32_t) { RedrawToolPalette(); }, nullptr},
    {"RedrawToolOptions", [](int32_t) { RedrawToolOptions(); }, nullptr},
    {"UpdateToolCursor", [](int32_t) { UpdateToolCursor(); }, nullptr},
    {"RestoreDefaultColors", [](int32_t) { RestoreDefaultColors(0, 0); }, nullptr},
    {"aboutauthor", [](int32_t) { aboutauthor(); }, nullptr},
    {"ToggleToolOptions",
     [](int32_t) {
       if (ToolOptionsOpen()) CloseToolOptions();
       else OpenToolOptions();
     },
     nullptr},
};

}  // namespace

void ToolPaletteUnitInit() { RegisterCommands(palettecommands); }

}  // namespace tobra
