// The font library: scans of copies of Debian's DejaVu files (families,
// style order, kinds, duplicates refused or kept), a second start that
// reads the caches only, caches that are damaged, missing or cannot be
// written, folder links in loops, and the library missing or failing.
#include "system/fonts.h"
#include "system/resources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_startup.h"
#include "system/config.h"
#include "system/config_keys.h"
#include "system/ftbinding.h"
#include "system/tob_sys.h"
#include "toolkit/menus.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";
const fs::path unifont = "/usr/share/fonts/opentype/unifont/unifont.otf";

class FontLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    kept = {userfolder, Fonts_, TextFont, programfolder};
    root = fs::path(GetTempFolder()) /
           ("fonts-" + std::to_string(getpid()) + "-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    fs::create_directories(root / "user");
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    userfolder = (root / "user").string();
    // A log of this test's own: test programs run side by side, and each
    // one's first line starts the shared log afresh.
    SetDataFolderOverride((root / "log").string());
    ResetDebugLog();
    Fonts_ = (root / "a").string() + ";" + (root / "b").string();
    programfolder = (root / "program").string();
    // Only the fixture's folders are scanned (the shared test home has no
    // fonts folder of its own).
    setenv("XDG_DATA_DIRS", (root / "xdg").c_str(), 1);
    TextFont = "Arial";
    recentfontcount = 0;
    // Other tests of this program read settings that switch kinds off.
    keptdisable[0] = DisableTrueType, keptdisable[1] = DisableType1ASCII,
    keptdisable[2] = DisableType1Binary;
    DisableTrueType = DisableType1ASCII = DisableType1Binary = 0;
    freetypesoname = "libfreetype.so.6";
    loadfreetypehook = LoadFreeType;
    WarningConsole_Init();
  }
  void TearDown() override {
    FreeFonts();
    TextBufferFree(warningbuffer);
    userfolder = kept[0], Fonts_ = kept[1], TextFont = kept[2], programfolder = kept[3];
    freetypesoname = "libfreetype.so.6";
    DisableTrueType = keptdisable[0], DisableType1ASCII = keptdisable[1],
    DisableType1Binary = keptdisable[2];
    SetDataFolderOverride("");
    ResetDebugLog();
    fs::remove_all(root);
  }
  void Copy(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  }
  // One start: the opens it made and the log it wrote.
  int64_t Start(std::string* log = nullptr) {
    const size_t mark = ReadAll(DebugLogPath()).size();
    const int64_t opens = freetypefaceopens;
    init_fonts_dir();
    if (log != nullptr) *log = ReadAll(DebugLogPath()).substr(mark);
    return freetypefaceopens - opens;
  }
  std::vector<std::string> Families() {
    std::vector<std::string> names;
    for (const tfont& f : FontTable) names.push_back(f.name);
    return names;
  }
  std::vector<std::string> Styles(const std::string& family) {
    std::vector<std::string> names;
    for (const tfont& f : FontTable)
      if (f.name == family)
        for (const tfontstyle& s : f.styles) names.push_back(s.name);
    return names;
  }
  std::vector<std::vector<uint8_t>> Previews() {
    std::vector<std::vector<uint8_t>> p;
    for (const tfont& f : FontTable) p.push_back(f.preview);
    return p;
  }
  std::string Warnings() { return TextBufferText(warningbuffer); }
  // The four DejaVu Sans styles in a and Serif in b.
  void SansAndSerif() {
    for (const char* f : {"DejaVuSans-BoldOblique.ttf", "DejaVuSans.ttf", "DejaVuSans-Oblique.ttf",
                          "DejaVuSans-Bold.ttf"})
      Copy(dejavu / f, root / "a" / f);
    Copy(dejavu / "DejaVuSerif.ttf", root / "b" / "deeper" / "DejaVuSerif.ttf");
  }

  std::string& Fonts_ = tobra::Fonts;
  std::vector<std::string> kept;
  int32_t keptdisable[3] = {};
  fs::path root;
};

std::vector<std::string> statustexts;

TEST_F(FontLibrary, ScanGroupsFamiliesRanksStylesAndWritesPrivateCaches) {
  SansAndSerif();
  std::string log;
  statustexts.clear();
  splashstatushook = [](const std::string& text) { statustexts.push_back(text); };
  EXPECT_EQ(Start(&log), 5);
  splashstatushook = nullptr;
  EXPECT_EQ(statustexts, (std::vector<std::string>{"Reading TrueType fonts...",
                                                   "Reading TrueType fonts... 2 found"}));
  EXPECT_EQ(Families(), (std::vector<std::string>{"DejaVu Sans", "DejaVu Serif"}));
  EXPECT_EQ(Styles("DejaVu Sans"),
            (std::vector<std::string>{"Book", "Bold", "Oblique", "Bold Oblique"}));
  // One preview per family, drawn and not blank.
  size_t renders = 0;
  for (size_t at = 0; (at = log.find("  CreatePreview\n", at)) != std::string::npos; ++at)
    ++renders;
  EXPECT_EQ(renders, 2u);
  for (const tfont& f : FontTable) {
    ASSERT_EQ(f.preview.size(), size_t(fontpreviewsize));
    EXPECT_LT(*std::min_element(f.preview.begin(), f.preview.end()), 64) << f.name;
    EXPECT_GE(f.previewoffset, 4);
    EXPECT_EQ((f.previewoffset - 4) % fontpreviewsize, 0);
  }
  // An unknown TextFont becomes the first family found.
  EXPECT_TRUE(TextFont == "DejaVu Sans" || TextFont == "DejaVu Serif") << TextFont;
  // Only TrueType: no kind headings, just "Recent" and the families.
  ASSERT_NE(FontMenu, nullptr);
  EXPECT_EQ(FontMenu->itemheight, 26);
  ASSERT_EQ(FontMenu->count, 3);
  EXPECT_EQ(FontMenu->items[0].caption, "Recent");
  EXPECT_EQ(FontMenu->items[0].flags & miseparator, miseparator);
  EXPECT_EQ(FontMenu->items[1].caption, "DejaVu Sans");
  for (const char* cache : {"cache.fnt", "cache.fnp"}) {
    struct stat st = {};
    ASSERT_EQ(stat((root / "user" / cache).c_str(), &st), 0) << cache;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << cache;
  }
  const std::string list = ReadAll(root / "user" / "cache.fnt");
  EXPECT_EQ(list.rfind("; Tobra Font Cache, do not edit!\r\n\r\nFonts=2\r\n\r\n[DejaVu Sans#", 0),
            0u)
      << list;
  const auto fnp = ReadBytes(root / "user" / "cache.fnp");
  ASSERT_EQ(fnp.size(), 4u + 2u * fontpreviewsize);
  EXPECT_EQ(std::vector<uint8_t>(fnp.begin(), fnp.begin() + 4),
            std::vector<uint8_t>(fontpreviewsignature, fontpreviewsignature + 4));

  // The look-up of a face by family and style ignores ASCII letter case.
  const uint8_t* data = nullptr;
  std::string file;
  FindFontFace("dejavu SANS", "bold oblique", data, file);
  EXPECT_EQ(file, (root / "a" / "DejaVuSans-BoldOblique.ttf").string());
  EXPECT_EQ(data, FontTable[0].preview.data());
  FindFontFace("DejaVu Sans", "", data, file);
  EXPECT_EQ(file, (root / "a" / "DejaVuSans.ttf").string());
  FindFontFace("DejaVu Sans", "Italic", data, file);
  EXPECT_EQ(file, "");
  EXPECT_EQ(data, nullptr);
}

TEST_F(FontLibrary, SecondStartReadsTheCachesOnly) {
  SansAndSerif();
  Start();
  const auto families = Families();
  const auto previews = Previews();
  const auto sans = Styles("DejaVu Sans");
  // The file of the list, by its inode: replacing it makes a new one.
  const fs::path listpath = root / "user" / "cache.fnt";
  auto inode = [&] {
    struct stat st = {};
    return stat(listpath.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  const ino_t first = inode();
  const std::string list = ReadAll(listpath);
  FreeFonts();
  std::string log;
  EXPECT_EQ(Start(&log), 0);
  EXPECT_EQ(log.find("  CreatePreview"), std::string::npos);
  EXPECT_EQ(Families(), families);
  EXPECT_EQ(Styles("DejaVu Sans"), sans);
  EXPECT_EQ(Previews(), previews);
  // An unchanged list is not written again (the log still names the file).
  EXPECT_NE(log.find("openw: " + listpath.string()), std::string::npos);
  EXPECT_EQ(inode(), first);
  EXPECT_EQ(ReadAll(listpath), list);
  // A cached font that is gone is gone from the table too, and the list
  // on the disk follows.
  fs::remove(root / "b" / "deeper" / "DejaVuSerif.ttf");
  FreeFonts();
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(Families(), (std::vector<std::string>{"DejaVu Sans"}));
  EXPECT_NE(inode(), first);
  EXPECT_EQ(ReadAll(listpath).find("DejaVu Serif"), std::string::npos);
}

// A face of bitmap sizes only: one style per size beside "Regular", all of
// one file; the cache gives every one of them back and the preview drawn
// at its own size, so the next start opens nothing either.
TEST_F(FontLibrary, BitmapOnlyFaceKeepsItsSizesAcrossStarts) {
  Copy("/usr/share/fonts/truetype/unifont/unifont_sample.ttf", root / "a" / "sample.ttf");
  EXPECT_EQ(Start(), 1);
  ASSERT_EQ(FontTable.size(), 1u);
  const auto styles = Styles(FontTable[0].name);
  ASSERT_GE(styles.size(), 2u);
  EXPECT_EQ(styles[0], "Regular");
  EXPECT_EQ(styles[1], "16x15");
  const auto previews = Previews();
  EXPECT_GE(FontTable[0].previewoffset, 4);
  FreeFonts();
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(Styles(FontTable[0].name), styles);
  EXPECT_EQ(Previews(), previews);
}

TEST_F(FontLibrary, DamagedCachesRenderAgainAndNothingIsLost) {
  SansAndSerif();
  Start();
  const auto families = Families();
  const auto previews = Previews();
  const std::string list = ReadAll(root / "user" / "cache.fnt");
  const auto fnp = ReadBytes(root / "user" / "cache.fnp");
  const std::string sans = (root / "a" / "DejaVuSans.ttf").string();
  struct Case {
    const char* name;
    std::string list;               // cache.fnt written before the start
    std::vector<uint8_t> previews;  // cache.fnp; empty: none
    int64_t atleast, atmost;        // files opened
  } cases[] = {
      {"previews deleted", list, {}, 2, 5},
      {"previews cut to one", list, std::vector<uint8_t>(fnp.begin(), fnp.begin() + 4 + 704), 1, 5},
      {"previews of another file", list, std::vector<uint8_t>(fnp.size(), 0x41), 2, 5},
      {"offsets off the grid",
       "[DejaVu Sans#5]\r\n1\r\nBook\r\n" + sans + "\r\n0\r\n\r\n[DejaVu Serif#-4]\r\n", fnp, 4, 5},
      {"offsets past the end",
       "[DejaVu Sans#" + std::to_string(4 + 704 * 50) + "]\r\n1\r\nBook\r\n" + sans + "\r\n0\r\n",
       fnp, 4, 5},
      {"counts past the lines", "[DejaVu Sans#4]\r\n99999999999\r\nBook\r\n" + sans + "\r\n0\r\n",
       fnp, 5, 5},
      {"code count past the lines",
       "[DejaVu Sans#4]\r\n1\r\nBook\r\n" + sans + "\r\n4000000000\r\n00000041\r\n", fnp, 5, 5},
      {"count not a number", "[DejaVu Sans#4]\r\nfour\r\nBook\r\n" + sans + "\r\n0\r\n", fnp, 5, 5},
      {"not a cache", std::string(3000, '\n') + "[[[", fnp, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(root / "user" / "cache.fnt", c.list);
    fs::remove(root / "user" / "cache.fnp");
    if (!c.previews.empty()) WriteBytes(root / "user" / "cache.fnp", c.previews);
    FreeFonts();
    const int64_t opens = Start();
    EXPECT_GE(opens, c.atleast);
    EXPECT_LE(opens, c.atmost);
    EXPECT_EQ(Families(), families);
    EXPECT_EQ(Previews(), previews);
    // And the caches are whole again: the next start opens nothing.
    FreeFonts();
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(Previews(), previews);
  }
}

TEST_F(FontLibrary, UnwritablePreviewCacheIsAWarningNotAnEnd) {
  SansAndSerif();
  userfolder = (root / "no" / "such" / "folder").string();
  EXPECT_EQ(Start(), 5);
  EXPECT_EQ(Families().size(), 2u);
  EXPECT_NE(Warnings().find("Unable to write font preview cache to file:\r\n" + userfolder +
                            "/cache.fnp"),
            std::string::npos)
      << Warnings();
  // The previews drawn this run are still shown.
  for (const tfont& f : FontTable)
    EXPECT_LT(*std::min_element(f.preview.begin(), f.preview.end()), 64);
}

// A scan begun ahead on its own thread ends as the scan at its turn: the
// same table, previews and menu, and the warning, start-up texts and log
// lines it held all come out at its turn (the warning's own log line after
// the scan's lines).
TEST_F(FontLibrary, AScanBegunAheadEndsAsTheScanAtItsTurn) {
  SansAndSerif();
  // No caches can be written: every preview is drawn, and one warning comes.
  userfolder = (root / "no" / "such" / "folder").string();
  struct tresult {
    std::vector<std::string> families, menu, texts;
    std::vector<std::vector<uint8_t>> previews;
    std::string log, warnings;
  };
  const auto start = [&](bool ahead) {
    FreeFonts();
    WarningConsole_Init();
    statustexts.clear();
    splashstatushook = [](const std::string& text) { statustexts.push_back(text); };
    tresult r;
    const size_t mark = ReadAll(DebugLogPath()).size();
    if (ahead) PrepareFonts();
    init_fonts_dir();
    splashstatushook = nullptr;
    std::istringstream lines(ReadAll(DebugLogPath()).substr(mark));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("Warning: ", 0) != 0) r.log += line + "\n";
    r.families = Families();
    r.previews = Previews();
    r.texts = statustexts;
    r.warnings = Warnings();
    for (int32_t i = 0; FontMenu != nullptr && i < FontMenu->count; ++i)
      r.menu.push_back(FontMenu->items[i].caption);
    return r;
  };
  start(false);  // the library loaded and the log begun, as for both below
  const tresult atitsturn = start(false), ahead = start(true);
  ASSERT_EQ(atitsturn.families.size(), 2u);
  EXPECT_EQ(ahead.families, atitsturn.families);
  EXPECT_EQ(ahead.previews, atitsturn.previews);
  EXPECT_EQ(ahead.menu, atitsturn.menu);
  EXPECT_EQ(ahead.texts, atitsturn.texts);
  EXPECT_NE(ahead.warnings.find("Unable to write font preview cache to file:"), std::string::npos);
  EXPECT_EQ(ahead.warnings, atitsturn.warnings);
  EXPECT_EQ(ahead.log, atitsturn.log);
}

TEST_F(FontLibrary, DuplicatesRefusedUnlessTheFormatDiffers) {
  Copy(dejavu / "DejaVuSans.ttf", root / "a" / "DejaVuSans.ttf");
  Copy(dejavu / "DejaVuSans.ttf", root / "b" / "copy.TTF");       // same kind
  Copy(dejavu / "DejaVuSans-Bold.ttf", root / "b" / "bold.otf");  // another kind
  Copy(dejavu / "DejaVuSans-Bold.ttf", root / "a" / "bold.ttf");
  Copy(unifont, root / "b" / "unifont.otf");
  std::string log;
  Start(&log);
  ASSERT_EQ(Families().size(), 2u);
  const tfont& sans = FontTable[0].name == "DejaVu Sans" ? FontTable[0] : FontTable[1];
  ASSERT_EQ(sans.styles.size(), 3u) << log;
  EXPECT_EQ(sans.styles[0].name, "Book");
  EXPECT_EQ(sans.styles[1].name, "Bold");
  EXPECT_EQ(sans.styles[2].name, "Bold");
  EXPECT_NE(sans.styles[1].file, sans.styles[2].file);
  EXPECT_NE(log.find("   Same font, same style but different file\n    DejaVu Sans Book\n"),
            std::string::npos);
  EXPECT_NE(log.find("    * duplicate allowed, different file formats"), std::string::npos);
  // TrueType and OpenType families: a heading per kind, OpenType first.
  std::vector<std::string> menu;
  for (const tmenuitem& i : FontMenu->items) menu.push_back(i.caption);
  const std::string unifontname =
      FontTable[0].name == "DejaVu Sans" ? FontTable[1].name : FontTable[0].name;
  EXPECT_EQ(menu, (std::vector<std::string>{"Recent", "OpenType", unifontname, "TrueType",
                                            "DejaVu Sans"}));
}

TEST_F(FontLibrary, LinkedFoldersInLoopsAreScannedOnce) {
  Copy(dejavu / "DejaVuSans.ttf", root / "a" / "inner" / "DejaVuSans.ttf");
  fs::create_directory_symlink(root / "a", root / "a" / "inner" / "up");
  fs::create_directory_symlink(root / "a" / "inner", root / "b" / "again");
  std::string log;
  EXPECT_EQ(Start(&log), 1);
  EXPECT_EQ(Families(), (std::vector<std::string>{"DejaVu Sans"}));
  EXPECT_EQ(log.find("Same font"), std::string::npos);
}

TEST_F(FontLibrary, EmptyPiecesAndTheOtherRootsOfTheScan) {
  Copy(dejavu / "DejaVuSans.ttf", root / "program" / "Fonts" / "s.ttf");
  Copy(dejavu / "DejaVuSerif.ttf", root / "xdg2" / "fonts" / "s.ttf");
  Copy(dejavu / "DejaVuSansMono.ttf", root / "xdg" / "fonts" / "truetype" / "m.ttf");
  setenv("XDG_DATA_DIRS", ((root / "xdg").string() + "::" + (root / "xdg2").string()).c_str(), 1);
  Copy(dejavu / "DejaVuSans-Bold.ttf", root / "a" / "b.ttf");
  Fonts_ = ";" + (root / "a").string() + ";;";
  std::string log;
  Start(&log);
  EXPECT_EQ(Families(),
            (std::vector<std::string>{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"}));
  EXPECT_EQ(log.find("ScanningDirectory \n"), std::string::npos);
  // The Fonts pieces come first: the first family found is the one in a.
  EXPECT_EQ(TextFont, "DejaVu Sans");
}

TEST_F(FontLibrary, LibraryMissingOrIncomplete) {
  Copy(dejavu / "DejaVuSans.ttf", root / "a" / "s.ttf");
  struct Case {
    const char* soname;
    const char* logged;
  } cases[] = {
      {"libtobra-nothing-here.so.6", " Error loading TrueType engine..."},
      {"libz.so.1", " Failed to load symbol FT_Init_FreeType"},  // a library, not FreeType
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.soname);
    WarningConsole_Init();
    freetypesoname = c.soname;
    std::string log;
    EXPECT_EQ(Start(&log), 0);
    EXPECT_NE(log.find(c.logged), std::string::npos);
    EXPECT_TRUE(FontTable.empty());
    EXPECT_EQ(FontMenu, nullptr);
    EXPECT_NE(Warnings().find("Cannot find library " + std::string(c.soname)), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "user" / "cache.fnt"));
  }
  // The real one again.
  freetypesoname = "libfreetype.so.6";
  Start();
  EXPECT_EQ(Families(), (std::vector<std::string>{"DejaVu Sans"}));
}

// A library that is there but will not start is the one fatal road.
TEST_F(FontLibrary, LibraryThatWillNotStartEndsTheRun) {
  EXPECT_EXIT(
      {
        loadfreetypehook = [] {
          freetype = {};
          freetype.FT_Init_FreeType = [](FT_Library*) -> FT_Error { return 1; };
          return true;
        };
        FreeTypeLibrary = nullptr;
        // Straight out: what earlier tests of this program hold is no leak.
        fatalexithook = [](int32_t code) { _exit(code); };
        init_fonts_dir();
      },
      ::testing::ExitedWithCode(1), "Failed to properly initialize type manager.");
}

TEST_F(FontLibrary, NoFontFoundWarnsAndOffersNone) {
  Start();
  EXPECT_TRUE(FontTable.empty());
  EXPECT_EQ(TextFont, "");
  ASSERT_NE(FontMenu, nullptr);
  ASSERT_EQ(FontMenu->count, 2);
  EXPECT_EQ(FontMenu->items[1].caption, "none");
  EXPECT_EQ(FontMenu->items[1].flags, midisabled);
  EXPECT_NE(Warnings().find("There are no fonts installed"), std::string::npos);
}

TEST_F(FontLibrary, StyleRanksAndTheStyleMenu) {
  struct Case {
    const char* style;
    int32_t rank;
  } cases[] = {{"Regular", 2},        {"Italic", 21},   {"Bold Italic", 32},
               {"bold  oblique", 34}, {"Book", 5},      {"Light", 1},
               {"BoldInclined", 37},  {"SemiBold", 99}, {"", 99}};
  for (const Case& c : cases) EXPECT_EQ(FontStyleRank(c.style), c.rank) << c.style;

  Copy(dejavu / "DejaVuSerif-BoldItalic.ttf", root / "a" / "1.ttf");
  Copy(dejavu / "DejaVuSerif.ttf", root / "a" / "2.ttf");
  Copy(dejavu / "DejaVuSerif-Italic.ttf", root / "a" / "3.ttf");
  Start();
  TextFont = "dejavu serif";
  FontStylesUpdate();
  EXPECT_EQ(TextFont, "DejaVu Serif");
  ASSERT_NE(FontStyleMenu, nullptr);
  std::vector<std::string> styles;
  for (const tmenuitem& i : FontStyleMenu->items) styles.push_back(i.caption);
  EXPECT_EQ(styles, (std::vector<std::string>{"Book", "Italic", "Bold Italic"}));
  TextFont = "Not installed";
  FontStylesUpdate();
  ASSERT_EQ(FontStyleMenu->count, 1);
  EXPECT_EQ(FontStyleMenu->items[0].flags, midisabled);
}

}  // namespace
}  // namespace tobra
