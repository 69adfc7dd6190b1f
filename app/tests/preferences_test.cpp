// Preferences: the window, Cancel putting every setting back, Apply keeping
// them, and Reset copying the reset file whole or leaving the
// configuration as it was.
#include "app/preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/app_support.h"
#include "image/memory.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "tools/spellcheck.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

class Preferences : public testing::AppDesktop {
 protected:
  fs::path dir;
  void SetUp() override {
    AppDesktop::SetUp();
    dir = fs::temp_directory_path() / ("tobra-prefs-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    AppDesktop::TearDown();
  }
};

TEST_F(Preferences, TheWindowAndCancelRestoresTheOpeningValues) {
  const int32_t smooth = SmoothMovement, memory = MaxMemoryUse, background = ImageBackground;
  const std::string fonts = Fonts;
  ASSERT_TRUE(RunCommand("tobra32_configuration", 0));
  const int32_t w = PreferencesWindowId;
  ASSERT_NE(w, 0);
  EXPECT_EQ(windows[w].title, "Preferences");
  EXPECT_EQ(windows[w].x2 - windows[w].x1 + 1, 440);
  EXPECT_EQ(windows[w].y2 - windows[w].y1 + 1, 300);
  EXPECT_EQ(preferencespage, 1);
  SmoothMovement = !smooth;
  MaxMemoryUse = memory + 7;
  ImageBackground = background % 4 + 1;
  PreferencesCancel();
  EXPECT_EQ(PreferencesWindowId, 0);
  EXPECT_EQ(SmoothMovement, smooth);
  EXPECT_EQ(MaxMemoryUse, memory);
  EXPECT_EQ(ImageBackground, background);
  EXPECT_EQ(Fonts, fonts);
}

TEST_F(Preferences, ApplyKeepsTheChanges) {
  const int32_t smooth = SmoothMovement, memory = MaxMemoryUse;
  tobra32_configuration();
  ASSERT_NE(PreferencesWindowId, 0);
  SmoothMovement = !smooth;
  MaxMemoryUse = memory + 1;
  PreferencesApply();
  EXPECT_EQ(PreferencesWindowId, 0);
  EXPECT_EQ(SmoothMovement, !smooth);
  EXPECT_EQ(memorybudget.load(), int64_t(memory + 1) * 1048576);
  SmoothMovement = smooth;
  SetMemoryBudget(memory);
}

// The option lists of a page as shown: each one's menu and bound setting.
struct tshownlist {
  const tmenu* menu;
  int32_t* var;
};
std::vector<tshownlist> ShownLists(int32_t window) {
  std::vector<tshownlist> lists;
  WalkShownControls(window, [&](const tcontrolheader& h, const trect&) {
    if (h.kind != ckoptionlist) return;
    const void* menu = ReadListPointer();
    if ((h.flags & optionlistbyref) != 0) menu = *static_cast<tmenu* const*>(menu);
    auto* var = static_cast<int32_t*>(const_cast<void*>(ReadListPointer()));
    lists.push_back({static_cast<const tmenu*>(menu), var});
  });
  return lists;
}

// The Language page lists the spell checker's languages with the one of
// SpellcheckLanguage's code chosen, and Apply stores the chosen one's code;
// a code no dictionary has chooses nothing, and Apply keeps it. The Other
// page lists the browsers on PreviewBrowser.
TEST_F(Preferences, TheLanguageAndBrowserListsChooseTheirSettings) {
  const std::vector<tdict> dicts = tdictlist;
  const std::vector<tlanguage> languages = tlanguagelist;
  const std::string language = SpellcheckLanguage;
  tdictlist = {{"en", "en", ""}, {"de", "de", ""}, {"en_GB", "en_GB", ""}};
  tlanguagelist = {{"English", 1}, {"English (British)", 3}, {"German", 2}};
  const struct {
    const char* opening;
    int32_t shown, chosen;
    const char* applied;
  } cases[] = {{"en_GB", 2, 3, "de"}, {"de", 3, 1, "en"}, {"xx", 0, 0, "xx"}};
  for (const auto& c : cases) {
    SpellcheckLanguage = c.opening;
    tobra32_configuration();
    const int32_t w = PreferencesWindowId;
    ASSERT_NE(w, 0);
    preferencespage = 7;
    std::vector<tshownlist> lists = ShownLists(w);
    ASSERT_EQ(lists.size(), 1u) << c.opening;
    ASSERT_NE(lists[0].menu, nullptr);
    ASSERT_EQ(lists[0].menu->count, 3);
    EXPECT_EQ(lists[0].menu->items[0].caption, "English");
    EXPECT_EQ(lists[0].menu->items[2].caption, "German");
    EXPECT_EQ(*lists[0].var, c.shown) << c.opening;
    if (c.chosen != 0) *lists[0].var = c.chosen;  // as the list stores a choice
    preferencespage = 8;
    lists = ShownLists(w);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].var, &PreviewBrowser);
    ASSERT_NE(lists[0].menu, nullptr);
    EXPECT_GE(lists[0].menu->count, 1);
    PreferencesApply();
    EXPECT_EQ(SpellcheckLanguage, c.applied) << c.opening;
  }
  tdictlist = dicts;
  tlanguagelist = languages;
  SpellcheckLanguage = language;
}

TEST_F(Preferences, ResetCopiesTheResetFileWholeOrChangesNothing) {
  const std::string config = (dir / "config.ini").string();
  WriteAll(config, "[Mine]\r\nKey=1\r\n");
  // No reset file: the configuration is left as it was.
  EXPECT_EQ(ResetConfigurationFile((dir / "config.def").string(), config), 1);
  EXPECT_EQ(ReadAll(config), "[Mine]\r\nKey=1\r\n");
  WriteAll((dir / "config.def").string(), "[Shipped]\r\nKey=2\r\n");
  EXPECT_EQ(ResetConfigurationFile((dir / "config.def").string(), config), 0);
  EXPECT_EQ(ReadAll(config), "[Shipped]\r\nKey=2\r\n");
  // A folder that cannot be written keeps the old file whole.
  if (::geteuid() != 0) {
    WriteAll(config, "[Mine]\r\nKey=1\r\n");
    ::chmod(dir.c_str(), 0555);
    EXPECT_EQ(ResetConfigurationFile((dir / "config.def").string(), config), 2);
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(ReadAll(config), "[Mine]\r\nKey=1\r\n");
  }
}

}  // namespace
}  // namespace tobra
