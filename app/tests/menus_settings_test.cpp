// The Settings, Help and error-console drop-downs: captions, shortcuts and
// which rows are enabled; the view toggles and their captions; the theme
// and layout lists; the error console's window and the log's tail.
#include "app/menus_settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/skins.h"
#include "app/tests/app_support.h"
#include "image/docwindow.h"
#include "image/view.h"
#include "platform/core/os_log.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/resources.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"

namespace tobra {
namespace {

// Checks the Settings, Help and error-console tables by building them into menu trees and by
// running single rows. ExpectRows compares captions, shortcuts and enabled state; the other tests
// run a row by id and read the global flag, list, window or recorded action it affects. Captions
// and list rows follow globals such as ShowRuler, LayoutList and SkinList, so these are set before
// a tree is built, and the tree is built again after a change. Tests that replace a list or choose
// a layout put the old value back themselves, except that LayoutList is emptied in the tear-down.
class SettingsMenus : public testing::AppDesktop {
 protected:
  void TearDown() override {
    LayoutList.clear();
    AppDesktop::TearDown();
  }
  static const tmenuitem* Find(const tmenu* m, int32_t id) {
    if (!m) return nullptr;
    for (const tmenuitem& item : m->items) {
      if (item.id == id) return &item;
      if (const tmenuitem* in = Find(item.submenu, id)) return in;
    }
    return nullptr;
  }
};

// What one row should look like; enabled is the opposite of the midisabled flag.
struct trowcase {
  int32_t id;
  const char* caption;
  const char* shortcut;
  bool enabled;
};

// Looks only at the rows it is given, at any depth, so a row left out of the list is not checked.
// Being a void function it may use ASSERT, which on failure leaves this function but not the test
// that called it.
void ExpectRows(const tmenutable& table, std::initializer_list<trowcase> rows) {
  tmenu* m = BuildMenuTable(table);
  for (const trowcase& r : rows) {
    const tmenuitem* item = nullptr;
    // A lambda cannot call itself by name, hence the std::function, which captures itself by
    // reference. It also captures r, so it is made anew for each row.
    std::function<const tmenuitem*(const tmenu*)> find = [&](const tmenu* t) -> const tmenuitem* {
      if (!t) return nullptr;
      for (const tmenuitem& i : t->items) {
        if (i.id == r.id) return &i;
        if (const tmenuitem* in = find(i.submenu)) return in;
      }
      return nullptr;
    };
    item = find(m);
    ASSERT_NE(item, nullptr) << r.id;
    EXPECT_EQ(item->caption, r.caption) << r.id;
    EXPECT_EQ(item->shortcut, r.shortcut) << r.id;
    EXPECT_EQ((item->flags & midisabled) == 0, r.enabled) << r.id << " " << r.caption;
  }
  FreeMenuTree(m);
}

TEST_F(SettingsMenus, SettingsRowsRunWhatIsBuiltAndGreyTheRest) {
  // Both states are mixed on purpose of coverage: a flag of 1 must give a "Hide" caption, as in
  // "Hide rulers", and a flag of 0 a "Show" one, as in "Show grid".
  ShowRuler = 1;
  ShowGrid = 0;
  ShowSlices = 1;
  ShowMaps = 0;
  ShowGuides = 1;
  ExpectRows(settingsmenu, {
                               {1, "Toggle fullscreen", "F12", true},
                               {3, "Layout", "", true},
                               {4, "Select theme", "", true},
                               {6, "Rulers", "", true},
                               {7, "Slices & maps", "", true},
                               {8, "Grid and guidelines", "", true},
                               {10, "Preferences...", "", true},
                               {11, "File associations...", "", true},
                               {401, "Setup rulers...", "", true},
                               {403, "Hide rulers", "Ctrl+R", true},
                               {501, "Setup slices & maps...", "", true},
                               {503, "Hide slices", "Alt+Ctrl+E", true},
                               {504, "Snap to slice", "", true},
                               {505, "Show maps", "Alt+Ctrl+M", true},
                               {601, "Setup grid & guides...", "", true},
                               {603, "Show grid", "Ctrl+G", true},
                               {604, "Snap to grid", "", true},
                               {605, "Lock with absolute pixels", "", true},
                               {607, "Hide guidelines", "Ctrl+J", true},
                               {608, "Snap to guidelines", "", true},
                               {801, "Save...", "", true},
                               {802, "Load layout", "", true},
                           });
}

TEST_F(SettingsMenus, ColourManagementDialogsAndTheWizardAreReachedFromSettings) {
  ExpectRows(settingsmenu, {
                               {13, "Color management...", "", true},
                               {14, "Proof colors...", "", true},
                               {15, "Color management wizard", "", true},
                           });
  // The dialogs run modal loops of their own: their rows are stand-ins here
  // (the next test's set-up registers the real ones again).
  static const tcommand dialogs[] = {{"colormgmt_setup", [](int32_t) {}, nullptr},
                                     {"proof_setup", [](int32_t) {}, nullptr},
                                     {"colormgmt_wizard", [](int32_t) {}, nullptr}};
  RegisterCommands(dialogs);
  const struct {
    int32_t id;
    const char* action;
  } cases[] = {{13, "colormgmt_setup(0)"}, {14, "proof_setup(0)"}, {15, "colormgmt_wizard(0)"}};
  for (const auto& c : cases) {
    // Emptied for each case, so that the comparison below proves the row ran exactly one command,
    // with argument 0.
    testing::actions.clear();
    EXPECT_TRUE(RunMenuItem(settingsmenu, c.id)) << c.id;
    EXPECT_EQ(testing::actions, std::vector<std::string>{c.action}) << c.id;
  }
}

TEST_F(SettingsMenus, HelpAndConsoleRows) {
  ExpectRows(helpmenu, {
                           {1, "Tobra Help", "F1", true},
                           {2, "Index", "Ctrl+F1", true},
                           {4, "Use assistant", "", true},
                           {6, "About Tobra", "", true},
                           {8, "World wide web", "", true},
                           {101, "Tobra homepage", "", false},
                           {108, "Report bugs", "", false},
                           {13, "Check for updates", "", false},
                           {14, "Support chat...", "", false},
                       });
  ExpectRows(consolemenu, {{1, "Error console", "", true}, {2, "Report a bug...", "", true}});
}

// Runs each toggle twice from a known 0, so the flag must go to 1 and back to 0; the menu is
// looked at in between, while the flag is 1.
TEST_F(SettingsMenus, TogglesInvertTheirFlagAndCheckItemsShowIt) {
  const struct {
    int32_t id;
    // Points at the global itself, so the loop can both preset it and read the result.
    int32_t* flag;
  } cases[] = {{403, &ShowRuler},    {503, &ShowSlices}, {504, &SnapToSlices},
               {505, &ShowMaps},     {603, &ShowGrid},   {604, &SnapToGrid},
               {605, &GridAbsolute}, {607, &ShowGuides}, {608, &SnapToGuides}};
  for (const auto& c : cases) {
    *c.flag = 0;
    EXPECT_TRUE(RunMenuItem(settingsmenu, c.id)) << c.id;
    EXPECT_EQ(*c.flag, 1) << c.id;
    tmenu* m = BuildMenuTable(settingsmenu);
    const tmenuitem* item = Find(m, c.id);
    ASSERT_NE(item, nullptr);
    // A toggle shows its state in one of two ways: a check item by its mark, any other by a
    // caption that names the opposite action. With ShowRuler at 1, row 403 therefore has to begin
    // with "Hide ".
    if (item->flags & micheck) {
      EXPECT_NE(item->checked, 0) << c.id;
    } else {
      EXPECT_EQ(item->caption.substr(0, 5), "Hide ") << c.id;
    }
    FreeMenuTree(m);
    EXPECT_TRUE(RunMenuItem(settingsmenu, c.id));
    EXPECT_EQ(*c.flag, 0) << c.id;
  }
  // Starts from 1, so this toggle is tried in the other direction.
  UseAssistant = 1;
  EXPECT_TRUE(RunMenuItem(helpmenu, 4));
  EXPECT_EQ(UseAssistant, 0);
}

TEST_F(SettingsMenus, LayoutListShowsNamesOnlyWhenThereAreAny) {
  LayoutList.clear();
  tmenu* m = BuildMenuTable(settingsmenu);
  // 803 is the separator above the names; with an empty list it must be absent too, or the submenu
  // would end in a stray line.
  EXPECT_EQ(Find(m, 803), nullptr);
  FreeMenuTree(m);
  // Names take the ids after the separator in list order: "basic" is 804 and "work" 805.
  LayoutList = {"basic", "work"};
  m = BuildMenuTable(settingsmenu);
  ASSERT_NE(Find(m, 803), nullptr);
  EXPECT_NE(Find(m, 803)->flags & miseparator, 0);
  EXPECT_EQ(Find(m, 804)->caption, "basic");
  EXPECT_EQ(Find(m, 805)->caption, "work");
  FreeMenuTree(m);
  testing::actions.clear();
  // Running the row really changes the global Layout, so the old value is kept for the end of the
  // test.
  const int32_t kept = Layout;
  EXPECT_TRUE(RunMenuItem(settingsmenu, 805));
  // front() on an empty vector is undefined, so the test stops here if nothing was recorded.
  ASSERT_FALSE(testing::actions.empty());
  // The argument is the place in the list counted from 1: 805 - 803 = 2, the second name. Only the
  // first action is compared, so later ones may follow it.
  EXPECT_EQ(testing::actions.front(), "restoredialog(2)");
  EXPECT_EQ(Layout, 2);
  Layout = kept;
}

TEST_F(SettingsMenus, ThemeListChecksTheActiveSkinOrOffersNone) {
  // Copies, not references, because SkinList itself is replaced and then emptied below.
  const std::vector<std::string> kept = SkinList;
  const std::string active = ActiveSkin;
  // The active skin is put second, so the mark has to follow the name and not simply the first
  // row; ids count from 301, which makes it 302.
  SkinList = {"Alpha", active};
  tmenu* m = BuildMenuTable(settingsmenu);
  EXPECT_EQ(Find(m, 301)->caption, "Alpha");
  EXPECT_EQ(Find(m, 301)->checked, 0);
  EXPECT_NE(Find(m, 302)->checked, 0);
  EXPECT_NE(Find(m, 302)->flags & mibold, 0);
  FreeMenuTree(m);
  SkinList.clear();
  m = BuildMenuTable(settingsmenu);
  // An empty list still gives one row, under the first id, but greyed so that it cannot be chosen.
  EXPECT_EQ(Find(m, 301)->caption, "none");
  EXPECT_NE(Find(m, 301)->flags & midisabled, 0);
  FreeMenuTree(m);
  SkinList = kept;
}

TEST_F(SettingsMenus, ErrorConsoleShowsTheLogOnceAndActivatesItAfterwards) {
  debuglog("A line the console shows.");
  ASSERT_TRUE(RunMenuItem(consolemenu, 1));
  const int32_t w = FindWindowTitle("Error console");
  ASSERT_NE(w, 0);
  // Window edges are inclusive, so the width is x2 - x1 + 1; the window is 300 by 350.
  EXPECT_EQ(windows[w].x2 - windows[w].x1 + 1, 300);
  EXPECT_EQ(windows[w].y2 - windows[w].y1 + 1, 350);
  // The second run must find the open window and activate it instead of opening another.
  ASSERT_TRUE(RunMenuItem(consolemenu, 1));
  int32_t count = 0;
  // Window slots count from 1, as 0 means no window. Slots not in use are passed over, since a
  // title alone does not show that a window is open.
  for (int32_t i = 1; i <= maxwindows; ++i)
    if (windows[i].inuse && windows[i].title == "Error console") ++count;
  EXPECT_EQ(count, 1);
  EXPECT_EQ(activewindow, w);
}

TEST_F(SettingsMenus, LogTailIsTheLastMegabyteFromAWholeLine) {
  // The process id keeps test runs that go on at the same time out of each other's folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tobra-logtail-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "log.txt").string();
  std::string text;
  // The file does not exist yet, which must give false.
  EXPECT_FALSE(ReadLogTail(path, 100, text));
  WriteAll(path, "first line\r\nsecond\r\nthird\r\n");
  // The limit is larger than the file, so nothing is cut and the first line must stay.
  ASSERT_TRUE(ReadLogTail(path, 1000, text));
  EXPECT_EQ(text, "first line\r\nsecond\r\nthird\r\n");
  // The file has 12 + 8 + 7 = 27 bytes, so the last 12 start at offset 15, inside "second". The
  // rest of that broken line is dropped and the text begins with the next whole one.
  ASSERT_TRUE(ReadLogTail(path, 12, text));  // "cond\r\nthird\r\n" cut: from "third"
  EXPECT_EQ(text, "third\r\n");
  std::filesystem::create_directories(dir / "folder.txt");
  // A folder exists under its path but cannot be read as a log, so it has to fail like a file that
  // is absent.
  EXPECT_FALSE(ReadLogTail((dir / "folder.txt").string(), 100, text));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tobra
