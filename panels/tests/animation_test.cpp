// The "Animation" panel: the frame strip and its clicks, the label, and the
// two players: the rendered preview's private swap file (its size, its
// mode, gone after Escape) and the frame restored after either player.
#include "panels/animation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL/SDL.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "image/image.h"
#include "image/layers.h"
#include "image/tests/document_support.h"
#include "platform/core/os_time.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/interaction_support.h"

namespace tobra {
namespace {

int32_t shownimage = 0;
int64_t swapsize = -1;
uint32_t swapmode = 0;
std::string swappath;

class AnimationPanel : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    AnimationUnitInit();
    shownimage = 0;
    swapsize = -1;
    swapmode = 0;
    swappath.clear();
    layersactiveimagehook = [] { return shownimage; };
    previewswapwrittenhook = [](const std::string& path) {
      struct stat st {};
      if (stat(path.c_str(), &st) == 0) swapsize = st.st_size, swapmode = st.st_mode & 0777;
      swappath = path;
    };
    windowmemory[wmAnimationWindow] = twindowmemory{};
    AnimationFrameTicks = 0;
    AnimationStripStart = 1;
    tclockreading t;
    t.year = 2026, t.month = 1, t.day = 2, t.hour = 3;
    SetFakeClock(t, 5000);
    Script({});
  }
  void TearDown() override {
    if (AnimationWindowId() != 0) CloseAnimationControls();
    windowmemory[wmAnimationWindow] = twindowmemory{};
    previewswapwrittenhook = nullptr;
    layersactiveimagehook = nullptr;
    pumphook = nullptr;
    AnimationShow = 1;
    AnimationFrameTicks = 2;
    UseSystemClock();
    DocumentFixture::TearDown();
  }
  int32_t Frames(int32_t n, int32_t w = 100, int32_t h = 50) {
    const int32_t id = NewImage(w, h, 1);
    for (int32_t k = 1; k <= n; ++k) AddLayer(id, w, h, 0, 0, {uint8_t(40 * k), 0, 0, 0});
    images[id].animation = 1;
    images[id].currentlayer = std::min(2, n);
    shownimage = id;
    return id;
  }
};

TEST_F(AnimationPanel, LabelShortensWhenTheNumbersAreWide) {
  EXPECT_EQ("Frame 1/3", FrameLabel(1, 3));
  EXPECT_EQ("Frm: 1234/5678", FrameLabel(1234, 5678));
}

TEST_F(AnimationPanel, StripOfThreeFramesAndItsClicks) {
  const int32_t id = Frames(3);
  openanimationcontrols();
  const int32_t w = AnimationWindowId();
  ASSERT_NE(0, w);
  EXPECT_EQ("Animation", windows[w].title);
  EXPECT_EQ(229, windows[w].x2 - Window_SizeRight - windows[w].x1 - Window_SizeLeft);
  EXPECT_EQ(123, windows[w].y2 - Window_SizeBottom - windows[w].y1 - Window_SizeTop);
  EXPECT_EQ(1, AnimationStripStart);
  EXPECT_EQ(-1, AnimationStripRange);
  struct tcase {
    int32_t x, current;
  };
  // Cells 43 apart, 41 wide: frame 1 at 0..40, frame 3 at 86..126; the
  // gap and the empty cells change nothing.
  const tcase cases[] = {{10, 1}, {41, 1}, {100, 3}, {150, 3}, {44, 2}};
  for (const tcase& c : cases) {
    ClickInWindow(w, 5 + c.x, 24 + 10);
    EXPECT_EQ(c.current, images[id].currentlayer) << c.x;
  }
}

TEST_F(AnimationPanel, StripScrollsWithinTheFrames) {
  Frames(12);
  AnimationStripStart = 20;
  openanimationcontrols();
  EXPECT_EQ(8, AnimationStripStart);
  EXPECT_EQ(8, AnimationStripRange);
}

// Four 100 x 50 frames on a 32-bit screen: 4 x 50 x 100 x 4 bytes, a file
// only we may read, gone once Escape ends the playback.
TEST_F(AnimationPanel, RenderedPreviewSwapsPrivatelyAndLeavesNothing) {
  const int32_t id = Frames(4);
  AnimationShow = 2;
  Script({Idle(), Key(SDLK_ESCAPE)});
  make_animation_preview();
  EXPECT_EQ(80000, swapsize);
  EXPECT_EQ(0600u, swapmode);
  ASSERT_FALSE(swappath.empty());
  EXPECT_FALSE(std::filesystem::exists(swappath));
  EXPECT_EQ(2, images[id].currentlayer);
  EXPECT_FALSE(ScriptOverran());
}

// A swap file that comes up short while it plays: the message, then the
// whole clean-up (no file, the frame as before).
TEST_F(AnimationPanel, AShortSwapFileIsReportedAndCleanedUp) {
  const int32_t id = Frames(4);
  AnimationShow = 2;
  previewswapwrittenhook = [](const std::string& path) {
    swappath = path;
    ASSERT_EQ(0, truncate(path.c_str(), 10000));  // within the first frame
  };
  const auto boxes = [] {
    int32_t n = 0;
    for (int32_t w = 1; w <= maxwindows; ++w)
      n += windows[w].inuse && windows[w].closeproc == MessageClose;
    return n;
  };
  const int32_t before = boxes();
  messagecount = 0;  // a box an earlier test left open makes the next one wait
  Script({Idle(), Key(SDLK_ESCAPE)});
  make_animation_preview();
  const bool waiting =
      messagecount >= 1 && messagequeue[messagecount].text == "Error reading from swap file.";
  EXPECT_TRUE(boxes() == before + 1 || waiting) << "shown, or waiting to be shown";
  messagecount = 0;
  EXPECT_FALSE(std::filesystem::exists(swappath));
  EXPECT_EQ(2, images[id].currentlayer);
}

TEST_F(AnimationPanel, RealtimePreviewPlaysAndPutsTheFrameBack) {
  const int32_t id = Frames(3, 20, 10);
  AnimationShow = 1;
  Script({Idle(), Idle(), Idle(), Key(SDLK_ESCAPE)});
  make_animation_preview();
  EXPECT_EQ(2, images[id].currentlayer);
  EXPECT_EQ(-1, swapsize);
  EXPECT_FALSE(ScriptOverran());
}

TEST_F(AnimationPanel, PlayNeedsMoreThanOneFrame) {
  Frames(1);
  AnimationShow = 2;
  make_animation_preview();
  EXPECT_EQ(-1, swapsize);
}

}  // namespace
}  // namespace tobra
