// The text tool's fonts: opening the faces of the open text's font list
// (image_text_addfont, ReloadFonts, CloseTextFonts), the substitution dialog
// for a font that is not installed, and the glyph cache that keeps rendered
// glyph bitmaps of one edit within MaxFontMemory kilobytes, least recently
// used given up first. The library itself is system/ftbinding's.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/ftbinding.h"

namespace tobra {

// Load flags of the anti-aliasing modes (TextAntialiasing): 1 none, 3 best,
// any other normal.
inline constexpr int32_t textaliasnone = 1, textaliasnormal = 2, textaliasbest = 3;
int32_t GlyphLoadFlags(int32_t mode);

// Adds a font to the open text's list (or finds it): 1-based index, 0 when
// the face cannot be opened or sized. Size clamped to 1..500 points.
int32_t image_text_addfont(int32_t image, std::string_view family, int32_t stylenumber,
                           int32_t points);
// The current text style as a font (TextFont, TextStyle, TextFontSize).
int32_t AddCurrentStyleFont(int32_t image);
// Reopens every face of the open text's list; false when one stays closed
// (the substitution dialog was declined).
bool ReloadFonts(int32_t image);
void CloseTextFonts();
// The substitution dialog for font i; true when a substitute was chosen.
bool image_text_substitutefont(int32_t font);
// The dialog's place: tests and scripts answer it (nil: the modal dialog).
extern bool (*substitutefonthook)(int32_t font, std::string& family, std::string& style);

// ---- The glyph cache ----
struct tfontcacheentry {
  FT_Face face = nullptr;
  uint32_t glyph = 0;
  int32_t stamp = 0;
  int32_t width = 0, rows = 0, pitch = 0;  // pitch as FreeType gave it (sign included)
  float bearingx = 0, bearingy = 0, advancex = 0, advancey = 0;
  uint8_t pixelmode = 0;        // FreeType's FT_PIXEL_MODE_*
  std::vector<uint8_t> bitmap;  // rows x |pitch| bytes, top row first
};
struct tfontcache {
  int64_t budget = 0, used = 0;
  std::vector<tfontcacheentry> entries;  // slot n is entries[n - 1]
  int32_t stamp = 0;
  int64_t queries = 0, hits = 0;
};
extern tfontcache FontCache;

void FontCacheInit(int64_t budget);
// 1-based slot of the glyph, 0 when it cannot be loaded or is blank.
int32_t FontCacheLookup(FT_Face face, uint32_t glyph, int32_t loadflags);
const tfontcacheentry& FontCacheEntry(int32_t slot);
// A rendered bitmap's rows, top row first, |pitch| bytes each, whichever
// way FreeType's rows run (the sign of its pitch).
void CopyGlyphRows(const FT_Bitmap& bitmap, std::vector<uint8_t>& out);
void FontCacheDestroy();
// The cache's line for the log at its end ("FontCache.Destroy (...)").
std::string FontCacheReport();

// The unit's start-up.
void FontLibUnitInit();

}  // namespace tobra
