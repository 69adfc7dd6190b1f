// Scripted sessions for the interactive loops: a list of steps fed to the
// event pump one step per pump call, as a user would meet the loop, with
// a guard that ends a loop the script did not finish.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/tests/desktop_support.h"

namespace tobra {

using tstep = std::function<void()>;

// The steps, in order; each runs at the start of one pump call.
void Script(std::vector<tstep> steps);
// True when a loop outran its script (the guard then pushed Escape, a
// release of every button and the quit request to end it).
bool ScriptOverran();
int32_t StepsLeft();

tstep Move(int32_t x, int32_t y);
tstep Down(int32_t x, int32_t y, int32_t button = 1);
tstep Up(int32_t x, int32_t y, int32_t button = 1);
tstep Key(int32_t symbol, int32_t character = 0, int32_t modifiers = 0);
tstep Tick();
tstep Idle();  // nothing happens in this pump call
// A click at a point of window w's client area, handled by the window's own
// press dispatch: the press is pushed, the release scripted.
void ClickInWindow(int32_t w, int32_t cx, int32_t cy);
// Idle pumps for as long as busy() holds (the folder tree being read, which
// takes as many pumps as the folders above the test's have entries), then
// the next step.
tstep IdleWhile(std::function<bool()> busy);
tstep Advance(int64_t ms);
// The typed text, one key a step.
std::vector<tstep> Type(const std::string& text);
std::vector<tstep> Then(std::vector<tstep> a, const std::vector<tstep>& b);

// The clipboard's text, set as a copy in another program would set it.
void SetClipboard(const std::string& text);

// The desktop fixture with the toolkit's start-up run and the pump hook.
class InteractionTest : public DesktopTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace tobra
