/*
 * Runs the modal editing session of a text layer and the edits made in it. TextToolSession opens
 * the text under the press or starts a new one, then TextSessionTurn handles one key or press at a
 * time until FinishEdit stores the text or undoes the step. The functions share OpenText, whose
 * characters are numbered from 1 and whose cursor counts the characters before it, from 0 to
 * TextCount(). An edit clears the pixels from the first changed character on, changes the records,
 * then formats and draws again. The blinking cursor is painted straight onto the screen, so it has
 * to be hidden before anything else draws there.
 */
#include "tools/textedit.h"

#include <SDL/SDL.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/render.h"
#include "image/view.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/core/os_time.h"
#include "platform/core/os_utf8.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_colors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/config_keys.h"
#include "system/fonts.h"
#include "system/swatches.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_hover.h"
#include "toolkit/dispatch.h"
#include "platform/screen/os_clipboard.h"
#include "system/translate.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "tools/canvasclick.h"
#include "tools/charmap.h"
#include "tools/fontlib.h"
#include "tools/overlays.h"
#include "tools/infobar.h"
#include "tools/panning.h"
#include "tools/selection.h"
#include "tools/textlayer.h"
#include "tools/textrender.h"
#include "tools/tooloptions.h"
#include "tools/stroke.h"
#include "tools/toolsettings.h"
#include "tools/toolwindows.h"

namespace tobra {

// Each record owns its suggestions, which ClearSpellWords frees. The records point into the text
// by character number, so an edit that shifts characters must be followed by SpellcheckText.
std::vector<tspellobj> SpellWords;
// The picked line of the suggestion box, counted from 0; -1 means none, and Enter then types a
// line break.
int32_t SuggestionPick = -1;
void (*movelayertexthook)(int32_t image, int32_t x, int32_t y) = nullptr;
void (*textlayerschangedhook)() = nullptr;

// The order is tied to the context menu: entry i comes back as result 301 + i, and the null
// captions are separators that use up a number as well. Result 305 is entry 4, the paragraph sign.
// A changed length needs the upper limit 321 in TextMenuChoice changed with it.
const tspecialchar specialcharacters[21] = {
    {"Copyright", 169},
    {"Registered", 174},
    {"Trademark", 8482},
    {nullptr, 0},
    {"Paragraph", 182},
    {"Section", 167},
    {nullptr, 0},
    {"Sterling", 163},
    {"Cent", 162},
    {"Yen", 165},
    {nullptr, 0},
    {"Infinity", 8734},
    {"Plus minus", 177},
    {"Less or equal", 8804},
    {"Greater or equal", 8805},
    {"Approximately", 8787},
    {"Summation", 8721},
    {"PI", 960},
    {"Integral", 8747},
    {"Radical", 8730},
    {"Florin", 402},
};

namespace {

constexpr const char* r_text_nofonts =
    "As there are no fonts installed on this computer it is not possible to edit text.";
constexpr const char* r_text_nokeyboards =
    "You are missing keyboard definitions in your %s/System directory.";
constexpr const char* r_text_newer =
    "You cannot edit this layer as it was created in newer format.";
constexpr const char* r_text_damaged =
    "This text layer is damaged and cannot be edited; its pixels stay as they are.";
constexpr const char* r_text_fonterror =
    "Error loading font %s, it has either wrong format or it is not correctly installed.";
constexpr const char* r_text_openerror = "Error while trying to open selected file:;%s";
constexpr const char* r_text_readerror =
    "Error while reading file content, not everything was inserted.";
constexpr const char* r_text_inserted = "Inserted %s characters from selected text file.";
constexpr const char* r_text_undoname = "text";
constexpr const char* r_text_writeerror = "Error while trying to write the text file:;%s";

// The word the suggestion box was last drawn for, to notice when the
// cursor leaves it or the word changes.
int32_t boxword = -1;
std::string boxwordtext;

// Digits split words too. The apostrophe is not in the list, so "don't" is checked as one word,
// and codes from 128 up belong to words.
bool IsWordSeparator(uint32_t c) {
  if (c >= 128) return false;
  if (c == ' ' || (c >= '0' && c <= '9')) return true;
  static constexpr char seps[] = "`\"~!@#$%^&*()-_=+[{]}\\|;:,<.>/?";
  for (const char* p = seps; *p; ++p)
    if (uint32_t(uint8_t(*p)) == c) return true;
  return false;
}

// The text stores spaces and line breaks under codes of its own; both must read as a space here or
// they would not end a word.
uint32_t WordCode(uint32_t code) { return code == textspace || code == textlinebreak ? ' ' : code; }

// A word's characters: after the one before it up to its end, which is its
// separator except for a last word that runs to the end of the text.
void WordRange(const tspellobj& w, int32_t& first, int32_t& last) {
  // In "a teh " the word has before = 2 and end = 6, the closing space, so the range is 3..5. In
  // "a teh" the end is 5, the letter h itself, and stays.
  first = w.before + 1;
  last = w.end;
  if (last >= 1 && last <= TextCount() && IsWordSeparator(WordCode(TextChar(last).character)))
    --last;
  last = std::min(last, TextCount());
}

// What the edit remembers of the style, to notice changes made elsewhere.
// Kerning, leading and baseline apply to the whole text's layout, so a
// change of any of them redraws it too.
struct tstyle {
  std::string family;
  int32_t style = 0, size = 0;
  uint8_t colour[3] = {0, 0, 0};
  int32_t kerning = 0, leading = 0, baseline = 0;
  bool operator==(const tstyle& o) const {
    return family == o.family && style == o.style && size == o.size && colour[0] == o.colour[0] &&
           colour[1] == o.colour[1] && colour[2] == o.colour[2] && kerning == o.kerning &&
           leading == o.leading && baseline == o.baseline;
  }
};
// The style last applied to the open text. ApplyStyleChange compares the tool's globals with it
// and does nothing more than renew the cursor when they agree.
tstyle remembered;

// A non-empty saved column is what tells that the cursor is on the screen. The shown flag is only
// the blink phase and can be true with nothing painted, for example when the cursor is scrolled
// out of the view. With fresh false, the next ShowTextCursor works out the screen position again.
struct tcursorstate {
  bool shown = false;
  bool fresh = false;
  int32_t x = 0, top = 0, bottom = 0;
  std::vector<uint32_t> saved;  // the screen column under the cursor
  int32_t savedx = 0, savedtop = 0;
  uint64_t blink = 0;
} cursor;

// Only the first %s is replaced; a text without one comes back unchanged.
std::string Format1(std::string text, const std::string& value) {
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;  // the message box breaks its lines at ';'
}

tstyle CurrentStyle() {
  tstyle s;
  s.family = TextFont;
  s.style = TextStyle;
  s.size = TextFontSize;
  std::copy(TextToolColor, TextToolColor + 3, s.colour);
  s.kerning = TextKerning, s.leading = TextLeading, s.baseline = TextBaseline;
  return s;
}

int32_t EditLayer() { return OpenText.layer; }

void RedrawDocument(int32_t image) {
  const int32_t w = images[image].window;
  if (w > 0 && w <= maxwindows && windows[w].inuse) DrawWindowClient(w);
}

void RedrawBar() {
  if (InfoBarWindowId > 0 && windows[InfoBarWindowId].inuse) DrawWindow(InfoBarWindowId);
}

// Clears and draws first..count after the range widened to the glyphs that
// overlap it; the layer's changed pixels are invalidated by the drawing.
void RedrawRange(int32_t image, int32_t first) {
  const int32_t layer = EditLayer();
  int32_t last = TextCount();
  // When the last characters have just gone, first lies past the end and there is nothing to
  // clear. The range 1..0 then asks TextRender for no glyphs.
  first = std::max(1, first);
  if (first <= last) {
    FindingOverlappedGlyphs(image, layer, first, last);
    ClearCharacters(image, layer, first, last, false, false);
    TextRender(image, layer, first, last);
  } else {
    TextRender(image, layer, 1, 0);
  }
}

// Call this after whatever moves the cursor, the text or the view. The empty range 1..0 draws no
// glyphs, and clearing fresh makes ShowTextCursor map the cursor's image position to the screen
// again.
void RecomputeCursor(int32_t image) {
  TextRender(image, EditLayer(), 1, 0);
  cursor.fresh = false;
}

// Erases a selection as typing does; the cursor lands at its start.
void EraseSelection(int32_t image) {
  if (!HasTextSelection()) return;
  const int32_t layer = EditLayer();
  const int32_t first = std::clamp(OpenText.selectionfirst, 1, TextCount());
  const int32_t last = std::clamp(OpenText.selectionlast, first, TextCount());
  // Clearing runs to the end of the text, as the characters behind the selection move too, and it
  // comes before the erasing because it needs the records of what is still drawn.
  ClearCharacters(image, layer, first, TextCount(), false, true);
  // Erasing moves the later characters down by one, so the same number is erased each time: for a
  // selection of 3..5, number 3 goes three times.
  for (int32_t n = first; n <= last; ++n) EraseCharacter(image, layer, first);
  OpenText.cursor = first - 1;
  OpenText.selectionfirst = OpenText.selectionlast = -1;
  TextFormatting(image, layer);
  TextRender(image, layer, first, TextCount());
}

// Returns 0 after telling the person. Typing and pasting ask for the font before they erase the
// selection, so a font that cannot be loaded costs no text.
int32_t CurrentFontOrMessage(int32_t image) {
  const int32_t font = AddCurrentStyleFont(image);
  if (font == 0) ToolMessage(Format1(r_text_fonterror, "\x07" + TextFont + "\x06"));
  return font;
}

void FinishEdit(int32_t image, bool keep);

}  // namespace

// ---- Spell checking of the open text ----

void ClearSpellWords() {
  for (tspellobj& w : SpellWords) FreeSuggestions(w.suggestions);
  SpellWords.clear();
}

// Cuts the text into words at the separators and rebuilds SpellWords from scratch, with each
// word's character range, its box in the image and its suggestions. With SpellcheckAuto off it
// returns before touching the list.
void SpellcheckText() {
  if (!SpellcheckAuto) return;
  ClearSpellWords();
  tspeller speller = SpellcheckStart(SpellcheckLanguage);
  tspellobj word;
  // One speller answers the same for the same word, so within a pass each
  // word is asked once; every record owns its copy of the suggestions.
  struct tanswer {
    bool correct;
    const tspellsuggestionrec* suggestions;
  };
  std::unordered_map<std::string, tanswer> asked;
  // Closes the word gathered so far, with end as the number of its separator. Several separators
  // in a row leave the word empty, and then no record is made.
  auto store = [&](int32_t end) {
    if (word.word.empty()) return;
    word.end = end;
    // The entry goes in with a placeholder answer and is filled in below once the speller has been
    // asked. A second "teh" finds the entry and skips the speller.
    auto [at, fresh] = asked.try_emplace(word.word, tanswer{true, nullptr});
    if (fresh) {
      word.correct = SpellcheckWord(speller, word.word);
      if (!word.correct) word.suggestions = SpellcheckSuggest(speller, word.word);
      at->second = tanswer{word.correct, word.suggestions};
    } else {
      word.correct = at->second.correct;
      // The copy is needed because ClearSpellWords frees the suggestions of every record; a shared
      // pointer would be freed twice.
      if (at->second.suggestions != nullptr)
        word.suggestions = new tspellsuggestionrec(*at->second.suggestions);
    }
    SpellWords.push_back(word);
  };
  bool empty = true;
  const int32_t count = TextCount();
  for (int32_t n = 1; n <= count; ++n) {
    const ttextobj& c = TextChar(n);
    const uint32_t code = WordCode(c.character);
    if (IsWordSeparator(code)) {
      store(n);
      word = tspellobj();
      word.before = n;
      empty = true;
      continue;
    }
    // The box starts at the word's first character and widens with the later ones, so a word of
    // tall and low letters is covered whole.
    if (empty) {
      word.left = c.left, word.top = c.top, word.right = c.right, word.bottom = c.bottom;
      empty = false;
    } else {
      word.left = std::min<int32_t>(word.left, c.left);
      word.top = std::min<int32_t>(word.top, c.top);
      word.right = std::max<int32_t>(word.right, c.right);
      word.bottom = std::max<int32_t>(word.bottom, c.bottom);
    }
    // The last character's baseline stays, and the wavy line is drawn from it.
    word.baseline = c.baseline;
    const std::string bytes = Utf8Encode(code);
    // Whole characters are left out once 255 bytes would be passed, so a UTF-8 sequence is not cut
    // in two: at 254 bytes a two-byte character is dropped.
    if (word.word.size() + bytes.size() <= 255) word.word += bytes;
  }
  // A last word with no separator behind it is closed here, with the last character as its end. If
  // the text ended in a separator, the word is empty and nothing is stored.
  store(count);
  SpellcheckDone(speller);
}

// ---- The suggestion box ----

int32_t SpellWordAtCursor() {
  for (size_t i = 0; i < SpellWords.size(); ++i) {
    const tspellobj& w = SpellWords[i];
    // A misspelt word without suggestions has no box to show, so it is passed over like a correct
    // one.
    if (w.correct || w.suggestions == nullptr || w.suggestions->list.empty()) continue;
    int32_t first, last;
    WordRange(w, first, last);
    // The cursor counts the characters before it, so a word of characters 3..5 is touched by the
    // cursor at 2, just before it, up to 5, just behind it.
    if (OpenText.cursor >= first - 1 && OpenText.cursor <= last) return int32_t(i);
  }
  return -1;
}

// Works out the box for drawing and for hit testing alike, so both agree on its place. False means
// there is no box, and the coordinates are then not to be used.
bool SuggestionBoxRect(int32_t image, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                       int32_t& lines) {
  const int32_t w = SpellWordAtCursor();
  if (w < 0 || image < 1 || image > maximages) return false;
  const std::vector<std::string>& list = SpellWords[size_t(w)].suggestions->list;
  lines = std::min<int32_t>(suggestionboxlines, int32_t(list.size()));
  int32_t width = 0;
  for (int32_t i = 0; i < lines; ++i) width = std::max(width, TextWidth(list[size_t(i)]));
  ImageToScreen(image, OpenText.cursorx, OpenText.cursorbottom, x1, y1);
  // On a magnified view the image point maps to the near edge of its block, so the rest of the
  // block is added: 3 pixels at zoom 4.
  if (images[image].zoom > 0) y1 += images[image].zoom - 1;
  y1 += 3;  // below the cursor's foot
  x2 = x1 + width + 8;
  // The lines begin 2 pixels below y1, which DrawTextBoxOverlay and PressInDocument both count on;
  // the 3 leaves a margin below the last line.
  y2 = y1 + lines * suggestionlineheight + 3;
  return true;
}

// Swaps the misspelt word for suggestion k. A wrong word, line or character range returns false
// with the text untouched.
bool ChooseSuggestion(int32_t image, int32_t w, int32_t k) {
  if (w < 0 || w >= int32_t(SpellWords.size())) return false;
  const tspellobj& word = SpellWords[size_t(w)];
  if (word.suggestions == nullptr || k < 0 || k >= int32_t(word.suggestions->list.size()) ||
      k >= suggestionboxlines)
    return false;
  int32_t first, last;
  WordRange(word, first, last);
  if (first < 1 || last < first) return false;
  // A copy, because SpellcheckText below clears SpellWords and frees this list; the reference word
  // must not be used after that call either.
  const std::string replacement = word.suggestions->list[size_t(k)];
  const int32_t layer = EditLayer();
  // The font and colour are read from the word's first character before it is erased, so the
  // replacement looks like the word it replaces and not like the tool's current style.
  const int32_t font = TextChar(first).font;
  const tRGBa colour = TextChar(first).colour;
  ClearCharacters(image, layer, first, TextCount(), false, true);
  for (int32_t n = first; n <= last; ++n) EraseCharacter(image, layer, first);
  OpenText.cursor = first - 1;
  OpenText.selectionfirst = OpenText.selectionlast = -1;
  const int32_t inserted = InsertTextUtf8(image, layer, replacement, font);
  // Only the characters really inserted are coloured, counted by InsertTextUtf8, so the text after
  // the word keeps its own colours.
  for (int32_t n = first; n < first + inserted; ++n) TextChar(n).colour = colour;
  SuggestionPick = -1;
  SpellcheckText();
  RedrawRange(image, first);
  RecomputeCursor(image);
  RedrawDocument(image);
  return true;
}

// ---- The cursor ----

void UpdateCursorScreenPos(int32_t image) {
  const timage& img = images[image];
  ImageToScreen(image, OpenText.cursorx, OpenText.cursortop, cursor.x, cursor.top);
  int32_t bx = 0;
  ImageToScreen(image, OpenText.cursorx, OpenText.cursorbottom, bx, cursor.bottom);
  // Magnified, the cursor stands in the middle of its pixel's block and reaches down to the
  // block's last row: at zoom 8, x grows by 4 and bottom by 7.
  if (img.zoom > 0) {
    cursor.x += img.zoom / 2;
    cursor.bottom += img.zoom - 1;
  }
  cursor.fresh = true;
}

// Puts the saved pixels back, top to bottom. It has to run before other drawing in the view:
// called later, it would stamp a column of the old picture over the new one. With nothing saved it
// only clears the shown flag.
void HideTextCursor(int32_t) {
  if (!cursor.saved.empty()) {
    for (size_t i = 0; i < cursor.saved.size(); ++i)
      putpixel(cursor.savedx, cursor.savedtop + int32_t(i), cursor.saved[i]);
    updaterect(cursor.savedx, cursor.savedtop, cursor.savedx,
               cursor.savedtop + int32_t(cursor.saved.size()) - 1);
    cursor.saved.clear();
  }
  cursor.shown = false;
}

void ShowTextCursor(int32_t image) {
  if (!cursor.fresh) UpdateCursorScreenPos(image);
  // An earlier cursor is taken away first, or its inverted pixels would be saved as the
  // background.
  if (!cursor.saved.empty()) HideTextCursor(image);
  const int32_t w = images[image].window;
  // Set before the early returns, so the blinking keeps alternating while the window is inactive
  // or the cursor lies outside the view.
  cursor.shown = true;
  if (w <= 0 || w > maxwindows || !windows[w].inuse || activewindow != w) return;
  const twinrecord& win = windows[w];
  const int32_t vx1 = win.x1 + win.viewx1, vy1 = win.y1 + win.viewy1;
  const int32_t vx2 = win.x1 + win.viewx2, vy2 = win.y1 + win.viewy2;
  if (cursor.x < vx1 || cursor.x > vx2) return;
  // The column is cut to the view, so neither the painting nor the later restoring touches the
  // window's frame.
  const int32_t top = std::max(cursor.top, vy1), bottom = std::min(cursor.bottom, vy2);
  if (top > bottom) return;
  cursor.savedx = cursor.x;
  cursor.savedtop = top;
  for (int32_t y = top; y <= bottom; ++y) {
    const uint32_t p = getpixel(cursor.x, y);
    cursor.saved.push_back(p);
    int32_t r, g, b;
    colortorgb(p, r, g, b);
    putpixel(cursor.x, y, rgbtocolor(255 - r, 255 - g, 255 - b));
  }
  updaterect(cursor.x, top, cursor.x, bottom);
}

// ---- Clipboard ----

void CopyText(int32_t image, bool cut) {
  if (!HasTextSelection()) return;
  const int32_t first = std::clamp(OpenText.selectionfirst, 1, TextCount());
  const int32_t last = std::clamp(OpenText.selectionlast, first, TextCount());
  std::string text;
  // The text's own codes for space and line break become a blank and a CR, and characters with
  // code 0 are left out. Pasting turns a lone CR into a line break again.
  for (int32_t n = first; n <= last; ++n) {
    const uint32_t c = TextChar(n).character;
    if (c == textspace) text += ' ';
    else if (c == textlinebreak) text += '\r';
    else if (c != 0) text += Utf8Encode(c);
  }
  debuglog("CopyText: " + std::to_string(text.size()) + " bytes");
  ClipboardSet(text);
  if (cut) EraseSelection(image);
}

void PasteText(int32_t image) {
  // Clean UTF-8 already: another program's invalid bytes arrive replaced.
  std::string text = ClipboardGet();
  if (text.empty()) return;
  // The clipboard's text may be private: its length only.
  debuglog("PasteText: " + std::to_string(text.size()) + " bytes");
  if (text.size() > textinsertmaxbytes) {
    // The byte at n is the first one dropped. While it is a continuation byte, n steps back, so a
    // character is dropped whole: with a limit of 10 and a two-byte character at bytes 9 and 10, n
    // becomes 9.
    size_t n = textinsertmaxbytes;
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
  }
  const int32_t font = CurrentFontOrMessage(image);
  if (font == 0) return;
  EraseSelection(image);
  // Read after the selection is erased, as that moves the cursor to the selection's start.
  const int32_t start = OpenText.cursor;
  // One line break per CR LF pair, one per lone CR or LF.
  InsertTextUtf8(image, EditLayer(), text, font);
  SpellcheckText();
  RedrawRange(image, start + 1);
}

// ---- Typing ----

bool TypeTextCharacter(int32_t image, uint32_t code) {
  const int32_t font = CurrentFontOrMessage(image);
  if (font == 0) return false;
  EraseSelection(image);
  const int32_t start = OpenText.cursor;
  // The last argument is true for a single character; image_text_insertfile passes false and
  // formats once, after its last line.
  InsertCharacter(image, EditLayer(), code, font, true);
  SpellcheckText();
  RedrawRange(image, start + 1);
  return true;
}

// Handles one key and returns true only for Escape, which ends the session with the text kept. The
// tests run in order of precedence: Ctrl shortcuts, the suggestion box, the keyboard switch, the
// editing keys, and last the key's own character.
bool TextEditKey(int32_t image, int32_t symbol, int32_t character, int32_t modifiers) {
  const int32_t layer = EditLayer();
  const bool ctrl = (modifiers & KMOD_CTRL) != 0;
  if (ctrl && (symbol == SDLK_c || symbol == SDLK_x)) {
    CopyText(image, symbol == SDLK_x);
    return false;
  }
  if (ctrl && symbol == SDLK_v) {
    PasteText(image);
    return false;
  }
  if (ctrl && symbol == SDLK_a) {
    if (TextCount() > 0) OpenText.selectionfirst = 1, OpenText.selectionlast = TextCount();
    RedrawDocument(image);
    return false;
  }
  // With the suggestion box shown, Up and Down pick a line and Enter takes
  // the picked suggestion.
  const int32_t misspelt = SpellWordAtCursor();
  if (misspelt >= 0 && (symbol == SDLK_DOWN || symbol == SDLK_UP)) {
    const int32_t lines = std::min<int32_t>(
        suggestionboxlines, int32_t(SpellWords[size_t(misspelt)].suggestions->list.size()));
    // The pick stops at both ends: with three lines, Down goes from -1 to 0, 1, 2 and stays at 2,
    // while Up leads back to -1, where no line is picked.
    if (symbol == SDLK_DOWN) SuggestionPick = std::min(SuggestionPick + 1, lines - 1);
    else SuggestionPick = std::max(SuggestionPick - 1, -1);
    RedrawDocument(image);
    return false;
  }
  // Without a picked line, Enter falls through to the switch below and types a line break.
  if (misspelt >= 0 && SuggestionPick >= 0 && (symbol == SDLK_RETURN || symbol == SDLK_KP_ENTER)) {
    ChooseSuggestion(image, misspelt, SuggestionPick);
    return false;
  }
  if (symbol == SDLK_TAB && (modifiers & KMOD_LCTRL) != 0) {
    // Layouts are numbered from 1, so with three of them the third is followed by 1. Only the left
    // Ctrl key switches; Tab without it goes on to be typed.
    KeyboardLayout = KeyboardLayout + 1 > int32_t(KeyboardTable.size()) ? 1 : KeyboardLayout + 1;
    RedrawToolOptions();
    return false;
  }
  switch (symbol) {
    case SDLK_BACKSPACE:
      if (OpenText.cursor > 0) {
        // The character before the cursor carries the cursor's own number. The pixels are cleared
        // to the end of the text because all that follows moves up.
        ClearCharacters(image, layer, OpenText.cursor, TextCount(), false, true);
        EraseCharacter(image, layer, OpenText.cursor);  // the cursor follows
        OpenText.selectionfirst = OpenText.selectionlast = -1;
        TextFormatting(image, layer);
        TextRender(image, layer, std::max(1, OpenText.cursor), TextCount());
        SpellcheckText();
      }
      RecomputeCursor(image);
      return false;
    case SDLK_DELETE:
      if (OpenText.cursor < TextCount()) {
        // Delete takes the character behind the cursor, number cursor + 1, which is why the cursor
        // has to be below TextCount().
        ClearCharacters(image, layer, OpenText.cursor + 1, TextCount(), false, true);
        EraseCharacter(image, layer, OpenText.cursor + 1);
        OpenText.selectionfirst = OpenText.selectionlast = -1;
        TextFormatting(image, layer);
        TextRender(image, layer, std::max(1, OpenText.cursor), TextCount());
        SpellcheckText();
      }
      RecomputeCursor(image);
      return false;
    case SDLK_LEFT:
    case SDLK_RIGHT:
    case SDLK_HOME:
    case SDLK_END: {
      int32_t c = OpenText.cursor;
      if (symbol == SDLK_LEFT && c > 0) --c;
      if (symbol == SDLK_RIGHT && c < TextCount()) ++c;
      if (symbol == SDLK_HOME) c = 0;
      if (symbol == SDLK_END) c = TextCount();
      OpenText.cursor = c;
      // Noted before the selection is dropped: the whole view needs drawing again only when
      // inverted glyphs have to disappear.
      const bool hadselection = HasTextSelection();
      OpenText.selectionfirst = OpenText.selectionlast = -1;
      if (hadselection) RedrawDocument(image);
      RecomputeCursor(image);
      return false;
    }
    case SDLK_RETURN:
    case SDLK_KP_ENTER: TypeTextCharacter(image, textlinebreak); return false;
    case SDLK_SPACE: TypeTextCharacter(image, textspace); return false;
    case SDLK_ESCAPE: return true;
    default: break;
  }
  if (symbol == SDLK_TAB) character = 9;
  // A key whose character is 0 produces no text and is ignored.
  if (character != 0) TypeTextCharacter(image, uint32_t(character));
  return false;
}

// ---- The mouse ----

int32_t PlaceTextCursor(int32_t image, int32_t x, int32_t y) {
  const int32_t n = NearestCharacter(x, y);
  // With the button already up, the press was a plain click: a selection is dropped and the cursor
  // goes to the nearest character.
  if (!MouseButton(1)) {
    if (HasTextSelection()) {
      OpenText.selectionfirst = OpenText.selectionlast = -1;
      RedrawDocument(image);
    }
    return n;
  }
  int32_t m = n, lastx = -1, lasty = -1;
  while (MouseButton(1) && !quitrequested) {
    processmessages();
    int32_t sx, sy, ix, iy;
    GetMousePos(sx, sy);
    // Without movement there is nothing to select or draw. Starting at -1, -1 lets the first turn
    // through.
    if (sx == lastx && sy == lasty) continue;
    lastx = sx, lasty = sy;
    ScreenToImage(image, sx, sy, ix, iy);
    m = NearestCharacter(ix, iy);
    if (m != n) {
      // Here n and m are cursor places, each counting the characters before it, so the selection
      // starts one past the smaller: places 2 and 5 select 3..5 in either direction. The cursor
      // ends where the drag ends.
      OpenText.selectionfirst = std::min(n, m) + 1;
      OpenText.selectionlast = std::max(n, m);
    } else {
      OpenText.selectionfirst = OpenText.selectionlast = -1;
    }
    RedrawDocument(image);
  }
  return m;
}

void DragTextAreaHandle(int32_t image, bool fx1, bool fy1, bool fx2, bool fy2) {
  // The open text's area itself is changed during the drag, so DrawTextBoxOverlay shows the new
  // frame at each redraw. The text is laid out in it only after the release.
  int32_t* a = OpenText.area;
  while (MouseButton(1) && !quitrequested) {
    processmessages();
    int32_t sx, sy, ix, iy;
    GetMousePos(sx, sy);
    ScreenToImage(image, sx, sy, ix, iy);
    if (fx1) a[0] = ix;
    if (fx2) a[2] = ix;
    if (fy1) a[1] = iy;
    if (fy2) a[3] = iy;
    // When the dragged edge crosses the opposite one, the flags swap with the coordinates, so the
    // pointer keeps its edge: a left edge pulled to 60 past a right edge at 50 gives 50..60, and
    // the right edge is dragged from then on.
    if (a[2] < a[0]) std::swap(a[0], a[2]), std::swap(fx1, fx2);
    if (a[3] < a[1]) std::swap(a[1], a[3]), std::swap(fy1, fy2);
    RedrawDocument(image);
  }
  ResetTextLayerPixels(image, EditLayer());
  ClearCharacters(image, EditLayer(), 1, TextCount(), false, true);
  TextFormatting(image, EditLayer());
  TextRender(image, EditLayer(), 1, TextCount());
  RedrawDocument(image);
}

namespace {

// The area's screen rectangle (the far edge of a magnified pixel included).
void AreaOnScreen(int32_t image, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  ImageToScreen(image, OpenText.area[0], OpenText.area[1], x1, y1);
  ImageToScreen(image, OpenText.area[2], OpenText.area[3], x2, y2);
  const int32_t z = images[image].zoom;
  if (z > 0) x2 += z - 1, y2 += z - 1;
}

void ApplyStyleChange(int32_t image, bool colour) {
  tstyle now = CurrentStyle();
  tstyle old = remembered;
  // Without colour, the old colour is put into the new style, so a difference in colour alone
  // counts as no change.
  if (!colour) std::copy(old.colour, old.colour + 3, now.colour);
  if (now == old) {
    RecomputeCursor(image);
    return;
  }
  FontStylesUpdate();
  // Taken again after FontStylesUpdate, which may start TextStyle over at the family's first
  // style.
  remembered = CurrentStyle();
  const int32_t layer = EditLayer();
  ClearTextArea(image, layer, OpenText.area[1], OpenText.area[3]);
  // Only selected characters take the new style; without a selection it goes to what is typed
  // next. The layout is still done for the whole text, as the spacing values apply to all of it.
  if (HasTextSelection())
    RestyleCharacters(image, layer, OpenText.selectionfirst, OpenText.selectionlast);
  TextFormatting(image, layer);
  TextRender(image, layer, 1, TextCount());
  RecomputeCursor(image);
}

void InsertFileFromMenu(int32_t image) {
  filemanagerfilterindex = 1;
  NewMenu();
  AddMenuItem(std::string("*.*\t#") + std::string(TranslateText("all files")), 0);
  filemanagerfilters = CurrentMenu();
  // An empty name after the dialog means that nothing was chosen, so a name left from an earlier
  // dialog must go first.
  filemanagername.clear();
  FileManager("Select text file...", 0, 1);
  FreeMenu(filemanagerfilters);
  if (filemanagername.empty()) return;
  const int32_t font = AddCurrentStyleFont(image);
  if (font == 0) return;
  image_text_insertfile(image, EditLayer(), font, currentdirectory + "/" + filemanagername, 1);
}

void ContextMenu(int32_t image) {
  // The shared font menus are copied because FreeMenuTree below frees the whole tree, submenus
  // included. The base sets where a submenu's results start: item 3 of the styles comes back as
  // 103. A missing menu is replaced by an empty one.
  auto numbered = [](const tmenu* source, int32_t base) {
    tmenu* copy = source ? CreateMenuCopy(source) : nullptr;
    if (copy == nullptr) {
      NewMenu();
      copy = CurrentMenu();
    }
    SetMenuBase(copy, base);
    return copy;
  };
  // Eleven radio items from -5 to 5: with base 400, result 401 stands for -5, 406 for 0 and 411
  // for 5.
  auto range = [](int32_t base, int32_t current) {
    NewMenu();
    for (int32_t v = -5; v <= 5; ++v) AddRadioItem(std::to_string(v), v == current, 0);
    tmenu* m = CurrentMenu();
    SetMenuBase(m, base);
    return m;
  };
  tmenu* fonts = numbered(FontMenu, 1000);
  tmenu* styles = numbered(FontStyleMenu, 100);
  tmenu* sizes = numbered(FontSizeMenu, 200);
  tmenu* baseline = range(400, TextBaseline);
  tmenu* kerning = range(500, TextKerning);
  tmenu* leading = range(600, TextLeading);
  NewMenu();
  for (const tspecialchar& s : specialcharacters)
    AddMenuItem(s.caption ? s.caption : "", s.caption ? 0 : miseparator);
  tmenu* special = CurrentMenu();
  SetMenuBase(special, 300);
  const std::string ctrl(TranslateText("Ctrl"));
  // The main menu's rows are numbered from 1 with separators counted, which makes Copy 9, Cut 10,
  // Paste 11, insert 15 and export 16. TextMenuChoice tests these numbers, so a row added or moved
  // here has to be followed there.
  NewMenu();
  AddSubMenu("Font", fonts, 0);
  AddSubMenu("Font style", styles, 0);
  AddSubMenu("Font size", sizes, 0);
  AddMenuItem("", miseparator);
  AddSubMenu("Baseline", baseline, 0);
  AddSubMenu("Character kerning", kerning, 0);
  AddSubMenu("Line leading", leading, 0);
  AddMenuItem("", miseparator);
  AddMenuItemKey("Copy", "", ctrl + "+C", 0);
  AddMenuItemKey("Cut", "", ctrl + "+X", 0);
  AddMenuItemKey("Paste", "", ctrl + "+V", 0);
  AddMenuItem("", miseparator);
  AddSubMenu("Special character", special, 0);
  AddMenuItem("", miseparator);
  AddMenuItem("Insert text file (UTF-8)", 0);
  AddMenuItem("Export to text file (UTF-8)", TextCount() > 0 ? 0 : midisabled);
  tmenu* menu = CurrentMenu();
  int32_t x, y, result = 0;
  GetMousePos(x, y);
  ExecMenu(x, y, menu, result, 0);
  debuglog("TextContextMenu " + std::to_string(result));
  // The tree can go before the choice is carried out, as TextMenuChoice works from the number and
  // the shared menus alone.
  FreeMenuTree(menu);
  TextMenuChoice(image, result);
}

void ExportFromMenu() {
  filemanagerfilterindex = 1;
  NewMenu();
  AddMenuItem(std::string("*.txt\t#") + std::string(TranslateText("text files")), 0);
  filemanagerfilters = CurrentMenu();
  filemanagername = "text.txt";
  FileManager("Export text file...", 0, 0);
  FreeMenu(filemanagerfilters);
  if (filemanagername.empty()) return;
  std::string name = filemanagername;
  // The ending is added only to a name without a dot, so "notes" becomes "notes.txt" and
  // "notes.md" stays.
  if (name.find('.') == std::string::npos) name += ".txt";
  ExportTextFile(currentdirectory + "/" + name);
}

}  // namespace

// Turns a context menu result into an edit or a new tool setting. The submenus have number ranges
// that do not overlap; a result in none of them, such as 0, changes nothing.
void TextMenuChoice(int32_t image, int32_t result) {
  bool special_inserted = false;
  if (result > 1000 && FontMenu && result - 1000 <= FontMenu->count) {
    TextFont = FontMenu->items[size_t(result - 1001)].caption;
    AddRecentFont(TextFont);
  } else if (result > 300 && result <= 321) {
    const tspecialchar& s = specialcharacters[result - 301];
    // The separators of the list have no caption and type nothing.
    if (s.caption != nullptr) TypeTextCharacter(image, s.code);
    special_inserted = true;
  } else if (result > 100 && result < 200) {
    TextStyle = result - 100;
  } else if (result > 200 && result < 300 && FontSizeMenu && result - 200 <= FontSizeMenu->count) {
    const int32_t v = std::atoi(FontSizeMenu->items[size_t(result - 201)].caption.c_str());
    // The size is read from the item's caption; a number outside the allowed points leaves the
    // current size.
    if (v >= textminpoints && v <= textmaxpoints) TextFontSize = v;
  } else if (result >= 401 && result <= 411) {
    TextBaseline = result - 406;  // the submenus run from -5 to 5
  } else if (result >= 501 && result <= 511) {
    TextKerning = result - 506;
  } else if (result >= 601 && result <= 611) {
    TextLeading = result - 606;
  } else if (result == 9 || result == 10) {
    CopyText(image, result == 10);
  } else if (result == 11) {
    PasteText(image);
  } else if (result == 15) {
    InsertFileFromMenu(image);
  } else if (result == 16) {
    ExportFromMenu();
  }
  if (special_inserted) return;
  // Copying, pasting and a dismissed menu come through here as well; with the style unchanged the
  // call only renews the cursor.
  ApplyStyleChange(image, false);
  RedrawToolOptions();
  RedrawBar();
}

bool ExportTextFile(const std::string& path) {
  std::string text;
  // Writes the whole text, not just a selection, with LF for each line break where the clipboard
  // gets CR.
  for (const ttextobj& c : OpenText.characters) {
    if (c.character == textspace) text += ' ';
    else if (c.character == textlinebreak) text += '\n';
    else if (c.character != 0) text += Utf8Encode(c.character);
  }
  if (!WriteFileReplacing(path, text)) {
    ToolMessage(Format1(r_text_writeerror, path));
    return false;
  }
  debuglog("ExportTextFile: " + std::to_string(text.size()) + " bytes");
  return true;
}

namespace {

void MoveText(int32_t image, int32_t sx, int32_t sy) {
  const tlayer& l = images[image].layers[EditLayer() - 1];
  // The position is copied before the hook runs, since the hook moves the layer itself. The layer
  // is then looked up again and the difference taken: from (10, 10) to (15, 8) is 5 and -2.
  const int32_t ox = l.x, oy = l.y;
  int32_t ix, iy;
  ScreenToImage(image, sx, sy, ix, iy);
  if (movelayertexthook != nullptr) movelayertexthook(image, ix, iy);
  const tlayer& m = images[image].layers[EditLayer() - 1];
  const int32_t dx = m.x - ox, dy = m.y - oy;
  if (dx == 0 && dy == 0) return;
  // The open text's area is in image coordinates and does not follow the layer by itself. Left
  // behind, the frame and the layout would part from the moved text.
  OpenText.area[0] += dx, OpenText.area[2] += dx;
  OpenText.area[1] += dy, OpenText.area[3] += dy;
  ClearCharacters(image, EditLayer(), 1, TextCount(), false, true);
  TextRender(image, EditLayer(), 1, TextCount());
  RedrawDocument(image);
}

// Decides what a press in the document window means, in this order: the window's own controls, the
// suggestion box, a handle of the area, moving the text for a press outside the area, and placing
// the cursor inside it. The cursor is hidden first on each way, as they all may draw.
void PressInDocument(int32_t image, int32_t sx, int32_t sy) {
  const int32_t w = images[image].window;
  const twinrecord& win = windows[w];
  if (sx < win.x1 + win.viewx1 || sx > win.x1 + win.viewx2 || sy < win.y1 + win.viewy1 ||
      sy > win.y1 + win.viewy2) {
    HideTextCursor(image);
    DispatchWindowClick(w);
    RecomputeCursor(image);
    return;
  }
  int32_t x1, y1, x2, y2, lines;
  // Tested before the handles because the box is painted over them.
  if (SuggestionBoxRect(image, x1, y1, x2, y2, lines) && sx >= x1 && sx <= x2 && sy >= y1 &&
      sy <= y2) {
    HideTextCursor(image);
    const int32_t line = (sy - y1 - 2) / suggestionlineheight;
    if (sy >= y1 + 2 && line < lines) ChooseSuggestion(image, SpellWordAtCursor(), line);
    return;
  }
  AreaOnScreen(image, x1, y1, x2, y2);
  const int32_t mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
  // The flags name the edges a handle moves: x1, y1, x2, y2. Corners come before the middles, so
  // on a very small area, where handles overlap, the corner wins. The 2 pixels of reach match the
  // painted squares.
  const struct {
    int32_t x, y;
    bool fx1, fy1, fx2, fy2;
  } handles[] = {{x1, y1, true, true, false, false},  {x2, y1, false, true, true, false},
                 {x1, y2, true, false, false, true},  {x2, y2, false, false, true, true},
                 {mx, y1, false, true, false, false}, {mx, y2, false, false, false, true},
                 {x1, my, true, false, false, false}, {x2, my, false, false, true, false}};
  for (const auto& h : handles)
    if (std::abs(sx - h.x) <= 2 && std::abs(sy - h.y) <= 2) {
      HideTextCursor(image);
      DragTextAreaHandle(image, h.fx1, h.fy1, h.fx2, h.fy2);
      RecomputeCursor(image);
      return;
    }
  HideTextCursor(image);
  if (sx < x1 || sx > x2 || sy < y1 || sy > y2) {
    MoveText(image, sx, sy);
    RecomputeCursor(image);
    return;
  }
  int32_t ix, iy;
  ScreenToImage(image, sx, sy, ix, iy);
  OpenText.cursor = PlaceTextCursor(image, ix, iy);
  RecomputeCursor(image);
}

// The document window goes without its close, minimise and maximise buttons during the session;
// EndEditState puts them back.
void SetDocumentButtons(int32_t image, bool on) {
  const int32_t w = images[image].window;
  if (w <= 0 || w > maxwindows || !windows[w].inuse) return;
  constexpr int32_t buttons = wfclose | wfminimise | wfmaximise;
  if (on) windows[w].flags |= buttons;
  else windows[w].flags &= ~buttons;
  DrawWindow(w);
}

void LogText(const char* title) {
  const int32_t* a = OpenText.area;
  debuglog(title);
  debuglog(" Coords " + std::to_string(a[0]) + "," + std::to_string(a[1]) + "," +
           std::to_string(a[2]) + "," + std::to_string(a[3]));
  debuglog(std::string(" Dynamic ") + (OpenText.dynamic ? "TRUE" : "FALSE"));
  debuglog(" Characters " + std::to_string(TextCount()));
  debuglog(" Fonts " + std::to_string(TextFontCount()));
}

// Opens the faces, makes the layer transparent and draws every character
// again from its record.
void RedrawFromRecord(int32_t image, int32_t layer) {
  // The order matters: the faces must be open before the characters are measured, each in its own
  // font, and the formatting needs the new measures before anything is drawn.
  ReloadFonts(image);
  ResetTextLayerPixels(image, layer);
  for (int32_t n = 1; n <= TextCount(); ++n)
    MeasureCharacter(image, layer, n, TextChar(n).character, 0, TextChar(n).font, false);
  TextFormatting(image, layer);
  TextRender(image, layer, 1, TextCount());
}

// Releases what the session holds. Text that should stay must be stored before this call, since
// EndOpenText lets go of the record being edited. The faces are closed before the font cache they
// were opened under is destroyed.
void EndEditState(int32_t image) {
  SetDocumentButtons(image, true);
  TextEditingActive = 0;
  HideTextCursor(image);
  CloseTextFonts();
  ClearSpellWords();
  SuggestionPick = -1;
  EndOpenText();
  FontCacheDestroy();
  if (textlayerschangedhook != nullptr) textlayerschangedhook();
}

void FinishEdit(int32_t image, bool keep) {
  // Keeping stores the text first, then ends the edit. Discarding ends the edit first, because
  // undoing may call HistoryRestoreText, which takes over OpenText for itself. A single undo is
  // enough: the session recorded one step at its start.
  if (keep) {
    TextEditingActive = 0;
    StoreOpenText();
    EndEditState(image);
    images[image].modified = 1;
    images[image].changestamp = int32_t(GetMilliseconds());
    InvalidateImage(image);
    waitwhilerender(image);
  } else {
    EndEditState(image);
    UndoLastStep(image);
  }
  TextEditDecision = 0;
  RedrawBar();
}

// A new text's area: dragged from the press, or 321 x 201 for a click.
void DragNewArea(int32_t image, int32_t x, int32_t y, int32_t& x1, int32_t& y1, int32_t& x2,
                 int32_t& y2) {
  int32_t sx0, sy0;
  GetMousePos(sx0, sy0);
  int32_t sx = sx0, sy = sy0;
  bool moved = false, drawn = false;
  const int32_t w = images[image].window;
  while (MouseButton(1) && !quitrequested) {
    processmessages();
    int32_t nx, ny;
    GetMousePos(nx, ny);
    if (nx == sx && ny == sy) continue;
    sx = nx, sy = ny;
    moved = true;
    // The old rectangle is removed before a new one is drawn; the flag skips this on the first
    // movement, when none is on the screen yet.
    if (drawn) EraseRubberRect();
    if (setcursorhook != nullptr) setcursorhook(5);
    int32_t rx1 = std::min(sx0, sx), ry1 = std::min(sy0, sy);
    int32_t rx2 = std::max(sx0, sx), ry2 = std::max(sy0, sy);
    SnapRect(image, rx1, ry1, rx2, ry2);
    if (w > 0 && windows[w].inuse) {
      const twinrecord& win = windows[w];
      PushClip(win.x1 + win.viewx1, win.y1 + win.viewy1, win.x1 + win.viewx2, win.y1 + win.viewy2);
      DrawRubberRect(rx1, ry1, rx2, ry2);
      PopClip();
    }
    drawn = true;
  }
  if (drawn) EraseRubberRect();
  if (setcursorhook != nullptr) setcursorhook(1);
  // A drag that returns to its starting point counts as a click. The corners are inclusive, so
  // adding 320 and 200 gives the 321 x 201 area.
  if (!moved || (sx == sx0 && sy == sy0)) {
    x1 = x, y1 = y, x2 = x + 320, y2 = y + 200;
    return;
  }
  ScreenToImage(image, std::min(sx0, sx), std::min(sy0, sy), x1, y1);
  ScreenToImage(image, std::max(sx0, sx), std::max(sy0, sy), x2, y2);
}

int32_t TextLayerAt(int32_t image, int32_t x, int32_t y) {
  const timage& img = images[image];
  int32_t found = 0;
  // The search goes on after a hit, so where text layers overlap the one with the highest number
  // is returned.
  for (int32_t n = 1; n <= img.layercount; ++n) {
    const tlayer& l = img.layers[n - 1];
    if (l.kind != layertext || l.textobject == nullptr || !l.visible) continue;
    // A stored area is relative to its layer, so the layer's position is added before comparing
    // with the image point.
    const int32_t* a = l.textobject->area;
    if (x >= a[0] + l.x && x <= a[2] + l.x && y >= a[1] + l.y && y <= a[3] + l.y) found = n;
  }
  return found;
}

}  // namespace

// Draws a text layer's pixels again from its record; ReopenText sets it as the callback of its
// history step. It borrows OpenText and the font cache and gives both back, so it must not run
// while a session holds them.
void HistoryRestoreText(int32_t image, int32_t layer) {
  if (image < 1 || image > maximages || layer < 1 || layer > images[image].layercount) return;
  const tlayer& l = images[image].layers[layer - 1];
  if (l.textobject == nullptr || l.textobject->version > textversion) return;
  // The factor 1024 is applied in 64 bits: a setting of 2097152 gives 2147483648, one more than
  // int32_t holds.
  FontCacheInit(int64_t(MaxFontMemory) * 1024);
  if (!TakeOverText(image, layer)) {
    FontCacheDestroy();
    return;
  }
  LogText("HistoryRestoreText");
  RedrawFromRecord(image, layer);
  CloseTextFonts();
  EndOpenText();
  FontCacheDestroy();
}

bool image_text_insertfile(int32_t image, int32_t layer, int32_t font, const std::string& path,
                           int32_t mode) {
  std::FILE* f = OpenRegularFile(path);
  if (f == nullptr) {
    ToolMessage(Format1(r_text_openerror, path));
    return false;
  }
  // Done before the first insertion, while the records still tell where the old text was drawn.
  ClearCharacters(image, layer, 1, TextCount(), false, true);
  int32_t inserted = 0;
  size_t total = 0;
  std::string line;
  bool failed = false, atend = false;
  while (!atend) {
    line.clear();
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') line += char(c);
    if (c == EOF) {
      if (std::ferror(f)) failed = true;
      atend = true;
      // A file that ends in a line feed leaves an empty last line, which must not add another
      // break: "ab\n" inserts a, b and one break. "ab\ncd" has its last line inserted too,
      // followed by a break.
      if (line.empty()) break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The limit counts bytes, with one added per line for its break. The line that passes it is
    // left out, and the lines before it stay in the text.
    total += line.size() + 1;
    if (total > textinsertmaxbytes) {
      failed = true;
      break;
    }
    if (mode == 1) {
      std::string_view rest(line);
      while (!rest.empty()) {
        int32_t length = 0;
        uint32_t code = Utf8DecodeChar(rest, length);
        // A length below 1 would leave the rest as long as before and the loop would not end.
        if (length < 1) break;
        rest.remove_prefix(size_t(length));
        if (code == utf8replacementchar) continue;  // a byte that starts no character
        if (code == 32) code = textspace;
        if (InsertCharacter(image, layer, code, font, false)) ++inserted;
      }
    }
    // Breaks are not counted in the number reported to the person.
    InsertCharacter(image, layer, textlinebreak, font, false);
  }
  std::fclose(f);
  // Also done after a failed read, so what was inserted until then is laid out and shown.
  TextFormatting(image, layer);
  TextRender(image, layer, 1, TextCount());
  if (failed) {
    ToolMessage(r_text_readerror);
    return false;
  }
  ToolMessage(Format1(r_text_inserted, std::to_string(inserted)));
  return true;
}

namespace {

// The text layer at the press, 0 for none; -1 when the session cannot
// start (no fonts, no keyboards, a text record newer than this program or
// damaged), after the person was told.
int32_t TextSessionLayer(int32_t image, int32_t x, int32_t y) {
  if (FontTable.empty()) {
    ToolMessage(r_text_nofonts);
    return -1;
  }
  if (KeyboardTable.empty()) {
    ToolMessage(Format1(r_text_nokeyboards, "Tobra"));
    return -1;
  }
  const int32_t found = TextLayerAt(image, x, y);
  if (found == 0) return 0;
  // A newer or damaged record is refused before anything is recorded.
  if (images[image].layers[found - 1].textobject->version > textversion) {
    ToolMessage(r_text_newer);
    return -1;
  }
  std::string why;
  if (!TextRecordSound(image, found, why)) {
    debuglog("Text record refused: " + why);
    ToolMessage(r_text_damaged);
    return -1;
  }
  return found;
}

// Takes the text layer found over for editing, the cursor at the press
// and the tool options showing the font and colour of the character there.
void ReopenText(int32_t image, int32_t found, int32_t x, int32_t y) {
  images[image].currentlayer = found;
  // The step is recorded before the text is taken over, so it holds the layer as it was before the
  // session, and discarding can go back to it.
  SaveStateSimple(image, found, snaplayerrecord, r_text_undoname);
  if (thistorysnap* s = NewestSnapshot(image)) s->callback = HistoryRestoreText;
  TakeOverText(image, found);
  LogText("ReeditingText");
  RedrawFromRecord(image, found);
  OpenText.selectionfirst = OpenText.selectionlast = -1;
  // If the button is still held, this follows the drag and may leave a selection.
  OpenText.cursor = PlaceTextCursor(image, x, y);
  TextEditDecision = texteditexisting;
  if (OpenText.cursor <= 0) return;
  const ttextobj& c = TextChar(OpenText.cursor);
  if (c.font >= 1 && c.font <= TextFontCount()) {
    const tfontobj& f = OpenText.fonts[size_t(c.font - 1)];
    TextFont = std::string(f.family.text, f.family.length);
    // Font records keep sizes in 64ths: 768 is shown as 12.
    TextFontSize = f.size / 64;
    // The family's style list first: built later, by the pages' draw, it
    // would start the loaded style over at the first one.
    FontStylesUpdate();
    TextStyle = f.stylenumber;
  }
  TextToolColor[0] = c.colour.r, TextToolColor[1] = c.colour.g, TextToolColor[2] = c.colour.b;
  RedrawToolOptions();
}

// A new text layer over the area dragged from the press; false when no
// layer could be made.
bool StartNewText(int32_t image, int32_t x, int32_t y) {
  int32_t x1, y1, x2, y2;
  DragNewArea(image, x, y, x1, y1, x2, y2);
  const int32_t layer = CreateTextLayer(image);
  if (layer == 0) return false;
  // Recorded as an added layer, so undoing the step takes the whole layer away again. When no
  // layer could be made, the return above comes before any step is recorded.
  SaveStateSimple(image, layer, snaplayeradded, r_text_undoname);
  BeginNewText(image, layer, x1, y1, x2, y2);
  TextEditDecision = texteditnew;
  return true;
}

// One turn of the editing loop: the events of the pump until a key or a
// press was handled. True when the session ends (keep: the text stays).
bool TextSessionTurn(int32_t image, int32_t docwindow, bool& keep) {
  timage& img = images[image];
  for (;;) {
    TrackMouseHover(true);
    processmessages();
    // On quitting, as after Escape, keep is left at the caller's true and the text is stored.
    if (quitrequested) return true;
    // Other code may change the decision while the pump runs: texteditfinish ends with the text
    // kept, 0 with the text discarded.
    if (TextEditDecision == texteditfinish || TextEditDecision == 0) {
      keep = TextEditDecision == texteditfinish;
      return true;
    }
    if (tickflag) {
      tickflag = 0;
      if (ClockTicks() - cursor.blink > 500) {
        if (cursor.shown) HideTextCursor(image);
        else ShowTextCursor(image);
        cursor.blink = ClockTicks();
      }
    }
    if (KeyPending()) {
      // Hidden before the key is handled, as the edit redraws the glyphs beneath the cursor.
      // TextToolSession shows it again before the next turn.
      HideTextCursor(image);
      int32_t symbol, character, modifiers;
      uint8_t charbyte;
      ReadKeyRecord(symbol, character, modifiers, charbyte);
      return TextEditKey(image, symbol, character, modifiers);
    }
    int32_t px, py;
    if (TakeButtonPress(1, px, py)) {
      const int32_t w = WindowAtPoint(px, py);
      // A press on the bare desktop or on the tool window finishes the text and keeps it.
      if (w == 0 || w == ToolWindowId) {
        TextEditDecision = texteditfinish;
        return true;
      }
      if (w == docwindow) {
        PressInDocument(image, px, py);
      } else if (w == ToolOptionsWindowId || w == InfoBarWindowId || w == charmapwindow ||
                 (windows[w].flags & wfmodal) != 0) {
        HideTextCursor(image);
        DispatchWindowClick(w);
        // The click just passed on may itself have ended the edit, so this is looked at before the
        // style is applied to the text.
        if (TextEditDecision == 0 || TextEditDecision == texteditfinish) {
          keep = TextEditDecision == texteditfinish;
          return true;
        }
        ApplyStyleChange(image, true);
      } else {
        // Presses on other windows are not passed on while the text is open; the document window
        // blinks instead.
        BlinkWindow(docwindow);
      }
      return false;
    }
    if (TakeButtonPress(2, px, py)) {
      HideTextCursor(image);
      PanView(image, 1, 1, 1.0f);
      RecomputeCursor(image);
      return false;
    }
    if (TakeButtonPress(3, px, py)) {
      HideTextCursor(image);
      ContextMenu(image);
      return false;
    }
    if (wheeldelta != 0) {
      HideTextCursor(image);
      const int32_t step = wheeldelta;
      // Cleared even when no zoom hook is set, or the same turn of the wheel would be met again at
      // the next pass.
      wheeldelta = 0;
      if (setimagezoomhook != nullptr) {
        int32_t mx, my;
        GetMousePos(mx, my);
        setimagezoomhook(image, mx, my, img.zoom + (step < 0 ? -2 : 2), false, false);
      }
      RecomputeCursor(image);
      return false;
    }
  }
}

}  // namespace

void TextToolSession(int32_t image, int32_t x, int32_t y) {
  if (image < 1 || image > maximages) return;
  const int32_t found = TextSessionLayer(image, x, y);
  if (found < 0) return;
  timage& img = images[image];
  FontCacheInit(int64_t(MaxFontMemory) * 1024);
  Deselect(image);
  SetEditTarget(image, 0);
  if (found != 0) {
    ReopenText(image, found, x, y);
  } else if (!StartNewText(image, x, y)) {
    FontCacheDestroy();
    return;
  }
  TextEditingActive = 1;
  // Taken after ReopenText has loaded the style at the cursor into the tool, so that loading does
  // not count as a change by the person.
  remembered = CurrentStyle();
  RecomputeCursor(image);
  SetDocumentButtons(image, false);
  if (textlayerschangedhook != nullptr) textlayerschangedhook();
  RedrawBar();
  // Starts with no saved pixels, since a column kept from before the windows were redrawn would be
  // stale.
  cursor = tcursorstate();
  cursor.blink = ClockTicks();

  const int32_t docwindow = img.window;
  bool keep = true;
  boxword = -1, boxwordtext.clear();
  for (bool done = false; !done;) {
    // The suggestion box follows the cursor into and out of misspelt words.
    const int32_t misspelt = SpellWordAtCursor();
    const std::string misspelttext = misspelt >= 0 ? SpellWords[size_t(misspelt)].word : "";
    // The word's text is compared as well as its index, because an edit can change a word that
    // keeps its place in the list.
    if (misspelt != boxword || misspelttext != boxwordtext) {
      boxword = misspelt, boxwordtext = misspelttext;
      SuggestionPick = -1;
      RedrawDocument(image);
    }
    ShowTextCursor(image);
    done = TextSessionTurn(image, docwindow, keep);
  }
  FinishEdit(image, keep);
}

void DrawTextBoxOverlay(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t,
                        int32_t) {
  if (!TextEditingActive || image != OpenText.image || image < 1) return;
  PushClip(x1, y1, x2, y2);
  int32_t ax1, ay1, ax2, ay2;
  AreaOnScreen(image, ax1, ay1, ax2, ay2);
  // The selection: each selected glyph's box inverted.
  if (HasTextSelection()) {
    for (int32_t n = std::max(1, OpenText.selectionfirst);
         n <= std::min(TextCount(), OpenText.selectionlast); ++n) {
      const ttextobj& c = TextChar(n);
      if (c.left < 0 || c.right < c.left) continue;
      int32_t sx1, sy1, sx2, sy2;
      ImageToScreen(image, c.left, c.top, sx1, sy1);
      ImageToScreen(image, c.right, c.bottom, sx2, sy2);
      // Limited to the part of the glyph's box inside the rectangle being drawn, so only pixels of
      // this view are read and inverted.
      for (int32_t yy = std::max(sy1, y1); yy <= std::min(sy2, y2); ++yy)
        for (int32_t xx = std::max(sx1, x1); xx <= std::min(sx2, x2); ++xx) {
          int32_t r, g, b;
          colortorgb(getpixel(xx, yy), r, g, b);
          putpixel(xx, yy, rgbtocolor(255 - r, 255 - g, 255 - b));
        }
    }
  }
  // Misspelt words: a wavy line in the configured colour under the word.
  const uint32_t wave = rgbtocolor(SpellcheckColor[0], SpellcheckColor[1], SpellcheckColor[2]);
  for (const tspellobj& w : SpellWords) {
    if (w.correct || w.right < w.left) continue;
    int32_t sx1, sy1, sx2, sy2;
    ImageToScreen(image, w.left, w.baseline, sx1, sy1);
    ImageToScreen(image, w.right, w.baseline, sx2, sy2);
    // The wave runs two pixels 2 rows below the baseline, then two pixels 3 rows below it, and
    // repeats every four.
    for (int32_t xx = sx1; xx <= sx2; ++xx) putpixel(xx, sy1 + 2 + ((xx - sx1) / 2) % 2, wave);
  }
  // The area and its eight handles.
  DrawDashedLine(ax1, ay1, ax2, ay1);
  DrawDashedLine(ax2, ay1, ax2, ay2);
  DrawDashedLine(ax1, ay2, ax2, ay2);
  DrawDashedLine(ax1, ay1, ax1, ay2);
  const int32_t mx = (ax1 + ax2) / 2, my = (ay1 + ay2) / 2;
  // The same eight points that PressInDocument tests, so a handle moved here has to be moved there
  // too.
  const int32_t hx[8] = {ax1, ax2, ax1, ax2, mx, mx, ax1, ax2};
  const int32_t hy[8] = {ay1, ay1, ay2, ay2, ay1, ay2, my, my};
  for (int32_t k = 0; k < 8; ++k) {
    bar(hx[k] - 2, hy[k] - 2, hx[k] + 2, hy[k] + 2, rgbtocolor(255, 255, 255));
    DrawRect(hx[k] - 2, hy[k] - 2, hx[k] + 2, hy[k] + 2, rgbtocolor(0, 0, 0));
  }
  // The suggestions of the misspelt word at the cursor, the picked one
  // highlighted.
  int32_t bx1, by1, bx2, by2, lines;
  // Painted last, so the box covers the text, the frame and the handles.
  if (SuggestionBoxRect(image, bx1, by1, bx2, by2, lines)) {
    const std::vector<std::string>& list =
        SpellWords[size_t(SpellWordAtCursor())].suggestions->list;
    bar(bx1, by1, bx2, by2, Menu_Color);
    DrawRect(bx1, by1, bx2, by2, rgbtocolor(0, 0, 0));
    for (int32_t i = 0; i < lines; ++i) {
      const int32_t ly = by1 + 2 + i * suggestionlineheight;
      if (i == SuggestionPick)
        bar(bx1 + 1, ly, bx2 - 1, ly + suggestionlineheight - 1, EditSelected);
      DrawText(bx1 + 4, ly, list[size_t(i)], Menu_TextColor);
    }
  }
  PopClip();
}

// Connects the text tool to the canvas, menu and view code, which call it through these pointers.
// FontMenu must already exist for its items to be drawn by DrawFontListItem, as a null menu is
// passed over.
void InstallTextToolHooks() {
  debuglog("InstallTextToolHooks");
  TextToolHook = TextToolSession;
  charactermaphook = charactermap;
  charactermapcombohook = charactermapcombo;
  menudwellhook = FontPreview;
  FontListItemDrawHook = DrawFontListItem;
  if (FontMenu != nullptr) FontMenu->drawproc = DrawFontListItem;
  updatecursorscreenposhook = UpdateCursorScreenPos;
  textboxoverlayhook = DrawTextBoxOverlay;
  TextLeading = 1;
}

}  // namespace tobra
