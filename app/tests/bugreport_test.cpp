// The "Bug report..." window: one at a time, the facts it lists for this
// system, and which tracker addresses the Report button hands on.
#include "system/bugreport.h"

#include <gtest/gtest.h>

#include <string>

#include "app/tests/app_support.h"
#include "platform/core/os_log.h"
#include "system/commandtable.h"
#include "system/modulemessage.h"
#include "plugins/host.h"
#include "toolkit/desktop.h"

namespace tobra {
namespace {

class BugReport : public testing::AppDesktop {
 protected:
  void TearDown() override {
    BugTrackerAddress.clear();
    AppDesktop::TearDown();
    // Reset after the base class has closed the windows, so the id stays valid for the close
    // procedure, and the next test doesn't find one from a table that is gone.
    BugReportWindowId = 0;
  }
};

TEST_F(BugReport, OneWindowOfItsSizeAndTitle) {
  ASSERT_TRUE(RunCommand("report_bug", 0));
  const int32_t w = BugReportWindowId;
  ASSERT_NE(w, 0);
  EXPECT_EQ(windows[w].title, "Bug report...");
  // Both corners belong to the window, hence the 1: from x1 = 10 a width of 420 ends at x2 = 429.
  EXPECT_EQ(windows[w].x2 - windows[w].x1 + 1, 420);
  EXPECT_EQ(windows[w].y2 - windows[w].y1 + 1, 325);
  // Called with the window still open; the count by title below shows that no second one appeared.
  report_bug();
  int32_t count = 0;
  for (int32_t i = 1; i <= maxwindows; ++i)
    if (windows[i].inuse && windows[i].title == "Bug report...") ++count;
  EXPECT_EQ(count, 1);
  CloseBugReport();
  EXPECT_EQ(BugReportWindowId, 0);
}

TEST_F(BugReport, LabelsNameThisSystemAndBothLogs) {
  const std::vector<std::string> labels = BugReportLabels();
  ASSERT_EQ(labels.size(), 5u);
  EXPECT_NE(labels[0].find("none"), std::string::npos);
  EXPECT_NE(labels[1].find("Linux "), std::string::npos);
  EXPECT_NE(labels[1].find(" for x86_64"), std::string::npos);
  EXPECT_EQ(labels[1].find("Windows"), std::string::npos);
  EXPECT_EQ(labels[2].find("Operating system:"), 0u);
  const std::string log = DebugLogPath();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(labels[3].substr(labels[3].size() - log.size()), log);
  // The 4 is the length of ".old", so the comparison covers exactly the end of the label.
  EXPECT_EQ(labels[4].substr(labels[4].size() - log.size() - 4), log + ".old");
  BugTrackerAddress = "https://bugs.example.org/new";
  EXPECT_NE(BugReportLabels()[0].find("https://bugs.example.org/new"), std::string::npos);
}

TEST_F(BugReport, OnlyWebAddressesAreOpened) {
  const struct {
    const char* address;
    bool usable;
  } cases[] = {
      {"", false},
      {"http://bugs.example.org/", true},
      {"HTTPS://bugs.example.org/", true},
      {"https://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"-https://x", false},
      {"https://a b", false},
      {"https://a\nb", false},
  };
  // Usable means http or https at the very start, in either case, with something after the slashes
  // and no space or line break.
  for (const auto& c : cases) EXPECT_EQ(BugTrackerAddressUsable(c.address), c.usable) << c.address;
}

TEST_F(BugReport, ModuleAboutBoxesReachTheModuleMessageBox) {
  // The expected text is split after \x07 because the B of "Blur" would otherwise be read as
  // another hexadecimal digit.
  EXPECT_EQ(ModuleMessageText("Blur", "by A", "", "(c) B", "x;y"),
            "!\x07"
            "Blur\x06;;by A;;(c) B;x;y");
  EXPECT_EQ(ModuleMessageText("H", "", "", "", ""), "!\x07H\x06;;;;;");
  // The heading is cut from 300 to 255 characters; the other 8 are the exclamation mark, the two
  // control bytes and five semicolons.
  EXPECT_EQ(ModuleMessageText(std::string(300, 'a'), "", "", "", "").size(), 255u + 8u);
  EXPECT_EQ(pluginaboutboxhook, &ModuleMessageBox);
}

}  // namespace
}  // namespace tobra
