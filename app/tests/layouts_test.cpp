// Window layouts: the file's lines, saving and listing, reading digit by
// digit with the clamp, opening and closing windows on a load, and the
// listing from the program's and the user's folders.
#include "app/layouts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/menus_settings.h"
#include "app/tests/app_support.h"
#include "panels/brushwindows.h"
#include "panels/workspaces.h"
#include "platform/screen/caspeno_style.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/resources.h"
#include "toolkit/desktop.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

// Fixture that points the layout code at a private scratch tree. The folders, the chosen layout
// and the window memories are program-wide globals, so each test starts from copies taken in SetUp
// and TearDown puts them back. Without that, a test that loads a layout would change what later
// tests in the same process see.
class Layouts : public testing::AppDesktop {
 protected:
  fs::path dir;
  std::string keptsystem, keptuser;
  int32_t keptlayout = 0;
  twindowmemory keptmemory[windowmemorycount];
  void SetUp() override {
    AppDesktop::SetUp();
    // The process id keeps test processes running side by side out of each other's folder. Ids are
    // reused, so a leftover folder of the same name is removed before the new one is made.
    dir = fs::temp_directory_path() / ("tobra-layouts-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "system");
    fs::create_directories(dir / "user");
    // The globals are copied before the scratch paths replace them below; after that the old
    // values would be lost.
    keptsystem = systemfolder;
    keptuser = userfolder;
    keptlayout = Layout;
    for (int32_t i = 0; i < windowmemorycount; ++i) keptmemory[i] = windowmemory[i];
    systemfolder = (dir / "system").string();
    userfolder = (dir / "user").string();
    LayoutList.clear();
  }
  void TearDown() override {
    // The base teardown runs first, so anything it still writes to these globals is overwritten by
    // the kept values.
    AppDesktop::TearDown();
    systemfolder = keptsystem;
    userfolder = keptuser;
    Layout = keptlayout;
    for (int32_t i = 0; i < windowmemorycount; ++i) windowmemory[i] = keptmemory[i];
    LayoutList.clear();
    fs::remove_all(dir);
  }
};

TEST_F(Layouts, SavingWorkWritesSeventeenLinesAndListsItOnce) {
  const std::string path = (dir / "user" / "work.lay").string();
  ASSERT_TRUE(SaveLayoutFile(path));
  const std::string text = ReadAll(path);
  ASSERT_EQ(text.substr(0, 17), "[TobraLayout]\r\n\r\n");
  // 17 is the length of the header: 13 characters of [TobraLayout] and two line ends of two
  // characters each. The first entry starts there.
  size_t lines = 0, at = 17;
  // Each pass takes the text up to the next line end and steps over its two characters. When none
  // is left, at stands behind the last line end, so comparing it with the text size below proves
  // that nothing trails the last entry.
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string line = text.substr(at, end - at);
    const size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    EXPECT_EQ(line.size() - eq - 1, 20u) << line;
    EXPECT_EQ(line.find_first_not_of("0123456789", eq + 1), std::string::npos) << line;
    ++lines;
  }
  EXPECT_EQ(lines, 17u);
  EXPECT_EQ(at, text.size());
  EXPECT_EQ(text.find("ToolWindow="), 17u);
  EXPECT_NE(text.find("\r\nClipboardWindow="), std::string::npos);
  // The list holds the file name without folder or extension, and saving the same path again must
  // not add a second entry.
  ASSERT_EQ(LayoutList, std::vector<std::string>{"work"});
  ASSERT_TRUE(SaveLayoutFile(path));
  EXPECT_EQ(LayoutList.size(), 1u);
  ASSERT_TRUE(SaveLayoutFile((dir / "user" / "a.txt").string()));
  // The new name goes in front of the older one, so the list stays sorted rather than in order of
  // saving. The extension is dropped even when it is not .lay.
  EXPECT_EQ(LayoutList, (std::vector<std::string>{"a", "work"}));
  // A full list is not grown; the file is written all the same.
  LayoutList.assign(32, "x");
  ASSERT_TRUE(SaveLayoutFile((dir / "user" / "new.lay").string()));
  EXPECT_TRUE(fs::exists(dir / "user" / "new.lay"));
  EXPECT_EQ(LayoutList.size(), 32u);
  // A folder that cannot be written leaves the list alone.
  LayoutList.clear();
  EXPECT_FALSE(SaveLayoutFile((dir / "missing" / "x.lay").string()));
  EXPECT_TRUE(LayoutList.empty());
}

TEST_F(Layouts, LineValuesOfOpenAndClosedWindows) {
  twindowmemory memory;
  memory.x1 = 10, memory.y1 = 40, memory.x2 = 210, memory.y2 = 340;
  // Closed: the remembered inside, unchanged, on workspace 1.
  EXPECT_EQ(LayoutLineValue(0, memory), "01000010004002100340");
  // Out of range coordinates are clamped, the line keeps its 20 digits.
  memory.x1 = -5, memory.x2 = 12345;
  // Four digits hold 0 to 9999, so -5 is written as 0000 and 12345 as 9999.
  EXPECT_EQ(LayoutLineValue(0, memory), "01000000004099990340");
  const int32_t w = OpenWindow(100, 120, 300, 320, "panel", wfclose | wftoplayer);
  ASSERT_NE(w, 0);
  windows[w].workspace = 3;
  const std::string v = LayoutLineValue(w, memory);
  // Workspace 3, open, not collapsed. With a real window the coordinates come from its frame less
  // the borders, not from the memory passed in, which still holds other numbers.
  EXPECT_EQ(v.substr(0, 4), "0310");
  EXPECT_EQ(std::stoi(v.substr(4, 4)), 100 + Window_SizeLeft);
  EXPECT_EQ(std::stoi(v.substr(8, 4)), 120 + Window_SizeTop);
  EXPECT_EQ(std::stoi(v.substr(12, 4)), 300 - Window_SizeRight);
  EXPECT_EQ(std::stoi(v.substr(16, 4)), 320 - Window_SizeBottom);
}

TEST_F(Layouts, ReadDigitByDigitIntoTheFieldsTheWindowKeepsClampedToTheDesktop) {
  // The rectangle as read, before the clamp; -1: the field is not kept.
  const struct {
    const char* value;
    int32_t fields;
    int32_t x1, y1, x2, y2, open, collapsed, workspace;
  } cases[] = {
      {"02110100020003000400", 0xf, 100, 200, 300, 400, 1, 1, 2},
      {"02110100020003000400", 0x1, 100, 200, 300, 400, -1, -1, -1},
      // A group with a non-digit reads 0, so does one past a short value.
      {"0110x100020003000400", 0xf, 0, 200, 300, 400, 1, 0, 1},
      {"011", 0xf, 0, 0, 0, 0, 1, 0, 1},
      {"01109990999099999999", 0xf, 9990, 9990, 9999, 9999, 1, 0, 1},
  };
  for (const auto& c : cases) {
    twindowmemory m;
    // No case reads -1 from its digits, so a field still at -1 afterwards was left untouched by
    // the parser.
    m.x1 = m.y1 = m.x2 = m.y2 = m.open = m.collapsed = m.workspace = -1;
    ParseLayoutLine(c.value, m, c.fields, 0);
    int32_t x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
    // The expected rectangle goes through the same clamp as the parser's, so the cases hold for
    // any desktop size. The work area checks further down test the result without relying on it.
    ClampRectToDesktop(x1, y1, x2, y2);
    EXPECT_EQ(m.x1, x1) << c.value;
    EXPECT_EQ(m.y1, y1) << c.value;
    // Bit 0x2 governs the right and bottom edges. Left and top are compared without a condition
    // because every case sets bit 0x1.
    EXPECT_EQ(m.x2, c.fields & 0x2 ? x2 : -1) << c.value;
    EXPECT_EQ(m.y2, c.fields & 0x2 ? y2 : -1) << c.value;
    EXPECT_EQ(m.open, c.open) << c.value;
    EXPECT_EQ(m.collapsed, c.collapsed) << c.value;
    EXPECT_EQ(m.workspace, c.workspace) << c.value;
    EXPECT_GE(m.x1, workarea.x1) << c.value;
    EXPECT_GE(m.y1, workarea.y1) << c.value;
    if (c.fields & 0x2) { EXPECT_LE(m.x2, workarea.x2) << c.value; }
  }
}

TEST_F(Layouts, AClosedWindowsRectangleSurvivesSaveAndLoad) {
  windowmemory[wmNavigatorWindow] = {};
  windowmemory[wmNavigatorWindow].x1 = 300, windowmemory[wmNavigatorWindow].y1 = 200;
  windowmemory[wmNavigatorWindow].x2 = 500, windowmemory[wmNavigatorWindow].y2 = 400;
  const std::string path = (dir / "user" / "keep.lay").string();
  // Several rounds make a small drift visible: if saving or loading shifted the edges by a border
  // width, the error would add up with each pass.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(SaveLayoutFile(path));
    ASSERT_TRUE(LoadLayoutFile(path));
  }
  EXPECT_EQ(windowmemory[wmNavigatorWindow].x1, 300);
  EXPECT_EQ(windowmemory[wmNavigatorWindow].y1, 200);
  EXPECT_EQ(windowmemory[wmNavigatorWindow].x2, 500);
  EXPECT_EQ(windowmemory[wmNavigatorWindow].y2, 400);
}

TEST_F(Layouts, LoadingOpensAndClosesTheWindowsAsTheFileSays) {
  const std::string path = (dir / "system" / "panels.lay").string();
  // Read as workspace 00, open, not collapsed, with the rectangle 200, 200, 300, 400.
  WriteAll(path, "[TobraLayout]\r\n\r\nWorkspaceWindow=00100200020003000400\r\n");
  ASSERT_EQ(WorkspacesWindowId, 0);
  ASSERT_TRUE(LoadLayoutFile(path));
  ASSERT_NE(WorkspacesWindowId, 0);
  EXPECT_EQ(windowmemory[wmWorkspaceWindow].open, 1);
  // A layout without the window's line closes it.
  WriteAll(path, "[TobraLayout]\r\n\r\n");
  ASSERT_TRUE(LoadLayoutFile(path));
  EXPECT_EQ(WorkspacesWindowId, 0);
  // An unreadable file changes nothing.
  windowmemory[wmWorkspaceWindow].x1 = 77;
  // 77 is a marker: a load that reset or closed anything before finding the file unreadable would
  // overwrite it.
  EXPECT_FALSE(LoadLayoutFile((dir / "none.lay").string()));
  EXPECT_EQ(windowmemory[wmWorkspaceWindow].x1, 77);
}

TEST_F(Layouts, ListedFromBothFoldersAndTheUsersFileIsFound) {
  WriteAll((dir / "system" / "basic.lay").string(), "[TobraLayout]\r\n");
  WriteAll((dir / "system" / "work.lay").string(), "[TobraLayout]\r\n");
  WriteAll((dir / "user" / "mine.lay").string(), "[TobraLayout]\r\n");
  WriteAll((dir / "user" / "work.lay").string(), "[TobraLayout]\r\n");
  init_layouts();
  // The name found in both folders appears once, and the names of the two folders are sorted
  // together.
  ASSERT_EQ(LayoutList, (std::vector<std::string>{"basic", "mine", "work"}));
  // Layout numbers start at 1, so number 1 is LayoutList[0].
  EXPECT_EQ(LayoutPath(1), (dir / "system" / "basic.lay").string());
  EXPECT_EQ(LayoutPath(2), (dir / "user" / "mine.lay").string());
  // For a name in both folders the user's file wins over the program's. Number 4 is past the three
  // entries and gives an empty path.
  EXPECT_EQ(LayoutPath(3), (dir / "user" / "work.lay").string());
  EXPECT_EQ(LayoutPath(4), "");
}

// The program folder ships a layout that opens the brush and pattern panels
// beside the colours and the layers.
TEST_F(Layouts, TheShippedPaintingLayoutOpensTheBrushAndPatternPanels) {
  systemfolder = (testing::ProgramDir() / "System").string();
  init_layouts();
  const auto at = std::find(LayoutList.begin(), LayoutList.end(), "Painting");
  ASSERT_NE(at, LayoutList.end());
  ASSERT_EQ(BrushWindowId, 0);
  ASSERT_EQ(PatternWindowId, 0);
  testing::actions.clear();
  // Item 804 is the first listed layout, so the position in the list is added to it; an entry at
  // index 2 would be item 806.
  EXPECT_TRUE(RunMenuItem(settingsmenu, 804 + int32_t(at - LayoutList.begin())));
  ASSERT_NE(BrushWindowId, 0);
  ASSERT_NE(PatternWindowId, 0);
  EXPECT_EQ(windows[BrushWindowId].title, "Brushes");
  EXPECT_EQ(windows[PatternWindowId].title, "Patterns");
  EXPECT_NE(windowmemory[wmColorWindow].window, 0);
  EXPECT_NE(windowmemory[wmLayerWindow].window, 0);
  // Each lies inside the work area, whatever the screen's size.
  for (const int32_t w : {BrushWindowId, PatternWindowId}) {
    EXPECT_GE(windows[w].x1, workarea.x1) << w;
    EXPECT_LE(windows[w].x2, workarea.x2) << w;
    EXPECT_LE(windows[w].y2, workarea.y2) << w;
  }
}

TEST_F(Layouts, ResetAllPalettesReloadsTheListedLayoutOnlyWhenOneIsSet) {
  WriteAll((dir / "system" / "a.lay").string(),
           "[TobraLayout]\r\n\r\nWorkspaceWindow=00100200020003000400\r\n");
  init_layouts();
  // 0 means that no layout is chosen, so the command succeeds but the workspace window stays
  // closed.
  Layout = 0;
  EXPECT_TRUE(RunCommand("ResetAllPalettes", 0));
  EXPECT_EQ(WorkspacesWindowId, 0);
  Layout = 1;
  EXPECT_TRUE(RunCommand("ResetAllPalettes", 0));
  EXPECT_NE(WorkspacesWindowId, 0);
  // A number past the list changes nothing but redraws.
  restoredialog(5);
  EXPECT_EQ(Layout, 1);
}

}  // namespace
}  // namespace tobra
