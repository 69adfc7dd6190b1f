// The batch log: lines kept up to 512 with the view at the end, the
// finished state that enables OK, and closing that frees the lines.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen/caspeno_style.h"
#include "toolkit/batchlog.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"

namespace tobra {
namespace {

using BatchLog = DesktopTest;

TEST_F(BatchLog, KeepsTheNewest512LinesAndShowsTheEnd) {
  OpenBatchLog(400, "Batch", "Converting");
  ASSERT_NE(batchlogwindow, 0);
  EXPECT_NE(windows[batchlogwindow].flags & wfmodal, 0);
  BatchLogSetLine("nothing yet");
  EXPECT_TRUE(batchlines.empty()) << "no line to replace";
  for (int32_t i = 1; i <= 513; ++i) BatchLogAdd("line " + std::to_string(i));
  ASSERT_EQ(batchlines.size(), 512u);
  EXPECT_EQ(batchlines.front(), "line 2") << "the 513th line drops the first";
  EXPECT_EQ(batchscrollmax, 512 * 12 - 144);
  EXPECT_EQ(batchscrollpos, batchscrollmax);
  BatchLogSetLine("line 513: 50%");
  EXPECT_EQ(batchlines.back(), "line 513: 50%");
  BatchLogAdd(std::string(300, 'x'));
  EXPECT_EQ(batchlines.back().size(), 255u);
  EXPECT_EQ(batchfinished, 0);
  batch_done();
  EXPECT_EQ(batchfinished, 1);
  EXPECT_EQ(windows[batchlogwindow].title, "Finished...");
  const int32_t w = batchlogwindow;
  CloseBatchLog();
  EXPECT_EQ(batchlogwindow, 0);
  EXPECT_EQ(windows[w].inuse, 0);
  EXPECT_TRUE(batchlines.empty());
}

// Pixels of the text colour in the strip left of OK where the hint stands.
int32_t HintPixels() {
  const trect c = ClientRect(batchlogwindow);
  int32_t n = 0;
  for (int32_t y = c.y2 - 16; y <= c.y2 - 2; ++y)
    for (int32_t x = c.x1 + 5; x <= c.x2 - 80; ++x) n += ScreenPixel(x, y) == TextColor;
  return n;
}

TEST_F(BatchLog, TheAbortHintGoesWhenTheBatchIsFinished) {
  ASSERT_TRUE(LoadTestFont());
  OpenBatchLog(320, "Working...", "Press ESC key to abort...");
  BatchLogAdd("Scanning folders...");
  EXPECT_GT(HintPixels(), 20) << "the hint is shown while the batch runs";
  batch_done();
  EXPECT_EQ(HintPixels(), 0) << "a finished batch cannot be aborted";
  CloseBatchLog();
}

}  // namespace
}  // namespace tobra
