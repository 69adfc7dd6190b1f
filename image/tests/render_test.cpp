// Render scheduling: area arithmetic, rows per call, resuming, waiting, and
// the animation-frame and onion-skin arrangement.
#include "image/render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/compositor.h"
#include "image/image.h"
#include "platform/screen/caspeno_grids.h"
#include "image/tests/composite_support.h"
#include "platform/core/os_time.h"

namespace tobra {
namespace {

class Render : public testsupport::ImageFixture {};

TEST_F(Render, InvalidationArithmetic) {
  const int32_t id = NewImage(100, 50, 1);
  struct Case {
    int32_t x1, y1, x2, y2, rows;
    int32_t accepted, ax1, ax2, ay1, ay2, step;
  };
  const Case cases[] = {
      {0, 0, 99, 49, 512, 1, 0, 99, 0, 49, 50},     // whole image: 50 rows in one step
      {10, 5, 20, 14, 512, 1, 10, 20, 5, 14, 10},   // 10 rows with 512 per step
      {-5, -5, 200, 300, 16, 1, 0, 99, 0, 49, 16},  // clamped, step kept
      {10, 0, 20, 31, 32, 1, 10, 20, 0, 31, 32},    // exactly one step
      {100, 0, 120, 10, 512, 0},                    // right of the image
      {0, 50, 10, 60, 512, 0},                      // below
      {-10, -10, -1, 5, 512, 0},                    // left
      {5, 5, 4, 9, 512, 0},                         // x2 < x1
      {5, 9, 6, 5, 512, 0},                         // y2 < y1
      {0, 0, 10, 10, 0, 0},                         // rows 0
      {0, 0, 10, 10, -3, 0},                        // negative rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " rows " +
                 std::to_string(c.rows));
    InvalidateImageArea(id, 1, 2, 3, 4, 512);  // a known pending area
    InvalidateImageArea(id, c.x1, c.y1, c.x2, c.y2, c.rows);
    EXPECT_EQ(c.accepted, areaaccepted);
    const trenderarea& a = renderareas[id];
    EXPECT_EQ(0, a.done);
    if (c.accepted) {
      EXPECT_EQ(c.ax1, a.x1);
      EXPECT_EQ(c.ax2, a.x2);
      EXPECT_EQ(c.ay1, a.firstrow);
      EXPECT_EQ(c.ay1, a.nextrow);
      EXPECT_EQ(c.ay2, a.lastrow);
      EXPECT_EQ(c.step, renderrowsperstep[id]);
    } else {  // the pending area stays
      EXPECT_EQ(1, a.x1);
      EXPECT_EQ(3, a.x2);
      EXPECT_EQ(2, a.firstrow);
      EXPECT_EQ(4, a.lastrow);
    }
  }
  InvalidateImageArea(0, 0, 0, 1, 1, 512);
  EXPECT_EQ(0, areaaccepted);
}

// Rows per call as a table: remaining rows and step give the rows one call
// renders.
TEST_F(Render, RowsPerCall) {
  struct Case {
    int32_t height, step, first, second;
  };
  const Case cases[] = {{514, 512, 512, 2},    {513, 512, 513, 0}, {512, 512, 512, 0},
                        {1000, 512, 512, 488}, {7, 3, 3, 4},       {1, 512, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + "/" + std::to_string(c.step));
    const int32_t id = NewImage(3, c.height, 1);
    AddLayer(id, 3, c.height, 0, 0, {10, 20, 30, 0});
    InvalidateImageArea(id, 0, 0, 2, c.height - 1, c.step);
    CompositeImage(id);
    EXPECT_EQ(c.first, renderareas[id].nextrow);
    EXPECT_EQ(c.second == 0 ? 1 : 0, renderareas[id].done);
    if (c.second != 0) {
      CompositeImage(id);
      EXPECT_EQ(c.first + c.second, renderareas[id].nextrow);
      EXPECT_EQ(1, renderareas[id].done);
    }
    EXPECT_EQ(1, renderareas[id].renderedonce);
    DestroyImage(id);
  }
}

TEST_F(Render, SecondInvalidationReplacesTheFirstAndRestartsIt) {
  const int32_t id = NewImage(4, 1200, 1);
  AddLayer(id, 4, 1200, 0, 0, {1, 2, 3, 0});
  InvalidateImage(id);
  RenderImages();
  EXPECT_EQ(1, imagespending.load());
  EXPECT_EQ(512, renderareas[id].nextrow);
  InvalidateImageArea(id, 0, 100, 3, 199, 64);
  RenderImages();
  EXPECT_EQ(164, renderareas[id].nextrow);
  RenderImages();
  EXPECT_EQ(1, renderareas[id].done);
  RenderImages();
  EXPECT_EQ(0, imagespending.load());
}

int progresscalls, progresslast, statusrefreshes;
std::string progresstext;

TEST_F(Render, WaitWhileRenderRunsEveryPendingImage) {
  const int32_t a = NewImage(2, 2000, 1), b = NewImage(2, 3000, 1);
  AddLayer(a, 2, 2000, 0, 0, {5, 5, 5, 0});
  AddLayer(b, 2, 3000, 0, 0, {6, 6, 6, 0});
  InvalidateImage(a);
  InvalidateImage(b);
  progresscalls = statusrefreshes = 0;
  progressstarthook = [](const std::string& t) { progresstext = t; };
  progressupdatehook = [](int32_t p, int32_t) { ++progresscalls, progresslast = p; };
  refreshstatusbarhook = [] { ++statusrefreshes; };
  waitwhilerender(a);
  EXPECT_EQ("Rendering image", progresstext);
  EXPECT_EQ(1, renderareas[a].done);
  EXPECT_EQ(4, progresscalls);  // 512 rows per round
  EXPECT_EQ(1, statusrefreshes);
  EXPECT_EQ(2048, renderareas[b].nextrow);  // b advanced alongside
  waitwhilerender(0);                       // no image: one round, returns
  waitwhilerender(77);                      // a free slot: returns too
  progressstarthook = nullptr, progressupdatehook = nullptr, refreshstatusbarhook = nullptr;
}

struct Frame {
  bool visible;
  int32_t transparency;
};

std::vector<Frame> Arrange(int32_t id, int32_t current, int32_t autot, int32_t before,
                           int32_t after, int32_t percent) {
  timage& img = images[id];
  img.currentlayer = current;
  onionskinauto = autot, onionskinbefore = before, onionskinafter = after,
  onionskinpercent = percent;
  ArrangeAnimationFrames(id);
  std::vector<Frame> f;
  for (int k = 1; k <= img.layercount; ++k)
    f.push_back({Layer(img, k).visible != 0, Layer(img, k).transparency});
  return f;
}

TEST_F(Render, AnimationFramesAndOnionSkin) {
  const int32_t id = NewImage(4, 4, 1);
  for (int k = 0; k < 5; ++k) {
    const int32_t l = AddLayer(id, 4, 4, 0, 0, {uint8_t(k * 50), 0, 0, 0});
    Layer(images[id], l).blendmode = 3;
    Layer(images[id], l).transparency = 99;
    Layer(images[id], l).visible = 0;
  }
  images[id].animation = 1;
  auto f = Arrange(id, 3, 0, 1, 0, 25);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(k == 2, f[k].visible) << k;
    EXPECT_EQ(0, f[k].transparency);
    EXPECT_EQ(1, Layer(images[id], k + 1).blendmode);
    EXPECT_EQ("Frame " + std::to_string(k + 1), std::string(Layer(images[id], k + 1).name));
  }
  // Before 1, after 0 on frame 3: 2 opaque, 3 at 64, 1 and 4 hidden.
  f = Arrange(id, 3, 1, 1, 0, 25);
  EXPECT_FALSE(f[0].visible);
  EXPECT_TRUE(f[1].visible);
  EXPECT_EQ(0, f[1].transparency);
  EXPECT_TRUE(f[2].visible);
  EXPECT_EQ(64, f[2].transparency);
  EXPECT_FALSE(f[3].visible);
  // Before 2, after 1 at 50 per cent on frame 2: no frame two below, so
  // frame 1 is the opaque one; 2 and 3 at 127.
  f = Arrange(id, 2, 1, 2, 1, 50);
  EXPECT_TRUE(f[0].visible);
  EXPECT_EQ(0, f[0].transparency);
  EXPECT_EQ(127, f[1].transparency);
  EXPECT_TRUE(f[2].visible);
  EXPECT_EQ(127, f[2].transparency);
  EXPECT_FALSE(f[3].visible);
  // RenderImages arranges before compositing and remembers the frame.
  onionskinauto = 0;
  images[id].currentlayer = 4;
  InvalidateImage(id);
  RenderImages();
  EXPECT_EQ(4, renderareas[id].shownframe);
  EXPECT_EQ(150, FlatRow(id, 0)[0]);
}

// A turn of RenderImages stops an image once its time budget is spent and
// resumes it next turn; a direct CompositeImage call still renders its step.
TEST_F(Render, TimeBudgetSplitsSlowSteps) {
  SetFakeClock(tclockreading{2026, 1, 1, 0, 12, 0, 0, 0}, 1000);
  compositerowpollhook = [] { AdvanceFakeClock(30); };
  const int32_t id = NewImage(3, 100, 1);
  AddLayer(id, 3, 100, 0, 0, {1, 2, 3, 0});
  InvalidateImage(id);
  renderstepms = 50;
  RenderImages();
  EXPECT_EQ(2, renderareas[id].nextrow);  // 30 ms, 60 ms: over budget after row 2
  RenderImages();
  EXPECT_EQ(4, renderareas[id].nextrow);
  CompositeImage(id);  // no budget outside the per-frame hook
  EXPECT_EQ(1, renderareas[id].done);
  renderstepms = 0;  // budget off: rows alone decide
  InvalidateImage(id);
  RenderImages();
  EXPECT_EQ(1, renderareas[id].done);
  compositerowpollhook = nullptr;
  UseSystemClock();
}

TEST_F(Render, ToolReadouts) {
  static int redraws;
  redraws = 0;
  screentoimagehook = [](int32_t, int32_t& x, int32_t& y) { x /= 2, y /= 2; };  // zoom 2
  readoutredrawhook = [] { ++redraws; };
  ShowToolRectReadout(1, 10, 20, 29, 59);
  EXPECT_EQ(readoutpositionsize, readoutmode);
  EXPECT_EQ(5, readoutx);
  EXPECT_EQ(10, readouty);
  EXPECT_EQ(10, readoutwidth);   // 14 - 5 + 1
  EXPECT_EQ(20, readoutheight);  // 29 - 10 + 1
  ShowToolTextReadout(std::string(254, 'a') + "\xC3\xA9tail");
  EXPECT_EQ(readouttext, readoutmode);
  EXPECT_EQ(254u, readouttextvalue.size());  // the two-byte letter does not fit
  EXPECT_EQ(2, redraws);
  screentoimagehook = nullptr;
  readoutredrawhook = nullptr;
}

TEST_F(Render, UndoLastStepRendersWhatChanged) {
  const int32_t id = NewImage(8, 8, 1);
  AddLayer(id, 8, 8, 0, 0, {1, 1, 1, 0});
  InvalidateImage(id);
  waitwhilerender(id);
  static int draws;
  draws = 0;
  undobackhook = [](int32_t, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
    x1 = 1, y1 = 2, x2 = 3, y2 = 4;
    return true;
  };
  drawwindowhook = [](int32_t) { ++draws; };
  UndoLastStep(id);
  EXPECT_EQ(1, renderareas[id].done);
  EXPECT_EQ(2, renderareas[id].firstrow);
  EXPECT_EQ(1, draws);
  undobackhook = nullptr;
  drawwindowhook = nullptr;
}

}  // namespace
}  // namespace tobra
