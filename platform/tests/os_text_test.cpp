/*
 * Tests the text helpers: numbers to text and back, message filling, case, searching, replacing,
 * padding, escaping and key shifting, along with folder making, swaps and powers. Most tests walk
 * a table of cases, with SCOPED_TRACE naming the row that failed. One rule runs through several
 * helpers: the plain string versions cut their result at 255 bytes, while their Ansi counterparts
 * keep the full length. The folder tests work below a temporary root that their fixture makes and
 * removes for each test.
 */
#include "platform/core/os_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tobra {
namespace {

namespace fs = std::filesystem;

TEST(OsText, IntegersToText) {
  struct Case {
    int64_t value;
    const char* plain;  // IntToText (only for values in 32 bits)
    const char* grouped;
  };
  const Case cases[] = {
      {0, "0", "0"},
      {-17, "-17", "-17"},
      {100, "100", "100"},
      {999, "999", "999"},
      {1000, "1000", "1,000"},
      {2048, "2048", "2,048"},
      {-100000, "-100000", "-100,000"},
      {-1234567, "-1234567", "-1,234,567"},
      {INT32_MAX, "2147483647", "2,147,483,647"},
      {INT32_MIN, "-2147483648", "-2,147,483,648"},
  };
  // Each value runs through the 32-bit and the 64-bit routine, which must group alike. The commas
  // count from the right and the sign stays outside: -100000 gives -100,000, with no comma
  // straight after the minus.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(IntToText(static_cast<int32_t>(c.value)), c.plain);
    EXPECT_EQ(IntToTextSep(static_cast<int32_t>(c.value)), c.grouped);
    EXPECT_EQ(Int64ToTextSep(c.value), c.grouped);
  }
  EXPECT_EQ(UIntToTextSep(4294967295u), "4,294,967,295");
  EXPECT_EQ(UIntToTextSep(0), "0");
  EXPECT_EQ(Int64ToTextSep(10000000000LL), "10,000,000,000");
  // The smallest 64-bit value has no positive counterpart in its type, so a routine that simply
  // negated it would overflow.
  EXPECT_EQ(Int64ToTextSep(INT64_MIN), "-9,223,372,036,854,775,808");
  EXPECT_EQ(BoolToText(0), "FALSE");
  EXPECT_EQ(BoolToText(-1), "TRUE");
  EXPECT_EQ(BoolToText(2), "TRUE");
}

TEST(OsText, FloatsToText) {
  // The kind picks the routine under test. decimals reaches FloatToTextN alone; in the rows for
  // one and two it just states the fixed number of places.
  enum Kind { one, two, n };
  struct Case {
    Kind kind;
    int32_t decimals;
    float value;
    const char* expected;
  };
  const Case cases[] = {
      {one, 1, 3.0f, "3.0"},
      {one, 1, -0.5f, "-0.5"},
      {one, 1, 1234.56f, "1234.6"},
      {one, 1, 0.25f, "0.3"},  // an exact half rounds away from zero
      {one, 1, -0.25f, "-0.3"},
      {one, 1, -0.01f, "0.0"},                     // no minus on a zero text
      {one, 1, 1e20f, "100000002004087734272.0"},  // never exponent notation
      {two, 2, 3.0f, "3.00"},
      {two, 2, 0.0f, "0.00"},
      {two, 2, 0.125f, "0.13"},
      {two, 2, 2.675f, "2.67"},  // 2.67499995...: not a half, no nudge
      {n, 3, 2.5f, "2.5"},
      {n, 2, 3.0f, "3"},
      {n, 0, 100.0f, "100"},
      {n, 0, 120.0f, "120"},
      {n, 2, 0.5f, "0.5"},
      {n, 2, 0.0f, "0"},
      {n, 0, 2.5f, "3"},
      {n, 2, -0.001f, "0"},
      {n, -4, 7.75f, "8"},  // a negative count is taken as none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string got = c.kind == one   ? FloatToText1(c.value)
                      : c.kind == two ? FloatToText2(c.value)
                                      : FloatToTextN(c.decimals, c.value);
    EXPECT_EQ(got, c.expected);
  }
  // FloatToTextN drops trailing zeros, so even a count of 300 leaves a plain 1.
  EXPECT_EQ(FloatToTextN(300, 1.0f), "1");
  // 3.4e38 has 39 digits before the point; with the point and two decimals that makes 42
  // characters.
  EXPECT_EQ(FloatToText2(3.4e38f).size(), 42u);
}

TEST(OsText, ValueToHex) {
  const uint8_t byte = 10;
  const uint16_t word = 0xBEEF;
  const uint32_t dword = 0x0012ABCD;
  EXPECT_EQ(ValueToHex(&byte, 1), "0A");
  EXPECT_EQ(ValueToHex(&word, 2), "BEEF");
  // The digits come highest first with leading zeros kept, although a little-endian machine stores
  // this value as CD AB 12 00.
  EXPECT_EQ(ValueToHex(&dword, 4), "0012ABCD");
  // Sizes 1, 2 and 4 are served above; 3, 8 and a null pointer give an empty text.
  EXPECT_EQ(ValueToHex(&dword, 3), "");
  EXPECT_EQ(ValueToHex(&dword, 8), "");
  EXPECT_EQ(ValueToHex(nullptr, 4), "");
}

TEST(OsText, TextToInt) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  // Prefixes choose the base: $ or 0x for 16, % for 2, & for 8. Prefixed digits may fill all 32
  // bits and are then read as signed, so $FFFFFFFF is -1 and a minus before it gives 1. Decimal
  // digits must fit the signed range. A refused text gives 0, so a caller cannot tell it from a
  // real zero.
  const Case cases[] = {
      {"42", 42},
      {" 42", 42},
      {"\t \t42", 42},
      {"42 ", 0},  // a trailing blank refuses the whole text
      {"4 2", 0},
      {"+42", 42},
      {"-42", -42},
      {"0042", 42},
      {"-0x10", -16},
      {"0X1f", 31},
      {"$FF", 255},
      {"$ff", 255},
      {"%101", 5},
      {"&17", 15},
      {"&8", 0},
      {"%102", 0},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"-$FFFFFFFF", 1},
      {"$100000000", 0},  // more than 32 bits
      {"$000000000000FF", 255},
      {"2147483647", INT32_MAX},
      {"2147483648", 0},
      {"-2147483648", INT32_MIN},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"12a", 0},
      {"abc", 0},
      {"0x", 0},
      {"$", 0},
      {"-", 0},
      {"+", 0},
      {"", 0},
      {"   ", 0},
      {"--1", 0},
      {"- 1", 0},
      {"0", 0},
      {"000", 0},
      {"1.5", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextToInt(c.text), c.expected);
  }
  // The literal is split because \03 would be read as one octal escape. The view holds four bytes,
  // and the zero byte among them refuses the text instead of ending it at 12.
  EXPECT_EQ(TextToInt(std::string_view("12\0"
                                       "3",
                                       4)),
            0);
}

TEST(OsText, MessageSubstitution) {
  EXPECT_EQ(FormatMsg1("No placeholder", "x"), "No placeholder");
  EXPECT_EQ(FormatMsg1("File %s not found.", "a.png"), "File a.png not found.");
  EXPECT_EQ(FormatMsg1("100%S %s", "x"), "100%S x");  // lower-case s only
  EXPECT_EQ(FormatMsg2("%s of %s", "3", "7"), "3 of 7");
  // A "%s" brought in by an argument is the first one for the next step.
  EXPECT_EQ(FormatMsg2("%s", "a%s", "b"), "ab");
  // Step one puts %s into the first bracket, which leaves the text as it was; step two then fills
  // that same place with z, and the second bracket is never reached.
  EXPECT_EQ(FormatMsg2("[%s] [%s]", "%s", "z"), "[z] [%s]");
  EXPECT_EQ(FormatMsg3("%s-%s-%s", "a", "b", "c"), "a-b-c");
  EXPECT_EQ(FormatMsg4("%s%s%s%s", "1", "2", "3", "4"), "1234");
  EXPECT_EQ(FormatMsg4("%s and %s", "1", "2", "3", "4"), "1 and 2");  // surplus dropped
  EXPECT_EQ(FormatMsg2("%s %s %s", "1", "2"), "1 2 %s");              // surplus stays

  const std::string long_arg(300, 'x');
  // The opening bracket and 254 x's make 255 bytes, so the closing bracket falls off.
  // FormatMsgAnsi below keeps it.
  EXPECT_EQ(FormatMsg1("<%s>", long_arg), "<" + long_arg.substr(0, 254));
  EXPECT_EQ(FormatMsgAnsi("<%s>", long_arg), "<" + long_arg + ">");
  EXPECT_EQ(FormatMsgAnsi("none", long_arg), "none");
}

TEST(OsText, CaseConversion) {
  // The two bytes C3 A9 are one accented letter in UTF-8. Only the letters a to z and A to Z
  // change, so such sequences are not broken.
  const std::string mixed = "abc XYZ 09 \xC3\xA9 ~";
  EXPECT_EQ(UpperCaseStr(mixed), "ABC XYZ 09 \xC3\xA9 ~");
  EXPECT_EQ(LowerCaseStr(mixed), "abc xyz 09 \xC3\xA9 ~");
  const std::string long_text(300, 'q');
  EXPECT_EQ(UpperCaseStr(long_text), std::string(255, 'Q'));
  EXPECT_EQ(LowerCaseStr(long_text).size(), 255u);
  EXPECT_EQ(UpperCaseAnsi(long_text), std::string(300, 'Q'));
  // Runs through all byte values, so those above 127, negative where char is signed, are covered
  // too.
  for (int b = 0; b < 256; ++b) {
    char c = static_cast<char>(b);
    char want = (b >= 'a' && b <= 'z') ? static_cast<char>(b - 32) : c;
    EXPECT_EQ(UpCaseChar(c), want) << b;
  }
}

TEST(OsText, Searching) {
  // Positions count from 1, which leaves 0 free to mean not found: the second slash of a/b/c is at
  // 4.
  EXPECT_EQ(LastCharPos('/', "a/b/c"), 4);
  EXPECT_EQ(LastCharPos('a', "a/b/c"), 1);
  EXPECT_EQ(LastCharPos('x', "a/b/c"), 0);
  EXPECT_EQ(LastCharPos('x', ""), 0);
  // The slash occurs, so the backslashes are not considered.
  EXPECT_EQ(LastCharOfSetPos("/\\", "a\\b/c\\d"), 4);
  // Without a slash the next character of the set is tried, and its last place is 4. The order of
  // the set is therefore a preference, not a search for the rightmost of them.
  EXPECT_EQ(LastCharOfSetPos("/\\", "a\\b\\c"), 4);
  EXPECT_EQ(LastCharOfSetPos("/\\", "abc"), 0);
  EXPECT_EQ(LastCharOfSetPos("", "abc"), 0);
}

TEST(OsText, ReplaceAll) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* expected;
  };
  // The search runs once from the left and goes on behind each match, in the source text. So aaa
  // with aa for b gives ba: the first two letters match and the third is left over.
  const Case cases[] = {
      {"a;b;c", ";", "", "abc"},
      {"a;b;c", ";", "\r\n", "a\r\nb\r\nc"},
      {"a;b;c", ";", ":", "a:b:c"},
      {"a;b", "", "x", "a;b"},  // empty pattern: unchanged
      {"abc", "x", "y", "abc"},
      {"", ";", "x", ""},
      // The replacement holds the pattern: each occurrence is replaced once.
      {"a;b", ";", ";;", "a;;b"},
      {"xx", "x", "xx", "xxxx"},
      {"aaa", "aa", "b", "ba"},
      {"aabb", "ab", "", "ab"},  // no cascade into a newly formed occurrence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.expected);
  }
  const std::string semis(200, ';');
  // 200 semicolons would grow to 400 bytes; the result stops at 255.
  std::string grown = ReplaceAll(semis, ";", "ab");
  EXPECT_EQ(grown.size(), 255u);
  EXPECT_EQ(grown.substr(0, 6), "ababab");
}

TEST(OsText, EditingHelpers) {
  // A run of backslashes shrinks to one, however long: the four between b and c leave a single
  // one.
  EXPECT_EQ(CollapseBackslashes("a\\\\b\\\\\\\\c\\d\\"), "a\\b\\c\\d\\");
  // The pair at the start gets no exception, so a server path loses its double beginning.
  EXPECT_EQ(CollapseBackslashes("\\\\server\\\\share"), "\\server\\share");
  EXPECT_EQ(CollapseBackslashes("plain"), "plain");

  struct Case {
    const char* text;
    int32_t width;
    char fill;
    const char* padded;  // PadLeftStr
    const char* fitted;  // FitToWidth
  };
  // PadLeftStr fills in front and never shortens, so 1234 at width 3 stays whole. FitToWidth fills
  // behind and cuts, so its result has exactly the width asked for. A width of zero or less leaves
  // the first unchanged and the second empty.
  const Case cases[] = {
      {"7", 3, '0', "007", "700"},
      {"1234", 3, '0', "1234", "123"},
      {"abcdef", 3, ' ', "abcdef", "abc"},
      {"ab", 4, '.', "..ab", "ab.."},
      {"", 2, '*', "**", "**"},
      {"ab", 0, ' ', "ab", ""},
      {"ab", -5, ' ', "ab", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PadLeftStr(c.text, c.width, c.fill), c.padded);
    EXPECT_EQ(FitToWidth(c.text, c.width, c.fill), c.fitted);
  }
  EXPECT_EQ(PadLeftStr("x", 1000, ' ').size(), 255u);
  EXPECT_EQ(FitToWidth("x", 1000, ' ').size(), 255u);

  const std::string long_text(300, 'z');
  EXPECT_EQ(PCharToStr(nullptr), "");
  EXPECT_EQ(PCharToAnsi(nullptr), "");
  EXPECT_EQ(PCharToStr("abc"), "abc");
  EXPECT_EQ(PCharToStr(long_text.c_str()), long_text.substr(0, 255));
  EXPECT_EQ(PCharToAnsi(long_text.c_str()), long_text);
}

TEST(OsText, OutsideTextForDrawingAndForLogs) {
  struct Case {
    std::string text, drawn, escaped;
  } cases[] = {
      {"plain name.png", "plain name.png", "plain name.png"},
      {"nl\nname.png", "nl?name.png", "nl\\nname.png"},
      {"\x1b[31m", "?[31m", "\\x1b[31m"},
      {std::string("a\0b", 3), "a?b", "a\\x00b"},
      {"\x01\x1f\t\r\x7f", "????\x7f", "\\x01\\x1f\\t\\r\\x7f"},
      {"caf\xc3\xa9 \\ ~", "caf\xc3\xa9 \\ ~", "caf\xc3\xa9 \\ ~"},  // UTF-8 and the rest pass
  };
  // The two routines differ on byte 7F: drawing lets it pass, the log form writes it as \x7f. A
  // backslash is not doubled, so the log form cannot be turned back without doubt.
  for (const Case& c : cases) {
    EXPECT_EQ(DrawableText(c.text), c.drawn) << c.escaped;
    EXPECT_EQ(EscapeControlBytes(c.text), c.escaped);
  }
  const std::string longname(1000, '\n');
  EXPECT_EQ(DrawableText(longname), std::string(1000, '?')) << "never cut";
}

TEST(OsText, KeyShiftRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string key = "k\xFF\x01";
  std::string shifted = KeyShiftText(all, key);
  ASSERT_EQ(shifted.size(), all.size());
  // Byte i plus key byte i mod 3, modulo 256.
  EXPECT_EQ(static_cast<uint8_t>(shifted[0]), uint8_t('k'));
  EXPECT_EQ(static_cast<uint8_t>(shifted[1]), 0x00);  // 1 + 255
  EXPECT_EQ(static_cast<uint8_t>(shifted[2]), 0x03);  // 2 + 1
  EXPECT_EQ(static_cast<uint8_t>(shifted[3]), uint8_t(3 + 'k'));
  // Unshifting with the same key takes the key bytes off again, modulo 256, and must restore each
  // of the 256 byte values.
  EXPECT_EQ(KeyUnshiftText(shifted, key), all);
  EXPECT_EQ(KeyShiftText("abc", ""), "abc");
  EXPECT_EQ(KeyShiftText("", "key"), "");
}

class OsTextFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tobra-text-XXXXXX";
    // mkdtemp writes the final name into its argument, so the template is copied to a writable
    // buffer that ends with a zero byte.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    root = buf.data();
  }
  void TearDown() override {
    // With an error code remove_all reports a failure there instead of throwing out of the
    // clean-up.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string root;
};

TEST_F(OsTextFolders, MakesEveryMissingFolder) {
  const std::string deep = root + "/a/b/c";
  EXPECT_TRUE(ForceFolders(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(ForceFolders(root + "/a/x/"));  // trailing slash
  EXPECT_TRUE(fs::is_directory(root + "/a/x"));
}

TEST_F(OsTextFolders, ExistingPathIsLeftAsItIs) {
  ASSERT_TRUE(ForceFolders(root + "/keep/inner"));
  std::ofstream(root + "/keep/inner/file") << "data";
  EXPECT_TRUE(ForceFolders(root + "/keep/inner"));
  EXPECT_TRUE(fs::exists(root + "/keep/inner/file"));
  // keep must still hold just inner, so the second call added nothing beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(root + "/keep"), fs::directory_iterator()), 1);
}

TEST_F(OsTextFolders, RefusesWhatCannotBeMade) {
  std::ofstream(root + "/plainfile") << "x";
  EXPECT_FALSE(ForceFolders(root + "/plainfile"));        // exists, but not a folder
  EXPECT_FALSE(ForceFolders(root + "/plainfile/below"));  // under a file
  // The kernel lets nobody make folders in /proc, so this fails even when the tests run as root.
  EXPECT_FALSE(ForceFolders("/proc/no-such-folder/x"));
  EXPECT_FALSE(ForceFolders(""));
  // Too long for a path of the system: refused, and nothing is made.
  std::string long_path = root + "/" + std::string(120, 'l') + "/" + std::string(140, 'm');
  ASSERT_GT(long_path.size(), 255u);
  EXPECT_FALSE(ForceFolders(long_path));
  EXPECT_FALSE(fs::exists(root + "/" + std::string(120, 'l')));
  // Passed on as a C string this would end at the zero byte and make a folder named a.
  EXPECT_FALSE(ForceFolders(std::string_view("a\0b", 3)));
}

TEST(OsText, SwapsAndOrdering) {
  uint8_t b1 = 1, b2 = 200;
  SwapByte(b1, b2);
  EXPECT_EQ(b1, 200);
  EXPECT_EQ(b2, 1);
  int16_t s1 = -5, s2 = 7;
  SwapSmallInt(s1, s2);
  EXPECT_EQ(s1, 7);
  EXPECT_EQ(s2, -5);
  OrderSmallIntPair(s1, s2);
  EXPECT_EQ(s1, -5);
  EXPECT_EQ(s2, 7);
  OrderSmallIntPair(s1, s2);  // already ordered: unchanged
  EXPECT_EQ(s1, -5);
  // The two ends of the range: an ordering that subtracted one from the other would overflow here.
  int32_t i1 = INT32_MAX, i2 = INT32_MIN;
  OrderIntPair(i1, i2);
  EXPECT_EQ(i1, INT32_MIN);
  EXPECT_EQ(i2, INT32_MAX);
  SwapInt(i1, i2);
  EXPECT_EQ(i1, INT32_MAX);
  bool f1 = true, f2 = false;
  SwapBool(f1, f2);
  EXPECT_FALSE(f1);
  EXPECT_TRUE(f2);
}

TEST(OsText, Power) {
  struct Case {
    float x, y, expected;
  };
  // A negative base works with whole exponents, where an odd one keeps the minus and an even one
  // drops it. 2147483520 is the largest float below 2 to the 31st, and even, so -1 gives 1.
  const Case cases[] = {
      {2, 10, 1024},
      {4, 0.5f, 2},
      {-2, 3, -8},
      {-2, 2, 4},
      {2, -2, 0.25f},
      {7, 0, 1},
      {-3, 0, 1},
      {0, 5, 0},
      {0, 0.5f, 0},
      {10, 1, 10},
      {1, 1e9f, 1},
      {-1, 2147483520.0f, 1},
      {2, 0.5f, 1.41421356f},
      {1.5f, 2.5f, 2.75567596f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "^" << c.y);
    EXPECT_FLOAT_EQ(Power(c.x, c.y), c.expected);
  }
  // Float ends just below 2 to the 128th and its smallest value is 2 to the -149th, so these two
  // leave the range as infinity and as zero.
  EXPECT_EQ(Power(2, 200), INFINITY);
  EXPECT_EQ(Power(2, -200), 0.0f);
}

}  // namespace
}  // namespace tobra
