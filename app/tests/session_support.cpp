#include "app/tests/session_support.h"

#include <SDL/SDL.h>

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

tstep Click(std::function<void(int32_t&, int32_t&)> where, bool down) {
  return [=] {
    int32_t x = 0, y = 0;
    where(x, y);
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.x = static_cast<Uint16>(x);
    m.motion.y = static_cast<Uint16>(y);
    SDL_PushEvent(&m);
    SDL_Event b{};
    b.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    b.button.button = SDL_BUTTON_LEFT;
    b.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    b.button.x = static_cast<Uint16>(x);
    b.button.y = static_cast<Uint16>(y);
    SDL_PushEvent(&b);
  };
}

}  // namespace tobra::testing
