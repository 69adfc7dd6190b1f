#include "platform/core/os_utf8.h"

#include <bit>
#include <cstring>

namespace tobra {

namespace {

constexpr size_t kShortMax = 255;

// Code page 1252 bytes 0x80..0x9F; the rest of the code page is Latin-1.
// The five bytes the code page leaves unassigned map to the C1 control of the
// same value, as the Windows conversion does, so no byte is ever lost.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint32_t Cp1252ToUnicode(uint8_t b) { return b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : b; }

struct Decoded {
  uint32_t codepoint;
  int32_t length;
  bool wellformed;
};

// One character by the lead-byte table (up to 4 bytes, code points up to
// 0x1FFFFF, the inverse of Utf8Encode's 1- to 4-byte forms). Overlong forms
// are refused: C0 and C1 never start a character, E0 needs a second byte
// from A0 and F0 one from 90, so that each code point has only its shortest
// form. A malformed sequence spans the lead byte and the continuation bytes
// that were valid before the fault (at least one byte).
Decoded Decode(std::string_view s) {
  if (s.empty()) return {0, 0, true};
  const uint8_t b1 = static_cast<uint8_t>(s[0]);
  if (b1 < 0x80) return {b1, 1, true};
  int32_t need;
  uint32_t cp;
  uint8_t lo = 0x80;
  if (b1 < 0xC2) {
    return {utf8replacementchar, 1, false};  // continuation byte, or C0/C1
  } else if (b1 < 0xE0) {
    need = 1;
    cp = b1 & 0x1F;
  } else if (b1 < 0xF0) {
    need = 2;
    cp = b1 & 0x0F;
    if (b1 == 0xE0) lo = 0xA0;
  } else if (b1 < 0xF8) {
    need = 3;
    cp = b1 & 0x07;
    if (b1 == 0xF0) lo = 0x90;
  } else {
    return {utf8replacementchar, 1, false};
  }
  for (int32_t k = 1; k <= need; ++k) {
    if (static_cast<size_t>(k) >= s.size()) return {utf8replacementchar, k, false};
    const uint8_t b = static_cast<uint8_t>(s[k]);
    if (b < lo || b > 0xBF) return {utf8replacementchar, k, false};
    cp = (cp << 6) | (b & 0x3F);
    lo = 0x80;
  }
  return {cp, need + 1, true};
}

bool IsUnicodeScalar(uint32_t cp) { return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

void AppendUnit(std::string& out, uint32_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>((unit >> 8) & 0xFF));
}

// Longest prefix of at most kShortMax bytes that ends on a character
// boundary of valid UTF-8.
std::string_view CutUtf8(std::string_view s) {
  if (s.size() <= kShortMax) return s;
  size_t end = kShortMax;
  while (end > 0 && (static_cast<uint8_t>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

template <typename T>
T FromLittleEndian(T value) {
  if constexpr (std::endian::native == std::endian::little) {
    return value;
  } else {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T) / 2; ++i) {
      unsigned char t = b[i];
      b[i] = b[sizeof(T) - 1 - i];
      b[sizeof(T) - 1 - i] = t;
    }
    std::memcpy(&value, b, sizeof(T));
    return value;
  }
}

}  // namespace

std::string Utf8Encode(uint32_t c) {
  std::string out;
  if (c <= 0x7F) {
    out.push_back(static_cast<char>(c));
  } else if (c <= 0x7FF) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c <= 0xFFFF) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c <= 0x1FFFFF) {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c <= 0x3FFFFFF) {
    out.push_back(static_cast<char>(0xF8 | (c >> 24)));
    out.push_back(static_cast<char>(0x80 | ((c >> 18) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

uint32_t Utf8DecodeChar(std::string_view text, int32_t& length) {
  Decoded d = Decode(text);
  length = d.length;
  return d.codepoint;
}

uint32_t Utf8FirstChar(std::string_view text) { return Decode(text).codepoint; }

bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    Decoded d = Decode(text);
    if (!d.wellformed || !IsUnicodeScalar(d.codepoint)) return false;
    text.remove_prefix(static_cast<size_t>(d.length));
  }
  return true;
}

std::string Utf8ToUtf16(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  while (!text.empty()) {
    Decoded d = Decode(text);
    uint32_t cp = IsUnicodeScalar(d.codepoint) ? d.codepoint : utf8replacementchar;
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      AppendUnit(out, 0xD800 | (cp >> 10));
      AppendUnit(out, 0xDC00 | (cp & 0x3FF));
    } else {
      AppendUnit(out, cp);
    }
    text.remove_prefix(static_cast<size_t>(d.length));  // always at least 1
  }
  return out;
}

std::string AnsiToUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(CutUtf8(text));
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char c : text) {
    std::string u = Utf8Encode(Cp1252ToUnicode(static_cast<uint8_t>(c)));
    if (out.size() + u.size() > kShortMax) break;  // cut, but never inside a character
    out += u;
  }
  return out;
}

uint32_t TranslateLocaleChar(uint32_t value) {
  const uint32_t unit = value & 0xFFFF;
  return unit <= 0xFF ? Cp1252ToUnicode(static_cast<uint8_t>(unit)) : unit;
}

uint16_t LeWord(uint16_t value) { return FromLittleEndian(value); }
int16_t LeInt16(int16_t value) { return FromLittleEndian(value); }
int32_t LeLong(int32_t value) { return FromLittleEndian(value); }
uint32_t LeDWord(uint32_t value) { return FromLittleEndian(value); }
float LeSingle(float value) { return FromLittleEndian(value); }

}  // namespace tobra
