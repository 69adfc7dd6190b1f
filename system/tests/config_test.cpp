// The key table, reading and writing every key, the window records, and
// SystemInit and ConfigSave on real files in a program folder of the test's
// own.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "system/config.h"
#include "system/config_keys.h"
#include "toolkit/filerequester.h"
#include "toolkit/dirtree.h"
#include "system/ini.h"
#include "system/tests/catalogue_support.h"
#include "system/translate.h"
#include "system/windowplace.h"
#include "image/image.h"
#include "image/memory.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_msgbox.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_screen.h"
#include "cmake/test_files.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

fs::path BuiltProgramFolder() { return fs::path(std::getenv("TOBRA_TEST_PROGRAM_DIR")); }

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(std::getenv("TMPDIR")) /
             ("config-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
    savedprogram = programfolder;
    savedconfig = std::getenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    IniReleaseMemory();
    programfolder = savedprogram;
    setenv("XDG_CONFIG_HOME", savedconfig.c_str(), 1);
    BrushFxCount = 0;
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // Opens a document of the shipped text with these lines added in front,
  // and reads every key from it.
  void Load(const std::string& lines) {
    WriteAll(folder / "win32.ini", lines + ShippedConfigText());
    ASSERT_TRUE(IniOpenFile((folder / "win32.ini").string()));
    RetrieveVariables();
    IniReleaseMemory();
  }
  fs::path folder;
  std::string savedprogram, savedconfig;
};

TEST_F(ConfigTest, TheWriteOrderNamesEveryWrittenKeyOnce) {
  std::set<std::string> names, written;
  for (std::size_t i = 0; i < configkeycount; ++i)
    EXPECT_TRUE(names.insert(configkeys[i].name).second) << configkeys[i].name;
  for (std::size_t i = 0; i < configwriteordercount; ++i) {
    const tconfigkey* k = FindConfigKey(configwriteorder[i]);
    ASSERT_NE(k, nullptr) << configwriteorder[i];
    EXPECT_EQ(k->flags & keyreadonly, 0u) << k->name;
    EXPECT_TRUE(written.insert(k->name).second) << k->name;
  }
  for (std::size_t i = 0; i < configkeycount; ++i)
    if ((configkeys[i].flags & keyreadonly) == 0) {
      EXPECT_EQ(written.count(configkeys[i].name), 1u) << configkeys[i].name;
    }
}

TEST_F(ConfigTest, TheBuildShipsTheTableInAllThreeFiles) {
  const std::string text = ShippedConfigText();
  for (const char* name : {"config.w32", "win32.ini", "config.def"})
    EXPECT_EQ(ReadAll(BuiltProgramFolder() / name), text) << name;
  // Every shipped key reads back with its shipped value, sections in order.
  WriteAll(folder / "shipped.ini", text);
  ASSERT_TRUE(IniOpenFile((folder / "shipped.ini").string()));
  std::vector<std::string> sections;
  for (const tinivariable& e : initable)
    if (e.name[0] == '[') sections.push_back(e.name);
  EXPECT_EQ(sections,
            std::vector<std::string>({"[Tobra32]", "[Environment]", "[Desktop]", "[Directories]",
                                      "[Misc]", "[Recent]", "[DialogConfig]", "[System]"}));
  for (std::size_t i = 0; i < configkeycount; ++i) {
    const tconfigkey& k = configkeys[i];
    if (k.flags & keynotshipped) continue;
    EXPECT_EQ(IniGetString(k.name), k.shipped) << k.name;
  }
}

TEST_F(ConfigTest, EveryClampHoldsAtBothEnds) {
  BrushFxCount = 10;
  std::string below, above;
  for (std::size_t i = 0; i < configkeycount; ++i) {
    const tconfigkey& k = configkeys[i];
    if ((k.flags & keyclamped) == 0) continue;
    const int32_t max = (k.flags & keybrushfxmax) ? BrushFxCount : k.max;
    below += std::string(k.name) + "=" + std::to_string(int64_t{k.min} - 1) + "\n";
    above += std::string(k.name) + "=" + std::to_string(int64_t{max} + 1) + "\n";
  }
  for (const bool low : {true, false}) {
    Load(low ? below : above);
    for (std::size_t i = 0; i < configkeycount; ++i) {
      const tconfigkey& k = configkeys[i];
      if ((k.flags & keyclamped) == 0) continue;
      const int32_t max = (k.flags & keybrushfxmax) ? BrushFxCount : k.max;
      // A key whose 0 stands for its default takes the default at its low
      // end; a memory budget outside its range, the shipped one.
      int32_t want = low ? (k.min == 0 && k.zero != 0 ? k.zero : k.min) : max;
      if (k.number == &MaxMemoryUse) want = std::atoi(k.shipped);
      EXPECT_EQ(*k.number, want) << k.name;
    }
  }
}

// A settings file of extreme numbers (every one the lowest int32, then the
// highest): every integer key has a range and stays in it, colours stay
// colours, gamma factors stay within ten.
TEST_F(ConfigTest, ExtremeNumbersStayInEveryKeysRange) {
  BrushFxCount = 10;
  for (const char* extreme : {"-2147483648", "2147483647"}) {
    std::string lines;
    for (std::size_t i = 0; i < configkeycount; ++i) {
      const tconfigkey& k = configkeys[i];
      const std::string v = extreme;
      if (k.type == keyinteger || k.type == keygamma) lines += std::string(k.name) + "=" + v + "\n";
      else if (k.type == keycolor)
        lines += std::string(k.name) + "=" + v + "," + v + "," + v + "\n";
    }
    Load(lines);
    for (std::size_t i = 0; i < configkeycount; ++i) {
      const tconfigkey& k = configkeys[i];
      if (k.type == keyinteger) {
        ASSERT_NE(k.flags & keyclamped, 0u) << k.name << " has no range";
        const int32_t max = (k.flags & keybrushfxmax) ? BrushFxCount : k.max;
        EXPECT_GE(*k.number, std::min(k.min, k.zero)) << k.name << " " << extreme;
        EXPECT_LE(*k.number, std::max(max, k.zero)) << k.name << " " << extreme;
      } else if (k.type == keycolor) {
        for (int32_t c = 0; c < 3; ++c) {
          EXPECT_GE(k.number[c], 0) << k.name;
          EXPECT_LE(k.number[c], 255) << k.name;
        }
      } else if (k.type == keygamma) {
        EXPECT_LE(std::abs(*k.real), 10.0f) << k.name;
      }
    }
    EXPECT_EQ(MaxMemoryUse, 512) << extreme;
  }
}

// The main window's place and size come inside the visible desktop, its
// frame counted in; a place that fits stays.
TEST_F(ConfigTest, TheMainWindowIsFittedToTheDesktop) {
  struct tcase {
    int32_t x, y, w, h;  // as read
    int32_t left, top, right, bottom, framew, frameh;
    int32_t wantx, wanty, wantw, wanth;
  } cases[] = {
      {-1600, -1200, 640, 480, 0, 0, 1280, 1024, 4, 24, 0, 0, 640, 480},
      {3200, 2400, 2000, 2000, 0, 0, 1280, 1024, 4, 24, 0, 0, 1276, 1000},
      {3200, 2400, 640, 480, 0, 0, 1280, 1024, 4, 24, 636, 520, 640, 480},
      {100, 80, 1020, 692, 0, 0, 1280, 1024, 4, 24, 100, 80, 1020, 692},
      // A panel along the top: the work area starts below it.
      {0, 0, 1020, 692, 0, 30, 1280, 1024, 0, 0, 0, 30, 1020, 692},
  };
  for (const tcase& c : cases) {
    WindowPosX = c.x, WindowPosY = c.y, WindowSizeX = c.w, WindowSizeY = c.h;
    FitMainWindowPlace(c.left, c.top, c.right, c.bottom, c.framew, c.frameh);
    EXPECT_EQ(WindowPosX, c.wantx) << c.x << "," << c.y;
    EXPECT_EQ(WindowPosY, c.wanty) << c.x << "," << c.y;
    EXPECT_EQ(WindowSizeX, c.wantw) << c.x << "," << c.y;
    EXPECT_EQ(WindowSizeY, c.wanth) << c.x << "," << c.y;
  }
}

TEST_F(ConfigTest, ReadingRulesOfSingleKeys) {
  BrushFxCount = 10;
  PreviousTool = 7;
  Load(
      "WindowSizeX=5000\nWindowPosX=-5000\nUsage=0\nToolBrushFX=99\nClipboards=0\n"
      "DirBrowserXsize=0\nGamma=150\nGammaRed=-25\nTextFontSize=0\nTool4=1\nTool5=011111111\n"
      "Brushes=%Tobra32%\\Brushes\\%Tobra32%\nPalette=%Tobra32%\\Gradient\\my.pal\n"
      "ImageBorder=FALSE\nActiveColor=1,2,3\n");
  EXPECT_EQ(WindowSizeX, 2000);
  EXPECT_EQ(WindowPosX, -1600);
  EXPECT_EQ(Usage, 4);
  EXPECT_EQ(ToolBrushFX, 10);
  EXPECT_EQ(Clipboards, 10);
  EXPECT_EQ(DirBrowserXsize, 427);
  EXPECT_FLOAT_EQ(Gamma, 1.5f);
  EXPECT_FLOAT_EQ(GammaRed, -0.25f);
  EXPECT_EQ(TextFontSize, 1);
  EXPECT_EQ(ActiveTool, 16);
  EXPECT_EQ(PreviousTool, 0);
  EXPECT_EQ(std::vector<int32_t>(Tool4, Tool4 + 6), std::vector<int32_t>({1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<int32_t>(Tool5, Tool5 + 7), std::vector<int32_t>({0, 1, 1, 1, 1, 1, 1}));
  // Only the first "%Tobra32%" is the root; "\" become "/".
  EXPECT_EQ(Brushes, programfolder + "/Brushes/%Tobra32%");
  EXPECT_EQ(Palette, "%Tobra32%\\Gradient\\my.pal");
  EXPECT_EQ(ImageBorder, 1);
  EXPECT_EQ(std::vector<int32_t>(ActiveColor, ActiveColor + 3), std::vector<int32_t>({1, 2, 3}));
  // A key missing from every file reads as 0, without a clamp.
  WriteAll(folder / "bare.ini", "[System]\n");
  ASSERT_TRUE(IniOpenFile((folder / "bare.ini").string()));
  RetrieveVariables();
  EXPECT_EQ(ActiveTool, 0);
  EXPECT_EQ(Usage, 4);
  EXPECT_EQ(Clipboards, 10);
}

TEST_F(ConfigTest, WindowRecordsDecodeAndKeepTheirFields) {
  int32_t x1, y1, x2, y2, open, collapsed, workspace;
  struct tcase {
    const char* record;
    int32_t want[7];  // x1 y1 x2 y2 open collapsed workspace
  } cases[] = {
      {"00100120056006905400", {12, 56, 69, 540, 1, 0, 0}},
      {"030-0120056006905401", {0, 56, 69, 540, 0, 1, 3}},
      {"", {0, 0, 0, 0, 0, 0, 1}},
      {"0110012", {12, 0, 0, 0, 1, 0, 1}},
      {"x1100120056006905400", {12, 56, 69, 540, 1, 0, 0}},
  };
  for (const tcase& c : cases) {
    ReadWindowRecord(c.record, x1, y1, x2, y2, open, collapsed, workspace);
    EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2, open, collapsed, workspace}),
              std::vector<int32_t>(c.want, c.want + 7))
        << c.record;
  }
  // Coordinates outside 0..9999 are clamped so the record reads back.
  EXPECT_EQ(FormatWindowRecord(2, 1, 12, -5, 12345, 9999, 1), "02100120000999999991");
  ReadWindowRecord(FormatWindowRecord(2, 1, 12, -5, 12345, 9999, 1), x1, y1, x2, y2, open,
                   collapsed, workspace);
  EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({12, 0, 9999, 9999}));

  Load(
      "ToolWindow=01111112222333344441\nAnimationWindow=05111112222333344441\n"
      "FileManager=05111112222333344441\n");
  const twindowmemory& tool = windowmemory[wmToolWindow];
  EXPECT_EQ(std::vector<int32_t>(
                {tool.x1, tool.y1, tool.x2, tool.y2, tool.open, tool.collapsed, tool.workspace}),
            std::vector<int32_t>({1111, 2222, 0, 0, 0, 0, 1}));
  const twindowmemory& anim = windowmemory[wmAnimationWindow];
  EXPECT_EQ(std::vector<int32_t>(
                {anim.x1, anim.y1, anim.x2, anim.y2, anim.open, anim.collapsed, anim.workspace}),
            std::vector<int32_t>({1111, 2222, 0, 0, 1, 1, 5}));
  const twindowmemory& files = filemanagerrect;
  EXPECT_EQ(std::vector<int32_t>({files.x1, files.y1, files.x2, files.y2, files.open,
                                  files.collapsed, files.workspace}),
            std::vector<int32_t>({1111, 2222, 3333, 4444, 0, 0, 1}));
}

// Load, change every key, save, load: each written key comes back as it
// was set, key by key.
TEST_F(ConfigTest, EveryKeySurvivesASaveAndALoad) {
  Load("");
  int32_t n = 1;
  for (std::size_t i = 0; i < configkeycount; ++i) {
    const tconfigkey& k = configkeys[i];
    ++n;
    switch (k.type) {
      case keyboolean: *k.number = n & 1; break;
      case keyinteger:
        *k.number = (k.flags & keyclamped) ? k.min + 1 : n;
        if (k.flags & keybrushfxmax) *k.number = 2;
        break;
      case keytext:
      case keypath: *k.text = "text " + std::to_string(n); break;
      case keycolor:
        for (int c = 0; c < 3; ++c) k.number[c] = (n + c) % 256;  // a colour: 0..255
        break;
      case keyflags:
        for (int c = 0; c < k.count; ++c) k.number[c] = (n + c) & 1;
        break;
      case keygamma: *k.real = static_cast<float>(n) / 100.0f; break;
      case keywindow: *k.window = {n, n + 1, n + 2, n + 3, 0, 0, 1, 0}; break;
    }
  }
  for (int32_t i = 0; i < recentfontmax; ++i) recentfonts[i] = "Font " + std::to_string(i);
  recentfontcount = recentfontmax;
  BrushFxCount = 5;
  const int32_t tip = ActiveTip;

  // What each key must read back as: the holder's text form now.
  ASSERT_TRUE(IniOpenFile((folder / "win32.ini").string()));
  StoreVariables();
  std::map<std::string, std::string> expected;
  for (const tinivariable& e : initable) expected[e.name] = e.value;
  ASSERT_TRUE(IniSaveToFile());
  IniReleaseMemory();
  EXPECT_EQ(ActiveTip, tip + 1);
  EXPECT_EQ(Maximized, 0);

  // Clear every holder, then read the saved file.
  for (std::size_t i = 0; i < configkeycount; ++i) {
    const tconfigkey& k = configkeys[i];
    if (k.number) *k.number = -99;
    if (k.text) k.text->clear();
    if (k.real) *k.real = -99.0f;
    if (k.window) *k.window = {};
  }
  ASSERT_TRUE(IniOpenFile((folder / "win32.ini").string()));
  RetrieveVariables();
  StoreVariables();  // the text form of what was read
  for (const tinivariable& e : initable) {
    const tconfigkey* k = FindConfigKey(e.name);
    if (k == nullptr || (k->flags & (keyreadonly | keynotread))) continue;
    if (k->number == &ActiveTip) continue;  // advanced by every save
    EXPECT_EQ(e.value, expected[e.name]) << e.name;
  }
  for (int32_t i = 0; i < recentfontmax; ++i)
    EXPECT_EQ(recentfonts[i], "Font " + std::to_string(i));
}

TEST_F(ConfigTest, SavingAppendsMissingKeysAndKeepsForeignOnes) {
  WriteAll(
      folder / "win32.ini",
      "[Misc]\r\nActiveTip=47\r\nForeign=kept\r\n;note\r\n[Environment]\r\nMaximized=TRUE\r\n");
  ASSERT_TRUE(IniOpenFile((folder / "win32.ini").string()));
  RetrieveVariables();
  StoreVariables();
  ASSERT_TRUE(IniSaveToFile());
  ASSERT_TRUE(IniOpenFile((folder / "win32.ini").string()));
  EXPECT_EQ(IniGetString("ActiveTip"), "1");
  EXPECT_EQ(IniGetString("Maximized"), "FALSE");
  EXPECT_EQ(initable[2].name, "Foreign");
  EXPECT_EQ(initable[2].value, "kept");
  EXPECT_EQ(initable[3].name, ";note");
  EXPECT_EQ(initable[4].name, "[Environment]");
  // Appended in the write order, after the last section's keys.
  EXPECT_EQ(initable[6].name, "Locale");
  EXPECT_EQ(IniGetString("Tool2"), "000");
  EXPECT_EQ(initable.back().name, "TextFontSize");
}

// Each run starts with the tip after the last one shown; a number outside
// the 47 tips is shown as tip 1, so the next run gets tip 2.
TEST_F(ConfigTest, SavingAdvancesTheTipWithinTheTable) {
  const struct {
    int32_t now, stored;
  } cases[] = {{1, 2}, {10, 11}, {46, 47}, {47, 1}, {48, 2}, {0, 2}, {-3, 2}, {1000, 2}};
  for (const auto& c : cases) {
    ActiveTip = c.now;
    StoreVariables();
    EXPECT_EQ(ActiveTip, c.stored) << c.now;
  }
}

// ---- SystemInit and ConfigSave ---------------------------------------------

class SystemInitTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    program = folder / "program";
    fs::create_directories(program);
    for (const char* name : {"win32.ini", "config.w32", "unicx86.dat"})
      fs::copy_file(BuiltProgramFolder() / name, program / name);
    programfolder = program.string();
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    peruser = folder / "config" / "tobra" / "win32.ini";
    // A log of the test's own, which tests running beside it do not add to.
    SetDataFolderOverride((folder / "data").string());
    ResetDebugLog();
  }
  void TearDown() override {
    CloseScreen();
    QuitVideo();
    SetDataFolderOverride("");
    ResetDebugLog();
    ConfigTest::TearDown();
  }
  fs::path program, peruser;
};

TEST_F(SystemInitTest, AFirstStartCopiesTheProgramsFileForTheUser) {
  ASSERT_TRUE(SystemInit());
  EXPECT_EQ(configfile, peruser.string());
  EXPECT_EQ(ReadAll(peruser), ReadAll(program / "win32.ini"));
  EXPECT_EQ(systemfolder, program.string() + "/System");
  EXPECT_EQ(Brushes, program.string() + "/Brushes");
  EXPECT_EQ(Usage, 346);
  EXPECT_EQ(currentdirectory, "") << "the requester starts where the program was started";
  EXPECT_TRUE(initable.empty());
  Usage = 400;
  ConfigSave();
  ASSERT_TRUE(IniOpenFile(peruser.string()));
  EXPECT_EQ(IniGetString("Usage"), "400");
  IniReleaseMemory();
  // The program's own file is never written.
  EXPECT_EQ(ReadAll(program / "win32.ini"), ShippedConfigText());
}

TEST_F(SystemInitTest, TheUsersFileWinsAndTheDefaultsFillItsGaps) {
  WriteAll(peruser, "[System]\r\nUsage=1000\r\n");
  ASSERT_TRUE(SystemInit());
  EXPECT_EQ(configfile, peruser.string());
  EXPECT_EQ(Usage, 1000);
  EXPECT_EQ(ActiveTool, 16);  // from config.w32, for this run only
  EXPECT_EQ(ReadAll(peruser), "[System]\r\nUsage=1000\r\n");
}

TEST_F(SystemInitTest, AnEmptyUserFolderGetsTheCopyToo) {
  fs::create_directories(peruser.parent_path());
  ASSERT_TRUE(SystemInit());
  EXPECT_TRUE(fs::exists(peruser));
  EXPECT_EQ(configfile, peruser.string());
}

TEST_F(SystemInitTest, RootMovesTheProgramFolder) {
  const fs::path other = folder / "other";
  fs::create_directories(other);
  WriteAll(other / "config.w32", "[System]\r\nActiveBrush=77\r\n");
  fs::copy_file(program / "unicx86.dat", other / "unicx86.dat");
  WriteAll(peruser, "[Directories]\r\nRoot=" + other.string() + "/\r\n");
  ASSERT_TRUE(SystemInit());
  EXPECT_EQ(programfolder, other.string());
  EXPECT_EQ(systemfolder, other.string() + "/System");
  EXPECT_EQ(ActiveBrush, 77);
  EXPECT_EQ(configfile, peruser.string());
}

TEST_F(SystemInitTest, ARootThatIsNoFolderIsIgnored) {
  WriteAll(peruser, "[Directories]\r\nRoot=relative/place\r\n");
  ASSERT_TRUE(SystemInit());
  EXPECT_EQ(programfolder, program.string());
}

TEST_F(SystemInitTest, TheLocaleKeyLoadsItsCatalogueFromTheRoot) {
  const std::vector<uint8_t> mo = BuildCatalogue({{"Cancel", "Abbrechen"}});
  WriteAll(program / "Locale" / "de.mo", std::string(mo.begin(), mo.end()));
  WriteAll(folder / "de.mo", std::string(mo.begin(), mo.end()));
  // A name that leads out of the Locale folder is not followed.
  WriteAll(peruser, "[Tobra32]\r\nLocale=../de\r\n");
  ASSERT_TRUE(SystemInit());
  EXPECT_EQ(TranslateMessage("Cancel"), "Cancel");
  CloseScreen();
  QuitVideo();
  WriteAll(peruser, "[Tobra32]\r\nLocale=de\r\n");
  ASSERT_TRUE(SystemInit());
  EXPECT_EQ(Locale, "de");
  EXPECT_EQ(TranslateMessage("Cancel"), "Abbrechen");
  messagecatalogue.clear();
  translatetexthook = nullptr;
}

TEST_F(SystemInitTest, NoConfigurationOrNoFontEndsTheStart) {
  fs::remove(program / "win32.ini");
  EXPECT_FALSE(SystemInit());
  WriteAll(peruser, "[System]\r\n");
  fs::remove(program / "unicx86.dat");
  EXPECT_FALSE(SystemInit());
  EXPECT_TRUE(initable.empty());
}

TEST_F(SystemInitTest, ADeletedFileIsNotRecreatedOnSaving) {
  ASSERT_TRUE(SystemInit());
  fs::remove(peruser);
  ConfigSave();
  EXPECT_FALSE(fs::exists(peruser));
}

size_t CountInLog(const std::string& text) {
  const std::string log = ReadAll(DebugLogPath());
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

// A configuration crowded with more unknown keys than the table holds: the
// user's values of the keys the program knows still count (any letter
// case, first one wins), the unknown ones past the bound go with one log
// line per reading, and the save keeps the known values.
TEST_F(SystemInitTest, KnownKeysPastTheTablesBoundAreKept) {
  std::string text = "[Junk]\r\n";
  text.reserve(initablemax * 12);
  for (std::size_t i = 0; i < initablemax + 100; ++i) text += "j" + std::to_string(i) + "=x\r\n";
  text += "[Directories]\r\nBrushes=/mine/Brushes\r\n[System]\r\nusage=1234\r\nUsage=1\r\n";
  WriteAll(peruser, text);
  ASSERT_TRUE(SystemInit());
  EXPECT_EQ(Brushes, "/mine/Brushes");
  EXPECT_EQ(Usage, 1234);
  EXPECT_EQ(CountInLog("entries dropped"), 1u);
  Usage = 1500;
  ConfigSave();
  ASSERT_TRUE(IniOpenFile(peruser.string(), IsConfigKey));
  EXPECT_EQ(IniGetString("Usage"), "1500");
  EXPECT_EQ(IniGetString("Brushes"), "/mine/Brushes");
  EXPECT_LE(initable.size(), initablemax + configkeycount);
  IniReleaseMemory();
}

// When the user's own file cannot be written (its folder read-only, the
// folder a file, the file a folder), the settings are not saved anywhere
// else: the program's files stay byte for byte, and the user is told once.
TEST_F(SystemInitTest, SettingsThatCannotBeSavedLeaveTheProgramsFilesAndWarnOnce) {
  static int boxes = 0;
  static std::string said;
  const auto keep = msgboxhook;
  msgboxhook = [](tboxkind, std::string_view, std::string_view text) {
    ++boxes;
    said = text;
    return false;
  };
  const fs::path user = peruser.parent_path();
  const std::string shipped = ReadAll(program / "win32.ini"),
                    defaults = ReadAll(program / "config.w32");
  struct tcase {
    const char* what;
    std::function<bool()> make;  // false: cannot be set up here
  } cases[] = {
      {"the file is a folder", [&] { return fs::create_directories(peruser); }},
      {"the folder is a file",
       [&] {
         fs::create_directories(user.parent_path());
         WriteAll(user, "not a folder");
         return true;
       }},
      {"the folder is read-only",
       [&] {
         fs::create_directories(user);
         if (geteuid() != 0) return chmod(user.c_str(), 0500) == 0;
         return mount("tmpfs", user.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0;
       }},
  };
  bool skipped = false;
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(folder / "config", ec);
    if (!c.make()) {
      skipped = true;
      continue;
    }
    boxes = 0;
    std::ofstream(DebugLogPath(), std::ios::trunc).flush();
    ASSERT_TRUE(SystemInit());
    Usage = 777;
    ConfigSave();
    ConfigSave();
    EXPECT_TRUE(ReadAll(program / "win32.ini") == shipped) << "the program's file changed";
    EXPECT_TRUE(ReadAll(program / "config.w32") == defaults) << "the defaults changed";
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(said.find("The settings cannot be saved to " + peruser.string()), 0u) << said;
    EXPECT_EQ(CountInLog("The settings cannot be saved"), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(program), fs::directory_iterator()), 3);
    CloseScreen();
    QuitVideo();
    umount2(user.c_str(), MNT_DETACH);
    chmod(user.c_str(), 0700);
  }
  msgboxhook = keep;
  if (skipped) GTEST_SKIP() << "a read-only folder cannot be made here";
}

}  // namespace
}  // namespace tobra
