#include "app/tests/session_support.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include "app/mainloop.h"
#include "toolkit/desktop.h"

namespace tobra::testing {

std::deque<tstep> steps;
int32_t idle = 0;

namespace {

constexpr uint8_t idleevent = 30;  // a user event nothing reads
int32_t spins = 0;

void PushType(uint8_t type) {
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
}

}  // namespace

void Feed(bool waits) {
  if (!waits && ++spins < 8) return;
  spins = 0;
  if (!steps.empty()) {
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

namespace {

void PushMotion(int32_t x, int32_t y, int32_t buttons) {
  SDL_Event m{};
  m.type = SDL_MOUSEMOTION;
  m.motion.state = static_cast<Uint8>(buttons);
  m.motion.x = static_cast<Uint16>(x);
  m.motion.y = static_cast<Uint16>(y);
  SDL_PushEvent(&m);
}

}  // namespace

tstep Move(std::function<void(int32_t&, int32_t&)> where, int32_t buttons) {
  return [=] {
    int32_t x = 0, y = 0;
    where(x, y);
    PushMotion(x, y, buttons);
  };
}

tstep Click(std::function<void(int32_t&, int32_t&)> where, bool down) {
  return [=] {
    int32_t x = 0, y = 0;
    where(x, y);
    PushMotion(x, y, 0);
    SDL_Event b{};
    b.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    b.button.button = SDL_BUTTON_LEFT;
    b.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    b.button.x = static_cast<Uint16>(x);
    b.button.y = static_cast<Uint16>(y);
    SDL_PushEvent(&b);
  };
}

std::function<void(int32_t&, int32_t&)> At(const int32_t* window, int32_t cx, int32_t cy) {
  return [=](int32_t& x, int32_t& y) {
    const trect c = ClientRect(*window);
    x = cx >= 0 ? c.x1 + cx : c.x2 + 1 + cx;
    y = cy >= 0 ? c.y1 + cy : c.y2 + 1 + cy;
  };
}

void Press(std::vector<tstep>& into, const int32_t* window, int32_t cx, int32_t cy) {
  into.push_back(Click(At(window, cx, cy), true));
  into.push_back(Click(At(window, cx, cy), false));
}

tstep Until(std::function<bool()> condition, int32_t left) {
  return [=] {
    if (!condition() && left > 0) steps.push_front(Until(condition, left - 1));
  };
}

void RunSteps(int32_t bound) {
  idle = 0;
  tloopnext next = loopouter;
  for (int32_t i = 0; i < bound && next != loopquit; ++i) {
    next = MainLoopStep(next);
    if (steps.empty() && idle > 3) break;
  }
}

void Play(std::vector<tstep> session, int32_t bound) {
  steps.assign(session.begin(), session.end());
  RunSteps(bound);
  EXPECT_TRUE(steps.empty()) << steps.size() << " steps left unplayed";
}

}  // namespace tobra::testing
