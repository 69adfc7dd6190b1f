#include "platform/core/os_text.h"

#include <SDL.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tobra {

uint32_t (*millisecondclock)() = nullptr;

namespace {

std::string Cut(std::string s) {
  if (s.size() > shortstringmax) s.resize(shortstringmax);
  return s;
}

std::string Cut(std::string_view s) { return std::string(s.substr(0, shortstringmax)); }

// Plain decimal of a sign and a magnitude, with "," before every third digit
// from the right that still has a digit to its left.
std::string DecimalText(bool negative, uint64_t magnitude, bool grouped) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::string out;
  out.reserve(32);
  if (negative) out.push_back('-');
  for (int i = n - 1; i >= 0; --i) {
    out.push_back(digits[i]);
    if (grouped && i > 0 && i % 3 == 0) out.push_back(',');
  }
  return out;
}

uint64_t Magnitude(int64_t v) {
  // Unsigned negation keeps INT64_MIN and INT32_MIN exact.
  return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// Fixed-point text of a float. printf rounds an exact half to even (2.5 to
// "2"); the editor's numbers round halves away from zero, as users expect, so
// a value that is exactly half-way is nudged by one double step, far below
// the float's own precision.
std::string FixedText(float value, int32_t decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > static_cast<int32_t>(shortstringmax)) decimals = shortstringmax;
  double v = value;
  if (std::isfinite(v)) {
    // A float has at most 149 binary fraction digits, so 160 decimals show
    // it exactly; a tie is a "5" at the first dropped place and zeros after.
    char exact[512];
    *std::to_chars(exact, exact + sizeof exact - 1, v, std::chars_format::fixed, 160).ptr = '\0';
    const char* dot = std::strchr(exact, '.');
    if (dot != nullptr && decimals < 160) {
      const char* rest = dot + 1 + decimals;
      bool tie = rest[0] == '5';
      for (const char* p = rest + 1; tie && *p != '\0'; ++p) tie = *p == '0';
      if (tie) v = std::nextafter(v, v < 0 ? -INFINITY : INFINITY);
    }
  }
  // Not printf: its decimal point follows the C locale, which a library
  // may change for a moment on another thread.
  char buf[512];
  const std::to_chars_result r =
      std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string out(buf, r.ec == std::errc() ? r.ptr : buf);
  // -0.01 with one decimal is "0.0", not "-0.0".
  if (!out.empty() && out[0] == '-' && out.find_first_of("123456789") == std::string::npos &&
      std::isfinite(v))
    out.erase(0, 1);
  return Cut(std::move(out));
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Replaces the first "%s" of the pattern; no limit.
std::string Substitute(std::string_view pattern, std::string_view arg) {
  size_t at = pattern.find("%s");
  if (at == std::string_view::npos) return std::string(pattern);
  std::string out;
  out.reserve(pattern.size() + arg.size());
  out.append(pattern.substr(0, at));
  out.append(arg);
  out.append(pattern.substr(at + 2));
  return out;
}

template <typename T>
void SwapValues(T& a, T& b) {
  T t = a;
  a = b;
  b = t;
}

}  // namespace

std::string IntToText(int32_t value) { return DecimalText(value < 0, Magnitude(value), false); }

std::string IntToTextSep(int32_t value) { return DecimalText(value < 0, Magnitude(value), true); }

std::string UIntToTextSep(uint32_t value) { return DecimalText(false, value, true); }

std::string Int64ToTextSep(int64_t value) { return DecimalText(value < 0, Magnitude(value), true); }

std::string BoolToText(int32_t flag) { return flag != 0 ? "TRUE" : "FALSE"; }

std::string FloatToText1(float value) { return FixedText(value, 1); }

std::string FloatToText2(float value) { return FixedText(value, 2); }

std::string FloatToTextN(int32_t decimals, float value) {
  std::string out = FixedText(value, decimals);
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  return out;
}

std::string ValueToHex(const void* value, int32_t size) {
  if (value == nullptr) return "";
  char buf[12];
  switch (size) {
    case 1: {
      uint8_t v;
      std::memcpy(&v, value, 1);
      std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(v));
      return buf;
    }
    case 2: {
      uint16_t v;
      std::memcpy(&v, value, 2);
      std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(v));
      return buf;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, value, 4);
      std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(v));
      return buf;
    }
    default: return "";
  }
}

int32_t TextToInt(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint32_t base = 10;
  if (i < n && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i < n && text[i] == '%') {
    base = 2;
    ++i;
  } else if (i < n && text[i] == '&') {
    base = 8;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  while (i < n && text[i] == '0') ++i;
  // Decimal must fit the signed range (its magnitude may reach 2^31 only
  // with a minus); the other bases may fill all 32 bits as a pattern.
  const uint64_t limit = base != 10 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t v = 0;
  for (; i < n; ++i) {
    int d = DigitValue(text[i]);
    if (d >= static_cast<int>(base)) return 0;
    v = v * base + static_cast<uint64_t>(d);
    if (v > limit) return 0;
  }
  uint32_t bits = static_cast<uint32_t>(v);
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

std::string FormatMsg1(std::string_view pattern, std::string_view a1) {
  return Cut(Substitute(pattern, a1));
}

std::string FormatMsg2(std::string_view pattern, std::string_view a1, std::string_view a2) {
  return FormatMsg1(FormatMsg1(pattern, a1), a2);
}

std::string FormatMsg3(std::string_view pattern, std::string_view a1, std::string_view a2,
                       std::string_view a3) {
  return FormatMsg1(FormatMsg2(pattern, a1, a2), a3);
}

std::string FormatMsg4(std::string_view pattern, std::string_view a1, std::string_view a2,
                       std::string_view a3, std::string_view a4) {
  return FormatMsg1(FormatMsg3(pattern, a1, a2, a3), a4);
}

std::string FormatMsgAnsi(std::string_view pattern, std::string_view a1) {
  return Substitute(pattern, a1);
}

std::string UpperCaseStr(std::string_view text) { return Cut(UpperCaseAnsi(text)); }

bool NextTextLine(std::string_view text, size_t& at, std::string_view& line) {
  if (at >= text.size()) return false;
  size_t end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  line = text.substr(at, end - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  at = end + 1;
  return true;
}

std::string LowerCaseStr(std::string_view text) {
  std::string out = Cut(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

std::string UpperCaseAnsi(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpCaseChar(c);
  return out;
}

char UpCaseChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

int32_t LastCharPos(char c, std::string_view text) {
  size_t at = text.rfind(c);
  return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

int32_t LastCharOfSetPos(std::string_view list, std::string_view text) {
  for (char c : list) {
    int32_t at = LastCharPos(c, text);
    if (at != 0) return at;
  }
  return 0;
}

std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement) {
  if (pattern.empty()) return Cut(text);
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t at = text.find(pattern, pos);
    if (at == std::string_view::npos) break;
    out.append(text.substr(pos, at - pos));
    out.append(replacement);
    // Searching on after the inserted text, not from the start again, ends
    // the loop even when the replacement holds the pattern.
    pos = at + pattern.size();
    if (out.size() >= shortstringmax) break;  // the rest would be cut anyway
  }
  out.append(text.substr(pos));
  return Cut(std::move(out));
}

std::string CollapseBackslashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!(c == '\\' && !out.empty() && out.back() == '\\')) out.push_back(c);
  return Cut(std::move(out));
}

std::string PadLeftStr(std::string_view text, int32_t width, char fill) {
  if (width > static_cast<int32_t>(shortstringmax)) width = shortstringmax;
  if (width < 0 || text.size() >= static_cast<size_t>(width)) return Cut(text);
  std::string out(static_cast<size_t>(width) - text.size(), fill);
  out.append(text);
  return out;
}

std::string FitToWidth(std::string_view text, int32_t width, char fill) {
  if (width < 0) width = 0;
  if (width > static_cast<int32_t>(shortstringmax)) width = shortstringmax;
  std::string out(text.substr(0, static_cast<size_t>(width)));
  out.resize(static_cast<size_t>(width), fill);
  return out;
}

std::string PCharToStr(const char* text) {
  if (text == nullptr) return "";
  return std::string(text, strnlen(text, shortstringmax));
}

std::string PCharToAnsi(const char* text) { return text == nullptr ? "" : std::string(text); }

std::string KeyShiftText(std::string_view text, std::string_view key) {
  std::string out(text);
  if (key.empty()) return out;
  for (size_t i = 0; i < out.size(); ++i)
    out[i] =
        static_cast<char>(static_cast<uint8_t>(out[i]) + static_cast<uint8_t>(key[i % key.size()]));
  return out;
}

std::string KeyUnshiftText(std::string_view text, std::string_view key) {
  std::string out(text);
  if (key.empty()) return out;
  for (size_t i = 0; i < out.size(); ++i)
    out[i] =
        static_cast<char>(static_cast<uint8_t>(out[i]) - static_cast<uint8_t>(key[i % key.size()]));
  return out;
}

std::string DrawableText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<uint8_t>(c) < 32) c = '?';
  return out;
}

std::string EscapeControlBytes(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 32 && b != 127) {
      out += c;
      continue;
    }
    out += '\\';
    if (c == '\n') out += 'n';
    else if (c == '\r') out += 'r';
    else if (c == '\t') out += 't';
    else {
      out += 'x';
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

bool ForceFolders(std::string_view path) {
  if (path.empty() || path.size() > shortstringmax || path.find('\0') != std::string_view::npos)
    return false;
  std::string p(path);
  if (p.back() != '/') p.push_back('/');
  for (size_t at = p.find('/'); at != std::string::npos; at = p.find('/', at + 1)) {
    if (at == 0) continue;  // the root
    std::string part = p.substr(0, at);
    // A part that exists or cannot be made is passed over; the whole path
    // decides the result.
    (void)mkdir(part.c_str(), 0777);
  }
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void SwapByte(uint8_t& a, uint8_t& b) { SwapValues(a, b); }
void SwapSmallInt(int16_t& a, int16_t& b) { SwapValues(a, b); }
void SwapInt(int32_t& a, int32_t& b) { SwapValues(a, b); }
void SwapBool(bool& a, bool& b) { SwapValues(a, b); }

void OrderSmallIntPair(int16_t& first, int16_t& second) {
  if (first > second) SwapValues(first, second);
}

void OrderIntPair(int32_t& first, int32_t& second) {
  if (first > second) SwapValues(first, second);
}

float Power(float x, float y) {
  if (y == 0) return 1;
  if (x == 0 && y > 0) return 0;
  if (std::floor(y) == y && std::fabs(static_cast<double>(y)) <= 2147483647.0) {
    // Square and multiply: the same products as repeated multiplication in
    // far fewer steps.
    uint64_t n = static_cast<uint64_t>(std::fabs(static_cast<double>(y)));
    long double result = 1, base = x;
    while (n != 0) {
      if (n & 1) result *= base;
      base *= base;
      n >>= 1;
    }
    if (y < 0) result = 1 / result;
    return static_cast<float>(result);
  }
  if (x > 0) {
    long double ly = y, lx = x;
    return static_cast<float>(std::exp(ly * std::log(lx)));
  }
  // Not defined for the system (a negative base with a fraction): whatever
  // the maths library gives, NaN.
  return static_cast<float>(std::pow(static_cast<long double>(x), static_cast<long double>(y)));
}

uint32_t GetMilliseconds() {
  if (millisecondclock != nullptr) return millisecondclock();
  return SDL_GetTicks();
}

std::string_view (*translatetexthook)(std::string_view text) = nullptr;

std::string_view TranslateMessage(std::string_view text) {
  return translatetexthook != nullptr ? translatetexthook(text) : text;
}

}  // namespace tobra
