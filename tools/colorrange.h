// The colour range selection: every pixel of the merged image whose colour
// lies within a fuzziness of one of the listed colours is selected, with a
// value that falls off with the distance.
#pragma once
#include <cstdint>

namespace tobra {

inline constexpr int32_t maxrangecolors = 256;
// The dialog's strip shows this many colours from the scroll offset.
inline constexpr int32_t rangeslots = 10;

// The list, kept for the whole run: colours at 8-bit scale (the first
// three colour channels of the image's layout; grey uses one).
struct tcolorrange {
  uint8_t colors[maxrangecolors][3] = {};
  int32_t count = 0;
  int32_t selected = 0;   // 1-based, 0 none
  int32_t scroll = 0;     // the first colour the strip shows (0-based)
  int32_t fuzziness = 0;  // 0..127
  int32_t mode = 1;       // 1 new, 2 add, 3 subtract, 4 invert
};
extern tcolorrange colorrange;

// The distance of an image pixel (its layout) to a listed colour:
// the mean absolute difference of the compared channels, at 8-bit scale.
int32_t RangeDistance(const uint8_t* pixel, int32_t colormode, int32_t channelsize,
                      const uint8_t* color);
// Adds the merged image's colour at (x, y) unless listed or the list is
// full; false then.
bool AddRangeColorAt(int32_t image, int32_t x, int32_t y);
// Removes the selected colour.
void RemoveRangeColor();

// Applies the list to the image as one step "color range" (the previous
// selection stored); false after the message when nothing can be done.
bool ApplyColorRange(int32_t image);

}  // namespace tobra
