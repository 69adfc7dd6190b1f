// A scripted user for tests that drive the real main loop: the steps of a
// session, each pushed as the pump is called, so every loop on the way (the
// main loop, the questions, the requester, a field's editor) meets its own
// keys and clicks as a user's.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>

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

}  // namespace tobra::testing
