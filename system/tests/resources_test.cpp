// The resource library loaders on fixture folders the tests write: mixers,
// gradients, patterns, layouts, styles and the palette, each with the files
// it refuses; and the program's own libraries, which load without a word.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "platform/core/little_endian.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_startup.h"
#include "plugins/sdk/tobra_sdk.h"
#include "system/config_keys.h"
#include "system/gradients.h"
#include "system/resources.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

// Four bytes, lowest first. The length is given to the string explicitly, since most small numbers
// hold zero bytes that would otherwise end it.
std::string Le32(int32_t v) {
  char b[4];
  StoreLE32(b, uint32_t(v));
  return std::string(b, 4);
}

// Builds a mixer file: a 4-byte sign, width, height and a zero word, then a 16-byte name field led
// by its length, which makes a 32-byte header, and then the body. Names must stay within 15
// characters, or the field grows and shifts the body.
std::string Mixer(const std::string& name, int32_t width, int32_t height, size_t body) {
  std::string s = std::string("MIX\0", 4) + Le32(width) + Le32(height) + Le32(0);
  std::string field(16, '\0');
  field[0] = char(name.size());
  field.replace(1, name.size(), name);
  return s + field + std::string(body, '\x40');
}

// Builds a pattern file: sign, preview sides, picture sides, a length byte that counts the name's
// closing zero, the name, the preview and the pixels. A negative pixels argument writes the full w
// * h * 3 bytes; another value writes exactly that many, for files cut short. Byte i of the pixels
// is i % 251, so a test can work out what any offset must hold.
std::string Pattern(const std::string& name, int32_t w, int32_t h, int64_t pixels = -1,
                    int32_t pw = 2, int32_t ph = 2) {
  std::string s = "TTX\x1A" + Le32(pw) + Le32(ph) + Le32(w) + Le32(h);
  s += char(name.size() + 1);
  s += name + '\0';
  s += std::string(size_t(pw) * ph * 3, '\x11');
  std::string data;
  for (int64_t i = 0; i < (pixels < 0 ? int64_t(w) * h * 3 : pixels); ++i) data += char(i % 251);
  return s + data;
}

// Builds a style file: a 20-byte header, a 64 by 64 preview of four bytes a pixel, then the
// effects. An effect is a list of kind, enabled and parameters, and its parameter count is derived
// as size minus 2, so a list needs at least two entries.
std::string Style(int32_t format, int32_t version, const std::vector<std::vector<int32_t>>& fx) {
  std::string s = "TSTY";
  s += char(format), s += '\0', s += char(version), s += '\0';
  s += Le32(int32_t(fx.size())) + Le32(64) + Le32(64) + std::string(64 * 64 * 4, '\x7F');
  for (const auto& e : fx) {  // kind, enabled, parameters
    s += Le32(e[0]) + Le32(e[1]) + Le32(int32_t(e.size() - 2));
    for (size_t k = 2; k < e.size(); ++k) s += Le32(e[k]);
  }
  return s;
}

// Gives a test its own library folders and puts the global paths and tables back afterwards. SetUp
// writes a marker line to the shared log, and Log and Logged look only at what follows it, so
// lines from earlier tests cannot satisfy a check.
class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test programs that run side by side out of each
    // other's folders. TMPDIR must be set, as a path cannot be made from a null pointer.
    root = fs::path(std::getenv("TMPDIR")) /
           ("resources-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root);
    // TearDown restores these by index, so the order here and there must stay the same.
    saved = {systemfolder, Patterns, Gradients, Palette, programfolder};
    systemfolder = (root / "System").string();
    Patterns = (root / "Patterns").string();
    Gradients = (root / "Gradient").string();
    programfolder = root.string();
    messagecount = 0;
    // Messages wait in the queue, whatever screen another test left.
    keptdrawbusy = drawbusy;
    drawbusy = 1;
    marker = "-- resources test " + root.filename().string() + " --";
    debuglog(marker);
  }
  void TearDown() override {
    drawbusy = keptdrawbusy;
    systemfolder = saved[0], Patterns = saved[1], Gradients = saved[2], Palette = saved[3];
    programfolder = saved[4];
    MixerTable.clear();
    PatternTable.clear();
    GradientTable.clear();
    LayoutList.clear();
    LiveStyleTable.clear();
    messagecount = 0;
    // The error_code form reports a failure through ec instead of throwing, so cleaning up cannot
    // itself end the test with an exception.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // The log lines written since the test began (this process's, and any
  // another test program wrote meanwhile).
  std::vector<std::string> Log() const {
    // Reads the whole log and empties the list when the marker turns up, which leaves only the
    // lines after it. getline takes off the line feed alone, so a carriage return left at the end
    // is removed before comparing.
    std::vector<std::string> lines;
    std::ifstream in(DebugLogPath());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == marker) lines.clear();
      else lines.push_back(line);
    }
    return lines;
  }
  // Compares whole lines, so an expected text must include the leading space the loaders write.
  bool Logged(const std::string& line) const {
    for (const std::string& l : Log())
      if (l == line) return true;
    return false;
  }
  fs::path root;
  int32_t keptdrawbusy = 0;
  std::string marker;  // the log line each test starts with
  std::vector<std::string> saved;
};

TEST_F(Resources, MixersWithAWrongHeaderAreNotListedAndTheActiveOneIsLoaded) {
  WriteAll(root / "System" / "b.mix", Mixer("Bright", 128, 128, mixerbodysize));
  WriteAll(root / "System" / "a.mix", Mixer("Abyss", 128, 128, mixerbodysize));
  WriteAll(root / "System" / "tall.mix", Mixer("Tall", 128, 256, mixerbodysize));
  // Only the sign differs: substr(3) keeps the zero byte and the rest of a good header behind the
  // wrong letters.
  WriteAll(root / "System" / "bad.mix", "MIY" + Mixer("Bad", 128, 128, 10).substr(3));
  // 20 bytes end inside the 32-byte header. short.mix, by contrast, has a whole header and lacks
  // only body bytes, so it is listed and fails later, when its body is loaded.
  WriteAll(root / "System" / "cut.mix", Mixer("Cut", 128, 128, 0).substr(0, 20));
  WriteAll(root / "System" / "short.mix", Mixer("Short", 128, 128, 100));
  ActiveColorMixer = 0;
  init_mixers();
  ASSERT_EQ(MixerTable.size(), 3u);
  EXPECT_EQ(MixerTable[0].name, "Abyss");
  EXPECT_EQ(MixerTable[1].name, "Bright");
  EXPECT_EQ(MixerTable[2].name, "Short");
  // The index counts from 1 and 0 means none. With mixers present, init_mixers raises 0 to 1 and
  // reads that mixer's body, which the next line checks.
  EXPECT_EQ(ActiveColorMixer, 1);
  EXPECT_EQ(MixerTable[0].body.size(), size_t(mixerbodysize));
  EXPECT_TRUE(mixer_load(2));
  EXPECT_TRUE(MixerTable[0].body.empty()) << "one body at a time";
  // A body shorter than the picture leaves the mixer without one.
  EXPECT_FALSE(mixer_load(3));
  EXPECT_TRUE(MixerTable[2].body.empty());
  EXPECT_TRUE(MixerTable[1].body.empty());
  // The file goes after it was listed, so the table still offers it and the load has to fail at
  // opening. This is the only message so far: the short body above was refused without one. The
  // queue's first message sits at index 1.
  fs::remove(root / "System" / "a.mix");
  EXPECT_FALSE(mixer_load(1));
  ASSERT_EQ(messagecount, 1);
  EXPECT_EQ(messagequeue[1].text, "Error loading mixer: " + (root / "System" / "a.mix").string());

  // Two good headers remain, b.mix and short.mix, so 99 is lowered to 2. Once the folder is gone
  // the index falls to 0.
  ActiveColorMixer = 99;
  init_mixers();
  EXPECT_EQ(ActiveColorMixer, 2);
  fs::remove_all(root / "System");
  init_mixers();
  EXPECT_EQ(ActiveColorMixer, 0);
}

TEST_F(Resources, GradientStopLinesAndTheirColourSources) {
  // A line and the stop it must give. Five three-digit fields with their spaces take 19
  // characters, so a source letter counts only as the 21st; one more space pushes it to the 22nd
  // and the stored colour stays. Either case of the letter is accepted.
  struct tcase {
    const char* line;
    int8_t position;
    uint8_t red, green, blue, transparency, source;
  } const cases[] = {
      {"050 255 000 000 000 B", 50, 9, 8, 7, 0, gradsourcebackground},
      {"050 255 000 000 000", 50, 255, 0, 0, 0, gradsourcestored},
      {"000 000 000 000 128 f", 0, 1, 2, 3, 128, gradsourceforeground},
      {"100 001 002 003 004 X", 100, 1, 2, 3, 4, gradsourcestored},
      {"050 255 000 000 000  B", 50, 255, 0, 0, 0, gradsourcestored},  // 22 characters
      {"abc 300 -05 012 zzz", 0, 255, 0, 12, 0, gradsourcestored},     // limited, 0 for text
      {"", 0, 0, 0, 0, 0, gradsourcestored},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.line);
    GradientTable = {ParseGradientText(std::string("Test\r\n1\r\n") + c.line + "\r\n", "t.grd")};
    const uint8_t fg[3] = {1, 2, 3}, bg[3] = {9, 8, 7};
    // Replaces red, green and blue of the stops marked F or B and leaves their transparency alone.
    // The two colours share no value, so a mixed-up source or channel shows.
    ApplyGradientColors(fg, bg);
    const tgradient& g = GradientTable[0];
    ASSERT_EQ(g.count, 1);
    const tgradpoint& p = g.stops[0];
    EXPECT_EQ(p.position, c.position);
    EXPECT_EQ(p.red, c.red);
    EXPECT_EQ(p.green, c.green);
    EXPECT_EQ(p.blue, c.blue);
    EXPECT_EQ(p.transparency, c.transparency);
    EXPECT_EQ(p.source, c.source);
  }
}

// A record holds 16 stops, and only those its file has; the rest of it is
// clear, and the whole file name is kept for the editor to save under.
TEST_F(Resources, GradientFilesAreBoundedClearedAndKeepTheirNames) {
  std::string many = "Many\n40\n";
  for (int32_t i = 0; i < 40; ++i) many += "050 010 020 030 000\n";
  const tgradient m = ParseGradientText(many, "a-rather-long-gradient-name.grd");
  // The text promises 40 stops and has 40 lines, but the record stops at 16. The next case
  // promises 5 and has only 2 lines, and there the lines decide the count.
  EXPECT_EQ(m.count, maxgradientstops);
  EXPECT_EQ(m.file, "a-rather-long-gradient-name.grd");
  const tgradient few =
      ParseGradientText("Few\n5\n010 001 001 001 000\n020 002 002 002 000\n", "f");
  ASSERT_EQ(few.count, 2);
  for (int32_t i = 2; i < maxgradientstops; ++i) {
    EXPECT_EQ(few.stops[i].position, 0);
    EXPECT_EQ(few.stops[i].red, 0);
    EXPECT_EQ(few.stops[i].source, 0);
  }
  EXPECT_FALSE(few.reversed);
  EXPECT_EQ(ParseGradientText("Name only", "n").count, 0);

  // What the writer writes reads back as it was.
  const std::string text =
      "Round trip\r\n3\r\n000 255 128 000 000\r\n050 000 000 000 255 F\r\n100 000 000 255 000 "
      "B\r\n";
  // This compares text with text, so the sample has to be in the writer's own form: carriage
  // return and line feed, three-digit fields and a capital source letter.
  EXPECT_EQ(GradientFileText(ParseGradientText(text, "r.grd")), text);
}

TEST_F(Resources, GradientTableHoldsTheBuiltInsFirstAndAtMost64) {
  // 63 usable files and the two built-ins make 65, one more than the table holds. Even numbers are
  // named Aaa and odd ones Bbb, so the order of creation differs from the sorted order.
  for (int32_t i = 0; i < 63; ++i)
    WriteAll(root / "Gradient" / ("g" + std::to_string(i) + ".grd"),
             (i % 2 ? "Bbb " : "Aaa ") + std::to_string(100 + i) +
                 "\n2\n000 000 000 000 000\n100 255 255 255 000\n");
  WriteAll(root / "Gradient" / "one.grd", "One stop\n1\n000 000 000 000 000\n");
  WriteAll(root / "Gradient" / "name.grd", "Name only\n");
  ActiveGradient = 99;
  ActiveColor[0] = 10, ActiveColor[1] = 20, ActiveColor[2] = 30;
  ActiveBackgroundColor[0] = 200, ActiveBackgroundColor[1] = 210, ActiveBackgroundColor[2] = 220;
  init_gradients();
  ASSERT_EQ(GradientTable.size(), size_t(maxgradients));
  EXPECT_EQ(GradientTable[0].name, "Foreground, Background");
  EXPECT_EQ(GradientTable[1].name, "Foreground, Transparent");
  EXPECT_TRUE(GradientTable[0].file.empty());
  // The built-ins take their colours from the active ones: the first ends in the background's red
  // of 200, the second in the foreground's blue of 30 at full transparency.
  EXPECT_EQ(GradientTable[0].stops[1].source, gradsourcebackground);
  EXPECT_EQ(GradientTable[0].stops[1].red, 200);
  EXPECT_EQ(GradientTable[1].stops[1].transparency, 255);
  EXPECT_EQ(GradientTable[1].stops[1].blue, 30);
  // The sorting starts behind the built-ins, so index 2 may come before index 1 in the alphabet,
  // and the loop below starts comparing at 3.
  EXPECT_EQ(GradientTable[2].name.substr(0, 3), "Aaa");  // sorts before "Foreground"
  EXPECT_EQ(GradientTable.back().name.substr(0, 3), "Bbb");
  for (size_t i = 3; i < GradientTable.size(); ++i)
    EXPECT_LE(GradientTable[i - 1].name, GradientTable[i].name);
  EXPECT_EQ(ActiveGradient, maxgradients);
  fs::remove_all(root / "Gradient");
  WriteAll(root / "Gradient" / "one.grd", "One stop\n1\n000 000 000 000 000\n");
  WriteAll(root / "Gradient" / "name.grd", "Name only\n");
  init_gradients();
  // Both files have fewer than two stops and are refused, which leaves the two built-ins alone.
  EXPECT_EQ(GradientTable.size(), 2u);
  EXPECT_TRUE(Logged(" Skipped gradient \"one.grd\""));
  EXPECT_TRUE(Logged(" Skipped gradient \"name.grd\""));
  ActiveGradient = 0;
  init_gradients();
  EXPECT_EQ(ActiveGradient, 0) << "only an index above the count is lowered";
}

TEST_F(Resources, PatternsTooLargeOrCutShortAreSkippedWithTheirLogLine) {
  struct tcase {
    const char* file;
    std::string bytes;
    bool kept;
  } const cases[] = {
      {"wide.ttx", Pattern("Wide", 769, 10), false},
      {"tall.ttx", Pattern("Tall", 10, 513), false},
      {"largest.ttx", Pattern("Largest", 768, 512), true},
      {"small.ttx", Pattern("Small", 3, 2), true},
      {"cutpixels.ttx", Pattern("Cut", 4, 4, 47), false},
      {"cutpreview.ttx", Pattern("Prev", 4, 4, 48, 2, 2).substr(0, 30), false},
      {"hugepreview.ttx", Pattern("Huge", 4, 4).replace(4, 8, Le32(100000) + Le32(100000)), false},
      {"negative.ttx", Pattern("Neg", -4, 4, 0), false},
      {"header.ttx", "TTX\x1A", false},
  };
  // The limits are 768 by 512, so 769 and 513 fail by one. A 4 by 4 picture needs 48 bytes and
  // gets 47. In cutpreview.ttx the preview starts at byte 26, so cutting at 30 leaves 4 of its 12
  // bytes. In hugepreview.ttx the sides at offset 4 are overwritten, and their product no longer
  // fits in 32 bits.
  for (const tcase& c : cases) WriteAll(root / "Patterns" / c.file, c.bytes);
  ActivePattern = 0;
  init_patterns();
  ASSERT_EQ(PatternTable.size(), 2u);
  EXPECT_EQ(PatternTable[0].name, "Largest");
  EXPECT_EQ(PatternTable[1].name, "Small");
  EXPECT_EQ(PatternTable[1].filename, "small.ttx");
  EXPECT_EQ(PatternTable[1].preview, std::vector<uint8_t>(12, 0x11));
  for (const tcase& c : cases)
    EXPECT_EQ(Logged(std::string(" Skipped pattern \"") + c.file + "\""), !c.kept) << c.file;
  // An active index of 0 becomes 1 when patterns exist. Only the active pattern has its pixels
  // read at this point; the other keeps just its preview.
  EXPECT_EQ(ActivePattern, 1);
  EXPECT_EQ(ActivePatternName, "Largest");
  EXPECT_EQ(PatternTable[0].pixels.size(), 768u * 512u * 3u);
  EXPECT_EQ(PatternTable[0].pixels[250], 250);
  EXPECT_TRUE(PatternTable[1].pixels.empty()) << "read when first needed";
  ASSERT_EQ(LoadPatternPixels(2), 1);
  EXPECT_EQ(PatternTable[1].pixels,
            std::vector<uint8_t>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
  // Indexes count from 1, so with two patterns both 3 and 0 are outside the table and give 0.
  EXPECT_EQ(LoadPatternPixels(3), 0);
  EXPECT_EQ(LoadPatternPixels(0), 0);

  // A pattern whose file has gone is grey: at start-up 192, later 191.
  ActivePattern = 2;
  init_patterns();
  // Pattern 2 is active, so the pixels of pattern 1 have not been read when its file goes. The
  // load still returns 1, because grey pixels stand in for the lost ones.
  fs::remove(root / "Patterns" / "largest.ttx");
  ASSERT_EQ(LoadPatternPixels(1), 1);
  EXPECT_EQ(PatternTable[0].pixels[5], 191);
  fs::remove_all(root / "Patterns");
  init_patterns();
  EXPECT_EQ(ActivePattern, 0);
}

// What a module is handed as the current pattern: the active one's record,
// its pixels read when it is asked for, nil while no pattern is loaded.
TEST_F(Resources, TheCurrentPatternRecordIsTheActivePatternWithItsPixels) {
  WriteAll(root / "Patterns" / "a.ttx", Pattern("Alpha", 5, 3));
  WriteAll(root / "Patterns" / "b.ttx", Pattern("Beta", 768, 512));
  WriteAll(root / "Patterns" / "c.ttx", Pattern("Gamma", 1, 1));
  ActivePattern = 1;
  init_patterns();
  ASSERT_EQ(PatternTable.size(), 3u);
  struct tcase {
    int32_t active, width, height;
  } const cases[] = {{2, 768, 512}, {3, 1, 1}, {1, 5, 3}};
  // Pattern 1 was read by init_patterns, while 2 and 3 are read by the call itself. The sizes run
  // from one pixel to the largest allowed, and the last byte is checked too: for 5 by 3 that is
  // byte 44, with the value 44.
  for (const tcase& c : cases) {
    ActivePattern = c.active;
    tpattern& p = PatternTable[size_t(c.active - 1)];
    if (c.active != 1) { EXPECT_TRUE(p.pixels.empty()) << "read when first needed"; }
    const auto* r = static_cast<const tplgpattern*>(CurrentPatternRecord());
    ASSERT_NE(r, nullptr) << c.active;
    EXPECT_EQ(r->width, c.width);
    EXPECT_EQ(r->height, c.height);
    ASSERT_EQ(p.pixels.size(), size_t(c.width) * c.height * 3);
    EXPECT_EQ(r->pixels, p.pixels.data());
    EXPECT_EQ(r->pixels[size_t(c.width) * c.height * 3 - 1], (c.width * c.height * 3 - 1) % 251);
    EXPECT_EQ(CurrentPatternRecord(), r) << "the same record while the pattern stays";
  }
  // A pattern whose pixels are short is not handed out.
  PatternTable[0].pixels.resize(44);
  // Alpha needs 5 * 3 * 3 = 45 bytes and has 44 left, so the answer is null instead of a record
  // that promises more than it holds. Index 4 is past the three patterns and gives null as well.
  ActivePattern = 1;
  EXPECT_EQ(CurrentPatternRecord(), nullptr);
  ActivePattern = 4;
  EXPECT_EQ(CurrentPatternRecord(), nullptr);
  fs::remove_all(root / "Patterns");
  init_patterns();
  EXPECT_EQ(CurrentPatternRecord(), nullptr);
}

TEST_F(Resources, LayoutsAreNamesWithoutTheirEndingAtMost32) {
  for (int32_t i = 0; i < 40; ++i)
    WriteAll(root / "System" / ("layout" + std::to_string(100 + i) + ".lay"), "x");
  WriteAll(root / "System" / "notalayout.txt", "x");
  init_layouts();
  // 40 files are offered and 32 held. The names must come out as nine characters, such as
  // layout100, in rising order, and the text file must not appear.
  ASSERT_EQ(LayoutList.size(), size_t(maxlayouts));
  for (size_t i = 0; i < LayoutList.size(); ++i) {
    EXPECT_EQ(LayoutList[i].substr(0, 6), "layout");
    EXPECT_EQ(LayoutList[i].size(), 9u);
    if (i > 0) { EXPECT_LT(LayoutList[i - 1], LayoutList[i]); }
  }
}

TEST_F(Resources, StylesOfTheReadVersionsAreHeldAndOthersSkipped) {
  // A style file with either the first effect's expected parameters or the log line that refuses
  // it. Versions 2 and 3 of format 1 are read. A version 2 effect of kind 16 has three parameters
  // and gains a fourth, 75, on loading, while version 3 has to bring all four. An unknown kind
  // such as 99 is held with its parameters as they are.
  struct tcase {
    const char* file;
    std::string bytes;
    std::vector<int32_t> params;  // of the first effect, when held
    const char* log;
  } const cases[] = {
      {"v2.sty", Style(1, 2, {{16, 1, 5, 6, 7}}), {5, 6, 7, 75}, nullptr},
      {"v3.sty", Style(1, 3, {{16, 1, 5, 6, 7, 8}, {2, 0}}), {5, 6, 7, 8}, nullptr},
      {"v2other.sty", Style(1, 2, {{17, 1, 5, 6, 7, 8, 9, 1}}), {5, 6, 7, 8, 9, 1}, nullptr},
      {"unknown.sty", Style(1, 3, {{99, 1, 5}}), {5}, nullptr},
      {"v1.sty", Style(1, 1, {}), {}, " Skipping old non-compatible style v1.sty"},
      {"v4.sty", Style(1, 4, {}), {}, " Skipping old non-compatible style v4.sty"},
      {"format2.sty", Style(2, 3, {}), {}, " Skipping old non-compatible style format2.sty"},
      {"cut.sty",
       Style(1, 3, {{16, 1, 5, 6, 7, 8}}).substr(0, 20 + 64 * 64 * 4 + 20),
       {},
       " Skipping damaged style cut.sty (bad parameter count)"},
      {"count.sty",
       Style(1, 3, {}).replace(8, 4, Le32(2000000000)),
       {},
       " Skipping damaged style count.sty (bad effect count)"},
      // A bevel of a 1.3 style holds four parameters; a shadow ten.
      {"bevel3.sty",
       Style(1, 3, {{16, 1, 5, 6, 7}}),
       {},
       " Skipping damaged style bevel3.sty (bad parameter count)"},
      {"shadow3.sty",
       Style(1, 2, {{15, 1, 5, 6, 7}}),
       {},
       " Skipping damaged style shadow3.sty (bad parameter count)"},
      {"sign.sty",
       Style(1, 3, {}).replace(0, 4, "TSTX"),
       {},
       " Skipping damaged style sign.sty (bad signature)"},
      {"side.sty",
       Style(1, 3, {}).replace(12, 4, Le32(32)).substr(0, 20 + 32 * 64 * 4),
       {},
       " Skipping damaged style side.sty (bad preview size)"},
      {"preview.sty",
       Style(1, 3, {}).substr(0, 20 + 64 * 64 * 4 - 1),
       {},
       " Skipping damaged style preview.sty (preview cut short)"},
  };
  fs::create_directories(root / "Styles");
  // The damaged files are good ones with one thing changed: offset 8 holds the effect count and
  // offset 12 the preview width. side.sty is also cut to fit a width of 32, so only the side
  // itself is wrong. cut.sty ends after two of its four parameters.
  for (const tcase& c : cases) WriteAll(root / "Styles" / c.file, c.bytes);
  init_styles();
  size_t held = 0;
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.log != nullptr) {
      EXPECT_TRUE(Logged(c.log));
      continue;
    }
    ++held;
    const std::string path = (root / "Styles" / c.file).string();
    const tlivestyle* found = nullptr;
    // Looks the style up by its path, so the test does not depend on the order of the table.
    for (const tlivestyle& s : LiveStyleTable)
      if (s.path == path) found = &s;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->previewwidth, 64);
    EXPECT_EQ(found->preview, std::vector<uint8_t>(64 * 64 * 4, 0x7F));
    ASSERT_FALSE(found->effects.empty());
    EXPECT_EQ(found->effects[0].params, c.params);
  }
  // Nothing beyond the accepted files may be in the table, so a refused style that was logged but
  // still added would fail here.
  EXPECT_EQ(LiveStyleTable.size(), held);
}

TEST_F(Resources, AWrittenStyleReadsBackAndAnEmptyOneIs16404Bytes) {
  tlivestyle style;
  style.previewwidth = style.previewheight = 64;
  // Multiplying by 7 gives 256 different bytes before the values repeat, so a shifted or partly
  // written preview does not compare equal.
  for (int32_t i = 0; i < 64 * 64 * 4; ++i) style.preview.push_back(uint8_t(i * 7));
  fs::create_directories(root);
  style.path = (root / "style001.sty").string();
  ASSERT_TRUE(WriteStyleFile(style));
  const std::string empty = ReadAll(style.path);
  // 20 bytes of header and 64 * 64 * 4 = 16384 of preview. The header starts with the sign, format
  // 1, version 3 and an effect count of 0.
  ASSERT_EQ(empty.size(), 16404u);
  EXPECT_EQ(empty.substr(0, 12), std::string("TSTY\1\0\3\0\0\0\0\0", 12));
  EXPECT_EQ(empty.substr(12, 8), Le32(64) + Le32(64));

  // Replacing the file, with effects of every parameter shape.
  style.effects = {
      {15, 1, {1, 0, 0, 0, 50, 75, 0, 0, 5, 225}}, {2, 0, {}}, {17, 1, {3, 100, -1, 256, 0, 2}}};
  ASSERT_TRUE(WriteStyleFile(style));
  const std::string bytes = ReadAll(style.path);
  // Three effect headers of 12 bytes and 10 + 0 + 6 parameters of 4 bytes add 100, which makes
  // 16504.
  EXPECT_EQ(bytes.size(), 16404u + 3 * 12 + 16 * 4);
  EXPECT_EQ(bytes.substr(16404, 12), Le32(15) + Le32(1) + Le32(10));
  tlivestyle back;
  std::string reason;
  ASSERT_TRUE(ParseStyle(bytes, back, reason)) << reason;
  EXPECT_EQ(back.preview, style.preview);
  ASSERT_EQ(back.effects.size(), 3u);
  for (size_t e = 0; e < 3; ++e) {
    EXPECT_EQ(back.effects[e].kind, style.effects[e].kind);
    EXPECT_EQ(back.effects[e].enabled, style.effects[e].enabled);
    EXPECT_EQ(back.effects[e].params, style.effects[e].params);
  }

  // A folder that is not there: nothing written, false.
  style.path = (root / "missing" / "style002.sty").string();
  // WriteStyleFile does not create folders, so a caller has to make sure the style's folder
  // exists.
  EXPECT_FALSE(WriteStyleFile(style));
  EXPECT_FALSE(fs::exists(style.path));
}

TEST_F(Resources, ThePaletteFileIsFoundAndReadUpTo1024Colours) {
  // A bare name is looked up in the gradient folder, and %Tobra32% stands for the program folder,
  // with either kind of slash behind it. A colour takes three bytes: 3500 bytes are cut to 1024
  // colours, and 10 bytes give 3 with one byte left over. The last case writes its file under
  // another name, so the key finds nothing.
  struct tcase {
    std::string key;
    fs::path file;
    size_t bytes;
    int32_t colours;
  } const cases[] = {
      {"default.pal", root / "Gradient" / "default.pal", 3500, 1024},
      {"%Tobra32%/Other/small.pal", root / "Other" / "small.pal", 10, 3},
      {"%Tobra32%\\Other\\six.pal", root / "Other" / "six.pal", 6, 2},
      {"%Tobra32%/Other/empty.pal", root / "Other" / "empty.pal", 0, 0},
      {"missing.pal", root / "Gradient" / "nothere.pal", 30, 0},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.key);
    std::string data;
    for (size_t i = 0; i < c.bytes; ++i) data += char(i * 7);
    WriteAll(c.file, data);
    Palette = c.key;
    // A count no load can give, so a result of 0 shows that LoadPalette set it itself.
    PaletteColorCount = -1;
    LoadPalette();
    EXPECT_EQ(PaletteColorCount, c.colours);
    if (c.colours > 0) {
      EXPECT_EQ(PaletteColors[1], 7);
      EXPECT_EQ(PaletteColors[c.colours * 3 - 1], uint8_t((c.colours * 3 - 1) * 7));
    }
  }
}

TEST_F(Resources, ModuleLibrariesAreReleasedAndCleared) {
  // Static, so the lambda below can reach the array without a capture.
  static void* handles[3];
  handles[0] = nullptr;
  handles[1] = handles[2] = LoadModuleStr("libm.so.6");
  ASSERT_NE(handles[1], nullptr);
  // A second load of the same library gives the third entry a load of its own to release. The
  // first entry stays null, as for a module that was never loaded.
  handles[2] = LoadModuleStr("libm.so.6");
  // The hook hands over the addresses of the handles, not their values, which is how
  // UnloadModuleLibraries can set them to null.
  modulelibraryhandleshook = [](std::vector<void**>& list) {
    for (void*& h : handles) list.push_back(&h);
  };
  UnloadModuleLibraries();
  modulelibraryhandleshook = nullptr;
  for (void* h : handles) EXPECT_EQ(h, nullptr);
}

// The program folder the build lays out: every library of it loads, and
// no loader has anything to say about it.
TEST_F(Resources, TheShippedLibrariesLoadWithoutAWord) {
  const std::string program = std::getenv("TOBRA_TEST_PROGRAM_DIR");
  systemfolder = program + "/System";
  Patterns = program + "/Patterns";
  Gradients = program + "/Gradient";
  Palette = "default.pal";
  ActiveColorMixer = 1;
  // This thread's lines, held out of the log: other test programs write to
  // the same log meanwhile, of files they refuse on purpose.
  std::vector<std::string> lines;
  // Lines go to the vector until the call with nullptr below, which must come before the vector
  // goes out of scope.
  HoldDebugLogLines(&lines);
  init_mixers();
  init_gradients();
  init_patterns();
  LoadPalette();
  HoldDebugLogLines(nullptr);
  EXPECT_EQ(MixerTable.size(), 10u);
  // The two built-in gradients are included, so ten come from files. These counts have to change
  // with the libraries that the build lays out.
  EXPECT_EQ(GradientTable.size(), 12u);
  EXPECT_EQ(PatternTable.size(), 18u);
  EXPECT_FALSE(MixerTable[0].body.empty());
  EXPECT_EQ(PaletteColorCount, 216 + 31);  // the greys in steps of 8 besides the web ones
  for (const tgradient& g : GradientTable) EXPECT_GE(g.count, 2) << g.name;
  // The loaders' own lines for a file they refuse.
  for (const std::string& line : lines)
    for (const char* refused : {" Skipped ", " Skipping ", "  Mixer:Body"})
      EXPECT_NE(line.rfind(refused, 0), 0u) << line;
  EXPECT_EQ(messagecount, 0);
}

}  // namespace
}  // namespace tobra
