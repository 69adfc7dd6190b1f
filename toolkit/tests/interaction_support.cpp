#include "toolkit/tests/interaction_support.h"

#include <algorithm>
#include <deque>

#include <gtest/gtest.h>

#include "platform/screen/os_clipboard.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "platform/core/os_time.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"

namespace tobra {
namespace {

// No tick thread in these test programs: scripted ticks are the only ones,
// so a loop that counts ticks sees exactly the script's.
const bool noticks = [] {
  ticktimer.store(true);
  return true;
}();

std::deque<tstep> pending;
int32_t idlepumps = 0;
bool overran = false;

constexpr uint8_t idleevent = 30;  // a user event nothing reads

void PushEvent(SDL_Event e) { SDL_PushEvent(&e); }

void PushType(uint8_t type) {
  SDL_Event e{};
  e.type = type;
  PushEvent(e);
}

int32_t spins = 0;

// A step per waiting pump; the polls in between (button queries) take a
// step only when a loop spins on them alone, as the repeat arrows do.
void Feed(bool waits) {
  if (!waits && ++spins < 8) return;
  spins = 0;
  if (!pending.empty()) {
    tstep step = std::move(pending.front());
    pending.pop_front();
    step();
    PushType(idleevent);  // a step that pushes nothing must not leave the pump waiting
    return;
  }
  // Keep the pump from blocking, and end a loop the script left running.
  PushType(idleevent);
  if (++idlepumps == 2000) {
    overran = true;
    Key(SDLK_ESCAPE, 27)();
    Up(mousex, mousey, 1)();
    Up(mousex, mousey, 3)();
    PushType(SDL_QUIT);
  }
}

}  // namespace

void Script(std::vector<tstep> steps) {
  pending.assign(steps.begin(), steps.end());
  spins = 0;  // a new script counts its polls from nothing, whatever ran before
  idlepumps = 0;
  overran = false;
  quitrequested = 0;
  pumphook = Feed;
}

bool ScriptOverran() { return overran; }
int32_t StepsLeft() { return static_cast<int32_t>(pending.size()); }

tstep Move(int32_t x, int32_t y) {
  return [=] { PushMotion(x, y); };
}
tstep Down(int32_t x, int32_t y, int32_t button) {
  return [=] {
    PushMotion(x, y);
    PushButton(true, x, y, button);
  };
}
tstep Up(int32_t x, int32_t y, int32_t button) {
  return [=] {
    PushMotion(x, y);
    PushButton(false, x, y, button);
  };
}
tstep Key(int32_t symbol, int32_t character, int32_t modifiers) {
  return [=] {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = static_cast<SDLKey>(symbol);
    e.key.keysym.unicode = static_cast<Uint16>(character);
    e.key.keysym.mod = static_cast<SDLMod>(modifiers);
    PushEvent(e);
  };
}
tstep Tick() {
  return [] { PushType(usereventtick); };
}
tstep Idle() {
  return [] { PushType(idleevent); };
}
void ClickInWindow(int32_t w, int32_t cx, int32_t cy) {
  ASSERT_TRUE(w >= 1 && w <= maxwindows && windows[w].inuse);
  const trect c = ClientRect(w);
  PressAt(c.x1 + cx, c.y1 + cy);
  Script({Up(c.x1 + cx, c.y1 + cy)});
  DispatchWindowClick(w);
  mousebuttons[0] = 0;
}

tstep IdleWhile(std::function<bool()> busy) {
  return [busy] {
    if (busy()) pending.push_front(IdleWhile(busy));
    PushType(idleevent);
  };
}
tstep Advance(int64_t ms) {
  return [=] {
    AdvanceFakeClock(ms);
    PushType(idleevent);
  };
}

std::vector<tstep> Type(const std::string& text) {
  std::vector<tstep> out;
  for (char c : text)
    out.push_back(Key(static_cast<unsigned char>(c), static_cast<unsigned char>(c)));
  return out;
}

std::vector<tstep> Then(std::vector<tstep> a, const std::vector<tstep>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void InteractionTest::SetUp() {
  DesktopTest::SetUp();
  // Menus and queries are sized by their texts.
  static const bool font = LoadTestFont();  // read once: it never changes
  ASSERT_TRUE(font) << "the interface font belongs in the program folder";
  desktop_init();
  ResetMouseRepeat();
  quitrequested = 0;
  clickedcontrol = 0;
  Script({});
}

void InteractionTest::TearDown() {
  pumphook = nullptr;
  pending.clear();
  quitrequested = 0;
  DesktopTest::TearDown();
}

void SetClipboard(const std::string& text) {
  ASSERT_TRUE(ClipboardOpen());
  ClipboardEmpty();
  const tglobalhandle block = AllocClipboardMemory(static_cast<int32_t>(text.size()) + 1);
  char* p = static_cast<char*>(LockGlobalMemory(block));
  std::copy(text.begin(), text.end(), p);
  p[text.size()] = 0;
  UnlockGlobalMemory(block);
  ClipboardSetText(block);
  ClipboardClose();
}

}  // namespace tobra
