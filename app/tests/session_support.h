// A scripted user for tests that drive the real main loop: the steps of a
// session, each pushed as the pump is called, so every loop on the way (the
// main loop, the questions, the requester, a field's editor) meets its own
// keys and clicks as a user's.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/tests/app_support.h"

namespace tobra::testing {

using tstep = std::function<void()>;
// A screen point asked for when its step runs, so it may name a window
// opened meanwhile.
using twhere = std::function<void(int32_t&, int32_t&)>;

extern std::deque<tstep> steps;
// Pump calls since the steps ran out.
extern int32_t idle;

// The pump hook: a step per waiting pump call, and of the polls in between
// (a loop that keeps the pump from waiting) every eighth; once the steps
// have run out for long, an Escape, as a user would give up.
void Feed(bool waits);
// A key press with its typed character and modifier bits.
tstep Key(int32_t symbol, int32_t character = 0, int32_t modifiers = 0);
// A move to the point and a press or release of the button there.
tstep Click(twhere where, bool down, int32_t button = 1);
// A move alone, with the buttons held (SDL's button mask), as a drag makes
// it.
tstep Move(twhere where, int32_t buttons = 0);

// A point of a window's client area (the window's id read when the step
// runs); negative coordinates count from its right or bottom edge, as the
// controls' do.
twhere At(const int32_t* window, int32_t cx, int32_t cy);
// A press and a release at the point.
void Press(std::vector<tstep>& into, twhere where, int32_t button = 1);
void Press(std::vector<tstep>& into, const int32_t* window, int32_t cx, int32_t cy);
// A step that comes again until the condition holds (the steps after it
// wait), at most a bounded number of pump calls.
tstep Until(std::function<bool()> condition, int32_t left = 5000);
// Main loop turns RunSteps has begun.
extern int32_t turns;
// A step that holds the steps after it until the main loop's turn that runs
// now has ended: the handler of the last press has returned, as a person's
// next click comes once the last one was answered (a press that comes in
// while a handler still runs is forgotten with the one it handles).
tstep NextTurn();
// The text typed, one key a step.
void Type(std::vector<tstep>& into, const std::string& text);

// Main loop steps (at most bound) until the session is played and the loop
// is idle.
void RunSteps(int32_t bound = 600);
// The steps played through RunSteps; none may be left unplayed.
void Play(std::vector<tstep> session, int32_t bound = 600);

// The window of that title, 0 for none.
int32_t WindowTitled(const std::string& title);
// An executable shell script at the path.
void WriteScript(const std::string& path, const std::string& body);

// The desktop of a session on a real X server: a private folder (its bin
// first on the PATH, for the recording programs a test writes there), the
// compiled-in modules, the exchange unit and the menu bar, no tick thread
// (the only events are the session's) and the scripted user on the pump.
class SessionUnderX : public AppDesktop {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A recording program of that name in the private bin.
  void Script(const std::string& name, const std::string& body);

  std::string folder, keeppath;
};

}  // namespace tobra::testing
