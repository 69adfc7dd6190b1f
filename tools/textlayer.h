// The text layer model: the open text (the characters and fonts of the one
// text being edited), measuring a character, inserting with dead-key accent
// composition, erasing, restyling a range, widening a range to the glyphs
// that overlap it, clearing glyph pixels and finding the character nearest
// to a point; taking a layer's stored text over for editing and writing it
// back. Layout and drawing are tools/textrender.h's, faces and the glyph
// cache tools/fontlib.h's.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/records.h"

namespace tobra {

// Flags of a text layer the text tool makes, and the stored record.
// (The kind is layertext.)
inline constexpr int32_t textlayerflags = 3;
inline constexpr uint32_t textversion = 256;
inline constexpr int32_t textheadertail = 704;
// Character codes that stand for a line break and a space.
inline constexpr uint16_t textlinebreak = 65299;
inline constexpr uint16_t textspace = 65330;
// Sizes in points a font may have.
inline constexpr int32_t textminpoints = 1, textmaxpoints = 500;

// The working state of the text edit (one instance). The character and
// font lists are the layer's, taken over for the edit; a font's thumbnail
// is an owned copy (MemAlloc, fontpreviewsize bytes) or nil, its face the
// open FreeType face (nil while closed).
struct topentext {
  std::vector<ttextobj> characters;
  std::vector<tfontobj> fonts;
  int32_t cursor = 0;                               // characters before the insertion point
  int32_t selectionfirst = -1, selectionlast = -1;  // 1-based, -1 none
  int32_t area[4] = {0, 0, 0, 0};                   // x1, y1, x2, y2, image coordinates
  int32_t dynamic = 0;
  int32_t cursorx = 0, cursortop = 0, cursorbottom = 0;  // image coordinates
  int32_t image = 0, layer = 0;                          // the layer being edited (0 none)
};
extern topentext OpenText;

inline int32_t TextCount() { return int32_t(OpenText.characters.size()); }
inline int32_t TextFontCount() { return int32_t(OpenText.fonts.size()); }
// Character n (1-based, no check).
inline ttextobj& TextChar(int32_t n) { return OpenText.characters[size_t(n - 1)]; }

// ---- Starting and ending an edit ----
// A new text layer of the image's size, fully transparent, kind 4, flags 3,
// named "Text", without a text header; 0 when the layer cannot be made.
int32_t CreateTextLayer(int32_t image);
// Starts an empty open text on the layer with the area (image coordinates,
// inclusive; put in order and cut to the layer).
void BeginNewText(int32_t image, int32_t layer, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Whether a layer's stored text may be edited: false with a message for the
// log (in why) when a count disagrees with its size, a font index lies
// outside the font list, the area lies outside the layer or a list is
// missing. A newer version is refused by the caller before this.
bool TextRecordSound(int32_t image, int32_t layer, std::string& why);
// Takes the layer's stored text over into OpenText (the area made absolute,
// the cursor at the end; faces still closed); false, logged, and OpenText
// left empty for a record TextRecordSound refuses (the caller tells the
// user; the pixels stay).
bool TakeOverText(int32_t image, int32_t layer);
// What the user is told when a stored text may not be edited.
inline constexpr const char* textdamagedmessage =
    "The text of this layer is damaged and cannot be edited.";
// Writes OpenText back into the layer's header (version 256, counts, lists,
// sizes, area made relative, Dynamic, 704), allocating it on the first edit;
// the layer's text header size becomes 52.
void StoreOpenText();
// Closes the faces and empties OpenText (after StoreOpenText or a cancel).
void EndOpenText();

// ---- Character operations (on OpenText) ----
void MeasureCharacter(int32_t image, int32_t layer, int32_t position, uint32_t code, uint32_t glyph,
                      int32_t font, bool applycolour);
// Inserts after the cursor, advances it and formats the text. Code 0 (a
// dead key without a match, an undecodable byte) inserts nothing; returns
// whether a character was inserted.
bool InsertCharacter(int32_t image, int32_t layer, uint32_t code, int32_t font, bool compose);
// Inserts a UTF-8 text at the cursor (32 a space, 10 and 13 a line break,
// CR LF one), skipping bytes that start no character; the count inserted.
int32_t InsertTextUtf8(int32_t image, int32_t layer, std::string_view text, int32_t font);
void EraseCharacter(int32_t image, int32_t layer, int32_t position);
void RestyleCharacters(int32_t image, int32_t layer, int32_t first, int32_t last);
bool GlyphsOverlap(const ttextobj& a, const ttextobj& b);
void FindingOverlappedGlyphs(int32_t image, int32_t layer, int32_t& first, int32_t& last);
void ClearCharacters(int32_t image, int32_t layer, int32_t first, int32_t last, bool invalidate,
                     bool toareaend);
void ClearTextArea(int32_t image, int32_t layer, int32_t row1, int32_t row2);
void ResetTextLayerPixels(int32_t image, int32_t layer);
int32_t NearestCharacter(int32_t x, int32_t y);
// The code of the current keyboard's entry with that glyph name, 0 none.
uint32_t UnicodeGlyphSearch(std::string_view name);
// Invalidates a changed rectangle (widened by the layer's live effects, cut
// to the image) and composites it.
void InvalidateTextRect(int32_t image, int32_t layer, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2);
// A span of the text layer's pixels, whatever the edit target and active
// channel (the text is always the layer's pixels).
void TextLayerRowGet(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, void* row);
void TextLayerRowPut(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2, void* row);
bool HasTextSelection();
void ClearTextSelection(int32_t image);

// Waits for the key after a dead key and gives its character (0 none): the
// pump and ReadKeyRecord; tests put a script in its place.
extern uint32_t (*deadkeynexthook)();

}  // namespace tobra
