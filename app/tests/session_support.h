// A scripted user for tests that drive the real main loop: the steps of a
// session, each pushed as the pump is called, so every loop on the way (the
// main loop, the questions, the requester, a field's editor) meets its own
// keys and clicks as a user's.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace tobra::testing {

using tstep = std::function<void()>;

extern std::deque<tstep> steps;
// Pump calls since the steps ran out.
extern int32_t idle;

// The pump hook: a step per waiting pump call, and of the polls in between
// (a loop that keeps the pump from waiting) every eighth; once the steps
// have run out for long, an Escape, as a user would give up.
void Feed(bool waits);
// A key press with its typed character and modifier bits.
tstep Key(int32_t symbol, int32_t character = 0, int32_t modifiers = 0);
// A move to the point the procedure gives (asked when the step runs, so it
// may name a window opened meanwhile) and a press or release there.
tstep Click(std::function<void(int32_t&, int32_t&)> where, bool down);
// A move to the point the procedure gives with the buttons held (SDL's
// button mask), as a drag makes it.
tstep Move(std::function<void(int32_t&, int32_t&)> where, int32_t buttons);

// A point of a window's client area (the window's index read when the step
// runs); negative coordinates count from its right or bottom edge, as the
// controls' do.
std::function<void(int32_t&, int32_t&)> At(const int32_t* window, int32_t cx, int32_t cy);
// A click there: the press and the release, one step each.
void Press(std::vector<tstep>& into, const int32_t* window, int32_t cx, int32_t cy);
// A step that comes again until the condition holds (the steps after it
// wait), at most a bounded number of pump calls.
tstep Until(std::function<bool()> condition, int32_t left = 5000);

// Main loop steps (at most bound) until the steps are played and the loop
// is idle.
void RunSteps(int32_t bound = 600);
// The session's steps played through RunSteps; a failure for any left unplayed.
void Play(std::vector<tstep> session, int32_t bound = 600);

}  // namespace tobra::testing
