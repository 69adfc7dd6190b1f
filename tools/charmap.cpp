/*
 * Shows a font's glyphs in a scrolling grid, collects chosen characters for the clipboard, and
 * draws the font menu's samples and rows. The full and compact windows share one open face and one
 * set of selection, scroll and preview variables. Drawing the grid opens the face for the chosen
 * font, and the click, scroll and preview procedures then work on it. A first click selects a
 * glyph and a second adds its character; closing hands the text to the clipboard unless cancelled.
 * The menu samples open and free a face of their own.
 */
#include "tools/charmap.h"

#include <algorithm>
#include <cmath>

#include "platform/core/os_log.h"
#include "platform/core/os_utf8.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_sliders.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/config_keys.h"
#include "system/fonts.h"
#include "system/tob_sys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "platform/screen/os_clipboard.h"
#include "toolkit/menus.h"
#include "tools/infobar.h"
#include "tools/stroke.h"
#include "tools/toolsettings.h"
#include "tools/toolwindows.h"

namespace tobra {

int32_t charmapwindow = 0;
FT_Face charmapface = nullptr;
// The file charmapface was opened from; comparing it spares reopening the font at each redraw.
std::string charmapfacefile;
// Both count rows of the grid, not glyphs.
int32_t charmapfirstrow = 0, charmaplastfirstrow = 0;
// Glyph indexes in the open face, -1 for none; they mean nothing in another font.
int32_t charmapselected = -1, charmapprevious = -1;
int32_t charmappreviewsize = 50, charmappreviewangle = 0;
std::string charmapinsert;

namespace {

constexpr const char* r_charmap_title = "Character map";
constexpr const char* r_charmap_help =
    "You can double-click characters to insert them into;textfield at top of this dialog. "
    "Content of this textfield;is automatically copied to clipboard when you click Ok.";
constexpr const char* r_charmap_loaderror = "Error loading font %s;from: %s";
constexpr const char* r_charmap_sizeerror = "Error setting font pixel size to 14.";

tshortstring insertfield;  // the full window's view of charmapinsert
bool keepinsert = true;    // false: the compact window's "Cancel"
bool hasfield = false;     // the full window shows the characters (and lets them be edited)

int32_t ScrollBarWidth() {
  const int32_t w = ScrollBarKnobWidth();
  return w > 0 ? w : 14;
}

std::string StyleName(int32_t number) {
  if (FontStyleMenu == nullptr || number < 1 || number > FontStyleMenu->count) return "";
  return FontStyleMenu->items[size_t(number - 1)].caption;
}

void FormatMessage2(std::string text, const std::string& a, const std::string& b) {
  size_t at = text.find("%s");
  // The second search starts behind the inserted text, so a font name that itself contains %s is
  // left alone.
  if (at != std::string::npos) text.replace(at, 2, a), at = text.find("%s", at + a.size());
  if (at != std::string::npos) text.replace(at, 2, b);
  ToolMessage(text);  // the box breaks its lines at ';'
}

// Moves a screen pixel towards colour by coverage c / 255 (255 puts it).
void BlendPixel(int32_t x, int32_t y, int32_t c, int32_t r, int32_t g, int32_t b) {
  if (c <= 0) return;
  if (c >= 255) {
    putpixel(x, y, rgbtocolor(r, g, b));
    return;
  }
  int32_t sr, sg, sb;
  colortorgb(getpixel(x, y), sr, sg, sb);
  // Integer steps for each channel: 200 moving to 0 at coverage 51 gives 200 - 200 * 51 / 255 =
  // 160.
  putpixel(x, y,
           rgbtocolor(sr + (r - sr) * c / 255, sg + (g - sg) * c / 255, sb + (b - sb) * c / 255));
}

// The rendered glyph slot's bitmap at (left, top): rows by the pitch, its
// sign included, 8-bit coverage or 1-bit masks.
void DrawSlotBitmap(FT_GlyphSlot slot, int32_t left, int32_t top, int32_t r, int32_t g, int32_t b,
                    int32_t br, int32_t bg, int32_t bb) {
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.buffer == nullptr || bm.width == 0 || bm.rows == 0) return;
  const int32_t pitch = bm.pitch;
  // With a negative pitch the top row is the last in memory, so reading starts there and the
  // signed pitch walks back towards the buffer's start.
  const uint8_t* row0 =
      pitch >= 0 ? bm.buffer : bm.buffer + int64_t(-pitch) * (int64_t(bm.rows) - 1);
  for (uint32_t y = 0; y < bm.rows; ++y) {
    const uint8_t* row = row0 + int64_t(pitch) * y;
    for (uint32_t x = 0; x < bm.width; ++x) {
      int32_t c;
      // One bit a pixel, highest bit first: x 10 is in byte 1 under mask 0x80 >> 2 = 0x20. Formats
      // other than mono and grey draw nothing.
      if (bm.pixel_mode == FT_PIXEL_MODE_MONO) c = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) c = row[x];
      else return;
      // Full coverage takes the first colour and partial coverage the second, so a glyph's edges
      // can be tinted apart from its body.
      if (c == 255) putpixel(left + int32_t(x), top + int32_t(y), rgbtocolor(r, g, b));
      else BlendPixel(left + int32_t(x), top + int32_t(y), c, br, bg, bb);
    }
  }
}

void CloseFace() {
  if (charmapface != nullptr && freetype.FT_Done_Face != nullptr)
    freetype.FT_Done_Face(charmapface);
  // Cleared so that a second call does not free the face twice.
  charmapface = nullptr;
}

// An emptied field keeps the last font. TextFont is set first because the style list is then
// updated.
void SyncFontField() {
  const std::string typed = ShortString(TextFontField);
  if (!typed.empty()) TextFont = typed;
  FontStylesUpdate();
}

void CancelCompactMap() {
  // Must be set before the close, which reads the flag and puts it back to true.
  keepinsert = false;
  CloseCharacterMap();
}

void SyncInsertField() { SetShortString(insertfield, charmapinsert); }

void OpenMap(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t flags) {
  // A map already open is closed the normal way, its text going to the clipboard, before the
  // shared state is cleared.
  if (charmapwindow != 0) CloseCharacterMap();
  charmapinsert.clear();
  charmapfacefile.clear();
  keepinsert = true;
  hasfield = false;
  SyncInsertField();
  charmapwindow = OpenWindow(x1, y1, x2, y2, r_charmap_title, flags);
  if (charmapwindow == 0) return;
  // Closing by the window's own means takes the same path as the buttons, so the face is freed and
  // the text delivered.
  windows[charmapwindow].closeproc = CloseCharacterMap;
  windows[charmapwindow].keyproc = ScrollCharacterMap;
}

}  // namespace

int32_t CharMapLastFirstRow(int64_t glyphs) {
  const int64_t over = glyphs - charmapcolumns * charmaprows;
  if (over <= 0) return 0;
  // Rounds up so that a part row can be reached: with, say, 16 columns and 14 rows, 300 glyphs
  // leave 76 over, and (76 + 15) / 16 = 5.
  return int32_t((over + charmapcolumns - 1) / charmapcolumns);
}

uint32_t GlyphCharCode(uint32_t glyph) {
  // Every unmapped code answers glyph 0: no code reaches that glyph.
  if (charmapface == nullptr || glyph == 0) return 0;
  // FreeType maps codes to glyphs and not back, so the codes are tried in turn. The lowest match
  // wins, and a glyph reached only above 65535 gives 0.
  for (uint32_t code = 1; code <= 65535; ++code)
    if (freetype.FT_Get_Char_Index(charmapface, code) == glyph) return code;
  return 0;
}

bool OpenCharMapFace() {
  SyncFontField();
  const uint8_t* preview = nullptr;
  std::string file;
  FindFontFace(TextFont, StyleName(TextStyle), preview, file);
  // The same font keeps its selection, scroll position and preview settings through a redraw.
  if (file == charmapfacefile && charmapface != nullptr) return true;
  CloseFace();
  // Kept even if the open fails; the face is then null, so the test above does not match and the
  // next draw tries again.
  charmapfacefile = file;
  if (FreeTypeLibrary == nullptr || file.empty() || OpenFontFace(file, 0, &charmapface) != 0) {
    charmapface = nullptr;
    FormatMessage2(r_charmap_loaderror, TextFont + " " + StyleName(TextStyle), file);
    return false;
  }
  if (freetype.FT_Set_Pixel_Sizes(charmapface, 0, charmapgridpixels) != 0) {
    ToolMessage(r_charmap_sizeerror);
    CloseFace();
    return false;
  }
  // Makes the codes looked up in this face Unicode, as Utf8Encode needs for the inserted text.
  freetype.FT_Select_Charmap(charmapface, FT_ENCODING_UNICODE);
  // A new font starts afresh, as the old glyph indexes and rows do not apply to it.
  charmapselected = charmapprevious = -1;
  charmappreviewsize = 50;
  charmappreviewangle = 0;
  charmapfirstrow = 0;
  charmaplastfirstrow = CharMapLastFirstRow(charmapface->num_glyphs);
  return true;
}

void update_charactermap(int32_t x1, int32_t y1, int32_t, int32_t) {
  // Opened first, as this can reset the selection and first row used below. The background is
  // cleared even on failure, so the old font's glyphs do not stay.
  const bool opened = OpenCharMapFace();
  bar(x1, y1, x1 + charmapcolumns * charmapcell, y1 + charmaprows * charmapcell, EditBackground);
  if (!opened) return;
  freetype.FT_Set_Transform(charmapface, nullptr, nullptr);
  // The preview shares this face and leaves its own size on it, so the grid's size is set again at
  // each draw.
  freetype.FT_Set_Pixel_Sizes(charmapface, 0, charmapgridpixels);
  for (int32_t k = 0; k < charmapcolumns * charmaprows; ++k) {
    const int32_t cx = x1 + charmapcell * (k % charmapcolumns);
    const int32_t cy = y1 + charmapcell * (k / charmapcolumns);
    // With 16 columns and first row 3, cell 18 shows glyph 3 * 16 + 18 = 66.
    const int64_t glyph = int64_t(charmapfirstrow) * charmapcolumns + k;
    const bool selected = glyph == charmapselected;
    int32_t r = 0, g = 0, b = 0, br = 0, bg = 0, bb = 0;
    if (selected) {
      bar(cx + 1, cy + 1, cx + 15, cy + 15, EditSelected);
      // The selected glyph is drawn in the background colour with white for its partly covered
      // edges, to stand out on the selection bar.
      colortorgb(EditBackground, r, g, b);
      br = bg = bb = 255;
    }
    DrawRect(cx, cy, cx + charmapcell, cy + charmapcell, rgbtocolor(192, 192, 192));
    // Cells past the last glyph keep their frame and stay empty.
    if (glyph >= charmapface->num_glyphs) continue;
    PushClip(cx + 1, cy + 1, cx + 15, cy + 15);
    if (freetype.FT_Load_Glyph(charmapface, FT_UInt(glyph), FT_LOAD_RENDER) == 0) {
      const FT_Bitmap& bm = charmapface->glyph->bitmap;
      // Centred by the bitmap's size, not set on a baseline, so a comma sits mid-cell; the clip
      // cuts glyphs larger than the cell.
      DrawSlotBitmap(charmapface->glyph, cx - int32_t(bm.width) / 2 + 8,
                     cy - int32_t(bm.rows) / 2 + 8, r, g, b, br, bg, bb);
    }
    PopClip();
  }
}

void ClickCharacterMap(int32_t x, int32_t y) {
  if (charmapface == nullptr) return;
  auto cellat = [](int32_t px, int32_t py) -> int64_t {
    // The lines between cells, on multiples of the cell size, belong to no glyph.
    if (px % charmapcell == 0 || py % charmapcell == 0 || px < 0 || py < 0) return -1;
    const int32_t col = px / charmapcell, row = py / charmapcell;
    if (col >= charmapcolumns || row >= charmaprows) return -1;
    const int64_t g = (int64_t(charmapfirstrow) + row) * charmapcolumns + col;
    return g < charmapface->num_glyphs ? g : -1;
  };
  const int64_t glyph = cellat(x, y);
  if (glyph < 0) return;
  if (glyph == charmapselected) {
    // A glyph no code reaches (a ligature) has no character to add.
    if (hasfield) charmapinsert = ShortString(insertfield);  // typed into meanwhile
    const uint32_t code = GlyphCharCode(uint32_t(glyph));
    const std::string bytes = code != 0 ? Utf8Encode(code) : std::string();
    // Sizes are in bytes: a character of three bytes is added whole or not at all, so the text
    // never ends in half a UTF-8 sequence.
    if (charmapinsert.size() + bytes.size() <= charmapinsertmax) charmapinsert += bytes;
    SyncInsertField();
    if (charmapwindow != 0) DrawWindowBuffered(charmapwindow);
    return;
  }
  charmapprevious = charmapselected;
  charmapselected = int32_t(glyph);
  if (charmapwindow != 0) DrawWindowBuffered(charmapwindow);
}

void ScrollCharacterMap(int32_t, int32_t code) {
  // Code -2 moves one row down and -1 one row up; other codes just clamp and redraw.
  if (code == -2) ++charmapfirstrow;
  else if (code == -1) --charmapfirstrow;
  charmapfirstrow = std::clamp(charmapfirstrow, 0, std::max(0, charmaplastfirstrow));
  if (charmapwindow != 0) DrawWindowBuffered(charmapwindow);
}

void DrawGlyphPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawEditFrame(x1, y1, x2, y2);
  if (charmapselected < 0 || charmapface == nullptr) return;
  charmappreviewsize = std::clamp(charmappreviewsize, 8, 192);
  freetype.FT_Set_Pixel_Sizes(charmapface, 0, FT_UInt(charmappreviewsize));
  const double a = charmappreviewangle * 3.14159265358979323846 / 180.0;
  // A rotation in 16.16 fixed point, where 65536 is 1: 90 degrees gives xx 0, xy -65536, yx 65536
  // and yy 0, a turn to the left as FreeType's y axis points up.
  FT_Matrix m;
  m.xx = FT_Fixed(std::lround(std::cos(a) * 65536));
  m.xy = FT_Fixed(std::lround(-std::sin(a) * 65536));
  m.yx = FT_Fixed(std::lround(std::sin(a) * 65536));
  m.yy = FT_Fixed(std::lround(std::cos(a) * 65536));
  FT_Vector delta = {0, 0};
  freetype.FT_Set_Transform(charmapface, &m, &delta);
  if (freetype.FT_Load_Glyph(charmapface, FT_UInt(charmapselected), FT_LOAD_RENDER) == 0) {
    const FT_Bitmap& bm = charmapface->glyph->bitmap;
    PushClip(x1 + 2, y1 + 2, x2 - 2, y2 - 2);
    // Centred by the rotated bitmap's size, so the glyph stays in the middle of the box as the
    // angle changes.
    DrawSlotBitmap(charmapface->glyph, (x2 - x1 + 1) / 2 + x1 - int32_t(bm.width) / 2,
                   (y2 - y1 + 1) / 2 + y1 - int32_t(bm.rows) / 2, 0, 0, 0, 0, 0, 0);
    PopClip();
  }
  // The grid draws upright whatever the preview shows.
  freetype.FT_Set_Transform(charmapface, nullptr, nullptr);
  currentfont = 1;
  // The code is decimal behind a fixed 0: the letter A shows Alt+065. A glyph that no code reaches
  // shows Alt+00.
  DrawText(x1, y2 + 65, "Alt+0" + std::to_string(GlyphCharCode(uint32_t(charmapselected))),
           TextColor);
  currentfont = 0;
  char name[256] = {};
  if (FT_HAS_GLYPH_NAMES(charmapface) &&
      freetype.FT_Get_Glyph_Name(charmapface, FT_UInt(charmapselected), name, sizeof name) == 0) {
    name[255] = 0;
    const std::string n = name;
    // The names fonts give to empty placeholder glyphs are not shown.
    if (!n.empty() && n != ".notdef" && n != ".null") DrawText(x1, y2 + 80, n, TextColor);
  }
}

void CloseCharacterMap() {
  // The typed text must be read before the window goes; the compact map has no field, and there
  // charmapinsert is already up to date.
  if (hasfield && charmapwindow != 0) charmapinsert = ShortString(insertfield);
  hasfield = false;
  if (charmapwindow != 0) CloseWindow(charmapwindow);
  charmapwindow = 0;
  CloseFace();
  charmapfacefile.clear();
  // An empty text leaves the clipboard as it was.
  if (keepinsert && !charmapinsert.empty()) {
    debuglog("CharacterMap: " + std::to_string(charmapinsert.size()) + " bytes to the clipboard");
    ClipboardSet(charmapinsert);
  }
  keepinsert = true;
}

void charactermap() {
  const int32_t w = ScrollBarWidth();
  int32_t x1, y1, x2, y2;
  PlaceNewWindow(w + 343, 305, x1, y1, x2, y2);
  OpenMap(x1, y1, x2, y2, wfclose | wfmodal);
  if (charmapwindow == 0) return;
  SetWindowHelp(charmapwindow, r_charmap_help);
  BeginControls();
  AddLabel(40, 10, "Font:", TextColor, labelright);
  AddComboField(45, 6, 243, 23, FontMenu, &TextFontField, combostring);
  // The list takes the address of the menu pointer, so it can follow when the styles of another
  // font replace the menu.
  AddOptionListRef(246, 6, w + 330, 23, reinterpret_cast<void* const*>(&FontStyleMenu), &TextStyle);
  AddLabel(40, 34, "Insert:", TextColor, labelright);
  AddEditField(45, 30, w + 264, 47, &insertfield, editshortstring);
  // Set once the field exists; from here on the close and the clicks read insertfield.
  hasfield = true;
  AddDrawArea(7, 54, 263, 278, update_charactermap);
  AddClickArea(7, 54, 263, 278, ClickCharacterMap);
  // The bar works on the row variable itself, and its limit is passed by address because a new
  // font changes it.
  AddScrollBar(265, 54, w + 264, 278, &charmapfirstrow, 0, &charmaplastfirstrow);
  AddProcButton(w + 270, 30, w + 330, 47, "OK", CloseCharacterMap, 0);
  AddDrawArea(w + 270, 74, w + 330, 134, DrawGlyphPreview);
  AddIntSlider(w + 270, w + 330, 139, &charmappreviewsize, 8, 192);
  AddIntSlider(w + 270, w + 330, 154, &charmappreviewangle, 0, 359);
  AddLabel(w + 270, 184, "Hotkey:", TextColor, 0);
  EndControls(charmapwindow);
  AddWindowKey(charmapwindow, 27);
  DrawWindowBuffered(charmapwindow);
}

void charactermapcombo() {
  const int32_t w = ScrollBarWidth();
  // Placed by the info bar's lower edge, or by 60 without one, which gives 60 - 18 = 42.
  const int32_t y1 =
      (InfoBarWindowId > 0 && windows[InfoBarWindowId].inuse ? windows[InfoBarWindowId].y2 : 60) -
      18;
  OpenMap(420, y1, w + 756, y1 + 278, wfclose | wfmodal | wfoutsideclose);
  if (charmapwindow == 0) return;
  BeginControls();
  AddComboField(3, 6, 239, 23, FontMenu, &TextFontField, combostring);
  AddOptionListRef(242, 6, w + 326, 23, reinterpret_cast<void* const*>(&FontStyleMenu), &TextStyle);
  AddDrawArea(3, 28, 259, 252, update_charactermap);
  AddClickArea(3, 28, 259, 252, ClickCharacterMap);
  AddScrollBar(261, 28, w + 260, 252, &charmapfirstrow, 0, &charmaplastfirstrow);
  // Inserting is just closing: the close copies the collected text to the clipboard, and Cancel
  // differs by its flag alone.
  AddProcButton(w + 266, 28, w + 326, 45, "Insert", CloseCharacterMap, 0);
  AddProcButton(w + 266, 48, w + 326, 65, "Cancel", CancelCompactMap, 0);
  AddDrawArea(w + 266, 92, w + 326, 152, DrawGlyphPreview);
  AddIntSlider(w + 266, w + 326, 157, &charmappreviewsize, 8, 192);
  AddIntSlider(w + 266, w + 326, 172, &charmappreviewangle, 0, 359);
  AddLabel(w + 266, 202, "Hotkey:", TextColor, 0);
  EndControls(charmapwindow);
  AddWindowKey(charmapwindow, 27);
  DrawWindowBuffered(charmapwindow);
}

// ---- Font previews and font lists ----

bool MeasureFontSample(FT_Face face, int32_t& width, int32_t& top, int32_t& height) {
  width = 0;
  // Start values beyond any real measure; lowest still holding its own means that no glyph could
  // be measured.
  int32_t lowest = INT32_MAX, highest = INT32_MIN;
  for (const char* p = fontpreviewsample; *p; ++p) {
    if (*p == ' ') {
      // Spaces and advances must be counted as in FontPreview's drawing loop, or the box would not
      // fit the text.
      width += 6;
      continue;
    }
    FT_UInt index = freetype.FT_Get_Char_Index(face, FT_ULong(uint8_t(*p)));
    // A font that does not map the character is tried with the character's value as glyph index,
    // so symbol fonts can show something too.
    if (index == 0) index = uint8_t(*p);
    if (freetype.FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    if (slot->bitmap.buffer == nullptr) continue;
    // Advances are in 64ths of a pixel: 640 moves the pen by 10.
    width += int32_t(slot->advance.x / 64);
    const int32_t t = F26Dot6ToInt(int32_t(slot->metrics.horiBearingY));
    lowest = std::min(lowest, t);
    highest = std::max(highest, int32_t(slot->bitmap.rows) + t);
  }
  if (lowest == INT32_MAX) return false;
  top = lowest;
  height = highest - lowest;
  return true;
}

void FontPreview(int32_t item, tmenu* menu) {
  if (menu == nullptr || FontMenu == nullptr || item < 1 || item > menu->count) return;
  // A copy of the family menu (the context menu's) counts as the menu.
  if (menu != FontMenu && (menu->count != FontMenu->count || menu->items.empty() ||
                           menu->items[0].caption != FontMenu->items[0].caption))
    return;
  debuglog("FontPreview");
  int32_t mx, my;
  GetMousePos(mx, my);
  const std::string family = menu->items[size_t(item - 1)].caption;
  const uint8_t* thumb = nullptr;
  std::string file;
  FindFontFace(family, "", thumb, file);
  FT_Face face = nullptr;
  if (FreeTypeLibrary == nullptr || file.empty() || OpenFontFace(file, 0, &face) != 0) return;
  // A font with fixed bitmap sizes is set to its first one, as it may not scale; the others get 24
  // pixels.
  const bool sized =
      face->num_fixed_sizes > 0 && face->available_sizes != nullptr
          ? freetype.FT_Set_Pixel_Sizes(face, FT_UInt(face->available_sizes[0].width),
                                        FT_UInt(face->available_sizes[0].height)) == 0
          : freetype.FT_Set_Pixel_Sizes(face, 0, 24) == 0;
  int32_t width = 0, top = 0, height = 0;
  // The comma expression selects the Unicode map between sizing and measuring and ignores the
  // result, so a font without that map is still tried.
  if (!sized || (freetype.FT_Select_Charmap(face, FT_ENCODING_UNICODE), false) ||
      !MeasureFontSample(face, width, top, height) || width <= 0 || height <= 0) {
    freetype.FT_Done_Face(face);
    return;
  }
  int32_t x1 = mx, y1 = my + 16, x2 = mx + width + 10, y2 = my + 16 + height + 10;
  ClampRectToDesktop(x1, y1, x2, y2);
  if (x2 > screenwidth - 10) {
    // Moves the box left to keep 10 pixels free at the right, but not past x 10: on a screen 1000
    // wide, a right edge at 1005 moves by 15.
    const int32_t shift = std::min(x2 - (screenwidth - 10), std::max(0, x1 - 10));
    x1 -= shift, x2 -= shift;
  }
  DrawRect(x1, y1, x2, y2, rgbtocolor(0, 0, 0));
  DrawRampRect(x1 + 1, y1 + 1, x2 - 1, y2 - 1, 3);
  // The shadow reaches 5 pixels beyond the box to the right and below, which is why the update and
  // the redraw at the end add 5.
  DarkenBar(x2 + 1, y1 + 5, x2 + 5, y2 + 5, desktopshade2);
  DarkenBar(x1 + 5, y2 + 1, x2, y2 + 5, desktopshade2);
  PushClip(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
  int32_t pen = x1 + 5;
  const int32_t baseline = y2 - 5;
  for (const char* p = fontpreviewsample; *p; ++p) {
    if (*p == ' ') {
      pen += 6;
      continue;
    }
    FT_UInt index = freetype.FT_Get_Char_Index(face, FT_ULong(uint8_t(*p)));
    if (index == 0) index = uint8_t(*p);
    if (freetype.FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    if (slot->bitmap.buffer == nullptr) continue;
    DrawSlotBitmap(slot, pen + F26Dot6ToInt(int32_t(slot->metrics.horiBearingX)) + 1,
                   baseline - F26Dot6ToInt(int32_t(slot->metrics.horiBearingY)), 0, 0, 0, 0, 0, 0);
    pen += int32_t(slot->advance.x / 64);
  }
  PopClip();
  // Freed before the wait, as the sample is already on the screen.
  freetype.FT_Done_Face(face);
  updaterect(x1, y1, x2 + 5, y2 + 5);
  int32_t px = mx, py = my;
  while (true) {
    processmessages();
    GetMousePos(px, py);
    // The sample stays until the pointer moves, or a button, key, wheel turn or quit request
    // arrives.
    if (px != mx || py != my || MouseButton(1) || MouseButton(2) || MouseButton(3) ||
        KeyPending() || wheeldelta != 0 || quitrequested)
      break;
  }
  // The desktop draws what lay under the box again.
  RedrawRect(x1, y1, x2 + 5, y2 + 5);
}

std::string FontStyleNames(const std::string& family) {
  const tfont* found = nullptr;
  for (const tfont& f : FontTable)
    if (f.name == family) found = &f;  // the last of that name
  if (found == nullptr) return "";
  std::string names;
  for (const tfontstyle& s : found->styles) names += (names.empty() ? "" : ", ") + s.name;
  // Cut to 59 bytes, which can fall in the middle of a name.
  return names.substr(0, 59);
}

void DrawFontListItem(tmenu* list, int32_t item, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (list == nullptr || item < 1 || item > list->count) return;
  const std::string family = list->items[size_t(item - 1)].caption;
  if (family.empty()) return;
  const bool highlighted = list->highlight == item;
  const int32_t left = x1 + 1;
  const tfont* font = nullptr;
  for (const tfont& f : FontTable)
    if (f.name == family) font = &f;
  int32_t textx = left + 2;
  // A list narrower than 152 pixels leaves out the thumbnail and starts the text at the left.
  if (x2 - x1 + 1 >= 152) {
    DrawRect(left + 1, y1 + 2, left + 34, y2 - 2, rgbtocolor(128, 128, 128));
    // A font without a complete thumbnail gets a white box in its place, so the names stay
    // aligned.
    if (font != nullptr && font->preview.size() >= size_t(fontpreviewsize)) {
      for (int32_t y = 0; y < fontpreviewheight; ++y)
        for (int32_t x = 0; x < fontpreviewwidth; ++x) {
          const uint8_t v = font->preview[size_t(y * fontpreviewwidth + x)];
          putpixel(left + 2 + x, y1 + 3 + y, rgbtocolor(v, v, v));
        }
    } else {
      bar(left + 2, y1 + 3, left + 33, y1 + 24, rgbtocolor(255, 255, 255));
    }
    textx = left + 37;
  }
  currentfont = 0;
  DrawText(textx, y1 + 3, family, highlighted ? Menu_TextColor : TextColor);
  currentfont = 6;
  DrawText(textx + 5, y1 + 14, FontStyleNames(family), rgbtocolor(164, 164, 164));
  // The font choice is global, so the default is put back for whatever draws next.
  currentfont = 0;
}

}  // namespace tobra
