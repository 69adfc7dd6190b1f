#include "platform/screen/os_mouse.h"

#include <gtest/gtest.h>

#include "platform/screen/os_events.h"
#include "platform/core/os_time.h"
#include "platform/tests/screen_support.h"

namespace tobra {
namespace {

using namespace tobra::testsupport;

class MouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakePrivateFolder();
    ASSERT_TRUE(sdl.ok);
    SetFakeClock({.year = 2026, .month = 1, .day = 1}, 100000);
  }
  void TearDown() override { UseSystemClock(); }
  tsdlsession sdl;
};

TEST_F(MouseTest, ButtonQueriesPumpFirst) {
  PushButton(SDL_MOUSEBUTTONDOWN, 3);
  EXPECT_TRUE(MouseButton(3));
  for (int32_t b : {0, 4, -1}) EXPECT_FALSE(MouseButton(b)) << b;
  mousebuttons[0] = mousebuttons[1] = 1;
  EXPECT_FALSE(MouseButton(4));
  EXPECT_FALSE(MouseButton(0));
}

TEST_F(MouseTest, RepeatAnswersAtMostOncePer30ms) {
  mousebuttons[0] = 1;
  PushMotion(20, 20);
  AdvanceFakeClock(100);              // the last rate-limited answer lies far back
  EXPECT_TRUE(MouseButtonRepeat(1));  // after the move: the real state
  AdvanceFakeClock(10);
  EXPECT_TRUE(MouseButtonRepeat(1));  // starts the 30 ms interval
  AdvanceFakeClock(10);
  EXPECT_FALSE(MouseButtonRepeat(1));  // 10 ms later
  AdvanceFakeClock(19);
  EXPECT_FALSE(MouseButtonRepeat(1));  // 29 ms
  AdvanceFakeClock(1);
  EXPECT_TRUE(MouseButtonRepeat(1));  // 30 ms after the second
  // One pixel of movement answers at once, even within 30 ms.
  PushMotion(21, 20);
  AdvanceFakeClock(1);
  EXPECT_TRUE(MouseButtonRepeat(1));
  // So does asking for another button.
  EXPECT_FALSE(MouseButtonRepeat(3));
  EXPECT_TRUE(MouseButtonRepeat(1));
}

TEST_F(MouseTest, InRectIsInclusive) {
  const struct {
    int32_t x, y;
    bool in;
  } cases[] = {{10, 20, true}, {30, 40, true},  {10, 40, true},  {30, 20, true}, {20, 30, true},
               {9, 30, false}, {31, 30, false}, {20, 19, false}, {20, 41, false}};
  for (const auto& c : cases) {
    mousex = c.x;
    mousey = c.y;
    EXPECT_EQ(MouseInRect(10, 20, 30, 40), c.in) << c.x << "," << c.y;
  }
}

TEST_F(MouseTest, StrokeSamplesAreReadOldestFirstThenLive) {
  strokerecording = 1;
  penpressure = 0.25f;
  PushMotion(1, 2);
  PushButton(SDL_MOUSEBUTTONDOWN, 1);
  PushMotion(3, 4);
  processmessages();
  strokerecording = 0;
  ASSERT_EQ(strokesamples.size(), 3u);
  int32_t x, y, l, r;
  float p;
  ReadStrokeSample(x, y, l, r, p);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
  EXPECT_EQ(l, 0);
  ReadStrokeSample(x, y, l, r, p);
  EXPECT_EQ(l, 1);
  ReadStrokeSample(x, y, l, r, p);
  EXPECT_EQ(x, 3);
  EXPECT_FLOAT_EQ(p, 0.25f);
  EXPECT_EQ(strokesamples.capacity(), 0u);  // the last one frees the list
  // Empty list: the live position, the buttons after letting events in.
  PushButton(SDL_MOUSEBUTTONDOWN, 3);
  ReadStrokeSample(x, y, l, r, p);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
  EXPECT_EQ(l, 1);
  EXPECT_EQ(r, 1);
  // Recording starts a new list; clearing frees it.
  strokerecording = 1;
  PushMotion(9, 9);
  processmessages();
  EXPECT_EQ(strokesamples.size(), 1u);
  ClearStrokeSamples();
  EXPECT_TRUE(strokesamples.empty());
  strokerecording = 0;
  InitMouse();
  int32_t gx = 5, gy = 5;
  GetMousePos(gx, gy);
  EXPECT_EQ(gx + gy, 0);
}

}  // namespace
}  // namespace tobra
