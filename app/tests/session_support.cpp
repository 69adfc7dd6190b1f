/*
 * Plays a queue of closures as user input: a test builds them with the factory functions, Play
 * loads them into the shared queue, and RunSteps turns the main loop while the pump hook takes
 * them off the front one at a time. Most steps post SDL events when run, but a waiting step puts a
 * follow-up back at the front, which holds up everything behind it. The fixture installs the hook
 * as the last act of its set-up and removes it before windows close, so closing them plays no
 * steps.
 */
#include "app/tests/session_support.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/mainloop.h"
#include "app/mainmenu.h"
#include "exchange/exchange.h"
#include "formats/formats.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/render.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_files.h"
#include "platform/screen/os_events.h"
#include "plugins/host.h"
#include "plugins/moduleoptions.h"
#include "plugins/registry.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"

namespace tobra::testing {

std::deque<tstep> steps;
int32_t idle = 0;
int32_t turns = 0;

namespace {

constexpr uint8_t idleevent = 30;  // a user event nothing reads
int32_t spins = 0;

void PushType(uint8_t type) {
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
}

void PushMotion(int32_t x, int32_t y, int32_t buttons = 0) {
  SDL_Event m{};
  m.type = SDL_MOUSEMOTION;
  m.motion.state = static_cast<Uint8>(buttons);
  m.motion.x = static_cast<Uint16>(x);
  m.motion.y = static_cast<Uint16>(y);
  SDL_PushEvent(&m);
}

}  // namespace

void Feed(bool waits) {
  if (!waits && ++spins < 8) return;
  spins = 0;
  if (!steps.empty()) {
    // The step leaves the queue before it runs because it may push a follow-up to the front;
    // popping afterwards would drop that follow-up instead.
    tstep step = std::move(steps.front());
    steps.pop_front();
    step();
  } else if (++idle > 2000) {
    // A loop the session left running: end it as a user would give up.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&e);
  }
  PushType(idleevent);  // the pump must not wait for a real event
}

tstep Key(int32_t symbol, int32_t character, int32_t modifiers) {
  return [=] {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = static_cast<SDLKey>(symbol);
    e.key.keysym.unicode = static_cast<Uint16>(character);
    e.key.keysym.mod = static_cast<SDLMod>(modifiers);
    SDL_PushEvent(&e);
  };
}

tstep Click(twhere where, bool down, int32_t button) {
  return [=] {
    int32_t x = 0, y = 0;
    where(x, y);
    // The motion is queued ahead of the button event, so the pointer has arrived when the press or
    // release is read.
    PushMotion(x, y);
    SDL_Event b{};
    b.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    b.button.button = static_cast<Uint8>(button);
    b.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    b.button.x = static_cast<Uint16>(x);
    b.button.y = static_cast<Uint16>(y);
    SDL_PushEvent(&b);
  };
}

tstep Move(twhere where, int32_t buttons) {
  return [=] {
    int32_t x = 0, y = 0;
    where(x, y);
    PushMotion(x, y, buttons);
  };
}

twhere At(const int32_t* window, int32_t cx, int32_t cy) {
  return [=](int32_t& x, int32_t& y) {
    // The id is read through the pointer only now, so the variable must outlive the queued step.
    const trect c = ClientRect(*window);
    // With cx 0 this gives x1, the left edge; with cx -1 it gives x2 + 1 - 1 = x2, the right one.
    x = cx >= 0 ? c.x1 + cx : c.x2 + 1 + cx;
    y = cy >= 0 ? c.y1 + cy : c.y2 + 1 + cy;
  };
}

void Press(std::vector<tstep>& into, twhere where, int32_t button) {
  into.push_back(Click(where, true, button));
  into.push_back(Click(where, false, button));
}

void Press(std::vector<tstep>& into, const int32_t* window, int32_t cx, int32_t cy) {
  Press(into, At(window, cx, cy));
}

tstep Until(std::function<bool()> condition, int32_t left) {
  return [=] {
    // Each retry takes one off left; at 0 the wait ends even if the condition is still false, and
    // the steps behind it go on.
    if (!condition() && left > 0) steps.push_front(Until(condition, left - 1));
  };
}

tstep NextTurn() {
  return [] {
    // The turn is read when the step runs, not when it is built: run in turn 7, it holds the queue
    // until turns reaches 8.
    const int32_t now = turns;
    steps.push_front(Until([now] { return turns > now; }));
  };
}

void Type(std::vector<tstep>& into, const std::string& text) {
  // The cast keeps bytes above 127 positive: where char is signed, 0xE9 would otherwise arrive as
  // -23 instead of 233.
  for (char c : text) into.push_back(Key(uint8_t(c), uint8_t(c)));
}

void RunSteps(int32_t bound) {
  idle = 0;
  tloopnext next = loopouter;
  for (int32_t i = 0; i < bound && next != loopquit; ++i) {
    ++turns;
    next = MainLoopStep(next);
    // An empty queue is not enough to stop, since the last step's events may still be unread; the
    // loop goes on until four pump calls have found nothing to play.
    if (steps.empty() && idle > 3) break;
  }
}

void Play(std::vector<tstep> session, int32_t bound) {
  steps.assign(session.begin(), session.end());
  RunSteps(bound);
  EXPECT_TRUE(steps.empty()) << steps.size() << " steps left unplayed";
}

int32_t WindowTitled(const std::string& title) {
  // Ids start at 1, which leaves 0 free to mean none; of several windows with the same title the
  // lowest id wins.
  for (int32_t w = 1; w <= maxwindows; ++w)
    if (windows[w].inuse && windows[w].title == title) return w;
  return 0;
}

void WriteScript(const std::string& path, const std::string& body) {
  // The temporary stream closes at the end of this statement, so the script is fully written
  // before its mode changes.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), 0755);
}

void SessionUnderX::SetUp() {
  // Skipping here leaves folder empty, which TearDown, still called by gtest, takes as the sign
  // that there is nothing to undo.
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  AppDesktop::SetUp();
  char tmpl[512];
  std::snprintf(tmpl, sizeof tmpl, "%s/session-XXXXXX", GetTempFolder().c_str());
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  folder = tmpl;
  DocWindowUnitInit();
  HistoryUnitInit();
  PrecalcMulTables();
  ClearModuleTables();
  FormatsInit();
  add_static();
  ClearPluginParameters();
  ModuleOptionsInit(message);
  ColorManagement = 0;
  AutodetectAnimations = 0;
  ExchangeUnitInit();
  mainmenu_init();
  QuietMessages = 0;
  messagecount = 0;
  // Copied into a string before setenv, which may invalidate the pointer getenv returned.
  keeppath = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::filesystem::create_directories(folder + "/bin");
  setenv("PATH", (folder + "/bin:" + keeppath).c_str(), 1);
  StopTickThread();
  ticktimer.store(true);
  SDL_Event e;
  // Events left from bringing up the desktop are drained so that they don't mix with the
  // session's.
  while (SDL_PollEvent(&e) == 1) {}
  steps.clear();
  idle = 0;
  pumphook = Feed;
}

void SessionUnderX::TearDown() {
  if (folder.empty()) return;
  pumphook = nullptr;
  ticktimer.store(false);
  steps.clear();
  // Nothing is left to ask about when the windows close.
  for (int32_t id = 1; id <= maximages; ++id) images[id].modified = 0;
  AppDesktop::TearDown();
  messagecount = 0;
  ModuleOptionsInit(nullptr);
  FreePluginParams(plugininfo);
  ClearModuleTables();
  setenv("PATH", keeppath.c_str(), 1);
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing out of the teardown.
  std::filesystem::remove_all(folder, ec);
}

void SessionUnderX::Script(const std::string& name, const std::string& body) {
  WriteScript(folder + "/bin/" + name, body);
}

}  // namespace tobra::testing
