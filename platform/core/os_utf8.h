// UTF-8, UTF-16 and code pages of the platform unit, and the byte-order
// routines the file readers apply to stored little-endian fields.
//
// Text inside the system is UTF-8. This platform has no ANSI code page:
// names from disk are normally UTF-8 already, and text that is not valid
// UTF-8 is taken as Windows code page 1252, the code page the stored files
// and key codes of the Windows layout were written in.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tobra {

// What the decoders yield for a malformed sequence (overlong form, stray
// continuation byte, bad or missing continuation byte, lead byte 0xF8..0xFF).
inline constexpr uint32_t utf8replacementchar = 0xFFFD;

// UTF-8 form of a code point, 1 to 5 bytes (up to 0x3FFFFFF); "" above that.
std::string Utf8Encode(uint32_t codepoint);

// Code point of the first character and its length in bytes (1 to 4) in
// length. A malformed sequence gives utf8replacementchar and the length of
// the bytes it spans (at least 1), so a caller always moves forward; the
// empty text gives 0 with length 0.
uint32_t Utf8DecodeChar(std::string_view text, int32_t& length);
uint32_t Utf8FirstChar(std::string_view text);

// Strict UTF-8 (shortest forms, no surrogates, nothing above 0x10FFFF).
bool IsValidUtf8(std::string_view text);

// UTF-16 little-endian byte pairs, no terminating zero (dynamic). Code
// points above 0xFFFF become surrogate pairs; ones UTF-16 cannot express
// (surrogates, above 0x10FFFF) and malformed bytes become U+FFFD.
std::string Utf8ToUtf16(std::string_view text);

// Text from disk or an old file: valid UTF-8 is returned as it is, anything
// else is converted from code page 1252. Cut at 255 bytes, on a character
// boundary.
std::string AnsiToUtf8(std::string_view text);

// UTF-16 code unit of a key event's character value (16 bits used). SDL
// already delivers UTF-16 units here, so only a single byte value is taken as
// a code-page 1252 character (0x80 is the euro sign); the rest pass unchanged.
uint32_t TranslateLocaleChar(uint32_t value);

// Stored little-endian fields to host order (the identity on this host).
uint16_t LeWord(uint16_t value);
int16_t LeInt16(int16_t value);
int32_t LeLong(int32_t value);
uint32_t LeDWord(uint32_t value);
float LeSingle(float value);

// The same address, to be read as an array of bytes.
inline uint8_t* AsBytes(void* block) { return static_cast<uint8_t*>(block); }
inline const uint8_t* AsBytes(const void* block) { return static_cast<const uint8_t*>(block); }

}  // namespace tobra
