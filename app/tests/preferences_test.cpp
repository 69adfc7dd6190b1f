// Preferences: the window, Cancel putting every setting back, Apply keeping
// them, and Reset copying the reset file whole or leaving the
// configuration as it was.
#include "app/preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/tests/app_support.h"
#include "image/memory.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/filerequester.h"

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
