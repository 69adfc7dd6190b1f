// Sliders, colour ramps, scroll bars, radio buttons, group frames and
// word-wrapped text blocks.
#pragma once
#include <cstdint>
#include <string_view>

namespace tobra {

// Colour ramp slots 0..4 of 256 entries (red, green, blue, unused).
// 1 active title bars, 2 inactive ones, 3 help bubbles, 4 set by each caller.
inline constexpr int32_t colorrampslots = 5;
struct trampentry {
  uint8_t r, g, b, unused;
};
extern trampentry colorramps[colorrampslots][256];

void DrawSliderH(int32_t x1, int32_t x2, int32_t y, int32_t value, int32_t minimum,
                 int32_t maximum);
void DrawSliderV(int32_t x, int32_t y1, int32_t y2, int32_t value, int32_t minimum,
                 int32_t maximum);
void DrawSliderHFloat(int32_t x1, int32_t x2, int32_t y, float value, float minimum, float maximum);
// Knob offset from the track start for a value (shared by the sliders).
int32_t SliderOffset(float value, float minimum, float maximum, int32_t length);

// Gradient from the first colour towards the second (entry 255 one step short).
void SetColorRamp(int32_t slot, int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2,
                  int32_t b2);
// The slot's gradient across the rectangle, left to right, clipped.
void DrawRampRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t slot);

// Horizontal when wider than high.
void DrawScrollBar(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t position,
                   int32_t minimum, int32_t maximum);
// Where the thumb of a scroll bar lies: track first..last and thumb start
// and length (shared with the tracking of the toolkit).
struct tscrollthumb {
  int32_t trackfirst, tracklast, start, length;
};
tscrollthumb ScrollBarThumb(int32_t first, int32_t last, int32_t position, int32_t minimum,
                            int32_t maximum);

// Redraw step while a scroll bar is tracked: the given procedure with the
// bar's rectangle, else the bar's window through the window manager's hook.
using tscrollredraw = void (*)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void RedrawTrackedScrollBar(tscrollredraw redraw, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            int32_t window, bool contentsonly);

inline constexpr int32_t radiobold = 0x1;
inline constexpr int32_t radiodisabled = 0x8000;
void DrawRadioButton(int32_t x, int32_t y, std::string_view caption, bool selected, int32_t flags);
void DrawGroupFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::string_view title);

inline constexpr int32_t textblockbold = 0x1;
inline constexpr int32_t textblocksecondfont = 0x2;
inline constexpr int32_t textblockcentred = 0x10;
inline constexpr int32_t textblockfont6 = 0x20;
void DrawTextBlock(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const char* text,
                   uint32_t colour, int32_t flags);

}  // namespace tobra
