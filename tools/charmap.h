// Utilities of the text tool that work on whole faces: the character map
// in its two windows (a grid of the current face's glyphs, a rotatable
// preview with the hotkey and glyph name, and the collected characters,
// which go to the clipboard when the window closes), the tooltip that shows
// a family's face in the font menus, and the drawing of a font list entry.
#pragma once
#include <cstdint>
#include <string>

#include "system/ftbinding.h"

namespace tobra {

struct tmenu;

// The grid: 16 x 14 cells of 16 pixels, glyph indices row by row.
inline constexpr int32_t charmapcolumns = 16, charmaprows = 14, charmapcell = 16;
inline constexpr int32_t charmapgridpixels = 14;  // pixel size of the grid's glyphs
inline constexpr size_t charmapinsertmax = 255;   // bytes collected at most

// One set of state for both windows; only one is open at a time.
extern int32_t charmapwindow;  // 0 when closed
extern FT_Face charmapface;    // open while a map window exists
extern std::string charmapfacefile;
extern int32_t charmapfirstrow, charmaplastfirstrow;
extern int32_t charmapselected, charmapprevious;  // glyph indices, -1 none
extern int32_t charmappreviewsize, charmappreviewangle;
// The characters collected (UTF-8).
extern std::string charmapinsert;

// ceiling((glyphs - 224) / 16); zero or less means no scrolling.
int32_t CharMapLastFirstRow(int64_t glyphs);

// The full window ("á" of the bar) and the compact one below the bar.
void charactermap();
void charactermapcombo();
void update_charactermap(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ClickCharacterMap(int32_t x, int32_t y);
// -2 scrolls one row down, -1 one row up.
void ScrollCharacterMap(int32_t window, int32_t code);
void DrawGlyphPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Closes the window and the face; collected characters go to the clipboard.
void CloseCharacterMap();
// The smallest code 1..65535 the face maps to the glyph, 0 when none.
uint32_t GlyphCharCode(uint32_t glyph);
// Opens the face of (TextFont, the TextStyle-th style) for the map when it
// is not open yet; false (with the message) when it cannot be opened.
bool OpenCharMapFace();

// Tooltip for an item of the font family menu; other menus are ignored.
void FontPreview(int32_t item, tmenu* menu);
// The sample FontPreview draws.
inline constexpr const char* fontpreviewsample = "Tobra image editor";
// Width and height of the sample in the face (the sample's box is 10 more
// each way); false when the face gives no glyph.
bool MeasureFontSample(FT_Face face, int32_t& width, int32_t& top, int32_t& height);
// Draws one entry of a font family list (thumbnail, family, style names).
void DrawFontListItem(tmenu* list, int32_t item, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The style names of a family joined with ", " (at most 59 characters).
std::string FontStyleNames(const std::string& family);

}  // namespace tobra
