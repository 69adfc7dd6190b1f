/*
 * Edits the one open text as a flat list of character records, each with its own font index,
 * style, metrics and drawn box. An edit starts with BeginNewText or TakeOverText, goes through the
 * insert, erase and restyle calls, and is kept by StoreOpenText before EndOpenText empties the
 * state. Inserted characters get a blank record, then MeasureCharacter fills it and TextFormatting
 * lays the text out; RestyleCharacters only measures and leaves the drawing to its caller.
 * Positions count from 1 while the cursor counts the characters before it, so cursor 0 stands in
 * front of character 1. Area and boxes are in image coordinates during the edit; the stored area
 * is relative to the layer.
 */
#include "tools/textlayer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "helpers/colorops.h"
#include "image/compositor.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_utf8.h"
#include "platform/screen/os_events.h"
#include "system/fonts.h"
#include "system/swatches.h"
#include "system/tob_sys.h"
#include "system/translate.h"
#include "toolkit/desktop.h"
#include "tools/fontlib.h"
#include "tools/textrender.h"
#include "tools/toolsettings.h"

namespace tobra {

topentext OpenText;

namespace {

constexpr float pi = 3.14159265358979f;

// The key after a dead key: the pump until a key with a character comes
// (or the program is asked to end).
uint32_t WaitDeadKeyNext() {
  for (;;) {
    // Tested before each pump, so a request to quit ends the wait; the 0 makes InsertCharacter
    // insert nothing.
    if (terminationrequested.load()) return 0;
    processmessages();
    while (KeyPending()) {
      int32_t symbol = 0, character = 0, modifiers = 0;
      uint8_t charbyte = 0;
      ReadKeyRecord(symbol, character, modifiers, charbyte);
      // Keys without a character are read and dropped, so a modifier pressed before the letter
      // does not end the composition.
      if (character != 0) return uint32_t(character);
    }
  }
}

bool IsSpaceOrBreak(uint16_t c) { return c == textspace || c == textlinebreak; }

// KeyboardLayout counts from 1. Outside the table the answer is null, and callers then insert the
// code as it came and find no glyph names.
const tkeyboard* CurrentKeyboard() {
  if (KeyboardLayout < 1 || size_t(KeyboardLayout) > KeyboardTable.size()) return nullptr;
  return &KeyboardTable[size_t(KeyboardLayout - 1)];
}

// A record text (a length byte and its characters), the length cut to the
// field.
template <class T>
std::string RecordText(const T& field) {
  return std::string(field.text, std::min<size_t>(field.length, sizeof field.text));
}

// The layer's rectangle in image coordinates.
void LayerRect(int32_t image, int32_t layer, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  const tlayer& l = Layer(images[image], layer);
  // Both corners are inclusive: a layer at x 10 with width 100 spans 10 to 109.
  x1 = l.x, y1 = l.y, x2 = l.x + l.width - 1, y2 = l.y + l.height - 1;
}

}  // namespace

uint32_t (*deadkeynexthook)() = WaitDeadKeyNext;

// Invalidates a changed rectangle (widened by the layer's live effects) and
// composites it.
void InvalidateTextRect(int32_t image, int32_t layer, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2) {
  timage& img = images[image];
  if (layer >= 1 && layer <= img.layercount && Layer(img, layer).effectcount > 0)
    LiveEffectArea(image, layer, x1, y1, x2, y2, x1, y1, x2, y2);
  // Cut to the image only after the effects have widened the rectangle: text that lies wholly
  // outside can still throw an effect into the image, and cutting first would lose it.
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2, img.width - 1), y2 = std::min(y2, img.height - 1);
  if (x1 > x2 || y1 > y2) return;
  InvalidateImageArea(image, x1, y1, x2, y2, 512);
  CompositeImage(image);
}

void TextLayerRowGet(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, void* row) {
  LayerTargetRowGet(image, layer, editpixels, x1, y, x2, row);
}
void TextLayerRowPut(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, void* row) {
  LayerTargetRowPut(image, layer, editpixels, 0, x1, y, x2, row);
}

// ---- Starting and ending an edit ----

int32_t CreateTextLayer(int32_t image) {
  if (image < 1 || image > maximages || !images[image].inuse) return 0;
  timage& img = images[image];
  // The fourth 255 is full transparency here, the same fill that ClearCharacters and
  // ResetTextLayerPixels use for empty pixels.
  const int32_t n = CreateLayer(image, img.width, img.height, 255, 255, 255, 255);
  if (n == 0) return 0;
  tlayer& l = Layer(img, n);
  l.kind = layertext;
  l.flags = textlayerflags;
  SetRecordName(l.name, int32_t(sizeof l.name), TranslateText("Text"));
  return n;
}

void BeginNewText(int32_t image, int32_t layer, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Releases the faces and thumbnails of an earlier text before its state is overwritten. The
  // image and layer are not checked here and must exist.
  EndOpenText();
  OpenText.image = image, OpenText.layer = layer;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  int32_t lx1, ly1, lx2, ly2;
  LayerRect(image, layer, lx1, ly1, lx2, ly2);
  // Clamping keeps the corners in order and never leaves an empty area: on a layer spanning 0 to
  // 99, a drag from 150 to 200 becomes the single column 99 to 99.
  x1 = std::clamp(x1, lx1, lx2), x2 = std::clamp(x2, lx1, lx2);
  y1 = std::clamp(y1, ly1, ly2), y2 = std::clamp(y2, ly1, ly2);
  OpenText.area[0] = x1, OpenText.area[1] = y1, OpenText.area[2] = x2, OpenText.area[3] = y2;
}

bool TextRecordSound(int32_t image, int32_t layer, std::string& why) {
  why.clear();
  if (image < 1 || image > maximages || !images[image].inuse || layer < 1 ||
      layer > images[image].layercount) {
    why = "no such layer";
    return false;
  }
  const tlayer& l = Layer(images[image], layer);
  const ttextdata* t = l.textobject;
  if (!t) {
    why = "no text record";
    return false;
  }
  if (t->version > textversion) {
    why = "newer version " + std::to_string(t->version);
    return false;
  }
  // A font takes 256 bytes and a character 52, so 40 characters need a chardatasize of exactly
  // 2080. The products are taken in 64 bits because a damaged count could wrap round in 32 and
  // match by accident. The font limit of 65535 is what a character's 16-bit font index can reach.
  if (t->fontcount < 0 || t->charcount < 0 || t->fontcount > 65535 ||
      int64_t(t->fontcount) * 256 != t->fontdatasize ||
      int64_t(t->charcount) * 52 != t->chardatasize || (t->fontcount > 0 && !t->fonts) ||
      (t->charcount > 0 && !t->characters)) {
    why = "counts and sizes disagree";
    return false;
  }
  for (int32_t k = 0; k < t->fontcount; ++k)
    if (t->fonts[k].family.length > 127 || t->fonts[k].style.length > 63) {
      why = "font " + std::to_string(k + 1) + " has a damaged name";
      return false;
    }
  // Font indices count from 1 and are later used as fonts[font - 1], so a 0 would read in front of
  // the list. A record with characters but no fonts also fails here.
  for (int32_t k = 0; k < t->charcount; ++k)
    if (t->characters[k].font < 1 || t->characters[k].font > t->fontcount) {
      why = "character " + std::to_string(k + 1) + " names font " +
            std::to_string(t->characters[k].font);
      return false;
    }
  const int32_t* a = t->area;
  // The stored area is relative to the layer and inclusive, so on a layer 200 wide the right edge
  // may be at most 199.
  if (a[0] < 0 || a[1] < 0 || a[0] > a[2] || a[1] > a[3] || a[2] >= l.width || a[3] >= l.height) {
    why = "the area lies outside the layer";
    return false;
  }
  return true;
}

bool TakeOverText(int32_t image, int32_t layer) {
  // Runs before the record is examined, which is why a refusal leaves OpenText empty rather than
  // holding the previous text.
  EndOpenText();
  std::string why;
  if (!TextRecordSound(image, layer, why)) {
    debuglog("Text record refused: " + why);
    return false;
  }
  const tlayer& l = Layer(images[image], layer);
  const ttextdata* t = l.textobject;
  OpenText.image = image, OpenText.layer = layer;
  OpenText.characters.assign(t->characters, t->characters + t->charcount);
  OpenText.fonts.assign(t->fonts, t->fonts + t->fontcount);
  // The assignment above copied the pointers as well. They are replaced here because EndOpenText
  // frees the thumbnails of OpenText, which would otherwise pull them from under the layer's
  // record.
  for (tfontobj& f : OpenText.fonts) {
    // The copies own neither the stored thumbnails nor faces.
    f.thumbnail = nullptr;
    f.face = nullptr;
    // A record with another thumbnail size gives no thumbnails; the fonts themselves are still
    // taken over.
    if (t->thumbnailsize == fontpreviewsize) {
      const uint8_t* from = t->fonts[&f - OpenText.fonts.data()].thumbnail;
      if (from) {
        MemAlloc(f.thumbnail, fontpreviewsize);
        std::memcpy(f.thumbnail, from, size_t(fontpreviewsize));
      }
    }
  }
  // From layer to image coordinates: with the layer at x 50, a stored left edge of 10 becomes 60.
  // StoreOpenText subtracts the layer's position as it is then, so a layer moved during the edit
  // needs its area moved along.
  OpenText.area[0] = t->area[0] + l.x, OpenText.area[1] = t->area[1] + l.y;
  OpenText.area[2] = t->area[2] + l.x, OpenText.area[3] = t->area[3] + l.y;
  OpenText.dynamic = t->dynamic;
  OpenText.cursor = TextCount();
  OpenText.selectionfirst = OpenText.selectionlast = -1;
  return true;
}

void StoreOpenText() {
  const int32_t image = OpenText.image, layer = OpenText.layer;
  if (image < 1 || image > maximages || layer < 1 || layer > images[image].layercount) return;
  tlayer& l = Layer(images[image], layer);
  // The old record can go first because OpenText shares no memory with it: TakeOverText copied the
  // lists and thumbnails.
  FreeTextObject(l.textobject);
  ttextdata* t = nullptr;
  MemAlloc(t, int64_t(sizeof(ttextdata)));
  // Zeroed so that fields not set below do not carry stray memory into the stored record.
  std::memset(static_cast<void*>(t), 0, sizeof(ttextdata));
  t->version = textversion;
  t->fontcount = TextFontCount();
  t->charcount = TextCount();
  MemAlloc(t->fonts, int64_t(t->fontcount) * int64_t(sizeof(tfontobj)));
  MemAlloc(t->characters, int64_t(t->charcount) * int64_t(sizeof(ttextobj)));
  // Each stored font gets its own thumbnail copy and no face: EndOpenText closes the faces and
  // frees the edit's thumbnails while the record lives on.
  for (int32_t k = 0; k < t->fontcount; ++k) {
    t->fonts[k] = OpenText.fonts[size_t(k)];
    t->fonts[k].face = nullptr;
    t->fonts[k].thumbnail = nullptr;
    if (const uint8_t* from = OpenText.fonts[size_t(k)].thumbnail) {
      MemAlloc(t->fonts[k].thumbnail, fontpreviewsize);
      std::memcpy(t->fonts[k].thumbnail, from, size_t(fontpreviewsize));
    }
  }
  if (t->charcount > 0)
    std::memcpy(static_cast<void*>(t->characters), OpenText.characters.data(),
                size_t(t->charcount) * sizeof(ttextobj));
  // The same 256 and 52 that TextRecordSound checks against; if either record type changed its
  // size, the copies above and these figures would disagree.
  t->fontdatasize = t->fontcount * 256;
  t->chardatasize = t->charcount * 52;
  t->area[0] = OpenText.area[0] - l.x, t->area[1] = OpenText.area[1] - l.y;
  t->area[2] = OpenText.area[2] - l.x, t->area[3] = OpenText.area[3] - l.y;
  t->dynamic = OpenText.dynamic;
  t->thumbnailsize = textheadertail;
  l.textobject = t;
  l.textobjectsize = textheadersize;
}

void EndOpenText() {
  // The faces hang on the font list, so they are closed while it still exists. The thumbnails are
  // freed by hand because emptying the list drops only the pointers.
  CloseTextFonts();
  for (tfontobj& f : OpenText.fonts) MemFree(f.thumbnail);
  OpenText = topentext{};
}

// ---- Character operations ----

void MeasureCharacter(int32_t image, int32_t layer, int32_t position, uint32_t code, uint32_t glyph,
                      int32_t font, bool applycolour) {
  // The record at this position must already exist; it is overwritten in place. Size and face come
  // from the font, while kerning, leading, baseline and rotation come from the tool's current
  // settings.
  if (font < 1 || font > TextFontCount() || position < 1 || position > TextCount()) return;
  const timage& img = images[image];
  const float resolution = img.resolutionx;
  tfontobj& f = OpenText.fonts[size_t(font - 1)];
  // The size is in 64ths of a point: 12 points are 768.
  const int32_t size26 = f.size;
  int32_t width = 0, height = 0;
  float bx = 0, by = 0, ax = 0, ay = 0;
  if (code == textspace) {
    // A space is a third of the point size wide, since 192 is 3 times 64. At 12 points 768 / 192
    // gives 4, which is 8 pixels at a resolution of 144. The division is a whole one, so 10 points
    // (640) gives 3.
    width = RoundFloat(resolution / 72.0f * float(size26 / 192));
    ax = float(width);
  }
  FT_Face face = static_cast<FT_Face>(f.face);
  // A code the face lacks has no glyph: it is measured as nothing rather
  // than as whatever glyph has the code's number.
  if (glyph == 0 && face && code != textspace && code != textlinebreak)
    glyph = freetype.FT_Get_Char_Index(face, code);
  if (glyph != 0 && face && code != textlinebreak && code != textspace) {
    const int32_t slot = FontCacheLookup(face, glyph, GlyphLoadFlags(TextAntialiasing));
    // Without a cache slot the metrics stay 0 and the character takes no width, but its record is
    // still filled.
    if (slot > 0) {
      const tfontcacheentry& e = FontCacheEntry(slot);
      width = e.width, height = e.rows;
      bx = e.bearingx, by = e.bearingy, ax = e.advancex, ay = e.advancey;
    }
  }
  ttextobj& c = TextChar(position);
  c.character = uint16_t(code & 0xFFFF);
  c.font = uint16_t(font);
  // Passing false keeps the colour already in the record, so a character can be measured again
  // without being recoloured.
  if (applycolour)
    c.colour.r = TextToolColor[0], c.colour.g = TextToolColor[1], c.colour.b = TextToolColor[2];
  c.kerning = int16_t(TextKerning), c.leading = int16_t(TextLeading);
  c.baseline = int16_t(TextBaseline);
  c.angle = float(TextRotation) * pi / 180.0f;
  c.width = uint16_t(std::clamp(width, 0, 65535));
  c.height = uint16_t(std::clamp(height, 0, 65535));
  c.bearingx = bx, c.bearingy = by, c.advancex = ax, c.advancey = ay;
  // Points to pixels: size 768 at a resolution of 300 is 12 * 300 / 72 = 50 pixels. It depends on
  // the font alone, so spaces and line breaks have a line height too.
  c.lineheight =
      uint16_t(std::clamp(RoundFloat(float(size26) / 64.0f * resolution / 72.0f), 0, 65535));
  c.linewidth = 0;
  // Marks the character as not drawn. The old box is lost here, so ClearCharacters can no longer
  // find a glyph drawn earlier; its pixels must be cleared before measuring again or wiped with
  // the area.
  c.left = c.top = c.right = c.bottom = -1;
}

bool InsertCharacter(int32_t image, int32_t layer, uint32_t code, int32_t font, bool compose) {
  OpenText.cursor = std::clamp(OpenText.cursor, 0, TextCount());
  debuglog("InsertCharacter, pos:" + std::to_string(OpenText.cursor) +
           ", total:" + std::to_string(TextCount()));
  if (font < 1 || font > TextFontCount()) return false;
  const tkeyboard* keyboard = CurrentKeyboard();
  // Translates a typed code through the current keyboard; the first key with that code decides.
  // Callers that already hold a final character pass compose as false.
  if (compose && keyboard && code != textlinebreak && code != textspace) {
    for (const tkeyboard_key& k : keyboard->keys) {
      if (uint32_t(k.typed) != code) continue;
      code = uint32_t(k.produced);
      // A dead key waits for the next key and looks up the letter joined with its label: s after
      // caron searches "scaron". If a caron name is not on the keyboard, the same letter is tried
      // with circumflex and then dieresis. No following key leaves code 0.
      if (IsDeadKeyLabel(k.label)) {
        const uint32_t next = deadkeynexthook ? deadkeynexthook() : 0;
        const std::string letter(1, char(next & 0xFF));
        code = next ? UnicodeGlyphSearch(letter + k.label) : 0;
        if (code == 0 && next && k.label == "caron") {
          code = UnicodeGlyphSearch(letter + "circumflex");
          if (code == 0) code = UnicodeGlyphSearch(letter + "dieresis");
        }
      }
      break;
    }
  }
  // Code 0 (a dead key without a match, an undecodable byte, a glyph no
  // code reaches) stands for no character at all.
  if ((code & 0xFFFF) == 0) return false;
  uint32_t glyph = 0;
  FT_Face face = static_cast<FT_Face>(OpenText.fonts[size_t(font - 1)].face);
  if (code != textlinebreak && code != textspace && face)
    glyph = freetype.FT_Get_Char_Index(face, code & 0xFFFF);
  // The cursor moves first, so it is also the new character's position: from 3 it goes to 4, and
  // the record lands at index 3. The insert may move the whole list, so no reference from TextChar
  // may be held across it.
  OpenText.cursor += 1;
  ttextobj blank{};
  blank.left = blank.top = blank.right = blank.bottom = -1;
  OpenText.characters.insert(OpenText.characters.begin() + (OpenText.cursor - 1), blank);
  MeasureCharacter(image, layer, OpenText.cursor, code & 0xFFFF, glyph, font, true);
  TextFormatting(image, layer);
  return true;
}

int32_t InsertTextUtf8(int32_t image, int32_t layer, std::string_view text, int32_t font) {
  OpenText.cursor = std::clamp(OpenText.cursor, 0, TextCount());
  if (font < 1 || font > TextFontCount()) return 0;
  std::vector<uint16_t> codes;
  size_t i = 0;
  while (i < text.size()) {
    int32_t length = 0;
    uint32_t code = Utf8DecodeChar(text.substr(i), length);
    // A decoder that consumes nothing would keep this loop running for ever.
    if (length < 1) break;
    // A byte that starts no character decodes as the replacement mark over
    // its bytes; only a written-out U+FFFD is a character.
    if (code == utf8replacementchar && text.substr(i, size_t(length)) != "\xEF\xBF\xBD") code = 0;
    // Only the CR of the pair is dropped here; the LF then makes the break. A lone CR makes one
    // itself.
    if (code == 13 && i + 1 < text.size() && text[i + 1] == '\n') code = 0;  // CR LF: one break
    i += size_t(length);
    if (code == 32) code = textspace;
    if (code == 10 || code == 13) code = textlinebreak;
    // Code 0 stands for no character (as in InsertCharacter).
    if ((code & 0xFFFF) != 0) codes.push_back(uint16_t(code & 0xFFFF));
  }
  debuglog("InsertText, pos:" + std::to_string(OpenText.cursor) +
           ", characters:" + std::to_string(codes.size()));
  if (codes.empty()) return 0;
  // All at once, measured in place and formatted once: a long paste costs
  // one pass, not one per character.
  ttextobj blank{};
  blank.left = blank.top = blank.right = blank.bottom = -1;
  const int32_t at = OpenText.cursor;
  OpenText.characters.insert(OpenText.characters.begin() + at, codes.size(), blank);
  FT_Face face = static_cast<FT_Face>(OpenText.fonts[size_t(font - 1)].face);
  for (size_t k = 0; k < codes.size(); ++k) {
    const uint16_t c = codes[k];
    const uint32_t g = IsSpaceOrBreak(c) || !face ? 0 : freetype.FT_Get_Char_Index(face, c);
    // With the cursor at 5 and three codes, positions 6, 7 and 8 are measured and the cursor ends
    // at 8.
    MeasureCharacter(image, layer, at + int32_t(k) + 1, c, g, font, true);
  }
  OpenText.cursor = at + int32_t(codes.size());
  TextFormatting(image, layer);
  return int32_t(codes.size());
}

void EraseCharacter(int32_t image, int32_t layer, int32_t position) {
  if (position < 1 || position > TextCount()) return;
  OpenText.characters.erase(OpenText.characters.begin() + (position - 1));
  // The cursor steps back only if the erased character stood before it: at cursor 5, erasing 5
  // gives 4 and erasing 6 leaves 5.
  if (OpenText.cursor >= position) OpenText.cursor -= 1;
  OpenText.cursor = std::clamp(OpenText.cursor, 0, TextCount());
  // With no characters left there is no glyph box to clear by, so the whole area is wiped and
  // shown again.
  if (TextCount() == 0) {
    ClearTextArea(image, layer, OpenText.area[1], OpenText.area[3]);
    InvalidateTextRect(image, layer, OpenText.area[0], OpenText.area[1], OpenText.area[2],
                       OpenText.area[3]);
  }
  TextRender(image, layer, 1, TextCount());
}

void RestyleCharacters(int32_t image, int32_t layer, int32_t first, int32_t last) {
  // A missing selection (-1, -1) ends here, before a font is added for nothing.
  if (first > TextCount() || last < 1) return;
  first = std::max(first, 1), last = std::min(last, TextCount());
  const int32_t font = AddCurrentStyleFont(image);
  // When the style gives no font (0) the characters keep their old look.
  if (font == 0 || last < first) return;
  FT_Face face = static_cast<FT_Face>(OpenText.fonts[size_t(font - 1)].face);
  for (int32_t i = first; i <= last; ++i) {
    const uint16_t code = TextChar(i).character;
    // Glyph numbers belong to a face, so each character's glyph is looked up again in the new one.
    const uint32_t g = IsSpaceOrBreak(code) || !face ? 0 : freetype.FT_Get_Char_Index(face, code);
    MeasureCharacter(image, layer, i, code, g, font, true);
  }
}

// Tests whether b's top left or bottom right corner lies in a, so the order of the arguments
// matters: with a at 12 to 15 and b at 10 to 20 both ways the answer is false, swapped it is true.
// Only b is tested for being a space or break; FindingOverlappedGlyphs filters a itself.
bool GlyphsOverlap(const ttextobj& a, const ttextobj& b) {
  if (IsSpaceOrBreak(b.character)) return false;
  auto inside = [&a](int32_t x, int32_t y) {
    return x >= a.left && x <= a.right && y >= a.top && y <= a.bottom;
  };
  // A box never drawn (-1s) touches nothing.
  if (b.left == -1 && b.top == -1 && b.right == -1 && b.bottom == -1) return false;
  if (a.left == -1 && a.top == -1 && a.right == -1 && a.bottom == -1) return false;
  return inside(b.left, b.top) || inside(b.right, b.bottom);
}

void FindingOverlappedGlyphs(int32_t image, int32_t layer, int32_t& first, int32_t& last) {
  first = std::max(first, 1), last = std::min(last, TextCount());
  // The range grows to the smallest one that no glyph outside it overlaps,
  // whatever order the overlaps are found in. A glyph outside can only
  // overlap one inside when a corner of its box lies in the union of the
  // inside boxes, so only those few are tested against the whole range.
  bool again = true;
  while (again) {
    again = false;
    // Starts inside out, so a range with no drawn glyph leaves the left above the right and the
    // search stops below.
    int32_t ux1 = INT32_MAX, uy1 = INT32_MAX, ux2 = INT32_MIN, uy2 = INT32_MIN;
    for (int32_t t = first; t <= last; ++t) {
      const ttextobj& c = TextChar(t);
      if (IsSpaceOrBreak(c.character)) continue;
      if (c.left == -1 && c.top == -1 && c.right == -1 && c.bottom == -1) continue;
      ux1 = std::min<int32_t>(ux1, c.left), uy1 = std::min<int32_t>(uy1, c.top);
      ux2 = std::max<int32_t>(ux2, c.right), uy2 = std::max<int32_t>(uy2, c.bottom);
    }
    if (ux1 > ux2 || uy1 > uy2) break;
    auto candidate = [&](const ttextobj& b) {
      return (b.left >= ux1 && b.left <= ux2 && b.top >= uy1 && b.top <= uy2) ||
             (b.right >= ux1 && b.right <= ux2 && b.bottom >= uy1 && b.bottom <= uy2);
    };
    auto overlapsrange = [&](const ttextobj& b) {
      if (!candidate(b)) return false;
      for (int32_t t = first; t <= last; ++t) {
        const ttextobj& c = TextChar(t);
        if (!IsSpaceOrBreak(c.character) && GlyphsOverlap(c, b)) return true;
      }
      return false;
    };
    // One find ends the scan, because the union is then out of date and must be built again. If
    // the range is 4 to 5 and glyph 2 overlaps it, the range becomes 2 to 5 and takes 3 in as
    // well. Each round widens the range, so the loop ends at the text's bounds at the latest.
    for (int32_t b = first - 1; b >= 1 && !again; --b)
      if (overlapsrange(TextChar(b))) first = b, again = true;
    for (int32_t b = last + 1; b <= TextCount() && !again; ++b)
      if (overlapsrange(TextChar(b))) last = b, again = true;
  }
}

void ClearCharacters(int32_t image, int32_t layer, int32_t first, int32_t last, bool invalidate,
                     bool toareaend) {
  first = std::max(first, 1), last = std::min(last, TextCount());
  // An inverted rectangle: if no character has a box, it stays so and nothing is invalidated.
  int32_t dx1 = 99999, dy1 = 99999, dx2 = -1, dy2 = -1;
  std::vector<uint8_t> row;
  const int32_t pixelsize = images[image].pixelsize;
  int32_t lx1, ly1, lx2, ly2;
  LayerRect(image, layer, lx1, ly1, lx2, ly2);
  for (int32_t i = first; i <= last; ++i) {
    const ttextobj& c = TextChar(i);
    int32_t left = c.left, top = c.top, right = c.right, bottom = c.bottom;
    if (left == -1 && top == -1 && right == -1 && bottom == -1) continue;
    // A line break is cleared to the right edge of the area, not just over its own box.
    if (c.character == textlinebreak) right = OpenText.area[2];
    // This widens only the rectangle to be redrawn, down to the area's bottom right corner; the
    // pixels cleared are still the character's own. A last character without a box was skipped
    // above and widens nothing.
    if (i == last && toareaend) {
      dx1 = std::min(dx1, int32_t(left)), dy1 = std::min(dy1, int32_t(top));
      dx2 = std::max(dx2, OpenText.area[2]), dy2 = std::max(dy2, OpenText.area[3]);
    } else {
      dx1 = std::min(dx1, left), dy1 = std::min(dy1, top);
      dx2 = std::max(dx2, right), dy2 = std::max(dy2, bottom);
    }
    // Only what lies on the layer is written.
    left = std::max(left, lx1), right = std::min(right, lx2);
    top = std::max(top, ly1), bottom = std::min(bottom, ly2);
    if (left > right || top > bottom) continue;
    row.assign(size_t(right - left + 1) * size_t(pixelsize), 255);
    for (int32_t y = top; y <= bottom; ++y)
      TextLayerRowPut(image, layer, left, y, right, row.data());
  }
  if (invalidate && dx1 <= dx2 && dy1 <= dy2) InvalidateTextRect(image, layer, dx1, dy1, dx2, dy2);
}

// Wipes the area's full width between the two rows without redrawing the view; the caller
// invalidates, as EraseCharacter does.
void ClearTextArea(int32_t image, int32_t layer, int32_t row1, int32_t row2) {
  int32_t lx1, ly1, lx2, ly2;
  LayerRect(image, layer, lx1, ly1, lx2, ly2);
  const int32_t x1 = std::max(OpenText.area[0], lx1), x2 = std::min(OpenText.area[2], lx2);
  row1 = std::max(row1, ly1), row2 = std::min(row2, ly2);
  if (x1 > x2) return;
  std::vector<uint8_t> row(size_t(x2 - x1 + 1) * size_t(images[image].pixelsize), 255);
  for (int32_t y = row1; y <= row2; ++y) TextLayerRowPut(image, layer, x1, y, x2, row.data());
}

void ResetTextLayerPixels(int32_t image, int32_t layer) {
  timage& img = images[image];
  tlayer& l = Layer(img, layer);
  int32_t handle = 0;
  const int64_t rowbytes = int64_t(l.width) * img.pixelsize;
  // The new block is made before the old one is given up, so a failure leaves the layer's pixels
  // as they were. Sizes are in 64 bits: 40000 by 40000 pixels of 4 bytes are 6.4 billion.
  if (!AllocateMemory(handle, rowbytes * l.height, int32_t(rowbytes))) return;
  const uint8_t pattern[4] = {255, 255, 255, 255};
  SetMemoryPattern(handle, pattern, 4);
  if (l.pixels) DeallocateMemory(l.pixels);
  l.pixels = handle;
}

int32_t NearestCharacter(int32_t x, int32_t y) {
  int32_t answer = OpenText.cursor, best = 65535;
  for (int32_t i = 1; i <= TextCount(); ++i) {
    const ttextobj& c = TextChar(i);
    // Distance to the middle of the box, across plus down: for a box 10 to 20 by 30 to 50, the
    // point (18, 44) is 3 + 4 = 7 away. The earlier character wins a tie, and an empty text gives
    // back the cursor.
    const int32_t d = std::abs(x - c.left - (c.right - c.left) / 2) +
                      std::abs(y - c.top - (c.bottom - c.top) / 2);
    if (d < best) answer = i, best = d;
  }
  return answer;
}

uint32_t UnicodeGlyphSearch(std::string_view name) {
  uint32_t found = 0;
  if (const tkeyboard* k = CurrentKeyboard())
    for (const tkeyboard_key& key : k->keys)
      if (key.label == name) {
        found = uint32_t(key.produced);
        break;
      }
  debuglog(" Unicode glyph search for \"" + std::string(name) + "\", found " +
           std::to_string(found));
  return found;
}

bool HasTextSelection() { return OpenText.selectionfirst != -1 && OpenText.selectionlast != -1; }

void ClearTextSelection(int32_t image) {
  // The selection is dropped even when the image is gone. The redraw is needed because the view
  // paints the selection over the image rather than into the layer.
  OpenText.selectionfirst = OpenText.selectionlast = -1;
  if (image < 1 || image > maximages || !images[image].inuse) return;
  const int32_t window = images[image].window;
  if (window >= 1 && window <= maxwindows && windows[window].inuse) DrawWindowClient(window);
}

}  // namespace tobra
