// The INI engine against real files: reading, typed getters, setting,
// saving, merging, and saves that fail half way.
#include "system/ini.h"
#include "cmake/test_files.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tobra {
namespace {

namespace fs = std::filesystem;

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(std::getenv("TMPDIR")) /
             ("ini-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override {
    IniReleaseMemory();
    umount2((folder / "mnt").c_str(), MNT_DETACH);  // a failed mount test's leftover
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // Writes the text and opens it.
  fs::path Open(const std::string& text, const char* name = "test.ini") {
    const fs::path p = folder / name;
    WriteAll(p, text);
    EXPECT_TRUE(IniOpenFile(p.string()));
    return p;
  }
  fs::path folder;
};

TEST_F(IniTest, LinesSplitAtTheFirstEqualsSignAndKeepTheirBlanks) {
  Open("[Desktop]\r\nkey = value\nTwo=a=b\n\n\n;comment\n=novalue\nUPPER=1\nupper=2\n");
  ASSERT_EQ(initable.size(), 7u);  // empty lines dropped
  EXPECT_EQ(initable[0].name, "[Desktop]");
  EXPECT_EQ(initable[1].name, "key ");
  EXPECT_EQ(initable[1].value, " value");
  EXPECT_EQ(IniGetString("key"), "");  // no blank, no match
  EXPECT_EQ(IniGetString("key "), " value");
  EXPECT_EQ(IniGetString("two"), "a=b");
  EXPECT_EQ(initable[3].name, ";comment");
  EXPECT_EQ(initable[3].value, "");
  EXPECT_EQ(initable[4].name, "");
  EXPECT_EQ(initable[4].value, "novalue");
  // Any letter case finds the first entry; the second is never returned.
  EXPECT_EQ(IniGetString("uPpEr"), "1");
  EXPECT_EQ(initable[5].used, 1);
  EXPECT_EQ(initable[6].used, 0);
}

TEST_F(IniTest, TheNearerSectionWinsAndSetChangesEveryMatch) {
  Open("[A]\nName=top\n[B]\nname=bottom\n");
  EXPECT_EQ(IniGetString("NAME"), "top");
  IniSetString("name", "both");
  EXPECT_EQ(initable[1].value, "both");
  EXPECT_EQ(initable[3].value, "both");
  IniSetString("Fresh", "new");
  EXPECT_EQ(initable.back().name, "Fresh");
  EXPECT_EQ(initable.back().used, 0);
}

TEST_F(IniTest, LongLinesAreCutAndLongNamesShortened) {
  const std::string longline(300, 'x');
  const std::string longname = std::string(200, 'n') + "=v";
  Open(longline + "\r\n" + longname + "\n");
  ASSERT_EQ(initable.size(), 2u);
  EXPECT_EQ(initable[0].name.size(), inilinemax < ininamemax ? inilinemax : ininamemax);
  EXPECT_EQ(initable[1].name, std::string(ininamemax, 'n'));
  // The cut is of the line, so a value is cut with it.
  Open("k=" + std::string(300, 'v') + "\r\n");
  EXPECT_EQ(IniGetString("k").size(), inilinemax - 2);
}

TEST_F(IniTest, ATableBeyondFiveHundredTwelveEntriesKeepsEveryKey) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  const fs::path p = Open(text);
  EXPECT_EQ(initable.size(), 600u);
  EXPECT_EQ(IniGetInteger("k599"), 599);
  IniSetString("added", "1");
  ASSERT_TRUE(IniSaveToFile());
  ASSERT_TRUE(IniOpenFile(p.string()));
  EXPECT_EQ(initable.size(), 601u);
  EXPECT_EQ(IniGetString("added"), "1");
}

// The look-ups follow the document through every change: a second file
// of as many entries, names added by a set, saves, merges and releases.
TEST_F(IniTest, LookUpsFollowEveryChangeOfTheDocument) {
  const fs::path first = Open("a=1\nb=2\nx=1\nX=2\nx=3\n");
  EXPECT_EQ(IniGetString("A"), "1");
  IniSetString("x", "all");
  for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(initable[i].value, "all") << i;
  Open("c=3\nd=4\ne=5\nf=6\ng=7\n", "second.ini");
  EXPECT_EQ(IniGetString("a"), "");
  EXPECT_EQ(IniGetString("C"), "3");
  IniSetString("new", "x");
  IniSetString("NEW", "y");
  ASSERT_EQ(initable.size(), 6u);
  EXPECT_EQ(initable.back().value, "y");
  EXPECT_EQ(IniGetString("new"), "y");
  ASSERT_TRUE(IniSaveToFile());
  EXPECT_EQ(IniGetString("c"), "");
  IniMerge(first.string());
  EXPECT_EQ(IniGetString("c"), "");
  ASSERT_TRUE(IniOpenFile((folder / "second.ini").string()));
  IniMerge(first.string());
  EXPECT_EQ(IniGetString("b"), "2");
  EXPECT_EQ(IniGetString("g"), "7");
  IniReleaseMemory();
  EXPECT_EQ(IniGetString("g"), "");
}

// A file crowded with unknown lines fills the table up to its bound; the
// keys a merge brings and the values the program sets still come in.
TEST_F(IniTest, AFullTableStillTakesTheMergedAndTheSetKeys) {
  std::string text = "[Junk]\n";
  for (std::size_t i = 0; i < initablemax + 10; ++i) text += "j" + std::to_string(i) + "=x\n";
  Open(text);
  EXPECT_EQ(initable.size(), initablemax);
  WriteAll(folder / "defaults.ini", "[Skin]\nSkins=/shipped/Skins\n");
  IniMerge((folder / "defaults.ini").string());
  EXPECT_EQ(IniGetString("Skins"), "/shipped/Skins");
  IniSetString("Set", "1");
  EXPECT_EQ(IniGetString("Set"), "1");
  // Releasing it names the first unused keys and counts the rest, not a
  // line for each of the crowd at every start.
  SetDataFolderOverride((folder / "data").string());
  ResetDebugLog();
  IniReleaseMemory();
  const std::string log = ReadAll(DebugLogPath());
  size_t lines = 0;
  for (size_t at = log.find("Unused variable"); at != std::string::npos;
       at = log.find("Unused variable", at + 1))
    ++lines;
  EXPECT_EQ(lines, 100u);
  const size_t more = log.find(" more unused variables\n");
  ASSERT_NE(more, std::string::npos) << log.substr(log.size() > 400 ? log.size() - 400 : 0);
  const size_t start = log.rfind('\n', more) + 1;
  EXPECT_GT(std::stoul(log.substr(start, more - start)), initablemax - 200);
  ResetDebugLog();
  SetDataFolderOverride("");
}

// Past the bound only the keys the reader knows come in, each once: the
// first entry of a name (any letter case) wins, inside the bound or past it.
TEST_F(IniTest, PastTheBoundOnlyKnownKeysComeInOnce) {
  std::string text = "Inside=1\n";
  for (std::size_t i = 1; i < initablemax; ++i) text += "j" + std::to_string(i) + "=x\n";
  text += "unknown=1\nkeep=first\nKEEP=second\ninside=2\nOther=3\n";
  WriteAll(folder / "full.ini", text);
  const auto known = [](std::string_view name) {
    return name == "keep" || name == "KEEP" || name == "inside" || name == "Other";
  };
  ASSERT_TRUE(IniOpenFile((folder / "full.ini").string(), known));
  EXPECT_EQ(initable.size(), initablemax + 2);
  EXPECT_EQ(IniGetString("Keep"), "first");
  EXPECT_EQ(IniGetString("inside"), "1");
  EXPECT_EQ(IniGetString("other"), "3");
  EXPECT_EQ(IniGetString("unknown"), "");
  ASSERT_TRUE(IniOpenFile((folder / "full.ini").string()));
  EXPECT_EQ(initable.size(), initablemax)
      << "a reader that knows no keys keeps none past the bound";
}

struct tgettercase {
  const char* value;
  int32_t integer;
  bool boolean;
  uint8_t r, g, b;
};

TEST_F(IniTest, TypedGettersReadOnlyWellFormedValues) {
  const tgettercase cases[] = {
      {"", 0, false, 0, 0, 0},
      {"12 ", 0, false, 0, 0, 0},
      {"1.5", 0, false, 0, 0, 0},
      {"abc", 0, false, 0, 0, 0},
      {"$FF", 255, false, 0, 0, 0},
      {"0x10", 16, false, 0, 0, 0},
      {"%101", 5, false, 0, 0, 0},
      {"&17", 15, false, 0, 0, 0},
      {" -7", -7, false, 0, 0, 0},
      {"2147483648", 0, false, 0, 0, 0},
      {"-2147483648", INT32_MIN, false, 0, 0, 0},
      {"yes", 0, true, 0, 0, 0},
      {"True", 0, true, 0, 0, 0},
      {"ON", 0, true, 0, 0, 0},
      {"1", 1, false, 0, 0, 0},
      {"Y", 0, false, 0, 0, 0},
      {"255,128", 0, false, 255, 0, 128},
      {"255", 255, false, 0, 0, 0},
      {"10,20,30", 0, false, 10, 20, 30},
      {"300,-1,$1FF", 0, false, 44, 0, 255},
      {"1,2,3,4", 0, false, 1, 2, 0},
  };
  std::string text;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    text += "v" + std::to_string(i) + "=" + cases[i].value + "\n";
  Open(text);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const tgettercase& c = cases[i];
    const std::string name = "V" + std::to_string(i);
    SCOPED_TRACE(std::string("value \"") + c.value + "\"");
    EXPECT_EQ(IniGetInteger(name), c.integer);
    EXPECT_EQ(IniGetBoolean(name), c.boolean);
    uint8_t r = 1, g = 1, b = 1;
    IniGetColor(name, r, g, b);
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
  }
  // Triples and quads read parts the same way, signed.
  Open("t=1,2,3,4\nq=-1,2,3,4\nn=5,6\n");
  int32_t a, b, c, d;
  IniGetIntTriple("t", a, b, c);
  EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({1, 2, 0}));
  IniGetIntQuad("q", a, b, c, d);
  EXPECT_EQ(std::vector<int32_t>({a, b, c, d}), std::vector<int32_t>({-1, 2, 3, 4}));
  IniGetIntQuad("n", a, b, c, d);
  EXPECT_EQ(std::vector<int32_t>({a, b, c, d}), std::vector<int32_t>({5, 0, 0, 6}));
  IniGetIntTriple("missing", a, b, c);
  EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({0, 0, 0}));
}

TEST_F(IniTest, ClampRaisesThenLowersSoMaxWins) {
  Open("low=-5\nhigh=99\nmid=3\n");
  EXPECT_EQ(IniGetIntegerClamped("low", 1, 10), 1);
  EXPECT_EQ(IniGetIntegerClamped("high", 1, 10), 10);
  EXPECT_EQ(IniGetIntegerClamped("mid", 1, 10), 3);
  EXPECT_EQ(IniGetIntegerClamped("mid", 5, 0), 0);
}

TEST_F(IniTest, SavingKeepsOrderWithHeadersCommentsAndNamelessLines) {
  const fs::path p = Open("[Empty]\n[Keys]\nA=1\n;note\nB=\n=gone\nlong=x=y\n");
  ASSERT_TRUE(IniSaveToFile());
  EXPECT_TRUE(initable.empty());
  EXPECT_EQ(ReadAll(p), "\r\n[Empty]\r\n\r\n[Keys]\r\nA=1\r\n;note=\r\nB=\r\nlong=x=y\r\n");
  // A second round is stable.
  ASSERT_TRUE(IniOpenFile(p.string()));
  ASSERT_TRUE(IniSaveToFile());
  EXPECT_EQ(ReadAll(p), "\r\n[Empty]\r\n\r\n[Keys]\r\nA=1\r\n;note=\r\nB=\r\nlong=x=y\r\n");
}

TEST_F(IniTest, AnEmptyFileOpensEmptyAndSavesEmpty) {
  const fs::path p = Open("");
  EXPECT_TRUE(initable.empty());
  ASSERT_TRUE(IniSaveToFile());
  EXPECT_TRUE(fs::exists(p));
  EXPECT_EQ(fs::file_size(p), 0u);
}

TEST_F(IniTest, AMissingFileOrAFolderDoesNotOpen) {
  const std::string before = inifilename;
  EXPECT_FALSE(IniOpenFile((folder / "absent.ini").string()));
  EXPECT_FALSE(IniOpenFile(folder.string()));
  // A named pipe is refused at once rather than waited on for ever (the
  // alarm ends a run that would hang).
  ASSERT_EQ(mkfifo((folder / "pipe.ini").c_str(), 0600), 0);
  alarm(30);
  EXPECT_FALSE(IniOpenFile((folder / "pipe.ini").string()));
  alarm(0);
  EXPECT_TRUE(initable.empty());
  EXPECT_EQ(inifilename, before);
}

TEST_F(IniTest, MergeAddsWhatIsMissingComparingLetterCase) {
  WriteAll(folder / "defaults.ini", "[S]\nKeep=default\nkeep=lower\nNew=added\n");
  const fs::path p = Open("[S]\nKeep=mine\n");
  IniMerge((folder / "defaults.ini").string());
  EXPECT_EQ(inifilename, p.string());
  ASSERT_EQ(initable.size(), 4u);
  EXPECT_EQ(IniGetString("Keep"), "mine");
  EXPECT_EQ(initable[2].name, "keep");  // differs in case only: a second entry
  EXPECT_EQ(initable[3].name, "New");
  EXPECT_EQ(initable[3].used, 0);
  // A missing file changes nothing.
  IniMerge((folder / "absent.ini").string());
  EXPECT_EQ(initable.size(), 4u);
  EXPECT_EQ(inifilename, p.string());
}

TEST_F(IniTest, CopyTextFileCutsLongLinesAndEndsLinesWithCrLf) {
  WriteAll(folder / "a.ini", "one\n" + std::string(300, 'z') + "\r\ntwo");
  ASSERT_TRUE(CopyTextFile((folder / "a.ini").string(), (folder / "b.ini").string()));
  EXPECT_EQ(ReadAll(folder / "b.ini"), "one\r\n" + std::string(255, 'z') + "\r\ntwo\r\n");
  EXPECT_FALSE(CopyTextFile((folder / "none.ini").string(), (folder / "c.ini").string()));
  EXPECT_FALSE(fs::exists(folder / "c.ini"));
}

// A save that cannot complete leaves the old file whole and no temporary
// file behind: a full disk (a tiny tmpfs) and a read-only one. Mounting
// needs privileges; without them the test says so and skips.
TEST_F(IniTest, AFailedSaveLeavesTheOldFileWhole) {
  const fs::path mnt = folder / "mnt";
  fs::create_directories(mnt);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  const std::string old = "[S]\r\nA=1\r\n";
  const fs::path p = mnt / "win32.ini";
  WriteAll(p, old);
  ASSERT_TRUE(IniOpenFile(p.string()));
  for (int i = 0; i < 400; ++i) IniSetString("Key" + std::to_string(i), std::string(200, 'v'));
  EXPECT_FALSE(IniSaveToFile());
  EXPECT_TRUE(initable.empty());
  EXPECT_EQ(ReadAll(p), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(mnt), fs::directory_iterator()), 1);

  ASSERT_EQ(mount("tmpfs", mnt.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=16k"), 0);
  ASSERT_TRUE(IniOpenFile(p.string()));
  IniSetString("A", "2");
  EXPECT_FALSE(IniSaveToFile());
  EXPECT_EQ(ReadAll(p), old);
  EXPECT_FALSE(CopyTextFile(p.string(), (mnt / "copy.ini").string()));
  umount(mnt.c_str());
}

TEST_F(IniTest, ATemporaryFileLeftByAnEarlierRunDoesNotBlockSaving) {
  const fs::path p = Open("A=1\n");
  const fs::path stale = folder / (".test.ini.tobra-" + std::to_string(getpid()) + "-xY12zW");
  WriteAll(stale, "half a file");
  IniSetString("A", "2");
  ASSERT_TRUE(IniSaveToFile());
  EXPECT_EQ(ReadAll(p), "A=2\r\n");
  EXPECT_FALSE(fs::exists(stale));
}

TEST_F(IniTest, SavingThroughALinkReplacesTheFileItNames) {
  const fs::path real = folder / "real.ini";
  WriteAll(real, "A=1\n");
  chmod(real.c_str(), 0640);
  fs::create_symlink(real, folder / "link.ini");
  ASSERT_TRUE(IniOpenFile((folder / "link.ini").string()));
  IniSetString("A", "2");
  ASSERT_TRUE(IniSaveToFile());
  EXPECT_TRUE(fs::is_symlink(folder / "link.ini"));
  EXPECT_EQ(ReadAll(real), "A=2\r\n");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A link another user planted in a sticky folder anyone may write to is not
// followed: the save fails and the file it names stays as it was.
TEST_F(IniTest, SavingThroughALinkOfAnotherUserInASharedFolderFails) {
  const fs::path shared = folder / "shared", real = folder / "real.ini";
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  WriteAll(real, "A=1\n");
  fs::create_symlink(real, shared / "link.ini");
  ASSERT_TRUE(IniOpenFile((shared / "link.ini").string()));
  if (lchown((shared / "link.ini").c_str(), 12345, 12345) != 0)
    GTEST_SKIP() << "only root can give a link away";
  IniSetString("A", "2");
  EXPECT_FALSE(IniSaveToFile());
  EXPECT_EQ(ReadAll(real), "A=1\n");
}

}  // namespace
}  // namespace tobra
