// In-place field editors: a click on a text or number field edits its text
// right where it is drawn, with a blinking caret, a selection (all of the
// text at the start), keys, the clipboard, one level of undo and a context
// menu, until Enter, Tab, Escape or a press elsewhere ends the edit.
// Note the rectangle order x1, x2, y1, y2 of the editors.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tobra {

// Field flags the editor reads.
inline constexpr int32_t efpassword = 0x800;
inline constexpr int32_t efmultiline = 0x1000;
inline constexpr int32_t effont6 = 0x4000;

// The characters that may be typed (every byte 1..255 at start-up); the
// number editors narrow it for the time of their call.
extern std::string editcharset;
// 1 when the edit was left with Tab, 2 with Shift+Tab, else 0.
extern int32_t edittabresult;
// 1 when the last text edit was left with Enter, else 0.
extern int32_t editleftbyenter;
// 1 when the last text edit was left by a left press outside the field;
// the press is left pending for whoever answers it (the click dispatch).
extern int32_t editleftbypress;
// 1 when the last text edit was cancelled with Escape.
extern int32_t editleftbyescape;

void EditTextField(int32_t x1, int32_t x2, int32_t y1, int32_t y2, std::string& text, uint32_t fg,
                   uint32_t bg, int32_t flags);
void EditIntValue(int32_t x1, int32_t x2, int32_t y1, int32_t y2, int32_t& value, uint32_t fg,
                  uint32_t bg, int32_t flags);
void EditFloatValue(int32_t x1, int32_t x2, int32_t y1, int32_t y2, float& value, uint32_t fg,
                    uint32_t bg, int32_t flags);
void EditFloatValueDigits(int32_t x1, int32_t x2, int32_t y1, int32_t y2, int32_t digits,
                          float& value, uint32_t fg, uint32_t bg, int32_t flags);

// The number readers: blanks or tabs, a sign, then decimal digits or "$"
// / "0x" hexadecimal, "%" binary, "&" octal digits; false for anything else
// or a value outside int32.
[[nodiscard]] bool ReadIntText(std::string_view text, int32_t& value);
// Blanks or tabs, a sign, digits with an optional fraction (one digit at
// least), an optional exponent with at least one digit.
[[nodiscard]] bool ReadFloatText(std::string_view text, float& value);

void fieldedit_init();

}  // namespace tobra
