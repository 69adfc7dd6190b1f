// Interface font: the file parser on sound and damaged files, measuring and
// wrapping with the control codes, and glyph pixels on a 32-bit target.
#include "platform/screen/caspeno_font.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/tests/caspeno_font_support.h"

namespace tobra {
namespace {

using testsupport::DrawSurface;

constexpr int32_t kCounts[9] = {224, 96, 64, 96, 96, 96, 96, 96, 96};

void PrivateDataHome() { testsupport::UsePrivateDataHome(); }

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PrivateDataHome();
    ASSERT_TRUE(testsupport::LoadSyntheticFont(testsupport::SyntheticFontBytes(kCounts, 4)));
    currentfont = 0;
    underlineswitch = true;
  }
};

TEST(FontFile, GeneratedFontParsesAndCoversTheInterfaceScripts) {
  PrivateDataHome();
  ASSERT_TRUE(LoadInterfaceFont(testsupport::ProgramFontPath()));
  // Latin, Latin-1, Extended-A/B, Greek, Cyrillic and interface symbols
  // (ellipsis, bullet, euro, arrows, check mark) in every face.
  for (int32_t f = 0; f < interfacefacecount; ++f) {
    const ttfont& face = interfacefonts[f];
    ASSERT_GE(face.count, 0x2BFF - 31) << f;
    EXPECT_EQ(face.glyphs[0].width * face.glyphs[0].height, 0) << "glyph 0 is the blank";
    EXPECT_GT(face.glyphs[0].advance, 0.0f);
    for (uint32_t cp : {0x41u, 0xE9u, 0x151u, 0x1F5u, 0x3A9u, 0x416u, 0x2026u, 0x2022u, 0x20ACu,
                        0x2192u, 0x2713u}) {
      const ttglyph& g = face.glyphs[cp - 32];
      EXPECT_GT(g.width * g.height, 0) << "face " << f << " U+" << std::hex << cp;
      EXPECT_GT(g.advance, 0.0f);
    }
    // Capitals sit on the baseline, 9 rows below the top of the line.
    const ttglyph& h = face.glyphs['H' - 32];
    EXPECT_EQ(h.top + h.height, 0) << f;
    EXPECT_GE(h.top, -10) << f;
  }
  EXPECT_GE(interfacefonts[0].count, 0xFFFF - 31);  // CJK from unifont
  EXPECT_GT(interfacefonts[0].glyphs[0x4E2D - 32].width, 0);
  EXPECT_GT(TextWidth("File"), 10);
}

TEST(FontFile, DamagedFilesAreRefusedAndTheFontInUseStays) {
  PrivateDataHome();
  const std::vector<uint8_t> good = testsupport::SyntheticFontBytes(kCounts, 4);
  tfontfile parsed;
  std::string error;
  ASSERT_TRUE(ParseInterfaceFont(good.data(), good.size(), parsed, error)) << error;
  ASSERT_TRUE(testsupport::LoadSyntheticFont(good));
  const int32_t widthbefore = TextWidth("AB");

  auto patch = [&](size_t at, int32_t v) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  const size_t glyph1 = fontheaderbytes + fontglyphbytes;  // face 0, glyph 1
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
      {"cut in a face", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"trailing bytes",
       [&] {
         auto b = good;
         b.push_back(0);
         return b;
       }()},
      {"negative count", patch(4, -1)},
      {"huge count", patch(4, 0x7FFFFFFF)},
      {"negative bitmap", patch(12, -5)},
      {"bitmap past end", patch(12, 0x7FFFFFF0)},
      {"negative width", patch(glyph1, -3)},
      {"offset past bitmap", patch(glyph1 + 8, 1 << 30)},
      {"negative offset", patch(glyph1 + 8, -28)},
      {"wide glyph", patch(glyph1, 100000)},
      {"nan advance", patch(glyph1 + 16, 0x7FC00000)},
  };
  for (const Case& c : cases) {
    tfontfile f;
    EXPECT_FALSE(ParseInterfaceFont(c.bytes.data(), c.bytes.size(), f, error)) << c.name;
    EXPECT_FALSE(testsupport::LoadSyntheticFont(c.bytes)) << c.name;
    EXPECT_EQ(TextWidth("AB"), widthbefore) << c.name;
  }
  EXPECT_FALSE(LoadInterfaceFont("/nonexistent/unicx86.dat"));
}

// Aligned records are used where they lie, the others copied (the
// synthetic font's odd bitmap sizes leave faces after the first unaligned;
// one byte further on, every face is): both read the same glyphs.
TEST(FontFile, RecordsUsedInPlaceReadAsTheCopiedOnes) {
  const std::vector<uint8_t> good = testsupport::SyntheticFontBytes(kCounts, 4);
  std::vector<uint8_t> shifted(good.size() + 1);
  std::memcpy(shifted.data() + 1, good.data(), good.size());
  tfontfile inplace, copied;
  std::string error;
  ASSERT_TRUE(ParseInterfaceFont(good.data(), good.size(), inplace, error)) << error;
  ASSERT_TRUE(ParseInterfaceFont(shifted.data() + 1, good.size(), copied, error)) << error;
  const uint8_t* begin = good.data();
  const uint8_t* end = begin + good.size();
  auto within = [&](const void* p) {
    return static_cast<const uint8_t*>(p) >= begin && static_cast<const uint8_t*>(p) < end;
  };
  EXPECT_TRUE(within(inplace.faces[0].glyphs));
  int32_t borrowed = 0;
  for (int32_t f = 0; f < interfacefacecount; ++f) {
    SCOPED_TRACE(f);
    const ttfont &a = inplace.faces[f], &b = copied.faces[f];
    ASSERT_EQ(a.count, b.count);
    EXPECT_EQ(a.bitmapsize, b.bitmapsize);
    EXPECT_EQ(a.bitmap - begin, b.bitmap - (shifted.data() + 1));
    EXPECT_FALSE(within(b.glyphs));
    if (within(a.glyphs)) ++borrowed;
    for (int32_t i = 0; i < a.count; ++i) {
      const ttglyph &x = a.glyphs[i], &y = b.glyphs[i];
      EXPECT_TRUE(x.width == y.width && x.height == y.height && x.offset == y.offset &&
                  x.top == y.top && x.advance == y.advance && x.left == y.left)
          << "glyph " << i;
    }
  }
  EXPECT_LT(borrowed, interfacefacecount);  // both paths ran
}

// A font of one glyph (after the blank) in face 0 and eight empty faces.
std::vector<uint8_t> OneGlyphFont(int32_t width, int32_t height, int32_t top, float advance) {
  std::vector<uint8_t> b(fontheaderbytes, 0);
  auto put = [&](int32_t v) {
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  };
  auto putf = [&](float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    put(v);
  };
  const int32_t bitmap = width * height;
  int32_t header[4] = {0, 2, 0, bitmap};
  std::memcpy(b.data(), header, sizeof header);
  for (int32_t v : {0, 0, 0, 0}) put(v);  // the blank
  putf(3.0f);
  for (int32_t v : {0, 0, 0}) put(v);
  for (int32_t v : {width, height, 0, top}) put(v);
  putf(advance);
  for (int32_t v : {0, 0, 0}) put(v);
  b.insert(b.end(), static_cast<size_t>(bitmap), 255);
  return b;
}

TEST(FontFile, GlyphsBeyondAnInterfaceFaceAndInklessFontsAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool sound;
  } cases[] = {
      {"interface-sized glyph", OneGlyphFont(26, 17, -14, 26.0f), true},
      {"largest glyph", OneGlyphFont(48, 48, -40, 48.0f), true},
      {"glyph of a megabyte", OneGlyphFont(1024, 1024, -7, 5.0f), false},
      {"too wide", OneGlyphFont(49, 7, -7, 5.0f), false},
      {"too tall", OneGlyphFont(4, 49, -7, 5.0f), false},
      {"far above the line", OneGlyphFont(4, 7, -100, 5.0f), false},
      {"long advance", OneGlyphFont(4, 7, -7, 100.0f), false},
      {"no ink in face 0", OneGlyphFont(0, 0, 0, 5.0f), false},
      {"nine empty faces", std::vector<uint8_t>(fontheaderbytes, 0), false},
  };
  for (const Case& c : cases) {
    tfontfile f;
    std::string error;
    EXPECT_EQ(ParseInterfaceFont(c.bytes.data(), c.bytes.size(), f, error), c.sound)
        << c.name << ": " << error;
  }
}

TEST_F(FontTest, MeasuresGlyphsAndControlCodes) {
  struct Case {
    std::string text;
    int32_t width;
  } cases[] = {
      {"", 0},
      {"AB", 10},
      {"A B", 15},                                     // the blank advances too
      {std::string("\x03\x10\x20\x30", 4), 0},         // colour: no width
      {std::string("\x09\x28", 2), 40},                // tab to 40
      {std::string("AB\x09\x14\x09\x05", 6), 25},      // tab to 20 + 5
      {std::string("\x0A\x01\x02\x03", 4) + "A", 22},  // swatch 17 + glyph
      {"F~ile", 20},                                   // "~" has no width
      {std::string("\x05\x01\x02", 3), 0},             // other codes: nothing
      {std::string("\x03\x01", 2) + "A", 0},           // cut colour code ends the text
  };
  for (const Case& c : cases) EXPECT_EQ(TextWidth(c.text), c.width) << c.text.size();
}

TEST_F(FontTest, FaceCodesFallBackToFaceZeroAndDoNotLeak) {
  // Face 2 holds code points 32..95: "z" comes from face 0, 5 wide.
  currentfont = 2;
  EXPECT_EQ(TextWidth("z"), 5);
  currentfont = 0;
  // Face 0 holds 32..255.
  EXPECT_EQ(TextWidth("\xC3\xA9"), 5);
  EXPECT_EQ(TextWidth("\xE4\xB8\xAD"), 0);  // beyond face 0: skipped, no advance
  // A face code switches the face for the rest of that text only.
  EXPECT_EQ(TextWidth("\x08"
                      "A"),
            5);
  EXPECT_EQ(currentfont, 0);
}

TEST_F(FontTest, WrapsAtBlanksAndBreaksLongWordsHard) {
  // "abc def" in a box of 4 glyphs (20 pixels): two lines, the blank dropped.
  EXPECT_EQ(WrapTextLines("abc def", 20), (std::vector<std::string>{"abc", "def"}));
  EXPECT_EQ(CountWrappedLines(0, 0, 19, 0, "abc def"), 2);
  EXPECT_EQ(CountWrappedLines(0, 0, 19, 0, ""), 1);
  // No blank: broken where it stops fitting.
  EXPECT_EQ(WrapTextLines("abcdefghij", 20), (std::vector<std::string>{"abcd", "efgh", "ij"}));
  // More than 64 lines: the list grows.
  std::string many;
  for (int i = 0; i < 100; ++i) many += "ab ";
  EXPECT_EQ(WrapTextLines(many, 10).size(), 100u);
  // A colour code is never split from its operands.
  const std::string coloured = std::string("ab \x03\x20\x20\x20", 7) + "cd";
  auto lines = WrapTextLines(coloured, 15);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], std::string("\x03\x20\x20\x20"
                                  "cd",
                                  6));
}

TEST_F(FontTest, DrawsGlyphsOnTheBaselineBlendedAndClipped) {
  DrawSurface s(60, 40, 0x000000);
  DrawText(10, 5, "Ai", rgbtocolor(255, 255, 255));
  // "A": a 4 x 7 block on the baseline y + 9 = 14: rows 7..13, x 10..13.
  EXPECT_EQ(s.At(10, 7), 0xFFFFFFu);
  EXPECT_EQ(s.At(13, 13), 0xFFFFFFu);
  EXPECT_EQ(s.At(10, 6), 0u);
  EXPECT_EQ(s.At(10, 14), 0u);
  EXPECT_EQ(s.At(14, 10), 0u);
  // "i": coverage 128 over black gives round(128 * 255 / 255) = 128.
  EXPECT_EQ(s.At(15, 10), 0x808080u);

  // A line 16 or more rows above the clip draws nothing; one overlapping it
  // is cut pixel by pixel.
  s.Fill(0);
  PushClip(0, 20, 59, 39);
  DrawText(0, 4, "A", 0xFFFFFF);
  DrawText(20, 12, "A", 0xFFFFFF);  // rows 14..20; only row 20 is inside
  PopClip();
  EXPECT_EQ(s.At(0, 19), 0u);
  EXPECT_EQ(s.At(20, 19), 0u);
  EXPECT_EQ(s.At(20, 20), 0xFFFFFFu);
}

TEST_F(FontTest, ColourSwatchTabAndUnderlineCodes) {
  DrawSurface s(80, 30, 0xFFFFFF);
  DrawText(0, 0, std::string("\x03\xFF\x00\x00", 4) + "A" + std::string("\x0A\x00\xFF\x00", 4), 0);
  EXPECT_EQ(s.At(0, 8), 0xFF0000u);  // red A
  // Swatch at pen 5, baseline 9: outline (4, -1)-(17, 10) black, fill (5, 0)-(16, 9).
  EXPECT_EQ(s.At(4, 5), 0u);
  EXPECT_EQ(s.At(17, 10), 0u);
  EXPECT_EQ(s.At(10, 5), 0x00FF00u);
  s.Fill(0xFFFFFF);
  DrawText(0, 0, "F~", 0);
  // Underline of F: x 1 .. round(0 + 5 - 2) = 3, at row 10.
  EXPECT_EQ(s.At(1, 10), 0u);
  EXPECT_EQ(s.At(3, 10), 0u);
  EXPECT_EQ(s.At(0, 10), 0xFFFFFFu);
  EXPECT_EQ(s.At(4, 10), 0xFFFFFFu);
  s.Fill(0xFFFFFF);
  underlineswitch = false;
  DrawText(0, 0, "F~", 0);
  EXPECT_EQ(s.At(1, 10), 0xFFFFFFu);
}

TEST_F(FontTest, RightCentredShadowAndVertical) {
  DrawSurface s(80, 60, 0);
  DrawTextRight(30, 0, "AB", 0xFFFFFF);  // width 10: starts at 20
  EXPECT_EQ(s.At(20, 8), 0xFFFFFFu);
  EXPECT_EQ(s.At(19, 8), 0u);
  EXPECT_EQ(s.At(28, 8), 0xFFFFFFu);
  s.Fill(0);
  DrawTextCentered(40, 0, "ABC", 0xFFFFFF);  // width 15: starts at 40 - 7
  EXPECT_EQ(s.At(33, 8), 0xFFFFFFu);
  EXPECT_EQ(s.At(32, 8), 0u);
  s.Fill(0);
  DrawTextShadow(0, 0, "A", rgbtocolor(20, 100, 200));
  EXPECT_EQ(s.At(4, 9), 0x0044A8u);  // shadow (0, 68, 168): rows 3..9, x 1..4
  EXPECT_EQ(s.At(0, 8), 0x1464C8u);
  s.Fill(0);
  // A quarter turn clockwise: baseline column x - 10, glyph rows to the
  // right of it (column x - 10 - row - top), running down from y.
  DrawTextVertical(40, 10, "A", 0xFFFFFF);
  EXPECT_EQ(s.At(30 + 7 - 0, 10), 0xFFFFFFu);  // row 0 of the glyph
  EXPECT_EQ(s.At(30 + 1, 13), 0xFFFFFFu);      // row 6, column 3
  EXPECT_EQ(s.At(30, 10), 0u);
  EXPECT_EQ(s.At(37, 14), 0u);
}

TEST_F(FontTest, WrappedTextDrawsLinesFifteenApartInsideTheBox) {
  DrawSurface s(60, 60, 0);
  DrawTextWrapped(5, 5, 24, 25, "abc def ghi", 0xFFFFFF);
  EXPECT_EQ(s.At(5, 7), 0xFFFFFFu);   // line 1 rows 7..13
  EXPECT_EQ(s.At(5, 22), 0xFFFFFFu);  // line 2 rows 22..28, cut at 25
  EXPECT_EQ(s.At(5, 26), 0u);
  EXPECT_EQ(s.At(25, 7), 0u);
}

}  // namespace
}  // namespace tobra
