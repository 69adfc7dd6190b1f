// The tip window: the table, the wrap with its bounds, the height by line
// count, Previous and Next around the ends, one window at a time.
#include "panels/tips.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/screen/caspeno_font.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"

namespace tobra {
namespace {

class Tips : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    // Line widths are measured with this font, so a failed load ends SetUp and gtest skips the
    // test body; TearDown still runs.
    ASSERT_TRUE(LoadTestFont());
  }
  void TearDown() override {
    // A test may already have closed the window, which leaves the id at 0.
    if (TipWindowId != 0) CloseTipWindow();
    DesktopTest::TearDown();
  }
};

TEST_F(Tips, TableHoldsFortySevenTipsTwoOfThemFixed) {
  EXPECT_STREQ(TipTable[2],
               "You can easily choose any tool from Tools window by pressing it's hotkey? Look at "
               "bubble help at tool icons.");
  EXPECT_STREQ(TipTable[5],
               "If you choose to save animation using file format which is not for animations, "
               "Tobra32 will save each frame as new image ?");
  // Tips are numbered from 1 up to and including tipcount.
  for (int32_t i = 1; i <= tipcount; ++i) {
    EXPECT_GT(std::string(TipTable[i]).size(), 10u) << i;
    EXPECT_LE(std::string(TipTable[i]).size(), 255u) << i;
  }
}

TEST_F(Tips, WrapKeepsLinesNarrowBoundedAndBreaksLongWords) {
  std::vector<std::string> lines;
  for (int32_t i = 1; i <= tipcount; ++i) {
    WrapTip(TipTable[i], lines);
    for (const std::string& l : lines) EXPECT_LE(TextWidth(l), 245) << i << ": " << l;
  }
  WrapTip("short", lines);
  // The vector still held the last tip's lines, so this also shows that WrapTip replaces its
  // contents instead of appending.
  EXPECT_EQ(lines, std::vector<std::string>{"short"});
  // A word far wider than a line.
  const std::string word(200, 'W');
  WrapTip(word, lines);
  ASSERT_GT(lines.size(), 1u);
  std::string joined;
  for (const std::string& l : lines) {
    EXPECT_LE(TextWidth(l), 245);
    joined += l;
  }
  // Joining the pieces gives back the word exactly: a forced break neither drops a letter nor adds
  // a hyphen.
  EXPECT_EQ(joined, word);
  // A text of far more than 32 lines stops at 32.
  std::string many;
  for (int i = 0; i < 400; ++i) many += "word ";
  WrapTip(many, lines);
  EXPECT_EQ(lines.size(), 32u);
}

TEST_F(Tips, HeightFollowsTheLineCount) {
  const struct {
    // Up to three lines share the minimum of 130; each further line adds 15, so 32 lines give 130
    // + 29 * 15 = 565.
    int32_t lines, height;
  } cases[] = {{1, 130}, {2, 130}, {3, 130}, {4, 145}, {5, 160}, {32, 565}};
  for (const auto& c : cases) EXPECT_EQ(TipClientHeight(c.lines), c.height) << c.lines;
}

TEST_F(Tips, PreviousAndNextWrapAroundAndOneWindowShows) {
  ActiveTip = 0;  // out of range: tip 1
  ShowTipOfTheDay();
  ASSERT_NE(TipWindowId, 0);
  EXPECT_EQ(windows[TipWindowId].title, "Tip of the day...");
  PreviousTip();
  // Stepping back from tip 1 lands on the last tip, which also pins the table's count at 47.
  EXPECT_EQ(ActiveTip, 47);
  NextTip();
  EXPECT_EQ(ActiveTip, 1);
  const int32_t w = TipWindowId;
  // Showing the tip again while its window is minimised must restore that same window, not open a
  // second.
  MinimizeWindow(w);
  ShowTipOfTheDay();
  EXPECT_EQ(TipWindowId, w);
  EXPECT_EQ(windows[w].minimised, 0);
  CloseTipWindow();
  EXPECT_EQ(TipWindowId, 0);
}

}  // namespace
}  // namespace tobra
