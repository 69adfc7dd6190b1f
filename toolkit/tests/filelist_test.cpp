// The requester's file list read from a real folder made by the test:
// order, file types, the hidden and backup rules, row texts, links, an
// unreadable folder, a name that is not UTF-8, a folder larger than the
// reserved rows, and drawing and sorting that never read the folder again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/os_utf8.h"
#include "platform/screen/caspeno_target.h"
#include "toolkit/filelist.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "toolkit/tests/desktop_support.h"
#include "toolkit/tests/files_support.h"

namespace tobra {
namespace {

std::vector<std::string> Names() {
  std::vector<std::string> out;
  for (int32_t i = 0; i < filecount; ++i) out.push_back(filesptr[static_cast<size_t>(i)].name);
  return out;
}

const tfilerecord* Find(const std::string& name) {
  for (int32_t i = 0; i < filecount; ++i)
    if (filesptr[static_cast<size_t>(i)].name == name) return &filesptr[static_cast<size_t>(i)];
  return nullptr;
}

class FileList : public DesktopTest {
 protected:
  tfilefixture dir;
  tmenu* types = nullptr;
  void SetUp() override {
    DesktopTest::SetUp();
    ASSERT_FALSE(dir.root.empty());
    FillStandardFixture(dir);
    NewMenu();
    AddMenuItem(
        "*.*\t\x28"
        "All files",
        0);
    AddMenuItem(
        "*.png\t\x28"
        "PNG files",
        0);
    types = CurrentMenu();
    filemanagerfilters = types;
    filemanagerfilterindex = filesearchfilter = 1;
    ShowHiddenFiles = ShowBackupFiles = 0;
    currentdirectory = dir.root;
    AllocateFileList();
  }
  void TearDown() override {
    FreeFileList();
    filemanagerfilters = nullptr;
    FreeMenu(types);
    ShowHiddenFiles = ShowBackupFiles = 0;
    DesktopTest::TearDown();
  }
};

TEST_F(FileList, FoldersFirstThenFilesSortedWithoutCaseAndTheRulesForHiddenAndBackups) {
  SearchFiles();
  const std::vector<std::string> all = {"..",          "locked", "sub",      "a.png",     "B.png",
                                        "bad\xff.png", "c.txt",  "link.png", "notes.png~"};
  EXPECT_EQ(Names(), all) << "a dangling link is not offered; a file ending in ~ is";

  filemanagerfilterindex = 2;
  SearchFiles();
  const std::vector<std::string> png = {"..",    "locked",      "sub",     "a.png",
                                        "B.png", "bad\xff.png", "link.png"};
  EXPECT_EQ(Names(), png) << "the pattern ignores case and leaves the folders alone";

  ShowHiddenFiles = 1;
  ShowBackupFiles = 1;
  SearchFiles();
  const std::vector<std::string> shown = {"..",          ".secret",     "locked", "old~",
                                          "sub",         ".hidden.png", "a.png",  "B.png",
                                          "bad\xff.png", "link.png"};
  EXPECT_EQ(Names(), shown);
}

TEST_F(FileList, RowsCarrySizesDatesLinksAndNamesAsTheyAre) {
  SearchFiles();
  ASSERT_NE(Find("a.png"), nullptr);
  EXPECT_EQ(FileDateText(Find("a.png")->time), "05.03.07 09:04");
  EXPECT_EQ(FileDateText(Find("B.png")->time), "31.12.11 23:59");
  EXPECT_EQ(FileSizeText(Find("a.png")->size), "2k");
  EXPECT_EQ(FileSizeText(Find("B.png")->size), "0k");
  EXPECT_EQ(Find("link.png")->size, 2048) << "a link shows what it points to";
  EXPECT_EQ(Find("sub")->folder, 1);
  const tfilerecord* bad = Find("bad\xff.png");
  ASSERT_NE(bad, nullptr) << "the name is kept byte for byte, so it can be opened";
  EXPECT_EQ(bad->displayname, AnsiToUtf8("bad\xff.png"));
  EXPECT_TRUE(IsValidUtf8(bad->displayname));

  // An unreadable folder lists nothing and leaves the requester usable.
  currentdirectory = dir.Path("locked");
  SearchFiles();
  if (geteuid() != 0) { EXPECT_EQ(filecount, 0); }
  currentdirectory = dir.Path("missing");
  SearchFiles();
  EXPECT_EQ(filecount, 0);
}

TEST_F(FileList, ALargeFolderGrowsTheListAndDrawingOrSortingNeverReadsItAgain) {
  dir.Folder("many");
  for (int i = 2999; i >= 0; --i) {
    char name[32];
    std::snprintf(name, sizeof name, "many/F%04d.png", i);
    dir.File(name, i);
  }
  currentdirectory = dir.Path("many");
  SearchFiles();
  ASSERT_EQ(filecount, 3001) << "every entry, past the 2048 reserved rows";
  EXPECT_EQ(filesptr[1].name, "F0000.png");
  EXPECT_EQ(filesptr[3000].name, "F2999.png");

  // The folder is emptied on disk: the list keeps its rows while it is
  // drawn at every scroll offset and sorted again.
  std::filesystem::remove_all(dir.Path("many"));
  for (int32_t scroll : {0, 18 * 1500, 1 << 30}) {
    filescroll = scroll;
    updatefiles(10, 10, 400, 300);
    EXPECT_EQ(filecount, 3001);
  }
  EXPECT_EQ(filescroll, filescrollmax) << "clamped";
  EXPECT_GT(filevisiblerows, 5);
  SortFileList(2, filecount);
  EXPECT_EQ(filecount, 3001);
  EXPECT_EQ(filesptr[2999].name, "F2998.png");
}

TEST_F(FileList, ChoosingAnotherDriveShowsItsMountPoint) {
  filemanagerdrivepaths = {"/", dir.root};
  currentdirectory = dir.Path("sub");
  SearchFiles();
  EXPECT_EQ(filemanagerdrive, 2) << "the deepest mount point holding the folder";
  updatefiles(10, 10, 400, 300);
  EXPECT_EQ(currentdirectory, dir.Path("sub")) << "no drive change, no move";
  filemanagerdrive = 1;  // the option list's choice
  updatefiles(10, 10, 400, 300);
  EXPECT_EQ(currentdirectory, "/");
  EXPECT_EQ(filemanagerdrive, 1);
  filemanagerdrivepaths.clear();
}

TEST_F(FileList, ClicksSelectEnterAndAccept) {
  SearchFiles();
  filescroll = 0;
  const auto RowY = [](int32_t row) { return 19 + 18 * (row - 1) + 5; };
  FileListClick(40, RowY(4));  // a.png
  EXPECT_EQ(fileselected, 4);
  EXPECT_EQ(filemanagername, "a.png");
  EXPECT_EQ(filemanageraccept, 0);
  FileListClick(40, RowY(4));
  EXPECT_EQ(filemanageraccept, 1) << "a second click accepts";
  FileListClick(40, 19 + 16);  // the gap between rows 1 and 2
  EXPECT_EQ(filemanageraccept, 0);
  EXPECT_EQ(fileselected, 4) << "no row hit";
  FileListClick(40, RowY(3));  // sub
  FileListClick(40, RowY(3));
  EXPECT_EQ(currentdirectory, dir.Path("sub"));
  EXPECT_EQ(Names(), std::vector<std::string>{".."});
  FileListClick(40, RowY(1));
  FileListClick(40, RowY(1));
  EXPECT_EQ(currentdirectory, dir.root) << "\"..\" goes up";
  EXPECT_EQ(ParentFolder("/"), "/");
  EXPECT_EQ(ParentFolder("/home"), "/");
}

// The list area's pixels as the painter leaves them.
std::vector<uint32_t> ListPixels() {
  SDL_FillRect(screensurface, nullptr, 0);  // the path line is drawn over what is there
  updatefiles(10, 10, 400, 300);
  std::vector<uint32_t> out;
  for (int32_t y = 10; y <= 300; ++y)
    for (int32_t x = 10; x <= 400; ++x) out.push_back(ScreenPixel(x, y));
  return out;
}

TEST_F(FileList, ControlBytesInANameAreDrawnAsCharactersNeverAsCodes) {
  ASSERT_TRUE(LoadTestFont());
  // Each byte is a code of the interface font: line feed a colour swatch,
  // 3 a colour, 7 the bold face, tab a jump, escape nothing at all.
  const char* const names[] = {"nl\nname.png", "es\x1b[31mred.png", "bo\x07ld.png",
                               "co\x03@\x01\x01l.png", "ta\tb.png"};
  for (const char* raw : names) {
    std::string plain = raw;
    for (char& c : plain)
      if (static_cast<unsigned char>(c) < 32) c = '?';
    dir.Folder("one");
    dir.File("one/" + std::string(raw), 10);
    currentdirectory = dir.Path("one");
    SearchFiles();
    ASSERT_EQ(filecount, 2) << plain;
    ASSERT_EQ(filesptr[1].name, raw) << "the name itself is kept for opening it";
    const std::vector<uint32_t> drawn = ListPixels();
    // The same row drawn with the stand-ins in the name: not a pixel apart.
    filesptr[1].displayname = plain;
    EXPECT_TRUE(drawn == ListPixels()) << plain;
    filesptr[1].displayname.clear();
    EXPECT_FALSE(drawn == ListPixels()) << "the name was drawn at all";
    std::filesystem::remove_all(dir.Path("one"));
  }
}

TEST_F(FileList, AFolderDeeperThan255BytesListsItsEntriesAndTheWayUp) {
  std::string deep = dir.root;
  while (deep.size() < 400) deep += "/" + std::string(60, 'd');
  std::filesystem::create_directories(deep);
  dir.File(deep.substr(dir.root.size() + 1) + "/inside.png", 5);
  dir.Folder(deep.substr(dir.root.size() + 1) + "/below");
  currentdirectory = deep;
  SearchFiles();
  EXPECT_EQ(Names(), (std::vector<std::string>{"..", "below", "inside.png"}));
  EnterFolderRow(2);
  EXPECT_EQ(currentdirectory, deep + "/below");
  EXPECT_EQ(Names(), std::vector<std::string>{".."});
  EnterFolderRow(1);
  EXPECT_EQ(currentdirectory, deep);

  // Deeper than the system reads (4095 bytes), the way up is still there.
  std::string toodeep = deep;
  while (toodeep.size() <= 4200) toodeep += "/" + std::string(60, 'x');
  currentdirectory = toodeep;
  SearchFiles();
  EXPECT_EQ(Names(), std::vector<std::string>{".."});
  EnterFolderRow(1);
  EXPECT_EQ(currentdirectory, ParentFolder(toodeep));
}

}  // namespace
}  // namespace tobra
