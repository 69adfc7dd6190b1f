/*
 * Checks the UTF-8 encoder and decoder, the strict validity test, the conversions to UTF-16 and
 * from code page 1252, and the little-endian field readers. Hand-written byte tables pin the
 * edges, and loops over whole ranges or random text compare the results with iconv or with a round
 * trip. The decoder is laxer than the validity test: it gives back surrogates and values up to
 * 0x1FFFFF, which the UTF-16 conversion then replaces.
 */
#include "platform/core/os_utf8.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>

namespace tobra {
namespace {

// Takes ints so that tables can hold bytes above 0x7F without casts, and keeps zero bytes, which a
// C string literal would end at.
std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// glibc's iconv, an independent converter, as the reference.
std::optional<std::string> Iconv(const char* from, const char* to, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  // A converter that cannot be opened gives the same empty result as bad input.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // One input byte becomes at most four output bytes in the conversions used here (ASCII to
  // UTF-32), so lack of room is never why iconv fails. The 16 keeps the buffer usable for empty
  // input.
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcleft = in.size();
  char* dst = out.data();
  size_t dstleft = out.size();
  size_t r = iconv(cd, &src, &srcleft, &dst, &dstleft);
  iconv_close(cd);
  // Input that stops inside a character also ends here, so a cut text counts as invalid.
  if (r == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - dstleft);
  return out;
}

TEST(OsUtf8, EncodeForms) {
  struct Case {
    uint32_t codepoint;
    std::string bytes;
  };
  // Both ends of each length are listed. 0x800 is the first to need three bytes: its bits split
  // into 0000, 100000 and 000000, giving E0 A0 80.
  const Case cases[] = {
      {0x00, Bytes({0x00})},
      {0x41, "A"},
      {0x7F, Bytes({0x7F})},
      {0x80, Bytes({0xC2, 0x80})},
      {0xE9, Bytes({0xC3, 0xA9})},
      {0x7FF, Bytes({0xDF, 0xBF})},
      {0x800, Bytes({0xE0, 0xA0, 0x80})},
      {0xFFFF, Bytes({0xEF, 0xBF, 0xBF})},
      {0x10000, Bytes({0xF0, 0x90, 0x80, 0x80})},
      {0x1FFFFF, Bytes({0xF7, 0xBF, 0xBF, 0xBF})},
      {0x200000, Bytes({0xF8, 0x88, 0x80, 0x80, 0x80})},
      {0x3FFFFFF, Bytes({0xFB, 0xBF, 0xBF, 0xBF, 0xBF})},
      {0x4000000, ""},  // beyond the five-byte form
      {0xFFFFFFFF, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codepoint);
    EXPECT_EQ(Utf8Encode(c.codepoint), c.bytes);
  }
}

TEST(OsUtf8, DecodeCharacters) {
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t codepoint;
    int32_t length;
  };
  const uint32_t bad = utf8replacementchar;
  // The length says how far a reader moves on. For E2 E2 82 AC it is 1, so the next read starts at
  // the second E2 and finds the euro sign. A real U+FFFD and a four-byte form cut after three
  // bytes both give U+FFFD with length 3, so the result does not tell them apart.
  const Case cases[] = {
      {"ascii", "Az", 'A', 1},
      {"nul", Bytes({0x00, 0x41}), 0, 1},
      {"two", Bytes({0xC3, 0xA9}), 0xE9, 2},
      {"three", Bytes({0xE2, 0x82, 0xAC}), 0x20AC, 3},
      {"four", Bytes({0xF0, 0x9F, 0x98, 0x80}), 0x1F600, 4},
      {"real U+FFFD", Bytes({0xEF, 0xBF, 0xBD}), 0xFFFD, 3},
      {"highest four", Bytes({0xF7, 0xBF, 0xBF, 0xBF}), 0x1FFFFF, 4},
      // Overlong forms: rejected, one byte at a time.
      {"overlong nul", Bytes({0xC0, 0x80}), bad, 1},
      {"overlong C1", Bytes({0xC1, 0xBF}), bad, 1},
      {"overlong three", Bytes({0xE0, 0x80, 0x80}), bad, 1},
      {"overlong three top", Bytes({0xE0, 0x9F, 0xBF}), bad, 1},
      {"overlong four", Bytes({0xF0, 0x80, 0x80, 0x80}), bad, 1},
      {"overlong four top", Bytes({0xF0, 0x8F, 0xBF, 0xBF}), bad, 1},
      // Bytes that start no character.
      {"continuation", Bytes({0x80, 0x41}), bad, 1},
      {"continuation top", Bytes({0xBF}), bad, 1},
      {"five-byte lead", Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), bad, 1},
      {"FF", Bytes({0xFF}), bad, 1},
      // Cut short or broken: the lead and the good continuation bytes go.
      {"cut two", Bytes({0xC3}), bad, 1},
      {"cut three", Bytes({0xE2, 0x82}), bad, 2},
      {"cut four", Bytes({0xF0, 0x9F, 0x98}), bad, 3},
      {"ascii after lead", Bytes({0xC3, 0x41}), bad, 1},
      {"lead after lead", Bytes({0xE2, 0xE2, 0x82, 0xAC}), bad, 1},
      {"empty", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A value no case expects, so that the 0 for empty text proves the length was written.
    int32_t length = -7;
    EXPECT_EQ(Utf8DecodeChar(c.bytes, length), c.codepoint);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(Utf8FirstChar(c.bytes), c.codepoint);
  }
}

TEST(OsUtf8, DecodeUndoesEveryFourByteOrShorterEncoding) {
  for (uint32_t c = 0; c <= 0x1FFFFF; ++c) {
    const std::string bytes = Utf8Encode(c);
    int32_t length = 0;
    const uint32_t back = Utf8DecodeChar(bytes, length);
    // Stops at the first mismatch, as FAIL leaves the test; one broken rule could otherwise report
    // up to two million lines.
    if (back != c || length != static_cast<int32_t>(bytes.size())) {
      FAIL() << std::hex << c << " came back as " << back << " length " << length;
    }
  }
  // Five-byte forms are made but never read back as characters.
  int32_t length = 0;
  EXPECT_EQ(Utf8DecodeChar(Utf8Encode(0x200000), length), utf8replacementchar);
  EXPECT_EQ(length, 1);
}

// Strict validity agrees with glibc on every one- and two-byte text and on
// every second byte of the three- and four-byte leads.
TEST(OsUtf8, ValidityMatchesIconv) {
  // Returns whether both agree, so that the loops below can stop after one report.
  auto check = [](const std::string& s) {
    const bool ours = IsValidUtf8(s);
    const bool theirs = Iconv("UTF-8", "UTF-32LE", s).has_value();
    if (ours != theirs) {
      std::string hex;
      for (unsigned char b : s) hex += " " + std::to_string(b);
      ADD_FAILURE() << "bytes" << hex << ": ours " << ours << ", iconv " << theirs;
    }
    return ours == theirs;
  };
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b)
      if (!check(Bytes({a, b}))) return;
  // The edges of the continuation range 80 to BF with their outer neighbours 7F and C0, and the
  // inner edges 8F/90 and 9F/A0.
  const int tails[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (int a = 0xE0; a <= 0xF7; ++a)
    for (int b = 0; b < 256; ++b)
      for (int t : tails) {
        std::string s = Bytes({a, b, t});
        // The fourth byte is a good one, so the verdict rests on the bytes before it.
        if (a >= 0xF0) s.push_back('\x80');
        if (!check(s)) return;
      }
  EXPECT_TRUE(IsValidUtf8(""));
}

TEST(OsUtf8, Utf16Pairs) {
  struct Case {
    const char* what;
    std::string utf8;
    std::string utf16;
  };
  // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
  // give DE00, each stored low byte first. Replacements follow the decoder's lengths: overlong C0
  // 80 makes two, an encoded surrogate, read whole, makes one.
  const Case cases[] = {
      {"a e-acute euro", Bytes({0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}),
       Bytes({0x61, 0x00, 0xE9, 0x00, 0xAC, 0x20})},
      {"empty", "", ""},
      {"nul", Bytes({0x00}), Bytes({0x00, 0x00})},
      {"surrogate pair", Bytes({0xF0, 0x9F, 0x98, 0x80}), Bytes({0x3D, 0xD8, 0x00, 0xDE})},
      {"last code point", Bytes({0xF4, 0x8F, 0xBF, 0xBF}), Bytes({0xFF, 0xDB, 0xFF, 0xDF})},
      {"overlong", Bytes({0xC0, 0x80}), Bytes({0xFD, 0xFF, 0xFD, 0xFF})},
      {"cut at end", Bytes({0x61, 0xE2, 0x82}), Bytes({0x61, 0x00, 0xFD, 0xFF})},
      {"encoded surrogate", Bytes({0xED, 0xA0, 0x80}), Bytes({0xFD, 0xFF})},
      {"above U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), Bytes({0xFD, 0xFF})},
      {"five-byte form", Bytes({0xF8, 0x88, 0x80, 0x80, 0x80, 0x41}),
       Bytes({0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0xFF, 0x41, 0x00})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  }
}

TEST(OsUtf8, Utf16MatchesIconvOnLongText) {
  // The fixed seed repeats the same text on every run, so a failure can be reproduced.
  std::mt19937 rng(1392);
  std::uniform_int_distribution<uint32_t> pick(1, 0x10FFFF);
  std::string utf8;
  while (utf8.size() < 100000) {
    uint32_t c = pick(rng) >> (rng() % 21);  // all lengths, often short
    // Surrogates must stay out: iconv refuses them, and one would cost the whole reference.
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) continue;
    utf8 += Utf8Encode(c);
  }
  // Naming the byte order keeps iconv from putting a byte order mark in front.
  auto reference = Iconv("UTF-8", "UTF-16LE", utf8);
  // Must stop the test here, since the empty optional may not be dereferenced below.
  ASSERT_TRUE(reference.has_value());
  // A plain comparison, so a failure does not print two texts of 100000 bytes or more.
  EXPECT_TRUE(Utf8ToUtf16(utf8) == *reference);
}

TEST(OsUtf8, AnsiToUtf8) {
  EXPECT_EQ(AnsiToUtf8(""), "");
  EXPECT_EQ(AnsiToUtf8("plain.png"), "plain.png");
  // Valid UTF-8 stays as it is.
  EXPECT_EQ(AnsiToUtf8(Bytes({'c', 'a', 'f', 0xC3, 0xA9})), Bytes({'c', 'a', 'f', 0xC3, 0xA9}));
  // Anything else is code page 1252.
  EXPECT_EQ(AnsiToUtf8(Bytes({0xE9})), Bytes({0xC3, 0xA9}));
  // The choice is made for the whole text: E9 opens a three-byte form that never comes, so all of
  // it is read as code page 1252.
  EXPECT_EQ(AnsiToUtf8(Bytes({'c', 'a', 'f', 0xE9})), Bytes({'c', 'a', 'f', 0xC3, 0xA9}));
  EXPECT_EQ(AnsiToUtf8(Bytes({0x80, '5'})), Bytes({0xE2, 0x82, 0xAC, '5'}));
  EXPECT_EQ(AnsiToUtf8(Bytes({0xC0, 0x80})), Bytes({0xC3, 0x80, 0xE2, 0x82, 0xAC}));

  // Every byte against glibc's CP1252; the five bytes it leaves unassigned
  // become the C1 control of the same value.
  for (int b = 0x80; b < 256; ++b) {
    // A lone byte from 0x80 up is never valid UTF-8, so each one takes the code page path.
    const std::string in(1, static_cast<char>(b));
    auto reference = Iconv("CP1252", "UTF-8", in);
    const std::string want = reference ? *reference : Bytes({0xC2, b});  // U+0081, U+008D, ...
    EXPECT_EQ(AnsiToUtf8(in), want) << b;
  }

  // Cut at 255 bytes, never inside a character.
  EXPECT_EQ(AnsiToUtf8(std::string(300, 'a')), std::string(255, 'a'));
  // The limit counts output bytes: 200 characters would need 400, 127 fill 254, and one more would
  // make 256.
  std::string e_acute_1252(200, static_cast<char>(0xE9));
  std::string e_acute_utf8;
  for (int i = 0; i < 127; ++i) e_acute_utf8 += Bytes({0xC3, 0xA9});
  EXPECT_EQ(AnsiToUtf8(e_acute_1252), e_acute_utf8);
  std::string long_utf8;
  for (int i = 0; i < 150; ++i) long_utf8 += Bytes({0xC3, 0xA9});
  // Text that is already valid is cut too: 300 bytes come back as 254.
  EXPECT_EQ(AnsiToUtf8(long_utf8), e_acute_utf8);
}

TEST(OsUtf8, TranslateLocaleChar) {
  struct Case {
    uint32_t value, unit;
  };
  // Values 0x80 to 0x9F go through code page 1252, and only the low 16 bits are kept: 0x120AC
  // becomes 0x20AC.
  const Case cases[] = {
      {0x41, 0x41},     {0xE9, 0xE9},      {0x00, 0x00},
      {0x80, 0x20AC},   {0x9F, 0x0178},    {0x20AC, 0x20AC},  // SDL's UTF-16 units pass
      {0x4E2D, 0x4E2D}, {0x120AC, 0x20AC}, {0xFFFF, 0xFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(TranslateLocaleChar(c.value), c.unit) << c.value;
}

TEST(OsUtf8, LittleEndianFields) {
  const unsigned char stored[4] = {0x78, 0x56, 0x34, 0x12};
  uint16_t w;
  int16_t i16;
  int32_t l;
  uint32_t d;
  // Copying the bytes gives each variable the memory image of a stored field, whatever the host's
  // byte order, without alignment trouble.
  std::memcpy(&w, stored, 2);
  std::memcpy(&i16, stored, 2);
  std::memcpy(&l, stored, 4);
  std::memcpy(&d, stored, 4);
  EXPECT_EQ(LeWord(w), 0x5678);
  EXPECT_EQ(LeInt16(i16), 0x5678);
  EXPECT_EQ(LeLong(l), 0x12345678);
  EXPECT_EQ(LeDWord(d), 0x12345678u);
  const unsigned char one[4] = {0x00, 0x00, 0x80, 0x3F};  // 1.0f
  float f;
  std::memcpy(&f, one, 4);
  EXPECT_EQ(LeSingle(f), 1.0f);
  EXPECT_EQ(AsBytes(&d)[0], 0x78);
}

}  // namespace
}  // namespace tobra
