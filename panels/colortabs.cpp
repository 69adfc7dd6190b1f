/*
 * Lays out, draws and hit-tests the swatch lists, the grid of style previews and the histogram,
 * and runs their pop-up menus. Each list's draw function clamps its scroll offset, and the colour
 * window's two lists also store the width or column count used, so a click maps correctly only
 * after the list was drawn with the current layout. Item numbers passed between the functions are
 * 1-based with 0 for no hit, and one is subtracted only where a table is indexed. Clicks and menu
 * choices change shared settings and then redraw the colour window, whereas the picker's list
 * writes to the picker instead. The histogram reads counts kept with the active image and asks for
 * a recount when they are not valid.
 */
#include "panels/colortabs.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "panels/colorpicker.h"
#include "panels/colorwindow.h"
#include "panels/toolpalette.h"
#include "platform/core/os_files.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/os_mouse.h"
#include "system/config_keys.h"
#include "system/resources.h"
#include "system/swatches.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"
#include "system/tob_sys.h"
#include "tools/paintcolor.h"
#include "tools/proc3.h"

namespace tobra {

int32_t SwatchScroll = 0, SelectedSwatch = 0;
int32_t StyleScroll = 0;
int32_t SwatchScrollMax = 0, StyleScrollMax = 0;
int32_t HistogramPage = 1, HistogramStale = 0;

namespace {

// Cell pitches: 12 coloured pixels and a gap, 25 and a gap, and a 32-pixel preview with one border
// line. Drawing and hit-testing both use them, so they must change together.
constexpr int32_t swatchrow = 13, pickerrow = 26, stylecell = 33;
constexpr char swatcherror[] =
    "There is a problem with swatches, there are no swatches installed or your color "
    "management is not working correctly.";

// Table indices run from 1 to maxwindows inclusive, so the 0 of a closed window fails the first
// test.
bool Open(int32_t window) {
  return window >= 1 && window <= maxwindows && windows[window].inuse != 0;
}
void DrawColorWindow() {
  if (Open(ColorWindowId)) DrawWindow(ColorWindowId);
}

// Returns 0 for an unset hook, an id out of range, an unused slot or an image without area, so
// callers need to test for 0 only before they index images.
int32_t ActiveImage() {
  const int32_t id = layersactiveimagehook != nullptr ? layersactiveimagehook() : 0;
  if (id < 1 || id > maximages || images[id].inuse == 0) return 0;
  if (images[id].width <= 0 || images[id].height <= 0) return 0;
  return id;
}

// Also pulls the global Swatches back into 1..size, so a setting that outlived its set selects an
// existing one. The pointer goes into SwatchTable and must not be kept across a change of that
// table.
const tswatch* SelectedSet() {
  if (SwatchTable.empty()) return nullptr;
  Swatches = std::clamp(Swatches, 1, int32_t(SwatchTable.size()));
  return &SwatchTable[size_t(Swatches - 1)];
}

// At least one column, even in an area narrower than a cell, because callers divide by the result.
// A width of 100 gives 7.
int32_t Columns(int32_t width) { return std::max(1, width / swatchrow); }

// The maximum is content - view, below 0 for a short list, which then
// always starts at the top.
void ClampScroll(int32_t& scroll, int32_t& maximum, int32_t content, int32_t view) {
  // With content 260 and view 100 the maximum is 160, and an old scroll of 200 falls back to 160.
  // With content 50 the maximum is -50 and scroll becomes 0.
  maximum = content - view;
  scroll = std::clamp(scroll, 0, std::max(0, maximum));
}

// The geometry the lists were last drawn with, which their clicks use.
int32_t swatchlistwidth = 1, stylecolumns = 5;

}  // namespace

// ---- Swatch lists ---------------------------------------------------------

bool SwatchesShowable() {
  return SelectedSet() != nullptr && colormanagementavailable && labtorgbtransform != nullptr;
}

// For icons at width 100 there are 7 columns: the point (30, 20) with scroll 13 lies in row 33 /
// 13 = 2 and column 2, which is swatch 2 * 7 + 2 + 1 = 17. In list view the row alone decides.
int32_t SwatchIndexAt(int32_t x, int32_t y, int32_t width, int32_t scroll, bool icons,
                      int32_t count) {
  if (x < 0 || y < 0 || x >= width) return 0;
  const int32_t row = (y + scroll) / swatchrow;
  int32_t index = row + 1;
  if (icons) {
    const int32_t columns = Columns(width), column = x / swatchrow;
    // The strip right of the last whole column belongs to no swatch; without this test it would
    // count as the first swatch of the next row.
    if (column >= columns) return 0;
    index = row * columns + column + 1;
  }
  return index >= 1 && index <= count ? index : 0;
}

// Tries the floating-point transform first and falls back to the 8-bit one. A missing set or an
// index out of range returns false with r, g and b untouched, so callers must set them beforehand
// or test the result.
bool SwatchRgb(int32_t index, uint8_t& r, uint8_t& g, uint8_t& b) {
  const tswatch* set = SelectedSet();
  if (set == nullptr || index < 1 || index > int32_t(set->colors.size())) return false;
  const tswatchcolor& c = set->colors[size_t(index - 1)];
  // The swatches' own transform in doubles where it is made.
  const double lab[3] = {c.L, c.a, c.b};
  double rgb[3];
  if (SwatchLabToRgb(lab, rgb)) {
    // The transform yields components on a 0..1 scale; the clamp catches colours that fall outside
    // it before they are narrowed to a byte.
    r = uint8_t(std::clamp(RoundFloat(float(rgb[0] * 255.0)), 0, 255));
    g = uint8_t(std::clamp(RoundFloat(float(rgb[1] * 255.0)), 0, 255));
    b = uint8_t(std::clamp(RoundFloat(float(rgb[2] * 255.0)), 0, 255));
    return true;
  }
  // The 8-bit Lab encoding: L over 0..255, a and b re-centred on 128.
  const auto l = uint8_t(std::clamp(RoundFloat(c.L * 2.55f), 0, 255));
  // An a of -20 is stored as 108; values beyond the byte range are clamped rather than wrapped.
  const auto a = uint8_t(std::clamp(RoundFloat(c.a) + 128, 0, 255));
  const auto bb = uint8_t(std::clamp(RoundFloat(c.b) + 128, 0, 255));
  return LabToRgbPixel(l, a, bb, r, g, b);
}

void DrawSwatchList(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!SwatchesShowable()) {
    currentfont = 1;
    DrawTextWrapped(x1, y1, x2, y2, swatcherror, rgbtocolor(128, 128, 128));
    currentfont = 0;
    return;
  }
  // SwatchesShowable has just found a selected set, so the pointer is not null here.
  const tswatch& set = *SelectedSet();
  const int32_t count = int32_t(set.colors.size()), width = x2 - x1 + 1;
  const bool icons = SwatchIcons != 0;
  const int32_t columns = icons ? Columns(width) : 1;
  // Rounds up so that a partly filled last row can be scrolled to: 20 swatches in 7 columns take
  // 26 / 7 = 3 rows.
  const int32_t rows = (count + columns - 1) / columns;
  // SwatchListClick derives its columns from this width, so it has to be stored on each draw.
  swatchlistwidth = width;
  ClampScroll(SwatchScroll, SwatchScrollMax, rows * swatchrow, y2 - y1 + 1);
  PushClip(x1, y1, x2, y2);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t x = x1 + (i % columns) * swatchrow,
                  y = y1 - SwatchScroll + (i / columns) * swatchrow;
    // Skips rows wholly outside the area; rows that are partly visible are drawn and cut by the
    // clip rectangle.
    if (y > y2 || y + swatchrow < y1) continue;
    // Starting from black gives a swatch that cannot be converted a defined colour, since the
    // result of SwatchRgb is not tested here.
    uint8_t r = 0, g = 0, b = 0;
    SwatchRgb(i + 1, r, g, b);
    if (icons) {
      bar(x + 1, y + 1, x + 12, y + 12, rgbtocolor(r, g, b));
    } else {
      bar(x1 + 1, y + 1, x2 - 1, y + 12, rgbtocolor(r, g, b));
      if (SwatchNames != 0) {
        // Names stay readable on dark and light colours alike.
        const bool dark = r * 3 + g * 6 + b < 1280;
        DrawText(x1 + 6, y + 2, set.colors[size_t(i)].name,
                 dark ? rgbtocolor(255, 255, 255) : rgbtocolor(0, 0, 0));
      }
    }
  }
  PopClip();
}

void SwatchListClick(int32_t x, int32_t y) {
  if (!SwatchesShowable()) return;
  const int32_t index = SwatchIndexAt(x, y, swatchlistwidth, SwatchScroll, SwatchIcons != 0,
                                      int32_t(SelectedSet()->colors.size()));
  uint8_t r, g, b;
  // The index is tested first, and r, g and b hold values only once SwatchRgb has succeeded.
  if (index == 0 || !SwatchRgb(index, r, g, b)) return;
  SelectedSwatch = index;
  SetPaintColorRGB(1, r, g, b);
  DrawColorWindow();
}

void SwatchViewMenu() {
  NewMenu();
  AddCheckItem("Show color names", SwatchNames != 0, 0);
  AddMenuItem("", miseparator);
  AddRadioItem("View as list", SwatchIcons == 0, 0);
  AddRadioItem("View as icons", SwatchIcons != 0, 0);
  AddMenuItem("", miseparator);
  // Called only for its clamp of Swatches, so that one of the radio items below matches the
  // selected set.
  SelectedSet();
  for (size_t i = 0; i < SwatchTable.size(); ++i)
    AddRadioItem(SwatchTable[i].name, int32_t(i) + 1 == Swatches, 0);
  tmenu* menu = CurrentMenu();
  int32_t x, y, result = 0;
  GetMousePos(x, y);
  ExecMenu(x, y, menu, result, 0);
  FreeMenu(menu);
  // Results are item positions with separators counted: 1 names, 3 list, 4 icons, and the sets
  // from 6 on. Adding or moving an item means changing these numbers too.
  if (result == 1) SwatchNames = SwatchNames != 0 ? 0 : 1;
  if (result == 3 || result == 4) SwatchIcons = result - 3;
  if (result >= 6 && result - 5 <= int32_t(SwatchTable.size())) {
    Swatches = result - 5;
    // The old index referred to the previous set and would mark an unrelated swatch in the new
    // one.
    SelectedSwatch = 0;
  }
  DrawColorWindow();
}

void DrawPickerSwatchList(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawEditFrame(x1, y1, x2, y2);
  // The frame takes two pixels on each side; scrolling and clipping below work on the area inside
  // it.
  x1 += 2, y1 += 2, x2 -= 2, y2 -= 2;
  if (!SwatchesShowable()) {
    currentfont = 1;
    DrawTextWrapped(x1 + 2, y1 + 2, x2 - 2, y2, swatcherror, rgbtocolor(128, 128, 128));
    currentfont = 0;
    return;
  }
  const tswatch& set = *SelectedSet();
  const int32_t count = int32_t(set.colors.size());
  ClampScroll(ColorPicker.swatchscroll, ColorPicker.swatchscrollmax, count * pickerrow,
              y2 - y1 + 1);
  PushClip(x1, y1, x2, y2);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t y = y1 - ColorPicker.swatchscroll + i * pickerrow;
    if (y > y2 || y + pickerrow < y1) continue;
    uint8_t r = 0, g = 0, b = 0;
    SwatchRgb(i + 1, r, g, b);
    bar(x1 + 1, y + 1, x2 - 1, y + 25, rgbtocolor(r, g, b));
    if (SwatchNames != 0) {
      // Black text one pixel down and right, then white over it, keeps the name legible on any
      // swatch colour. The order matters, as the white text must end up on top.
      DrawText(x1 + 7, y + 14 - 6, set.colors[size_t(i)].name, rgbtocolor(0, 0, 0));
      DrawText(x1 + 6, y + 13 - 6, set.colors[size_t(i)].name, rgbtocolor(255, 255, 255));
    }
    // SelectedSwatch is shared with the colour window's list, so a swatch clicked there is marked
    // here as well.
    if (i + 1 == SelectedSwatch) {
      DrawRect(x1, y, x2, y + 26, rgbtocolor(0, 0, 0));
      bar(x2 - 3, y + 1, x2 - 1, y + 25, rgbtocolor(255, 255, 255));
      bar(x2 - 5, y + 1, x2 - 4, y + 25, rgbtocolor(0, 0, 0));
    }
  }
  PopClip();
}

// Uses the picker's own scroll: y 30 with scroll 52 gives 82 / 26 + 1 = 4. The colour goes into
// the picker through SetPickerRGB, and the paint colour is not set here.
int32_t PickerSwatchClick(int32_t x, int32_t y) {
  if (!SwatchesShowable() || x < 0 || y < 0) return 0;
  const int32_t count = int32_t(SelectedSet()->colors.size());
  const int32_t index = (y + ColorPicker.swatchscroll) / pickerrow + 1;
  uint8_t r, g, b;
  if (index < 1 || index > count || !SwatchRgb(index, r, g, b)) return 0;
  SelectedSwatch = index;
  SetPickerRGB(r, g, b);
  return index;
}

// ---- Styles -----------------------------------------------------------------

int32_t StyleColumns(int32_t x1, int32_t x2) { return std::clamp((x2 - x1) / stylecell, 1, 5); }

// With 3 columns and no scroll, the point (70, 40) is in column 2 of row 1, hence style 1 * 3 + 2
// + 1 = 6.
int32_t StyleIndexAt(int32_t x, int32_t y, int32_t columns, int32_t scroll, int32_t count) {
  if (x < 0 || y < 0) return 0;
  const int32_t column = x / stylecell;
  // A click right of the last cell of a row is no hit in the next row.
  if (column >= columns) return 0;
  const int32_t index = ((y + scroll) / stylecell) * columns + column + 1;
  return index >= 1 && index <= count ? index : 0;
}

void StyleCellPixels(int32_t style, uint8_t rgb[32 * 32 * 3], bool covered[32 * 32]) {
  // Both buffers are cleared before any early return, so an unknown style or unusable preview
  // yields an empty cell, and a caller may reuse the buffers from one style to the next.
  std::fill(rgb, rgb + 32 * 32 * 3, uint8_t(0));
  std::fill(covered, covered + 32 * 32, false);
  if (style < 1 || style > int32_t(LiveStyleTable.size())) return;
  const tlivestyle& s = LiveStyleTable[size_t(style - 1)];
  // The preview may be any size, or shorter than it says: only the 2 x 2
  // blocks it really holds are read.
  const int64_t w = s.previewwidth, h = s.previewheight;
  // The product is taken in 64 bits so that large stated dimensions cannot overflow and slip past
  // the size test. A preview pixel takes four bytes.
  if (w <= 0 || h <= 0 || int64_t(s.preview.size()) < w * h * 4) return;
  for (int32_t j = 0; j < 32; ++j)
    for (int32_t i = 0; i < 32; ++i) {
      // A block counts only if its second column and row exist too. A preview 33 pixels wide fills
      // cell columns 0 to 15 and leaves its last pixel unused; 64 pixels fill the whole cell.
      if (2 * i + 1 >= w || 2 * j + 1 >= h) continue;
      for (int32_t k = 0; k < 3; ++k) {
        int32_t sum = 0;
        for (int32_t dy = 0; dy < 2; ++dy)
          for (int32_t dx = 0; dx < 2; ++dx)
            sum += s.preview[size_t(((2 * j + dy) * w + 2 * i + dx) * 4 + k)];
        // Four bytes add up to at most 1020, so the shifted sum always fits a byte; the fraction
        // is dropped.
        rgb[(j * 32 + i) * 3 + k] = uint8_t(sum >> 2);
      }
      covered[j * 32 + i] = true;
    }
}

void DrawStyleList(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t count = int32_t(LiveStyleTable.size()), columns = StyleColumns(x1, x2);
  const int32_t rows = (count + columns - 1) / columns;
  // clickedstyle uses this count, so that a click is resolved with the layout on the screen.
  stylecolumns = columns;
  ClampScroll(StyleScroll, StyleScrollMax, rows * stylecell, y2 - y1 + 1);
  PushClip(x1, y1, x2, y2);
  uint8_t rgb[32 * 32 * 3];
  bool covered[32 * 32];
  for (int32_t n = 0; n < count; ++n) {
    const int32_t x = x1 + (n % columns) * stylecell;
    const int32_t y = y1 - StyleScroll + (n / columns) * stylecell;
    if (y > y2 || y + stylecell < y1) continue;
    // The frame is one pixel larger than the pitch, so neighbouring cells share their border
    // lines.
    DrawRect(x, y, x + stylecell, y + stylecell, rgbtocolor(0, 0, 0));
    StyleCellPixels(n + 1, rgb, covered);
    // Pixels the preview does not cover are left as they were on the screen rather than painted
    // black.
    for (int32_t j = 0; j < 32; ++j)
      for (int32_t i = 0; i < 32; ++i)
        if (covered[j * 32 + i]) {
          const uint8_t* p = rgb + (j * 32 + i) * 3;
          putpixel(x + 1 + i, y + 1 + j, rgbtocolor(p[0], p[1], p[2]));
        }
  }
  PopClip();
}

// A path such as "styles/glow.v2.ext" gives "glow.v2", as only the last extension goes. A name
// whose only dot comes first is kept whole, and an empty name or invalid style number gives "this
// style". Text too long for the buffer is cut.
void StyleDeleteQuestion(int32_t style, char* text, int32_t size) {
  std::string name;
  if (style >= 1 && style <= int32_t(LiveStyleTable.size())) {
    // Styles carry no name of their own: their file name without folder
    // and extension names them.
    name = LiveStyleTable[size_t(style - 1)].path;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
  }
  const std::string object = name.empty() ? "this style" : "style \"" + name + "\"";
  std::snprintf(text, size_t(std::max(1, size)), "Do you really want to delete %s ?",
                object.c_str());
}

void (*applystylehook)(int32_t style) = nullptr;

bool DeleteStyle(int32_t style) {
  if (style < 1 || style > int32_t(LiveStyleTable.size())) return false;
  const std::string path = LiveStyleTable[size_t(style - 1)].path;
  // The file goes first: if it cannot be erased, the entry stays and the list still agrees with
  // the disk.
  if (!EraseFile(path)) {
    message("Error deleting style: " + path);
    return false;
  }
  // Later styles move down by one, so any style number held from before this call may now mean
  // another style.
  LiveStyleTable.erase(LiveStyleTable.begin() + (style - 1));
  return true;
}

void clickedstyle(int32_t x, int32_t y) {
  const int32_t index =
      StyleIndexAt(x, y, stylecolumns, StyleScroll, int32_t(LiveStyleTable.size()));
  // Nothing happens unless the click hits a style while mouse button 2 is reported down.
  if (index == 0 || !MouseButton(2)) return;
  NewMenu();
  AddMenuItem("Apply style", applystylehook ? 0 : midisabled);
  AddMenuItem("", miseparator);
  AddMenuItem("Delete style", 0);
  tmenu* menu = CurrentMenu();
  int32_t mx, my, result = 0;
  GetMousePos(mx, my);
  ExecMenu(mx, my, menu, result, 0);
  FreeMenu(menu);
  // The separator counts as item 2, so "Delete style" is 3. The result starts at 0, which neither
  // branch takes.
  if (result == 1 && applystylehook) applystylehook(index);
  if (result != 3) return;
  char question[384];
  StyleDeleteQuestion(index, question, int32_t(sizeof question));
  if (QueryYesNo(question) != 1) return;
  if (DeleteStyle(index)) DrawColorWindow();
}

// ---- Histogram --------------------------------------------------------------

void HistogramColumnLevels(int32_t columns, int32_t* levels) {
  if (columns <= 0) return;
  // A single column has no span to step over: it shows level 0.
  const float step = columns > 1 ? 255.0f / float(columns - 1) : 0.0f;
  float v = 0;
  for (int32_t i = 0; i < columns; ++i, v += step) levels[i] = std::clamp(RoundFloat(v), 0, 255);
}

void DrawHistogram(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Cleared before the early returns, so the flag is set only when this draw meets counts that are
  // still not valid.
  HistogramStale = 0;
  if (x2 < x1 || y2 < y1) return;
  const uint32_t grid = rgbtocolor(192, 192, 192);
  // Dotted lines every 16 pixels, plus one at the right edge whatever the width. The grid comes
  // before the image tests and therefore also shows without an image.
  for (int32_t x = x1; x <= x2; ++x)
    if ((x - x1) % 16 == 0 || x == x2)
      for (int32_t y = y1; y <= y2; y += 2) putpixel(x, y, grid);
  for (int32_t y = y1; y <= y2; y += 16)
    for (int32_t x = x1; x <= x2; x += 2) putpixel(x, y, grid);
  const int32_t image = ActiveImage();
  if (image == 0) return;
  const timage& img = images[image];
  if (img.histogram == nullptr || img.histogram->channels == nullptr) return;
  // The record's second word is its valid flag. A composite finished
  // while this page was hidden is counted now, as it stands.
  if (!img.histogram->kind) RecountHistogram(image);
  // The recount may have failed; drawing goes on with the counts there are, and the flag tells
  // that they are out of date.
  if (!img.histogram->kind) HistogramStale = 1;
  const int32_t mode = img.colormode;
  if (mode != colormodergb && mode != colormodecmyk) return;
  // One channel fewer than the image has, held to 1..4 because heights below has four entries.
  const int32_t colourchannels = std::clamp(img.channels - 1, 1, 4);
  const auto* histo = static_cast<const timghistochannel*>(img.histogram->channels);
  const int32_t choice = std::clamp(HistogramChannel, 1, std::max(1, img.channels));
  // The maximum covers all colour channels even when one is shown, so the scale stays the same
  // when the user switches between them.
  int32_t max = 0;
  for (int32_t k = 0; k < colourchannels; ++k)
    for (int32_t l = 0; l < 256; ++l) max = std::max(max, histo[k].counts[l]);
  // The lowest seven rows hold the strip of grey levels and the row above them stays free, so the
  // bars stand on y2 - 8.
  const int32_t yb = y2 - 8;
  if (yb < y1) return;
  // Counts per pixel row. With a maximum of 1000 and 100 rows it is 10, so the top count gives
  // 100, which is limited to 99 and fills rows 0 to 99. An empty histogram uses 1 to avoid
  // dividing by zero.
  const float scale = max == 0 ? 1.0f : float(max) / float(yb - y1 + 1);
  const int32_t columns = x2 - x1 + 1;
  std::vector<int32_t> levels(static_cast<size_t>(columns));
  HistogramColumnLevels(columns, levels.data());
  for (int32_t i = 0; i < columns; ++i) {
    const int32_t level = levels[size_t(i)];
    // A channel that is not chosen keeps -1 and fails every height test below.
    int32_t heights[4] = {-1, -1, -1, -1}, tallest = -1;
    for (int32_t k = 0; k < colourchannels; ++k)
      if (choice == 1 || choice == k + 2) {
        // The tallest bar would reach one row above the area: it stops at
        // the top row.
        heights[k] = std::min(RoundFloat(float(histo[k].counts[level]) / scale), yb - y1);
        tallest = std::max(tallest, heights[k]);
      }
    for (int32_t j = 0; j <= tallest; ++j) {
      const int32_t x = x1 + i, y = yb - j;
      if (mode == colormodergb) {
        int32_t r, g, b;
        // Reads the pixel back so that the tint mixes with the grid beneath. The channels are
        // blended one after another into the same value, so overlapping bars show a mixture.
        colortorgb(getpixel(x, y), r, g, b);
        static constexpr int32_t tints[3][3] = {{96, 32, 32}, {32, 96, 32}, {32, 32, 96}};
        for (int32_t k = 0; k < 3; ++k)
          if (heights[k] >= j && heights[k] > 0)
            BlendRgb(r, g, b, tints[k][0], tints[k][1], tints[k][2], 255 - 96, r, g, b);
        putpixel(x, y, rgbtocolor(r, g, b));
      } else {
        double ink[4] = {255, 255, 255, 255};
        for (int32_t k = 0; k < colourchannels; ++k)
          if (heights[k] >= j && heights[k] > 0)
            for (int32_t m = 0; m < 4; ++m) ink[m] -= m == k ? 64 : 32;
        const double kk = std::max(0.0, ink[3]) / 255.0;
        double rgb[3];
        for (int32_t m = 0; m < 3; ++m) {
          const double c = std::max(0.0, ink[m]) / 255.0;
          rgb[m] = 255.0 * (1.0 - std::min(1.0, kk + c * (1.0 - kk)));
        }
        putpixel(x, y,
                 rgbtocolor(RoundFloat(float(rgb[0])), RoundFloat(float(rgb[1])),
                            RoundFloat(float(rgb[2]))));
      }
    }
    // The grey under each column is the level whose count stands above it.
    vline(x1 + i, y2 - 6, y2, rgbtocolor(level, level, level));
  }
}

void DrawHistogramStatistics(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  (void)x2, (void)y2;
  currentfont = 1;
  const uint32_t black = rgbtocolor(0, 0, 0);
  DrawText(x1, y1 + 2, "Pixels:", black);
  DrawText(x1, y1 + 14, "Level:", black);
  DrawText(x1, y1 + 26, "Count:", black);
  const int32_t image = ActiveImage();
  if (image != 0) {
    const timage& img = images[image];
    // The count stands clear of its label in any interface font.
    const int32_t at = std::max(35, TextWidth("Pixels:") + 4);
    // Widened before multiplying, since the pixel count of a large image can exceed 32 bits.
    DrawText(x1 + at, y1 + 2, std::to_string(int64_t(img.width) * img.height), black);
    if (img.colormode == colormodergb && img.histogram != nullptr) {
      DrawText(x1 + 100, y1 + 2, "Red:", black);
      DrawText(x1 + 100, y1 + 14, "Green:", black);
      DrawText(x1 + 100, y1 + 26, "Blue:", black);
    }
  }
  // The font is a global shared with other drawing code, so it is set back to 0 here.
  currentfont = 0;
}

void RefreshHistogram() {
  const int32_t image = ActiveImage();
  if (image == 0) return;
  // A composite as fresh as a whole render is counted as it stands; else
  // the image is rendered again, which counts it.
  if (!RecountHistogram(image)) {
    InvalidateImage(image);
    // Waits for the render to end, so that the redraw below finds its counts.
    waitwhilerender(image);
  }
  DrawColorWindow();
}

void histogram() {
  const int32_t image = ActiveImage();
  const timage* img = image != 0 ? &images[image] : nullptr;
  const int32_t source = img != nullptr && img->histogram != nullptr ? img->histogram->source : 0;
  NewMenu();
  AddCheckItem("View statistics", HistogramPage == 2, 0);
  AddMenuItem("", miseparator);
  AddRadioItem("Entire image", source == 0, img != nullptr ? 0 : midisabled);
  AddRadioItem("Current layer", source == 1, midisabled);
  AddRadioItem("Selected region", source == 2, midisabled);
  // Without an image the channel items are still listed, but disabled; an image in another colour
  // mode does not get them at all.
  const bool rgb = img == nullptr || img->colormode == colormodergb;
  if (rgb) {
    const int32_t flags = img == nullptr ? midisabled : 0;
    const int32_t choice = std::max(1, HistogramChannel);
    AddMenuItem("", miseparator);
    AddRadioItem("RGB", choice == 1, flags);
    AddRadioItem("Red", choice == 2, flags);
    AddRadioItem("Green", choice == 3, flags);
    AddRadioItem("Blue", choice == 4, flags);
  }
  tmenu* menu = CurrentMenu();
  int32_t x, y, result = 0;
  GetMousePos(x, y);
  ExecMenu(x, y, menu, result, 0);
  FreeMenu(menu);
  // Positions count the separators: 1 statistics, 3 to 5 the source, 7 to 10 the channel.
  if (result == 1) HistogramPage = HistogramPage == 2 ? 1 : 2;
  if (result >= 3 && result <= 5 && img != nullptr && img->histogram != nullptr) {
    images[image].histogram->source = result - 3;
    // The stored counts belong to the former source, so the image is rendered again and waited for
    // before the redraw.
    InvalidateImage(image);
    waitwhilerender(image);
  }
  // Maps 7..10 to channel choices 1..4, where 1 shows all channels and 2 to 4 a single one.
  if (rgb && result >= 7 && result <= 10) HistogramChannel = result - 6;
  DrawColorWindow();
}

}  // namespace tobra
