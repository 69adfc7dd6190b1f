/*
 * Opens the FreeType faces behind the records of OpenText.fonts, replaces fonts whose file is not
 * found, and keeps rendered glyph bitmaps for reuse. Adding a font and reloading the list both go
 * through OpenRecordFace; on a reload a failed open leads to a substitution, which rewrites the
 * record's names, and the open is then tried again. Font indices and cache slots are 1-based, with
 * 0 for failure. The glyph cache is one global table that refers to faces by pointer without
 * owning them; FontCacheInit sets its budget and has to run before the lookups that should share
 * it.
 */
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
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_colors.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/queries.h"
#include "tools/infobar.h"
#include "tools/textlayer.h"
#include "tools/toolsettings.h"

namespace tobra {

tfontcache FontCache;
bool (*substitutefonthook)(int32_t, std::string&, std::string&) = nullptr;

namespace {

// The length byte is capped at the array's size, so a record with too large a length cannot make
// the string read past the field.
template <class T>
std::string RecordText(const T& field) {
  return std::string(field.text, std::min<size_t>(field.length, sizeof field.text));
}
// Text longer than the field is cut to its capacity. The whole array is zeroed first, so no bytes
// of a longer earlier name stay behind the new one.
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
  // Both names are upper-cased before the comparison, so the family matches whatever its case.
  const std::string upper = UpperCaseStr(family);
  for (const tfont& f : FontTable)
    if (UpperCaseStr(f.name) == upper) {
      // Style numbers are 1-based. A number outside the family's list falls back to its first
      // style, and a family without styles gives an empty name.
      if (stylenumber >= 1 && size_t(stylenumber) <= f.styles.size())
        return f.styles[size_t(stylenumber - 1)].name;
      return f.styles.empty() ? std::string() : f.styles.front().name;
    }
  return MenuItemTitle(stylenumber, FontStyleMenu);
}

// Takes the horizontal resolution for both directions, at least 1. An image number outside the
// table gets 72, at which one point is one pixel.
int32_t ImageDpi(int32_t image) {
  if (image < 1 || image > maximages) return 72;
  return std::max(RoundFloat(images[image].resolutionx), 1);
}

// Type 1 fonts keep their metrics (and pair kerning) beside them.
void AttachTypeOneMetrics(FT_Face face, const std::string& file) {
  // A shorter name would make size() - 3 wrap round, and substr would throw.
  if (file.size() < 3) return;
  const std::string ending = UpperCaseStr(file.substr(file.size() - 3));
  std::string metrics;
  if (ending == "PFA") metrics = file.substr(0, file.size() - 3) + "afm";
  if (ending == "PFB") metrics = file.substr(0, file.size() - 3) + "pfm";
  if (metrics.empty()) return;
  // A failure here is logged and nothing more: the face stays usable, just without the metrics of
  // the companion file.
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
  // A record may come here again after a substitution, so the thumbnail of its former family is
  // dropped before the new one is looked up.
  MemFree(f.thumbnail);
  if (preview) {
    // The record gets its own copy of the preview, which can then be freed with MemFree
    // independently of the font table.
    MemAlloc(f.thumbnail, fontpreviewsize);
    std::memcpy(f.thumbnail, preview, size_t(fontpreviewsize));
  }
  FT_Face face = nullptr;
  // The tests run in this order so that nothing is called without a file, a library or its entry
  // point. Failing here leaves sizeerror false, which tells ReloadFonts that a substitute may
  // help.
  if (file.empty() || !FreeTypeLibrary || !freetype.FT_New_Face ||
      OpenFontFace(file, 0, &face) != 0 || !face)
    return false;
  AttachTypeOneMetrics(face, file);
  const int32_t dpi = ImageDpi(image);
  // f.size is in 64ths of a point, and width 0 means the same as the height. At 12 points it is
  // 768, which at 144 dpi gives 24 pixels to the em.
  if (freetype.FT_Set_Char_Size(face, 0, f.size, FT_UInt(dpi), FT_UInt(dpi)) != 0) {
    freetype.FT_Done_Face(face);
    sizeerror = true;
    return false;
  }
  freetype.FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  // Stored after the last step that can fail, so a null f.face reliably marks a record that
  // ReloadFonts still has to open.
  f.face = face;
  debuglog("Cached font \"" + family + "\" " + std::to_string(f.size / 64) + "pt at " +
           std::to_string(dpi) + "x" + std::to_string(dpi) + "dpi");
  debuglog(" File: " + file);
  debuglog(std::string(" Kerning: ") + (FT_HAS_KERNING(face) ? "yes" : "no"));
  debuglog(" Glyphs: " + std::to_string(face->num_glyphs) + " UnitsPerEM: " +
           std::to_string(face->units_per_EM) + " Ascender: " + std::to_string(face->ascender) +
           " Descender: " + std::to_string(face->descender));
  return true;
}

void SizeErrorMessage(int32_t points) {
  std::string text(TranslateText("Error setting font size to %s"));
  const size_t at = text.find("%s");
  // A translation without the placeholder is shown as it stands.
  if (at != std::string::npos) text.replace(at, 2, std::to_string(points));
  message(text);
}

}  // namespace

// FT_LOAD_RENDER is in all three sets because FontCacheLookup copies the bitmap straight after
// FT_Load_Glyph, with no render call of its own. The monochrome set gives bit masks, the others
// coverage bytes.
int32_t GlyphLoadFlags(int32_t mode) {
  if (mode == textaliasnone) return FT_LOAD_RENDER | FT_LOAD_CROP_BITMAP | FT_LOAD_MONOCHROME;
  if (mode == textaliasbest) return FT_LOAD_RENDER | FT_LOAD_CROP_BITMAP | FT_LOAD_PEDANTIC;
  return FT_LOAD_RENDER | FT_LOAD_CROP_BITMAP;
}

// Looks for an equal record first and opens a face when there is none. The new record is built
// aside and joins the list after its face has opened, so a failure leaves the list and its indices
// as they were.
int32_t image_text_addfont(int32_t image, std::string_view family, int32_t stylenumber,
                           int32_t points) {
  AddRecentFont(family);
  // Clamped before the search, so a request for 900 points finds an existing 500 point record
  // instead of adding a second one.
  points = std::clamp(points, textminpoints, textmaxpoints);
  for (size_t k = 0; k < OpenText.fonts.size(); ++k) {
    const tfontobj& f = OpenText.fonts[k];
    if (RecordText(f.family) == family && f.stylenumber == stylenumber && f.size == points * 64)
      return int32_t(k + 1);
  }
  // The list stops at 65535 records, so an index fits in 16 bits.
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
    // Reported for a face that did open; when the open failed, the missing thumbnail is not worth
    // a second message.
    if (opened) message(text);
  }
  if (!opened) {
    // The record is about to be dropped, so its thumbnail has to be freed here.
    MemFree(f.thumbnail);
    if (sizeerror) SizeErrorMessage(points);
    return 0;
  }
  // From here the list holds the face and the thumbnail. The new record is the last one, so the
  // count is its index.
  OpenText.fonts.push_back(f);
  return TextFontCount();
}

int32_t AddCurrentStyleFont(int32_t image) {
  return image_text_addfont(image, TextFont, TextStyle, TextFontSize);
}

// Records with an open face are skipped, so the call may be repeated. On false, the faces opened
// so far stay open and the rest stay null.
bool ReloadFonts(int32_t image) {
  debuglog("ReloadFonts");
  for (size_t k = 0; k < OpenText.fonts.size(); ++k) {
    tfontobj& f = OpenText.fonts[k];
    if (f.face) continue;
    bool sizeerror = false;
    // Tries the same record until it opens. A size error ends the reload with a message, while a
    // failed open asks for a substitute and goes round again with the new names.
    while (!OpenRecordFace(image, f, sizeerror)) {
      if (sizeerror) {
        SizeErrorMessage(f.size / 64);
        return false;
      }
      // The substitute is written to all records of the same family and style, so later ones in
      // this loop open without a second question.
      if (!image_text_substitutefont(int32_t(k + 1))) return false;
    }
  }
  debuglog("ReloadFonts Ok");
  return true;
}

// The records themselves stay in the list with their names and sizes; ReloadFonts can open them
// again from these.
void CloseTextFonts() {
  // The index is unsigned, so it is tested before it is lowered; an empty list never enters the
  // loop.
  for (size_t k = OpenText.fonts.size(); k-- > 0;) {
    tfontobj& f = OpenText.fonts[k];
    if (f.face && freetype.FT_Done_Face) freetype.FT_Done_Face(static_cast<FT_Face>(f.face));
    f.face = nullptr;
  }
}

namespace {

// The dialog's state lives at file level because its button, close and draw procedures take no
// state argument. A value of 0 here tells the modal loop's callbacks that the dialog is gone.
int32_t substitutewindow = 0;
bool substitutechosen = false;
int32_t substitutepermanent = 0;
std::string substitutemissing;  // "family style"
// Borrowed from the font record, not a copy: the record has to keep its thumbnail while the dialog
// can still draw.
const uint8_t* substitutethumb = nullptr;
std::string substitutefamily;  // the family the style list was last built for

void CloseSubstitution() { CloseWindow(substitutewindow); }

// Shared by the OK button and the Enter key. The flag is what separates this from a cancel, which
// closes the window and leaves it false.
void ApplyFontSubstitution() {
  substitutechosen = true;
  CloseSubstitution();
}

// The missing font's thumbnail, grey bytes in a frame, or a filled box.
void DrawMissingThumbnail(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawEditFrame(x1, y1, x2, y2);
  if (!substitutethumb) {
    bar(x1 + 2, y1 + 2, x2 - 2, y2 - 2, RgbToColor32(128, 128, 128));
    return;
  }
  // The thumbnail is one byte per pixel, row after row. Both loops also stop short of x2 and y2,
  // so a preview larger than the frame is cut off inside it.
  for (int32_t y = 0; y < fontpreviewheight && y1 + 1 + y < y2; ++y)
    for (int32_t x = 0; x < fontpreviewwidth && x1 + 1 + x < x2; ++x) {
      const uint8_t v = substitutethumb[y * fontpreviewwidth + x];
      putpixel(x1 + 1 + x, y1 + 1 + y, RgbToColor32(v, v, v));
    }
}

// The modal dialog: true with the chosen family and style name.
bool SubstitutionDialog(int32_t font, std::string& family, std::string& style) {
  const tfontobj& missing = OpenText.fonts[size_t(font - 1)];
  substitutemissing = RecordText(missing.family) + " " + RecordText(missing.style);
  substitutethumb = missing.thumbnail;
  substitutechosen = false;
  // The combo field edits this copy; TextFont follows it from the modal loop.
  SetShortString(TextFontField, TextFont);
  FontStylesUpdate();
  substitutefamily = TextFont;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(380, 182, x1, y1, x2, y2);
  substitutewindow =
      OpenWindow(x1, y1, x2, y2, std::string(TranslateText("Font substitution...")), wfmodal);
  if (substitutewindow == 0) return false;
  windows[substitutewindow].closeproc = CloseSubstitution;
  BeginControls();
  if (interfaceimages[imagewarning])
    AddImage(8, 8, interfaceimages[imagewarning], int32_t(interfacekeycolor), 0);
  AddTextBlock(45, 10, -10, -10,
               "Following font has been used to create this text, but as it is not available "
               "on this computer and was not embedded to this image you have to use font "
               "substitution.",
               0, 0);
  AddLabel(45, 65, TranslateText("Please select substitute for missing font:"), 0, 0);
  AddLabel(45, 80, substitutemissing, 0, labelbold);
  AddDrawArea(-51, 72, -18, 95, DrawMissingThumbnail);
  AddComboField(45, 100, -113, 117, FontMenu, &TextFontField, combostring);
  AddOptionListRef(-108, 100, -18, 117, reinterpret_cast<void* const*>(&FontStyleMenu), &TextStyle);
  AddCheckBox(45, 122, &substitutepermanent,
              TranslateText("Permanent substitution (autosubstitute in future)"), 0);
  AddProcButton(-143, -21, -83, -4, "OK", ApplyFontSubstitution, 0);
  AddButton(-78, -21, -18, -4, TranslateText("Download"), 0);
  EndControls(substitutewindow);
  RestoreWindow(substitutewindow);
  DrawWindow(substitutewindow);
  debuglog("Prompt: Font substitution for " + substitutemissing);
  RunModalLoop(
      substitutewindow, [](int32_t, int32_t&, void*) { return substitutewindow == 0; },
      [](int32_t, int32_t key, int32_t&, void*) {
        // Keys 13 (Enter) and 271 act as OK, 27 (Escape) cancels.
        if (key == 13 || key == 271) ApplyFontSubstitution();
        if (key == 27) CloseSubstitution();
        return substitutewindow == 0;
      },
      nullptr,
      [](int32_t window, int32_t&, void*) {
        // The style list follows the family typed or chosen.
        const std::string typed = ShortString(TextFontField);
        if (typed != substitutefamily) {
          TextFont = typed;
          FontStylesUpdate();
          substitutefamily = TextFont;
          // The old style number belonged to another family's list, so the choice goes back to the
          // first style.
          TextStyle = 1;
          if (windows[window].inuse) DrawWindow(window);
        }
        return substitutewindow == 0;
      });
  // The loop can end with the window still open, so it is closed here; nothing is chosen in that
  // case.
  if (substitutewindow) CloseSubstitution();
  if (!substitutechosen) return false;
  // The field is read once more, since it may have changed after the loop's last check. The style
  // menu has to be rebuilt before TextStyle is looked up in it, or the name could come from
  // another family.
  TextFont = ShortString(TextFontField);
  FontStylesUpdate();
  family = TextFont;
  style = MenuItemTitle(TextStyle, FontStyleMenu);
  return !family.empty();
}

}  // namespace

bool image_text_substitutefont(int32_t font) {
  if (font < 1 || font > TextFontCount()) return false;
  tfontobj& missing = OpenText.fonts[size_t(font - 1)];
  // Copies, because the loop below overwrites this very record: compared with the live fields, the
  // later records of the pair would no longer match.
  const std::string oldfamily = RecordText(missing.family), oldstyle = RecordText(missing.style);
  std::string family, style;
  const bool chosen = substitutefonthook ? substitutefonthook(font, family, style)
                                         : SubstitutionDialog(font, family, style);
  if (!chosen || family.empty()) return false;
  debuglog("Font substitution: " + oldfamily + " " + oldstyle + " -> " + family + " " + style);
  // Every record of the missing pair takes the substitute; style numbers stay.
  for (tfontobj& f : OpenText.fonts)
    if (RecordText(f.family) == oldfamily && RecordText(f.style) == oldstyle) {
      // Just the names change. The face and thumbnail stay as they are until the caller opens the
      // record again.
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
  // With a budget of 1000, 900 used and 300 wanted, giving up a 200 byte entry leaves exactly 1000
  // in use; giving up a 50 byte one leaves 1150. The budget is thus a target that large glyphs can
  // pass. An empty cache accepts a glyph of whatever size.
  if (c.used + n > c.budget && !c.entries.empty()) {
    size_t oldest = 0;
    for (size_t k = 1; k < c.entries.size(); ++k)
      if (c.entries[k].stamp < c.entries[oldest].stamp) oldest = k;
    tfontcacheentry& e = c.entries[oldest];
    c.used -= int64_t(e.bitmap.size());
    // Cleared in place rather than erased, so the other entries keep their slot numbers.
    e = tfontcacheentry{};
    slot = int32_t(oldest + 1);
  } else {
    c.entries.emplace_back();
    slot = int32_t(c.entries.size());
  }
  c.stamp += 1;
  c.entries[size_t(slot - 1)].stamp = c.stamp;
  // Counted before the bitmap exists. The caller has to size it to exactly n bytes, because a
  // later eviction subtracts bitmap.size().
  c.used += n;
  return slot;
}

}  // namespace

// The key is the face pointer and the glyph; the load flags are not part of it and matter just
// when the glyph is first rendered.
int32_t FontCacheLookup(FT_Face face, uint32_t glyph, int32_t loadflags) {
  tfontcache& c = FontCache;
  c.queries += 1;
  for (size_t k = 0; k < c.entries.size(); ++k) {
    tfontcacheentry& e = c.entries[k];
    // The last test keeps a null face from matching an entry that has been cleared.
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
  // A blank glyph such as a space takes no slot, so it is loaded again at each lookup.
  if (!b.buffer || b.rows == 0 || b.width == 0) return 0;
  // Only coverage bytes and bit masks are drawn; a row must hold its pixels.
  const int64_t rowbytes = b.pitch < 0 ? -int64_t(b.pitch) : int64_t(b.pitch);
  const bool mono = b.pixel_mode == FT_PIXEL_MODE_MONO;
  if (!mono && b.pixel_mode != FT_PIXEL_MODE_GRAY) return 0;
  // A bit mask 10 pixels wide needs 2 bytes per row, coverage of that width needs 10.
  if ((mono ? (int64_t(b.width) + 7) / 8 : int64_t(b.width)) > rowbytes) return 0;
  if (b.width > 65535 || b.rows > 65535) return 0;
  const int64_t n = int64_t(b.rows) * rowbytes;
  const int32_t slot = TakeSlot(n);
  // Taken after TakeSlot, which may grow the vector and move its entries.
  tfontcacheentry& e = c.entries[size_t(slot - 1)];
  e.face = face;
  e.glyph = glyph;
  // The pitch keeps its sign although the rows are stored top first, so readers have to step by
  // its absolute value.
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
    // With 3 rows and a pitch of -4, the top row is read from offset 8 and the bottom row from
    // offset 0.
    const uint8_t* from =
        b.pitch >= 0 ? b.buffer + r * rowbytes : b.buffer + (int64_t(b.rows) - 1 - r) * rowbytes;
    std::memcpy(e.bitmap.data() + r * rowbytes, from, size_t(rowbytes));
  }
  return slot;
}

// The slot has to be a nonzero result of FontCacheLookup. The reference holds until the next
// lookup, which may reuse the entry or move the vector.
const tfontcacheentry& FontCacheEntry(int32_t slot) { return FontCache.entries[size_t(slot - 1)]; }

std::string FontCacheReport() {
  return "FontCache.Destroy (Queries=" + std::to_string(FontCache.queries) +
         ",Hits=" + std::to_string(FontCache.hits) +
         ",Size=" + std::to_string(FontCache.used / 1024) + "kb)";
}

// The report is logged first, since the reset clears the counters it prints.
void FontCacheDestroy() {
  debuglog(FontCacheReport());
  FontCache = tfontcache{};
}

void FontLibUnitInit() {
  // No face is open and no glyph cached between edits; the dialog answers
  // substitutions.
  FontCache = tfontcache{};
  substitutefonthook = nullptr;
}

}  // namespace tobra
