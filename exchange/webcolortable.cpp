// The web tools' Color table tab: the active slice's palette as swatches
// (the transparent entry crossed, web-safe ones marked), the swatch menu
// that adds, changes, deletes and picks the transparent entry, the palette
// files, and the shift to the web-safe grid. Every edit makes the palette
// the slice's own and optimises again.
#include <algorithm>
#include <cstdio>
#include <string>

#include "exchange/optimize.h"
#include "exchange/webtools.h"
#include "image/image.h"
#include "panels/colorpicker.h"
#include "platform/core/os_files.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "system/resources.h"
#include "toolkit/desktop.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "tools/paintcolor.h"

namespace tobra {

// When set, stands in for the swatch menu: it gets the 13 disabled flags and returns the number of
// the chosen item, counted from 1.
int32_t (*colortablemenuhook)(int32_t x, int32_t y, const int32_t* disabled) = nullptr;
// When set, stands in for the file requester. An empty path makes the import or export do nothing.
std::string (*colortablefilehook)(bool save) = nullptr;

namespace {

// The step from one swatch to the next. Frames are drawn from x to x + 11, so neighbours share an
// edge line. Drawing and ColorTableClick both build on these two constants and have to agree.
constexpr int32_t swatch = 11;
constexpr int32_t perrow = 16;

// The active slice's settings, nil without one.
toptimizesettings* ActiveSettings() {
  const int32_t image = WebActiveImage();
  if (image == 0) return nullptr;
  timage& img = images[image];
  if (img.slicecount <= 0 || !img.slices || img.currentslice < 1 ||
      img.currentslice > img.slicecount)
    return nullptr;
  // Slices are numbered from 1. The pointer leads into the image's own slice array, so edits
  // through it change the slice directly. The palette size is clamped in place, which keeps the
  // callers' loops within 256 entries.
  toptimizesettings& o = img.slices[img.currentslice - 1].settings;
  o.palettesize = std::clamp(o.palettesize, 0, 256);
  return &o;
}

// The web-safe levels are the multiples of 51: 0, 51, 102, 153, 204 and 255.
bool WebSafe(const tRGBa& c) { return c.r % 51 == 0 && c.g % 51 == 0 && c.b % 51 == 0; }

// After an edit: the window shows it, the palette is the slice's own and
// the image is optimised with it.
void Reoptimize() {
  // Both the window's choice and the slice's setting become custom before the optimisation runs,
  // so that it works with the edited table.
  WebPalette = palettekindcustom;
  if (toptimizesettings* o = ActiveSettings()) o->palettekind = palettekindcustom;
  if (const int32_t image = WebActiveImage()) OptimizeImage(image);
  if (WebToolsWindow >= 1 && WebToolsWindow <= maxwindows && windows[WebToolsWindow].inuse)
    DrawWindow(WebToolsWindow);
}

// Colours travel through the menu code packed as 0xRRGGBB, and the cast drops the higher bits: for
// 0x336699 Green shifts to 0x3366 and keeps 0x66.
uint8_t Red(int32_t c) { return uint8_t(c >> 16); }
uint8_t Green(int32_t c) { return uint8_t(c >> 8); }
uint8_t Blue(int32_t c) { return uint8_t(c); }

int32_t ExecSwatchMenu(int32_t x, int32_t y, const int32_t* disabled) {
  if (colortablemenuhook) return colortablemenuhook(x, y, disabled);
  // Separators count in the numbering, so "Delete color" is item 9 and "Export color table" item
  // 13. ColorTableMenuAction and the disabled flags depend on these positions; a new entry shifts
  // all that follow it.
  static constexpr const char* items[] = {"Add foreground",
                                          "Add background",
                                          "Add custom...",
                                          "",
                                          "Change to foreground",
                                          "Change to background",
                                          "Change to custom...",
                                          "",
                                          "Delete color",
                                          "Make transparent",
                                          "",
                                          "Import color table",
                                          "Export color table"};
  NewMenu();
  for (int32_t i = 0; i < 13; ++i) {
    if (items[i][0] == 0) AddMenuItem("", miseparator);
    else AddMenuItem(TranslateMessage(items[i]), disabled[i] ? midisabled : 0);
  }
  tmenu* menu = CurrentMenu();
  int32_t result = 0;
  ExecMenu(x, y, menu, result, 0);
  FreeMenu(menu);
  return result;
}

std::string AskFile(bool save) {
  if (colortablefilehook) return colortablefilehook(save);
  FreeMenu(filemanagerfilters);
  NewMenu();
  AddMenuItem("*.pal\x09\x05" + std::string(TranslateMessage("Palette")), 0);
  filemanagerfilters = CurrentMenu();
  filemanagerfilterindex = 1;
  SetFileManagerName(save ? "palette.pal" : "");
  FileManager(std::string(TranslateMessage(save ? "Export color table" : "Import color table")), 0,
              save ? 0 : 1);
  FreeMenu(filemanagerfilters);
  // An empty name after the requester is handed on as an empty path, which import and export
  // refuse.
  if (filemanagername.empty()) return {};
  return currentdirectory + "/" + filemanagername;
}

}  // namespace

// Rounds one channel to a web-safe level. The lowest step splits at 22: 21 gives 0 and 22 gives
// 51. Above that a remainder of 25 rounds up: 75 gives 51, 76 gives 102. The result can't pass
// 255, as 254 has quotient 4 and rounds up to 5 * 51.
int32_t SnapWebSafe(int32_t v) {
  v = std::clamp(v, 0, 255);
  if (v % 51 == 0) return v;
  if (v < 51) return v < 22 ? 0 : 51;
  return (v / 51 + (v % 51 >= 25 ? 1 : 0)) * 51;
}

void update_colortable(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Both values are counted afresh on each draw, and cleared before the early return so an empty
  // table leaves no old figures.
  WebTableNotSafe = 0;
  WebTableSafeCount = 0;
  toptimizesettings* o = ActiveSettings();
  if (!o || o->palettesize == 0) {
    WebTableScroll = WebTableScrollMax = 0;
    return;
  }
  // The limit is the one the previous draw computed, since this draw sets its own only after the
  // swatches. It is negative when the table fits, hence the inner max.
  WebTableScroll = std::clamp(WebTableScroll, 0, std::max(0, WebTableScrollMax));
  PushClip(x1, y1, x2, y2);
  int32_t x = x1, y = y1 - WebTableScroll, rows = 1;
  const uint32_t black = rgbtocolor(0, 0, 0), white = rgbtocolor(255, 255, 255);
  for (int32_t i = 0; i < o->palettesize; ++i) {
    DrawRect(x, y, x + swatch, y + swatch, black);
    const tRGBa& c = o->colortable[i];
    // The transparent entry counts neither as web-safe nor as unsafe, whatever its stored colour.
    if (i == o->transparentindex) {
      bar(x + 1, y + 1, x + 10, y + 10, white);
      const uint32_t red = rgbtocolor(255, 0, 0);
      for (int32_t k = 0; k < 10; ++k)
        putpixel(x + 1 + k, y + 1 + k, red), putpixel(x + 10 - k, y + 1 + k, red);
    } else {
      bar(x + 1, y + 1, x + 10, y + 10, rgbtocolor(c.r, c.g, c.b));
      if (!WebSafe(c)) {
        WebTableNotSafe = 1;
      } else {
        ++WebTableSafeCount;
        // A black plus with a white one over it, shifted up and left by a pixel, so the mark shows
        // on dark and light colours alike. White has to come second, as the two overlap.
        hline(x + 3, x + 5, y + 4, black), vline(x + 4, y + 3, y + 5, black);
        hline(x + 2, x + 4, y + 3, white), vline(x + 3, y + 2, y + 4, white);
      }
    }
    x += swatch;
    // Rows of as many swatches as a click counts: a seventeenth one in the
    // room left drew every later colour one cell off from where a click
    // found it.
    if ((i + 1) % perrow == 0) {
      x = x1;
      // A full last row opens no new one: 32 colours make 2 rows, 33 make 3.
      if (i + 1 < o->palettesize) y += swatch, ++rows;
    }
  }
  PopClip();
  // With 40 colours in an area 100 pixels high, 3 rows take 33 pixels and the limit is -67:
  // nothing to scroll.
  WebTableScrollMax = rows * swatch - (y2 - y1);
  std::string text = std::to_string(o->palettesize) + " " + std::string(TranslateMessage("colors"));
  // Counts on notransparentindex never being smaller than the palette size.
  if (o->transparentindex < o->palettesize)
    text += ", 1 " + std::string(TranslateMessage("transp."));
  text +=
      ", " + std::to_string(WebTableSafeCount) + " " + std::string(TranslateMessage("web safe"));
  const int32_t font = currentfont;
  currentfont = 6;
  // The text starts 20 pixels further right when an unsafe colour was found. The font is a global,
  // so it is put back afterwards.
  DrawText(x1 + (WebTableNotSafe ? 21 : 1), y2 + 11, text, Window_TextColor);
  currentfont = font;
}

// Adds a colour before the given cell; cell 0 and cells past the end append instead. A full table
// of 256 is left as it is. The caller has to optimise again afterwards.
void InsertTableColor(int32_t cell, uint8_t r, uint8_t g, uint8_t b) {
  toptimizesettings* o = ActiveSettings();
  if (!o || o->palettesize >= 256) return;
  const int32_t size = ++o->palettesize;
  int32_t at = size - 1;
  if (cell > 0 && cell < size) {
    // Runs from the end down so that no entry is overwritten before it is copied. Inserting at 2
    // among 5 colours moves entries 4, 3 and 2 to 5, 4 and 3, and a transparent index of 3 becomes
    // 4.
    for (int32_t i = size - 1; i > cell; --i) o->colortable[i] = o->colortable[i - 1];
    at = cell;
    // The transparent entry keeps its colour: it moves with the others.
    if (o->transparentindex != notransparentindex && o->transparentindex >= cell)
      ++o->transparentindex;
  }
  o->colortable[at] = {r, g, b, 0};
}

// Leaves the fourth component alone, which ShiftToWebSafe also compares when it looks for
// duplicates.
void SetTableColor(int32_t cell, uint8_t r, uint8_t g, uint8_t b) {
  toptimizesettings* o = ActiveSettings();
  if (!o || cell < 0 || cell >= o->palettesize) return;
  o->colortable[cell].r = r, o->colortable[cell].g = g, o->colortable[cell].b = b;
}

void RemoveTableColor(int32_t cell) {
  toptimizesettings* o = ActiveSettings();
  if (!o || cell < 0 || cell >= o->palettesize) return;
  // Closes the gap by moving later entries down one. With the transparent entry at 7, removing
  // cell 3 leaves it at 6.
  for (int32_t i = cell; i + 1 < o->palettesize; ++i) o->colortable[i] = o->colortable[i + 1];
  --o->palettesize;
  // The transparent entry moves only when one before it goes, and is none
  // once its own entry goes.
  if (o->transparentindex != notransparentindex) {
    if (o->transparentindex == cell) o->transparentindex = notransparentindex;
    else if (o->transparentindex > cell) --o->transparentindex;
  }
}

// Snaps the colours, then merges those that became equal. Greys 10, 12 and 200 turn into 0, 0 and
// 204, and the table ends with 0 and 204.
void ShiftToWebSafe() {
  toptimizesettings* o = ActiveSettings();
  if (!o) return;
  // Every colour but the transparent entry, wherever that stands.
  for (int32_t i = 0; i < o->palettesize; ++i) {
    tRGBa& c = o->colortable[i];
    if (i == o->transparentindex) continue;
    c.r = uint8_t(SnapWebSafe(c.r)), c.g = uint8_t(SnapWebSafe(c.g)),
    c.b = uint8_t(SnapWebSafe(c.b));
  }
  for (int32_t i = 0; i < o->palettesize; ++i)
    for (int32_t j = 0; j < o->palettesize; ++j) {
      // The transparent entry is neither removed as a duplicate nor a reason to remove another.
      // Its index is read anew on each pass because RemoveTableColor may shift it.
      if (i == j || i == o->transparentindex || j == o->transparentindex) continue;
      const tRGBa &a = o->colortable[i], &b = o->colortable[j];
      if (a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) {
        // Of two equal entries the one at i goes and the other stays. The references a and b no
        // longer name the same colours after this call.
        RemoveTableColor(i);
        j = -1;  // entry i is another one now
        // If the removed entry was the last, i now lies past the end and must not be read.
        if (i >= o->palettesize) break;
      }
    }
  Reoptimize();
}

// Reads plain RGB triples without a header, at most 256 of them. Leftover bytes are dropped: a
// file of 100 bytes gives 33 colours. All checks come before the first write to the table, so a
// failed import leaves the palette unchanged. Optimising again is left to the caller.
bool ImportColorTable(const std::string& path) {
  toptimizesettings* o = ActiveSettings();
  if (!o || path.empty()) return false;
  std::string data;
  int64_t size = 0;
  if (!ReadFilePrefix(path, 256 * 3, data, size) || data.size() < 3) return false;
  const int32_t count = int32_t(std::min<size_t>(data.size() / 3, 256));
  for (int32_t i = 0; i < count; ++i)
    o->colortable[i] = {uint8_t(data[size_t(i) * 3]), uint8_t(data[size_t(i) * 3 + 1]),
                        uint8_t(data[size_t(i) * 3 + 2]), 0};
  o->palettesize = count;
  // The file carries no transparency, and the old index would point at an unrelated colour.
  o->transparentindex = notransparentindex;
  return true;
}

bool ExportColorTable(const std::string& path) {
  toptimizesettings* o = ActiveSettings();
  if (!o || path.empty() || o->palettesize == 0) return false;
  std::string data;
  for (int32_t i = 0; i < o->palettesize; ++i) {
    // The transparent entry is left out, so importing the exported file gives one colour fewer and
    // no transparent entry.
    if (i == o->transparentindex) continue;
    data += char(o->colortable[i].r), data += char(o->colortable[i].g),
        data += char(o->colortable[i].b);
  }
  return WriteFileReplacing(path, data);
}

// Carries out a menu item by its position in the swatch menu. Edits fall through to Reoptimize at
// the end, while an export, a failed import or a separator's number returns before it, since the
// palette has not changed.
void ColorTableMenuAction(int32_t item, int32_t cell) {
  toptimizesettings* o = ActiveSettings();
  if (!o) return;
  const tpaintcolor& fg = PaintColorSlot(1);
  const tpaintcolor& bg = PaintColorSlot(2);
  const int32_t foreground = fg.rgb.rgb8.red << 16 | fg.rgb.rgb8.green << 8 | fg.rgb.rgb8.blue;
  const int32_t background = bg.rgb.rgb8.red << 16 | bg.rgb.rgb8.green << 8 | bg.rgb.rgb8.blue;
  auto custom = [&] {
    return PickCustomColor(Red(foreground), Green(foreground), Blue(foreground));
  };
  // The colour is settled before the table is touched, so the picker opens only for items 3 and 7,
  // starting from the foreground.
  int32_t colour = 0;
  switch (item) {
    case 1:
    case 5: colour = foreground; break;
    case 2:
    case 6: colour = background; break;
    case 3:
    case 7: colour = custom(); break;
    default: break;
  }
  switch (item) {
    case 1:
    case 2:
    case 3: InsertTableColor(cell, Red(colour), Green(colour), Blue(colour)); break;
    case 5:
    case 6:
    case 7: SetTableColor(cell, Red(colour), Green(colour), Blue(colour)); break;
    case 9: RemoveTableColor(cell); break;
    case 10:
      // An empty cell holds no entry to make transparent.
      o->transparentindex = cell < o->palettesize ? cell : notransparentindex;
      break;
    case 12:
      if (!ImportColorTable(AskFile(false))) return;
      break;
    case 13: ExportColorTable(AskFile(true)); return;
    default: return;
  }
  Reoptimize();
}

// Takes coordinates relative to the table's top left corner. With a scroll of 22, a click at x 40,
// y 5 falls in column 3 of row 2, which is cell 35.
void ColorTableClick(int32_t x, int32_t y) {
  toptimizesettings* o = ActiveSettings();
  if (!o || x < 0 || y < 0) return;
  const int32_t column = x / swatch;
  // Room to the right of the sixteenth swatch belongs to no cell; without this test it would count
  // as the start of the next row.
  if (column >= perrow) return;
  const int32_t cell = ((y + WebTableScroll) / swatch) * perrow + column;
  // A cell past the last colour still gets the menu, so colours can be added to an empty table.
  const bool entry = cell < o->palettesize;
  if (!mousebuttons[2]) {
    if (entry) {
      const tRGBa& c = o->colortable[cell];
      SetPaintColorRGB(1, c.r, c.g, c.b);
    }
    return;
  }
  const bool full = o->palettesize >= 256;
  // The flag for item n stands at n - 1, with zeros at the separators. "Make transparent" stays
  // open on an empty cell, where it clears the transparent entry.
  const int32_t disabled[13] = {
      full,   full, full, 0, full || !entry,     full || !entry, full || !entry, 0,
      !entry, 0,    0,    0, o->palettesize == 0};
  const int32_t item = ExecSwatchMenu(mousex, mousey, disabled);
  // Drops a result of 0 and checks the flag again, so a disabled item does nothing even if the
  // hook returns it.
  if (item >= 1 && item <= 13 && !disabled[item - 1]) ColorTableMenuAction(item, cell);
}

}  // namespace tobra
