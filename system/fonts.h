// The font library: every TrueType, OpenType and Type 1 file of the font
// folders, grouped by family with the styles of each, a small rendered
// preview per family and the font menu of the text tool. Two caches in the
// user's data folder carry the work of earlier runs: cache.fnt lists the
// families, their styles and files and where each preview lies in
// cache.fnp, the previews themselves; a file the list knows by path is
// never opened again.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

struct tmenu;

inline constexpr int32_t fontpreviewwidth = 32, fontpreviewheight = 22;
inline constexpr int32_t fontpreviewsize = fontpreviewwidth * fontpreviewheight;  // 704
// The first bytes of cache.fnp; previews follow, fontpreviewsize each.
inline constexpr uint8_t fontpreviewsignature[4] = {0xEF, 0x33, 0x01, 0xF0};

struct tfontstyle {
  std::string name;             // at most 31 characters
  std::string file;             // full path of the font file
  std::string upperfile;        // the same in upper case (for look-ups)
  std::vector<uint32_t> codes;  // carried by the list cache only
};

struct tfont {
  std::string name;           // family, at most 99 characters
  int32_t previewoffset = 0;  // in cache.fnp; 0 none
  // Rows top first, 255 background, 255 - coverage where "Aa" is drawn;
  // empty until read or rendered.
  std::vector<uint8_t> preview;
  std::vector<tfontstyle> styles;  // in rank order after the scan
};

// Family n is FontTable[n - 1].
extern std::vector<tfont> FontTable;
// The text tool's font menu ("Recent", the recent fonts, then the families,
// in blocks by kind when there are several) and the styles of TextFont.
extern tmenu* FontMenu;
extern tmenu* FontStyleMenu;
// Draws an entry of the font menu (the text tool assigns it; nil: the
// menu's plain captions).
extern void (*FontListItemDrawHook)(tmenu* menu, int32_t item, int32_t x1, int32_t y1, int32_t x2,
                                    int32_t y2);
// The family FontStyleMenu was last built for.
extern std::string fontstylesfamily;

// The families of a cache.fnt text. Every count is checked against the
// lines that follow, so a damaged count ends its family (left out) rather
// than the read; the paths are only ever compared with paths a scan finds,
// never opened.
void ParseFontCache(std::string_view text, std::vector<tfont>& out);
// Builds the library at start-up; reads and rewrites the caches.
void init_fonts_dir();
// Begins init_fonts_dir's scan on a thread of its own once the
// configuration is read; init_fonts_dir then waits for it, writes its log
// lines, start-up texts and warnings, and makes the menus. Nothing may use
// the font table or FreeType in between.
void PrepareFonts();
// The text tool's style, 1-based into FontStyleMenu: the font library owns
// it because every new style list starts again at the family's first style.
extern int32_t TextStyle;
// Rebuilds FontStyleMenu when TextFont names another family, and sets
// TextStyle back to 1 for a family other than the last list's; the text
// pages call it at every draw.
void FontStylesUpdate();
// Frees the table and the menus (shutdown, tests).
void FreeFonts();

// The position of a style name in the usual order (Regular before Italic
// before Bold Italic); 99 for a name not known (logged).
int32_t FontStyleRank(std::string_view style);
// The upper-case extension of the family's first style file ("TTF").
std::string FontKind(const tfont& font);

// The family and style (ASCII letters in any case; an empty style is the
// first one): the style's file and the family's preview, else "" and nil.
void FindFontFace(std::string_view family, std::string_view style, const uint8_t*& data,
                  std::string& file);

}  // namespace tobra
