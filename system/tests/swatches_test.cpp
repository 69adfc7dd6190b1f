// Swatch files refused or read by their header, counts and bytes; the
// shipped sets against Little CMS; keyboard lines, dead keys and the active
// keyboard; the locale list.
#include "system/swatches.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "helpers/lcms_adapter.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "system/config_keys.h"
#include "toolkit/menus.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

// Copies the bytes as they lie in memory, so the order is the host's: on a little-endian machine 1
// becomes 01 00 00 00.
std::string Le32(int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

// A length byte, then the text, then zeros up to the field size. The length is passed apart from
// the text so that a test can state one that is untrue. Short("Red", 32, 3) gives the byte 3, the
// three letters and 28 zeros; text longer than field - 1 is cut. The field must be at least one
// byte.
std::string Short(const std::string& text, size_t field, uint8_t length) {
  std::string s(field, '\0');
  s[0] = char(length);
  std::memcpy(s.data() + 1, text.data(), std::min(text.size(), field - 1));
  return s;
}

// Builds 256 bytes: a 4-byte signature, three 4-byte integers and the 240-byte name field. The
// signature is read for exactly four characters, so a shorter one may not be passed.
std::string Header(int32_t v1, int32_t v2, int32_t n, const std::string& name = "Set",
                   const char* signature = "TSW>") {
  return std::string(signature, 4) + Le32(v1) + Le32(v2) + Le32(n) +
         Short(name, 240, uint8_t(name.size()));
}

// One colour record of 44 bytes: a 32-byte name field and three 4-byte floats. A length of 0
// stands for the real length of the name; other values go into the length byte unchecked.
std::string Color(const std::string& name, float L, float a, float b, uint8_t length = 0) {
  std::string s = Short(name, 32, length ? length : uint8_t(name.size()));
  for (float f : {L, a, b}) {
    std::string v(4, '\0');
    std::memcpy(v.data(), &f, 4);
    s += v;
  }
  return s;
}

// Each test gets an empty folder that serves as both the swatch and the system folder, since both
// paths are globals the loaders read. The tests write their files there and call the loader again
// to see the change.
class SwatchesAndKeyboards : public ::testing::Test {
 protected:
  void SetUp() override {
    kept = {Gradients, systemfolder};
    // The process id and the test name keep test programs that run at the same time out of each
    // other's folders. The removal below clears what an earlier run with the same id may have
    // left.
    root = fs::path(GetTempFolder()) /
           ("swatches-" + std::to_string(getpid()) + "-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    fs::create_directories(root);
    Gradients = systemfolder = root.string();
    // A log of this test's own (test programs run side by side).
    SetDataFolderOverride((root / "log").string());
    ResetDebugLog();
  }
  // Restores the globals before the folder goes, so that neither the paths nor the log still point
  // into it when it is deleted.
  void TearDown() override {
    FreeSwatchesAndKeyboards();
    Gradients = kept[0], systemfolder = kept[1];
    SetDataFolderOverride("");
    ResetDebugLog();
    fs::remove_all(root);
  }
  // The old Gradients first, then the old systemfolder; TearDown reads them back by these
  // positions.
  std::vector<std::string> kept;
  fs::path root;
};

// Calls the parser directly on bytes in memory, without files or menus. The count in the header
// must be covered by the bytes behind it, while surplus bytes are allowed.
TEST_F(SwatchesAndKeyboards, SwatchFilesByHeaderAndCount) {
  // Two records of 44 bytes, 88 in all; the case cut to 87 bytes therefore lacks just the last
  // byte of the second colour.
  const std::string two = Color("Red", 54.29f, 80.8f, 69.89f) + Color("Deep", 1, 2, 3);
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
    size_t colors;
  } cases[] = {
      {"empty set", Header(1, 1, 0), true, 0},
      {"two colours", Header(1, 1, 2) + two, true, 2},
      {"bytes after the colours", Header(1, 1, 1) + two, true, 1},
      {"second int32 2", Header(1, 2, 0), false, 0},
      {"first int32 0", Header(0, 1, 0), false, 0},
      {"signature", Header(1, 1, 0, "Set", "TSW<"), false, 0},
      {"short header", Header(1, 1, 0).substr(0, 255), false, 0},
      {"count past the bytes", Header(1, 1, 3) + two, false, 0},
      {"count past the bytes by one byte", Header(1, 1, 2) + two.substr(0, 87), false, 0},
      {"negative count", Header(1, 1, -1) + two, false, 0},
      {"absurd count", Header(1, 1, 0x7FFFFFFF) + two, false, 0},
  };
  for (const Case& c : cases) {
    tswatch set;
    EXPECT_EQ(
        ParseSwatchFile(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), set),
        c.accepted)
        << c.name;
    // Refused input must leave the set without colours, even where the bytes hold two whole
    // records before the point of failure.
    EXPECT_EQ(set.colors.size(), c.colors) << c.name;
  }
  // Names are cut to their fields whatever their length byte says.
  const std::string longnames =
      Header(1, 1, 1, std::string(239, 'n')) + Color(std::string(40, 'c'), 50, -20, 30.5f, 255);
  std::string bytes = longnames;
  // Byte 16 follows the signature and the three integers (4 + 12), so it is the length byte of the
  // set name. It now claims 255 in a field with room for 239.
  bytes[16] = char(255);
  tswatch set;
  ASSERT_TRUE(ParseSwatchFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), set));
  EXPECT_EQ(set.name, std::string(239, 'n'));
  ASSERT_EQ(set.colors.size(), 1u);
  EXPECT_EQ(set.colors[0].name, std::string(31, 'c'));
  EXPECT_EQ(set.colors[0].L, 50.0f);
  EXPECT_EQ(set.colors[0].a, -20.0f);
  EXPECT_EQ(set.colors[0].b, 30.5f);
}

// Runs the loader twice in one test, first on an empty folder and then on a filled one, so the
// second run must also replace the menu entry of the first.
TEST_F(SwatchesAndKeyboards, SwatchLoaderSortsSkipsBadFilesAndBuildsTheMenu) {
  init_swatches();
  ASSERT_NE(SwatchMenu, nullptr);
  ASSERT_EQ(SwatchMenu->count, 1);
  EXPECT_EQ(SwatchMenu->items[0].caption, "none");
  // An empty folder still gives a menu with one entry, disabled so that it can't be chosen.
  EXPECT_EQ(SwatchMenu->items[0].flags, midisabled);

  WriteAll(root / "b.tsw", Header(1, 1, 0, "Zebra"));
  // The upper-case extension must be accepted too. This file holds the name that sorts first
  // although it is written second.
  WriteAll(root / "a.TSW", Header(1, 1, 1, "Autumn") + Color("Leaf", 40, 30, 50));
  WriteAll(root / "bad.tsw", Header(1, 2, 0, "Bad"));
  WriteAll(root / "other.txt", Header(1, 1, 0, "Other"));
  // Remembers the log's length so that the search below starts behind everything written so far
  // and finds only messages of the second run.
  const size_t mark = ReadAll(DebugLogPath()).size();
  init_swatches();
  ASSERT_EQ(SwatchTable.size(), 2u);
  EXPECT_EQ(SwatchTable[0].name, "Autumn");
  EXPECT_EQ(SwatchTable[1].name, "Zebra");
  // Two entries, not three: "none" is gone once there are sets, and the menu follows the order of
  // the table.
  ASSERT_EQ(SwatchMenu->count, 2);
  EXPECT_EQ(SwatchMenu->items[1].caption, "Zebra");
  EXPECT_NE(
      ReadAll(DebugLogPath()).find(" Incorrect swatch file " + (root / "bad.tsw").string(), mark),
      std::string::npos);
}

// The shipped sets hold what Little CMS makes of their sRGB colours: turned
// back (8-bit Lab, relative colorimetric) each lands within one step.
TEST_F(SwatchesAndKeyboards, ShippedSwatchesAgreeWithLittleCms) {
  // The environment variable must be set, because a std::string may not be built from a null
  // pointer.
  Gradients = std::string(std::getenv("TOBRA_TEST_PROGRAM_DIR")) + "/Gradient";
  init_swatches();
  ASSERT_GE(SwatchTable.size(), 3u);
  InitColorManagement();
  ASSERT_TRUE(colormanagementavailable);
  WaitForColorTransforms();
  // Colours whose names don't spell out their value, with the sRGB bytes to convert for them.
  const struct {
    const char* name;
    uint8_t r, g, b;
  } named[] = {
      {"Black", 0, 0, 0}, {"White", 255, 255, 255}, {"Red", 255, 0, 0}, {"Navy", 0, 0, 128}};
  size_t checked = 0;
  for (const tswatch& set : SwatchTable)
    for (const tswatchcolor& c : set.colors) {
      unsigned r = 0, g = 0, b = 0;
      // Reads a name such as "#FF8000" as 255, 128, 0. A name without the leading # yields no
      // fields, and the colour counts as known only if it is in the list above.
      bool known = std::sscanf(c.name.c_str(), "#%02X%02X%02X", &r, &g, &b) == 3;
      for (const auto& n : named)
        if (c.name == n.name) r = n.r, g = n.g, b = n.b, known = true;
      // A name that gives no sRGB value has nothing to compare with, so it is passed over and not
      // counted.
      if (!known) continue;
      uint8_t L = 0, A = 0, B = 0;
      ASSERT_TRUE(RgbToLabPixel(uint8_t(r), uint8_t(g), uint8_t(b), L, A, B));
      // Brings the stored floats to the 8-bit scale: L from 0..100 to 0..255, so 50 becomes 127.5,
      // and a and b shifted by 128, so -20 becomes 108.
      EXPECT_NEAR(c.L * 255.0f / 100.0f, L, 1.0f) << set.name << " " << c.name;
      EXPECT_NEAR(c.a + 128.0f, A, 1.0f) << set.name << " " << c.name;
      EXPECT_NEAR(c.b + 128.0f, B, 1.0f) << set.name << " " << c.name;
      ++checked;
    }
  // Colours with unknown names are skipped silently, so without this bound the test would pass
  // after comparing nothing.
  EXPECT_GT(checked, 216u);
  DoneColorManagement();
}

// Each line is parsed on its own and must give exactly one key. Digits that can't be read or are
// absent count as 0 instead of dropping the line, a closing carriage return is not part of the
// label, and a label is cut after 23 characters.
TEST_F(SwatchesAndKeyboards, KeyboardLines) {
  struct Case {
    const char* line;
    int32_t typed, produced;
    const char* label;
    bool dead;
  } cases[] = {
      {"0x0061 0x00e1 acute", 0x61, 0xE1, "acute", true},
      {"0x0041 0x00C4 dieresis\r", 0x41, 0xC4, "dieresis", true},
      {"0xzz61 0x0042 letters", 0, 0x42, "letters", false},
      {"0x0062 0x0063 a label that goes on past its field", 0x62, 0x63, "a label that goes on pa",
       false},
      {"0x0062 0x0063", 0x62, 0x63, "", false},
      {"0x00", 0, 0, "", false},
      {"0x0063 0x0064 Acute", 0x63, 0x64, "Acute", false},  // labels are exact
  };
  for (const Case& c : cases) {
    tkeyboard k;
    ParseKeyboardText(c.line, k);
    ASSERT_EQ(k.keys.size(), 1u) << c.line;
    EXPECT_EQ(k.keys[0].typed, c.typed) << c.line;
    EXPECT_EQ(k.keys[0].produced, c.produced) << c.line;
    EXPECT_EQ(k.keys[0].label, c.label) << c.line;
    EXPECT_EQ(IsDeadKeyLabel(k.keys[0].label), c.dead) << c.line;
  }
  tkeyboard k;
  // Only the last line counts, though it has no line end. A comment, a leading blank, an empty
  // line, a bracketed name and a line starting "1x" are all passed over.
  ParseKeyboardText("# comment\n 0x0061 0x0062 x\n\n[grave]\n1x0061\n0x0070 0x0071 p", k);
  ASSERT_EQ(k.keys.size(), 1u);
  EXPECT_EQ(k.keys[0].typed, 0x70);
}

TEST_F(SwatchesAndKeyboards, KeyboardsAndLocales) {
  init_locales();
  // ActiveKeyboard counts from 1, so 0 means that there is none; the menu exists all the same.
  EXPECT_EQ(ActiveKeyboard, 0);
  EXPECT_TRUE(KeyboardTable.empty());
  EXPECT_FALSE(localesfound);
  ASSERT_NE(KeyboardMenu, nullptr);

  WriteAll(root / "De.key", "0x0079 0x007a y\n");
  init_locales();
  EXPECT_EQ(ActiveKeyboard, 1);  // no English one: the first

  // Written against name order, so that no file system lists them sorted by
  // chance of creation.
  WriteAll(root / "en.us.key", "0x0061 0x00e1 acute\n0x0062 0x0062 b\n");
  WriteAll(root / "Zulu.key", "");
  WriteAll(root / "Swiss.key", "");
  WriteAll(root / "Polish.key", "");
  WriteAll(root / "International.key", "0x0027 0x00b4 acute\n");
  WriteAll(root / "French.key", "");
  WriteAll(root / "EN.key", "0x0061 0x0061 a\n");
  WriteAll(root / "Czech.key", "");
  WriteAll(root / "Empty.loc", "");
  WriteAll(root / "Basque.loc", "");
  WriteAll(root / "x.loc.txt", "");
  fs::create_directories(root / "Locked.key");  // a folder: not a keyboard
  init_locales();
  // Byte order, not dictionary order: "en.us" comes after "Zulu" because capitals have lower codes
  // than small letters. Only the last extension is taken off, so en.us.key keeps its first dot.
  const std::vector<std::string> names = {"Czech",  "De",    "EN",   "French", "International",
                                          "Polish", "Swiss", "Zulu", "en.us"};
  ASSERT_EQ(KeyboardTable.size(), names.size());
  ASSERT_EQ(KeyboardMenu->count, int32_t(names.size()));
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(KeyboardMenu->items[i].caption, names[i]);
  // In name order the later of the two English keyboards is the active one.
  EXPECT_EQ(ActiveKeyboard, 9);
  // The key counts show that the contents were sorted along with the names: en.us has two lines
  // and International one.
  EXPECT_EQ(KeyboardTable[8].keys.size(), 2u);
  EXPECT_EQ(KeyboardTable[4].keys.size(), 1u);
  EXPECT_TRUE(localesfound);
  ASSERT_EQ(LocaleMenu->count, 2);
  EXPECT_EQ(LocaleMenu->items[0].caption, "Basque");
  EXPECT_EQ(LocaleMenu->items[1].caption, "Empty");

  // The shipped keyboards: English active, the accents as dead keys.
  systemfolder = std::string(std::getenv("TOBRA_TEST_PROGRAM_DIR")) + "/System";
  init_locales();
  ASSERT_EQ(KeyboardTable.size(), 2u);
  ASSERT_EQ(ActiveKeyboard, 1);
  EXPECT_EQ(KeyboardMenu->items[0].caption, "EN");
  EXPECT_EQ(KeyboardMenu->items[1].caption, "International");
  const tkeyboard& intl = KeyboardTable[1];
  std::vector<std::string> dead;
  for (const tkeyboard_key& key : intl.keys)
    if (IsDeadKeyLabel(key.label)) dead.push_back(key.label);
  // Compares the whole list, so a missing, doubled or moved accent in the shipped file fails too.
  EXPECT_EQ(dead, (std::vector<std::string>{"grave", "acute", "circumflex", "dieresis", "tilde",
                                            "cedilla", "caron", "ring", "breve", "ogonek"}));
  // The index is one less than ActiveKeyboard. The active English keyboard must change no key, so
  // each one produces what was typed and none is dead.
  for (const tkeyboard_key& key : KeyboardTable[size_t(ActiveKeyboard - 1)].keys) {
    EXPECT_EQ(key.typed, key.produced);
    EXPECT_FALSE(IsDeadKeyLabel(key.label)) << key.label;
  }
  EXPECT_EQ(KeyboardTable[size_t(ActiveKeyboard - 1)].keys.size(), 95u);
  EXPECT_TRUE(localesfound);
}

}  // namespace
}  // namespace tobra
