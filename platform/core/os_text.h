// Text and number helpers of the platform unit: numbers to text and back,
// "%s" substitution for the translated messages, ASCII case, searching and
// editing, folder creation, swaps, a power function and the millisecond clock.
//
// Routines that return a short string cut it at shortstringmax (255) bytes,
// as the stored names and numbers they produce were always cut; routines
// marked "dynamic" have no limit. Characters are bytes: bytes from 128 up
// (UTF-8 sequences) pass unchanged. Positions are 1-based, 0 is "not found".
// Nothing here keeps state; every routine may be called from any thread.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tobra {

inline constexpr std::size_t shortstringmax = 255;

// Numbers to text (short strings).
std::string IntToText(int32_t value);
std::string IntToTextSep(int32_t value);  // "," every three digits
std::string UIntToTextSep(uint32_t value);
std::string Int64ToTextSep(int64_t value);
std::string BoolToText(int32_t flag);   // "TRUE" / "FALSE"
std::string FloatToText1(float value);  // exactly one decimal
std::string FloatToText2(float value);  // exactly two decimals
// n decimals, then trailing zeros and a trailing "." are cut.
std::string FloatToTextN(int32_t decimals, float value);
// The 1-, 2- or 4-byte value at the address in upper-case hexadecimal with
// leading zeros; any other size gives "".
std::string ValueToHex(const void* value, int32_t size);

// Text to number: optional blanks, sign, base prefix ($ % & 0x), digits of
// that base and nothing else; 0 for anything that is not a whole number.
[[nodiscard]] int32_t TextToInt(std::string_view text);

// Message substitution: each argument fills the first "%s" of the text the
// previous steps produced; surplus arguments are dropped.
std::string FormatMsg1(std::string_view pattern, std::string_view a1);
std::string FormatMsg2(std::string_view pattern, std::string_view a1, std::string_view a2);
std::string FormatMsg3(std::string_view pattern, std::string_view a1, std::string_view a2,
                       std::string_view a3);
std::string FormatMsg4(std::string_view pattern, std::string_view a1, std::string_view a2,
                       std::string_view a3, std::string_view a4);
std::string FormatMsgAnsi(std::string_view pattern, std::string_view a1);  // dynamic

// Case, search and editing.
std::string UpperCaseStr(std::string_view text);
std::string LowerCaseStr(std::string_view text);
std::string UpperCaseAnsi(std::string_view text);  // dynamic
char UpCaseChar(char c);
int32_t LastCharPos(char c, std::string_view text);
// The characters of the list are tried in order; for the first that occurs,
// the position of its last occurrence.
int32_t LastCharOfSetPos(std::string_view list, std::string_view text);
// Every occurrence replaced, left to right; the search goes on after the
// inserted text, so a replacement may contain the pattern.
std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement);
std::string CollapseBackslashes(std::string_view text);
// Fill on the left up to the width; a longer text is returned as it is.
std::string PadLeftStr(std::string_view text, int32_t width, char fill);
// Cut to the width, or fill on the right up to it.
std::string FitToWidth(std::string_view text, int32_t width, char fill);
std::string PCharToStr(const char* text);   // null gives ""
std::string PCharToAnsi(const char* text);  // dynamic; null gives ""
// Byte-wise add (subtract) of the key, repeated; dynamic, same length.
std::string KeyShiftText(std::string_view text, std::string_view key);
std::string KeyUnshiftText(std::string_view text, std::string_view key);

// Text from outside (file and folder names, paths, titles and names read
// from files) made safe to draw: the interface font takes every byte below
// 32 as a code (face, colour, tab, swatch), so a name holding one would
// change how the rest is drawn. Each such byte becomes '?', one byte for
// one, so positions in the text stay where they were. Dynamic.
std::string DrawableText(std::string_view text);
// The same text for a log line or a message: each byte below 32 and DEL
// written as an escape ("\n", "\t", "\r", else "\x1b" style), so a name
// can neither split a line nor reach the terminal that shows the log.
// Dynamic.
std::string EscapeControlBytes(std::string_view text);

// Makes every missing folder of the path ('/' separated); true when the
// whole path is a folder afterwards. A path longer than shortstringmax is
// refused (false), never cut.
bool ForceFolders(std::string_view path);

// Swaps and ordering.
void SwapByte(uint8_t& a, uint8_t& b);
void SwapSmallInt(int16_t& a, int16_t& b);
void SwapInt(int32_t& a, int32_t& b);
void SwapBool(bool& a, bool& b);
void OrderSmallIntPair(int16_t& first, int16_t& second);
void OrderIntPair(int32_t& first, int32_t& second);

// x to the power y, worked in extended precision: integral exponents by
// multiplication, others as exp(y ln x).
float Power(float x, float y);

// The line of text that starts at at, without its line break (LF or CR LF);
// at moves past it. False when at is at the end.
bool NextTextLine(std::string_view text, size_t& at, std::string_view& line);

// Milliseconds since SDL was initialised; wraps after about 49.7 days.
// millisecondclock, when set (by the time unit or a test), replaces SDL's
// count so that every timing can run on an injected clock.
extern uint32_t (*millisecondclock)();
uint32_t GetMilliseconds();

// A built-in message text in the chosen language. The system unit's
// translation catalogue assigns the hook when it is loaded; until then, and
// for texts it does not know, the text itself.
extern std::string_view (*translatetexthook)(std::string_view text);
std::string_view TranslateMessage(std::string_view text);

}  // namespace tobra
