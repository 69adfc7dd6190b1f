// Mouse state: the pointer and buttons that the event pump keeps, a
// rate-limited button query for auto-repeating controls, a hit test, and the
// reader of the stroke samples the pump records. GUI thread only.
#pragma once
#include <cstdint>

namespace tobra {

inline constexpr uint32_t buttonrepeatinterval = 30;  // ms

void InitMouse();                          // pointer at 0, 0
void GetMousePos(int32_t& x, int32_t& y);  // does not pump
// Lets pending events in, then the flag of button 1 left, 2 middle, 3 right;
// false for any other number.
bool MouseButton(int32_t button);
// The press query of repeating controls: held at a still pointer it answers
// true at most once per buttonrepeatinterval; after a move or for another
// button it answers the real state at once. Timed by GetMilliseconds.
bool MouseButtonRepeat(int32_t button);
bool MouseInRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);  // inclusive
// The oldest stroke sample; with none recorded, the live pointer state.
void ReadStrokeSample(int32_t& x, int32_t& y, int32_t& left, int32_t& right, float& pressure);
void ClearStrokeSamples();
// Tests: the repeat state back to its start (all 0).
void ResetMouseRepeat();

}  // namespace tobra
