#include "tools/fontlib.h"

#include <algorithm>
#include <cstring>

#include "image/image.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "system/config_keys.h"
#include "system/fonts.h"
#include "system/tob_sys.h"
#include "system/translate.h"
#include "toolkit/menus.h"
#include "tools/textlayer.h"
#include "tools/toolsettings.h"

namespace tobra {

tfontcache FontCache;
bool (*substitutefonthook)(int32_t, std::string&, std::string&) = nullptr;

namespace {

template <class T>
std::string RecordText(const T& field) {
  return std::string(field.text, std::min<size_t>(field.length, sizeof field.text));
}
template <class T>
void SetRecordText(T& field, std::string_view text) {
  const size_t n = std::min(text.size(), sizeof field.text);
  std::memset(field.text, 0, sizeof field.text);
  std::memcpy(field.text, text.data(), n);
  field.length = uint8_t(n);
}

// The style name of a family's style number: the family's own list in the
// font table (the menu holds the styles of TextFont only), else the menu.
std::string StyleName(std::string_view family, int32_t stylenumber) {
  const std::string upper = UpperCaseStr(family);
  for (const tfont& f : FontTable)
    if (UpperCaseStr(f.name) == upper) {
      if (stylenumber >= 1 && size_t(stylenumber) <= f.styles.size())
        return f.styles[size_t(stylenumber - 1)].name;
      return f.styles.empty() ? std::string() : f.styles.front().name;
    }
  return MenuItemTitle(stylenumber, FontStyleMenu);
}

int32_t ImageDpi(int32_t image) {
  if (image < 1 || image > maximages) return 72;
  return std::max(RoundFloat(images[image].resolutionx), 1);
}

// Type 1 fonts keep their metrics (and pair kerning) beside them.
void AttachTypeOneMetrics(FT_Face face, const std::string& file) {
  if (file.size() < 3) return;
  const std::string ending = UpperCaseStr(file.substr(file.size() - 3));
  std::string metrics;
  if (ending == "PFA") metrics = file.substr(0, file.size() - 3) + "afm";
  if (ending == "PFB") metrics = file.substr(0, file.size() - 3) + "pfm";
  if (metrics.empty()) return;
  if (freetype.FT_Attach_File(face, metrics.c_str()) != 0)
    debuglog("Cannot load kerning from: " + metrics);
}

// Opens a font record's face at its size; false (the face closed) when the
// file cannot be opened or sized. sizeerror: the size could not be set.
bool OpenRecordFace(int32_t image, tfontobj& f, bool& sizeerror) {
  sizeerror = false;
  const std::string family = RecordText(f.family), style = RecordText(f.style);
  const uint8_t* preview = nullptr;
  std::string file;
  FindFontFace(family, style, preview, file);
  MemFree(f.thumbnail);
  if (preview) {
    MemAlloc(f.thumbnail, fontpreviewsize);
    std::memcpy(f.thumbnail, preview, size_t(fontpreviewsize));
  }
  FT_Face face = nullptr;
  if (file.empty() || !FreeTypeLibrary || !freetype.FT_New_Face ||
      OpenFontFace(file, 0, &face) != 0 || !face)
    return false;
  AttachTypeOneMetrics(face, file);
  const int32_t dpi = ImageDpi(image);
  if (freetype.FT_Set_Char_Size(face, 0, f.size, FT_UInt(dpi), FT_UInt(dpi)) != 0) {
    freetype.FT_Done_Face(face);
    sizeerror = true;
    return false;
  }
  freetype.FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  f.face = face;
  debuglog("Cached font \"" + family + "\" " + std::to_string(f.size / 64) + "pt at " +
           std::to_string(dpi) + "x" + std::to_string(dpi) + "dpi");
  debuglog(" File: " + file);
  debuglog(std::string(" Kerning: ") + (FT_HAS_KERNING(face) ? "yes" : "no"));
  debuglog(" Glyphs: " + std::to_string(face->num_glyphs) +
           " UnitsPerEM: " + std::to_string(face->units_per_EM) +
           " Ascender: " + std::to_string(face->ascender) +
           " Descender: " + std::to_string(face->descender));
  return true;
}

void SizeErrorMessage(int32_t points) {
  std::string text(TranslateText("Error setting font size to %s"));
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(points));
  message(text);
}

}  // namespace

int32_t GlyphLoadFlags(int32_t mode) {
  if (mode == textaliasnone) return FT_LOAD_RENDER | FT_LOAD_CROP_BITMAP | FT_LOAD_MONOCHROME;
  if (mode == textaliasbest) return FT_LOAD_RENDER | FT_LOAD_CROP_BITMAP | FT_LOAD_PEDANTIC;
  return FT_LOAD_RENDER | FT_LOAD_CROP_BITMAP;
}

int32_t image_text_addfont(int32_t image, std::string_view family, int32_t stylenumber,
                           int32_t points) {
  AddRecentFont(family);
  points = std::clamp(points, textminpoints, textmaxpoints);
  for (size_t k = 0; k < OpenText.fonts.size(); ++k) {
    const tfontobj& f = OpenText.fonts[k];
    if (RecordText(f.family) == family && f.stylenumber == stylenumber && f.size == points * 64)
      return int32_t(k + 1);
  }
  if (OpenText.fonts.size() >= 65535) return 0;
  tfontobj f{};
  SetRecordText(f.family, family);
  SetRecordText(f.style, StyleName(family, stylenumber));
  f.stylenumber = stylenumber;
  f.size = points * 64;
  bool sizeerror = false;
  const bool opened = OpenRecordFace(image, f, sizeerror);
  if (!f.thumbnail) {
    std::string text(TranslateText("Font %s is missing thumbnail?"));
    const size_t at = text.find("%s");
    if (at != std::string::npos)
      text.replace(at, 2, std::string(family) + "/" + RecordText(f.style));
    if (opened) message(text);
  }
  if (!opened) {
    MemFree(f.thumbnail);
    if (sizeerror) SizeErrorMessage(points);
    return 0;
  }
  OpenText.fonts.push_back(f);
  return TextFontCount();
}

int32_t AddCurrentStyleFont(int32_t image) {
  return image_text_addfont(image, TextFont, TextStyle, TextFontSize);
}

bool ReloadFonts(int32_t image) {
  debuglog("ReloadFonts");
  for (size_t k = 0; k < OpenText.fonts.size(); ++k) {
    tfontobj& f = OpenText.fonts[k];
    if (f.face) continue;
    bool sizeerror = false;
    while (!OpenRecordFace(image, f, sizeerror)) {
      if (sizeerror) {
        SizeErrorMessage(f.size / 64);
        return false;
      }
      if (!image_text_substitutefont(int32_t(k + 1))) return false;
    }
  }
  debuglog("ReloadFonts Ok");
  return true;
}

void CloseTextFonts() {
  for (size_t k = OpenText.fonts.size(); k-- > 0;) {
    tfontobj& f = OpenText.fonts[k];
    if (f.face && freetype.FT_Done_Face) freetype.FT_Done_Face(static_cast<FT_Face>(f.face));
    f.face = nullptr;
  }
}

bool image_text_substitutefont(int32_t font) {
  if (font < 1 || font > TextFontCount()) return false;
  tfontobj& missing = OpenText.fonts[size_t(font - 1)];
  const std::string oldfamily = RecordText(missing.family), oldstyle = RecordText(missing.style);
  std::string family, style;
  if (!substitutefonthook || !substitutefonthook(font, family, style) || family.empty())
    return false;
  for (tfontobj& f : OpenText.fonts)
    if (RecordText(f.family) == oldfamily && RecordText(f.style) == oldstyle) {
      SetRecordText(f.family, family);
      SetRecordText(f.style, style);
    }
  return true;
}

// ---- The glyph cache ----

void FontCacheInit(int64_t budget) {
  debuglog("FontCache.Init (" + std::to_string(budget) + ")");
  FontCache = tfontcache{};
  FontCache.budget = budget;
}

namespace {

// A slot for n bytes: the least recently used entry is given up when the
// budget would be passed (one per new glyph), else a new one is appended.
int32_t TakeSlot(int64_t n) {
  tfontcache& c = FontCache;
  int32_t slot = 0;
  if (c.used + n > c.budget && !c.entries.empty()) {
    size_t oldest = 0;
    for (size_t k = 1; k < c.entries.size(); ++k)
      if (c.entries[k].stamp < c.entries[oldest].stamp) oldest = k;
    tfontcacheentry& e = c.entries[oldest];
    c.used -= int64_t(e.bitmap.size());
    e = tfontcacheentry{};
    slot = int32_t(oldest + 1);
  } else {
    c.entries.emplace_back();
    slot = int32_t(c.entries.size());
  }
  c.stamp += 1;
  c.entries[size_t(slot - 1)].stamp = c.stamp;
  c.used += n;
  return slot;
}

}  // namespace

int32_t FontCacheLookup(FT_Face face, uint32_t glyph, int32_t loadflags) {
  tfontcache& c = FontCache;
  c.queries += 1;
  for (size_t k = 0; k < c.entries.size(); ++k) {
    tfontcacheentry& e = c.entries[k];
    if (e.face == face && e.glyph == glyph && e.face) {
      c.stamp += 1;
      c.hits += 1;
      e.stamp = c.stamp;
      return int32_t(k + 1);
    }
  }
  if (!face || !freetype.FT_Load_Glyph || freetype.FT_Load_Glyph(face, glyph, loadflags) != 0)
    return 0;
  const FT_GlyphSlot g = face->glyph;
  const FT_Bitmap& b = g->bitmap;
  if (!b.buffer || b.rows == 0 || b.width == 0) return 0;
  // Only coverage bytes and bit masks are drawn; a row must hold its pixels.
  const int64_t rowbytes = b.pitch < 0 ? -int64_t(b.pitch) : int64_t(b.pitch);
  const bool mono = b.pixel_mode == FT_PIXEL_MODE_MONO;
  if (!mono && b.pixel_mode != FT_PIXEL_MODE_GRAY) return 0;
  if ((mono ? (int64_t(b.width) + 7) / 8 : int64_t(b.width)) > rowbytes) return 0;
  if (b.width > 65535 || b.rows > 65535) return 0;
  const int64_t n = int64_t(b.rows) * rowbytes;
  const int32_t slot = TakeSlot(n);
  tfontcacheentry& e = c.entries[size_t(slot - 1)];
  e.face = face;
  e.glyph = glyph;
  e.width = int32_t(b.width), e.rows = int32_t(b.rows), e.pitch = b.pitch;
  e.pixelmode = b.pixel_mode;
  e.bearingx = F26Dot6ToFloat(int32_t(g->metrics.horiBearingX));
  e.bearingy = F26Dot6ToFloat(int32_t(g->metrics.horiBearingY));
  e.advancex = F26Dot6ToFloat(int32_t(g->advance.x));
  e.advancey = F26Dot6ToFloat(int32_t(g->advance.y));
  // Kept top row first whichever way FreeType's rows run: a negative pitch
  // puts the bottom row first in memory.
  e.bitmap.resize(size_t(n));
  for (int64_t r = 0; r < int64_t(b.rows); ++r) {
    const uint8_t* from =
        b.pitch >= 0 ? b.buffer + r * rowbytes : b.buffer + (int64_t(b.rows) - 1 - r) * rowbytes;
    std::memcpy(e.bitmap.data() + r * rowbytes, from, size_t(rowbytes));
  }
  return slot;
}

const tfontcacheentry& FontCacheEntry(int32_t slot) { return FontCache.entries[size_t(slot - 1)]; }

std::string FontCacheReport() {
  return "FontCache.Destroy (Queries=" + std::to_string(FontCache.queries) +
         ",Hits=" + std::to_string(FontCache.hits) +
         ",Size=" + std::to_string(FontCache.used / 1024) + "kb)";
}

void FontCacheDestroy() {
  debuglog(FontCacheReport());
  FontCache = tfontcache{};
}

void FontLibUnitInit() {}

}  // namespace tobra
