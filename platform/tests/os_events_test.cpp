#include "platform/screen/os_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/core/os_time.h"
#include "platform/screen/caspeno_screen.h"

#include "platform/tests/screen_support.h"

namespace tobra {
namespace {

using namespace tobra::testsupport;

class PumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakePrivateFolder();
    ASSERT_TRUE(sdl.ok) << SDL_GetError();
  }
  tsdlsession sdl;
};

TEST_F(PumpTest, ModifierKeysChangeTheWordAndQueueNothing) {
  PushKey(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL);
  processmessages();
  EXPECT_EQ(keymodifiers, 0x0040);
  EXPECT_FALSE(KeyPending());
  EXPECT_EQ(keyreleased, 0);
  PushKey(SDL_KEYUP, SDLK_LCTRL, 0);
  processmessages();
  EXPECT_EQ(keymodifiers, 0);
  EXPECT_EQ(keyreleased, 1);

  // Each of the six modifier keys has its bit; Shift and Alt tests follow.
  const struct {
    int32_t symbol, bit;
  } bits[] = {{SDLK_RSHIFT, 0x2}, {SDLK_LSHIFT, 0x1}, {SDLK_RCTRL, 0x80},
              {SDLK_LCTRL, 0x40}, {SDLK_RALT, 0x200}, {SDLK_LALT, 0x100}};
  for (const auto& b : bits) {
    keymodifiers = 0;
    PushKey(SDL_KEYDOWN, b.symbol, 0);
    processmessages();
    EXPECT_EQ(keymodifiers, b.bit) << b.symbol;
  }
  keymodifiers = 0x2;
  EXPECT_TRUE(ShiftDown());
  EXPECT_TRUE(RightShiftDown());
  EXPECT_FALSE(LeftShiftDown());
  EXPECT_FALSE(CtrlDown());
  keymodifiers = 0x100;
  EXPECT_TRUE(AltDown());
  EXPECT_FALSE(KeyPending());
}

TEST_F(PumpTest, CtrlSWithinOneCallKeepsCtrlInTheRecord) {
  PushKey(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL);
  PushKey(SDL_KEYDOWN, SDLK_s, KMOD_LCTRL, 19);
  PushKey(SDL_KEYUP, SDLK_s, KMOD_LCTRL);
  PushKey(SDL_KEYUP, SDLK_LCTRL, 0);
  processmessages();
  EXPECT_EQ(keymodifiers, 0);
  ASSERT_EQ(keyqueue.size(), 1u);
  EXPECT_EQ(ReadKey(), SDLK_s);
  EXPECT_TRUE(CtrlDown());
  EXPECT_FALSE(KeyPending());
  // An empty queue gives 0 and clears the word.
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(keymodifiers, 0);
  int32_t s = 7, c = 7, m = 7;
  uint8_t b = 7;
  ReadKeyRecord(s, c, m, b);
  EXPECT_EQ(s | c | m | b, 0);
}

TEST_F(PumpTest, KeypadDigitsAndCharactersAreMapped) {
  // Keypad 5 is stored as '5' in symbol and character; the byte stays the
  // low byte of the event's own character.
  PushKey(SDL_KEYDOWN, SDLK_KP5, 0, 0x0135);
  // A single byte value is a code-page 1252 character: 0x80 is the euro.
  PushKey(SDL_KEYDOWN, SDLK_e, KMOD_RALT, 0x80);
  processmessages();
  int32_t s, c, m;
  uint8_t b;
  ReadKeyRecord(s, c, m, b);
  EXPECT_EQ(s, 53);
  EXPECT_EQ(c, 53);
  EXPECT_EQ(b, 0x35);
  ReadKeyRecord(s, c, m, b);
  EXPECT_EQ(s, SDLK_e);
  EXPECT_EQ(c, 0x20AC);
  EXPECT_EQ(m, KMOD_RALT);
  EXPECT_EQ(b, 0xAC);
}

TEST_F(PumpTest, QueueHoldsAtMost1024KeysInOrder) {
  // SDL's own queue holds 128 events: push in batches. With keys queued the
  // pump only polls, so each call returns when the batch is drained.
  for (int i = 0; i < 1025; ++i) {
    PushKey(SDL_KEYDOWN, 1 + i % 250, 0, static_cast<uint16_t>('a' + i % 26));
    if (i % 100 == 99 || i == 1024) processmessages();
  }
  ASSERT_EQ(keyqueue.size(), 1024u);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(ReadKey(), 1 + i % 250) << i;
  EXPECT_FALSE(KeyPending());
  EXPECT_EQ(keyqueue.capacity(), 0u);  // freed when empty
}

TEST_F(PumpTest, WithKeysQueuedThePumpDoesNotBlock) {
  // No tick timer exists here: a blocking wait would never return.
  PushKey(SDL_KEYDOWN, SDLK_a, 0, 'a');
  processmessages();
  ASSERT_TRUE(KeyPending());
  processmessages();
  processmessages();
  EXPECT_EQ(keyqueue.size(), 1u);
}

TEST_F(PumpTest, WheelFromButtonsFourAndFiveLastOneWins) {
  PushButton(SDL_MOUSEBUTTONDOWN, 4);
  processmessages();
  EXPECT_EQ(wheeldelta, 1);
  PushButton(SDL_MOUSEBUTTONDOWN, 4);
  PushButton(SDL_MOUSEBUTTONDOWN, 5);
  processmessages();
  EXPECT_EQ(wheeldelta, -1);
  // Nothing pending: the polling twin leaves the value alone.
  ProcessPendingMessages();
  EXPECT_EQ(wheeldelta, -1);
  // A call that sees no wheel event starts from 0.
  PushMotion(3, 4);
  processmessages();
  EXPECT_EQ(wheeldelta, 0);
  EXPECT_EQ(mousex, 3);
  EXPECT_EQ(mousey, 4);
  // The wheel's own event carries the signed amount (120 per notch).
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = usereventwheel;
  e.user.code = -120;
  SDL_PushEvent(&e);
  processmessages();
  EXPECT_EQ(wheeldelta, -120);
}

TEST_F(PumpTest, ButtonsFlagsAndRelease) {
  for (uint8_t b = 1; b <= 3; ++b) PushButton(SDL_MOUSEBUTTONDOWN, b);
  processmessages();
  EXPECT_EQ(mousebuttons[0] + mousebuttons[1] + mousebuttons[2], 3);
  PushButton(SDL_MOUSEBUTTONUP, 2);
  PushButton(SDL_MOUSEBUTTONUP, 7);  // no such flag
  processmessages();
  EXPECT_EQ(mousebuttons[1], 0);
  EXPECT_EQ(mousebuttons[0], 1);
  // The release clears the flag at once and is also seen through the pump.
  ReleaseMouseButton(1);
  EXPECT_EQ(mousebuttons[0], 0);
  SDL_Event e;
  ASSERT_EQ(SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_ALLEVENTS), 1);
  EXPECT_EQ(e.type, SDL_MOUSEBUTTONUP);
  EXPECT_EQ(e.button.button, 1);
  mousebuttons[0] = 1;
  processmessages();
  EXPECT_EQ(mousebuttons[0], 0);
  ReleaseMouseButton(9);  // clears nothing, still pushes
  processmessages();
  EXPECT_EQ(mousebuttons[2], 1);
}

TEST_F(PumpTest, QuitAndResize) {
  PushResize(800, 600);  // no hook: nothing happens
  SDL_Event q;
  std::memset(&q, 0, sizeof q);
  q.type = SDL_QUIT;
  SDL_PushEvent(&q);
  processmessages();
  EXPECT_EQ(quitrequested, 1);

  static int32_t seenw = 0, seenh = 0, calls = 0;
  SetResizeHook([](int32_t w, int32_t h) {
    seenw = w;
    seenh = h;
    ++calls;
  });
  PushResize(640, 480);
  processmessages();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seenw, 640);
  EXPECT_EQ(seenh, 480);
}

TEST_F(PumpTest, TicksAndTheSecondFlag) {
  for (int i = 0; i < 4; ++i) TimerTick(250, nullptr);
  EXPECT_EQ(quartercount, 0);
  processmessages();
  EXPECT_EQ(tickflag, 1);
  EXPECT_EQ(secondflag, 1);
  // A reset between ticks holds the second back.
  tickflag = 0;
  ResetTickFlags();
  EXPECT_EQ(secondflag, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(TimerTick(250, nullptr), 250u);
  ResetTickFlags();
  TimerTick(250, nullptr);
  processmessages();
  EXPECT_EQ(tickflag, 1);
  EXPECT_EQ(secondflag, 0);
  EXPECT_EQ(quartercount, 1);
}

TEST_F(PumpTest, StrokeSamplesSkipRepeatsAndStopAt1024) {
  strokerecording = 1;
  penpressure = 0.5f;
  PushMotion(10, 10);
  PushMotion(10, 10);  // unchanged: no second sample
  PushButton(SDL_MOUSEBUTTONDOWN, 1);
  PushButton(SDL_MOUSEBUTTONDOWN, 2);  // the middle button is not recorded
  processmessages();
  ASSERT_EQ(strokesamples.size(), 2u);
  EXPECT_EQ(strokesamples[0].x, 10);
  EXPECT_EQ(strokesamples[0].left, 0);
  EXPECT_EQ(strokesamples[1].left, 1);
  EXPECT_FLOAT_EQ(strokesamples[1].pressure, 0.5f);
  for (int i = 0; i < 1100; ++i) {
    PushMotion(i % 500, i / 500);
    if (i % 100 == 99) processmessages();
  }
  EXPECT_EQ(strokesamples.size(), 1024u);
  strokerecording = 0;
}

TEST(TickThreadTest, StopsBeforeSdlShutsDown) {
  MakePrivateFolder();
  ASSERT_TRUE(caspeno_init());
  processmessages();  // starts the tick and waits for the first one
  ASSERT_TRUE(ticktimer);
  QuitVideo();
  EXPECT_FALSE(ticktimer);
  const int32_t before = quartercount.load();
  // No tick comes after the shutdown: the thread has ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * tickinterval));
  EXPECT_EQ(quartercount.load(), before);
  // The next session's pump starts it again.
  ASSERT_TRUE(caspeno_init());
  processmessages();
  EXPECT_TRUE(ticktimer);
  QuitVideo();
}

TEST_F(PumpTest, IdlePumpWaitsForTheTick) {
  // Nothing queued, nothing pending: the call sleeps in SDL's wait until the
  // 250 ms tick it created arrives.
  tsdlsession timer(SDL_INIT_TIMER);
  ASSERT_TRUE(timer.ok);
  processmessages();
  EXPECT_TRUE(ticktimer);
  EXPECT_EQ(tickflag, 1);
}

// A loop with nothing to animate sleeps in poll() with no timeout and the
// ticks held, until an event, a wake without one (a worker's notice, what
// the event filter took in) or the timeout given ends the sleep; the timeout
// is measured on the injected clock; the ticks go on after each.
TEST_F(PumpTest, AQuietWaitSleepsWithoutATimer) {
  SetFakeClock({.year = 2026, .month = 1, .day = 1}, 5000);
  // No tick thread of the wall clock: only the waits themselves are seen.
  // The wake counter is there as start-up makes it, whichever test ran first.
  StopTickThread();
  PrepareEventWake();
  ticktimer.store(true);
  enum tend { byevent, bywake, bytimeout };
  struct tsleep {
    int timeout = 0;
    bool held = false;
    int calls = 0;
    tend end = byevent;
  };
  static tsleep seen;
  const auto keep = waitpollhook;
  waitpollhook = [](pollfd*, nfds_t, int timeout) {
    seen.timeout = timeout;
    seen.held = TicksHeld();
    ++seen.calls;
    if (seen.end == byevent) PushKey(SDL_KEYDOWN, 'a', 0);
    if (seen.end != bytimeout) return 1;
    AdvanceFakeClock(timeout);
    return 0;
  };
  struct {
    int32_t timeout;
    tend end;
    int pollwait;
    size_t keys;
  } cases[] = {{-1, byevent, -1, 1},
               {-1, bywake, -1, 0},
               {3000, bytimeout, 3000, 0},
               {3000, byevent, 3000, 1}};
  for (const auto& c : cases) {
    seen = {};
    seen.end = c.end;
    keyqueue.clear();
    tickflag = 0;
    ProcessMessagesQuietly(c.timeout);
    EXPECT_EQ(seen.calls, 1) << c.timeout << " " << c.end;
    EXPECT_EQ(seen.timeout, c.pollwait) << c.timeout << " " << c.end;
    EXPECT_TRUE(seen.held) << c.timeout << " " << c.end;
    EXPECT_FALSE(TicksHeld()) << c.timeout << " " << c.end;
    EXPECT_EQ(tickflag, 0) << c.timeout << " " << c.end;
    EXPECT_EQ(keyqueue.size(), c.keys) << c.timeout << " " << c.end;
  }
  // The key was input: it is the last activity, at the clock's time.
  EXPECT_EQ(LastActivity(), ClockTicks());
  waitpollhook = keep;
  ticktimer.store(false);
  UseSystemClock();
}

TEST(UriListTest, LocalFilesOnly) {
  using namespace std::string_view_literals;
  const auto files = ParseUriList(
      "# a comment\r\nfile:///home/anna/a%20b.png\r\nhttp://example.org/x.png\r\n"
      "file://localhost/tmp/c.jpg\nfile:///bad%2\nfile:///zero%00byte\n"
      "file:///raw\0zero.png\nfile://otherhost/x.png\nfile:///%C3%A9t%C3%A9.tb"sv);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], "/home/anna/a b.png");
  EXPECT_EQ(files[1], "/tmp/c.jpg");
  EXPECT_EQ(files[2], "/\xC3\xA9t\xC3\xA9.tb");
}

TEST(UriListTest, DeliveredDropRaisesTheFlag) {
  MakePrivateFolder();  // the drop is logged
  ResetInputState();
  DeliverFileDrop({});
  EXPECT_EQ(filesdropped, 0);
  DeliverFileDrop({"/tmp/a.png", "/tmp/b.png", "/tmp/c.png"});
  EXPECT_EQ(filesdropped, 1);
  EXPECT_NE(drophandle, 0);
  EXPECT_EQ(droppedfiles.size(), 3u);
}

}  // namespace
}  // namespace tobra
