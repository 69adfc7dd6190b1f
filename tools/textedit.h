// The text tool's editing mode: a press with the text tool takes the text
// layer under the pointer over (or drags out the area of a new one) and runs
// a modal loop on the GUI thread: keys type, erase and move the cursor, the
// mouse places the cursor, selects, drags the area's handles or moves the
// text, a right press opens the context menu (fonts, special characters,
// clipboard, text files). Ok, Esc, a click on the tool palette or the bare
// desktop keep the text; the bar's Cancel drops it. Each edit is one undo
// step named "text", and undoing it draws the layer again from its record.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/spellcheck.h"

namespace tobra {

// One word of the open text for the view's underlines: its box and
// baseline in image coordinates, the indices of the character before it
// and of the one that ended it, and the suggestions of a misspelt word.
struct tspellobj {
  std::string word;  // at most 255 bytes
  bool correct = true;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t baseline = 0;
  int32_t before = 0, end = 0;
  tspellsuggestionrec* suggestions = nullptr;
};
extern std::vector<tspellobj> SpellWords;

// The bar's Ok and Cancel read and set this (tools/infobar's
// TextEditDecision): 1 editing a new text, 2 an existing one, 3 finish,
// 0 cancel.
inline constexpr int32_t texteditnew = 1, texteditexisting = 2, texteditfinish = 3;

// Line breaks of pasted text and inserted files are bounded: longer input
// is cut (at a character) and the rest dropped.
inline constexpr size_t textinsertmaxbytes = size_t{1} << 20;

// The special characters of the context menu (numbered from 301).
struct tspecialchar {
  const char* caption;  // nil for a separator
  uint32_t code;
};
extern const tspecialchar specialcharacters[21];

// The whole edit; x, y: the press in image coordinates. Returns at its end.
void TextToolSession(int32_t image, int32_t x, int32_t y);
// Undo callback of a "text" step: draws the layer again from its record.
void HistoryRestoreText(int32_t image, int32_t layer);
// The selection to the clipboard (UTF-8, line breaks as CR); cut removes it.
void CopyText(int32_t image, bool cut);
// The clipboard's text at the cursor (a CR LF pair is one line break).
void PasteText(int32_t image);
// Rebuilds SpellWords (only while SpellcheckAuto is set).
void SpellcheckText();
void ClearSpellWords();
// The character nearest to (x, y); while the left button is held the drag
// selects. Returns the new cursor.
int32_t PlaceTextCursor(int32_t image, int32_t x, int32_t y);
// Moves the flagged edges while the left button is held, then redraws.
void DragTextAreaHandle(int32_t image, bool x1, bool y1, bool x2, bool y2);
void ShowTextCursor(int32_t image);
void HideTextCursor(int32_t image);
void UpdateCursorScreenPos(int32_t image);
// Inserts one character the way typing does (the current style as a font,
// a selection replaced); false when the style cannot be opened.
bool TypeTextCharacter(int32_t image, uint32_t code);
// Inserts a text file's lines at the cursor in font (mode 1: UTF-8, other
// modes only the line breaks) and reports; false when it cannot be read.
bool image_text_insertfile(int32_t image, int32_t layer, int32_t font, const std::string& path,
                           int32_t mode);
// Handles one key of the loop (symbol, character, modifiers); true when it
// ends the edit (Esc).
bool TextEditKey(int32_t image, int32_t symbol, int32_t character, int32_t modifiers);
// The suggestion box under a misspelt word at the cursor: its first ten
// suggestions, 15 pixels a line. Up and Down pick one, Enter or a click on
// its line puts it in place of the word.
inline constexpr int32_t suggestionboxlines = 10, suggestionlineheight = 15;
// The misspelt word (index into SpellWords) the cursor lies in when it has
// suggestions; -1 none.
int32_t SpellWordAtCursor();
// The box's screen rectangle and its number of lines; false when no box.
bool SuggestionBoxRect(int32_t image, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                       int32_t& lines);
// The picked line of the box (0-based), -1 none.
extern int32_t SuggestionPick;
// Puts suggestion k (0-based) of word w in place of the word, in the style
// of the word's first character; false when either is out of range.
bool ChooseSuggestion(int32_t image, int32_t w, int32_t k);
// The context menu's choice (its item number) carried out: fonts, sizes,
// baseline, kerning, leading, clipboard, special characters, text files.
void TextMenuChoice(int32_t image, int32_t result);
// Writes the open text as UTF-8 (line breaks as LF); false, told, when the
// file cannot be written.
bool ExportTextFile(const std::string& path);
// The view's painter of the text box while an edit runs: the area with its
// handles, the selection, the underlines of misspelt words (the signature
// of the document window's canvas overlay).
void DrawTextBoxOverlay(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        int32_t scrollx, int32_t scrolly);
// The unit's start-up: the text tool's press, the map and font-list hooks.
void InstallTextToolHooks();

// Drags the edited layer while the left button is held (the layer move
// of the selection commands; nil: a press beside the area does nothing).
extern void (*movelayertexthook)(int32_t image, int32_t x, int32_t y);  // image point
// The layer list changed (the program's layer window follows; nil: none).
extern void (*textlayerschangedhook)();

}  // namespace tobra
