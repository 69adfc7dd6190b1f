// The colour sampler's list: every click of the pan tool's sampler mode
// records the averaged colour under the pointer with its image and point;
// the pan page of the tool options shows the rows, a swatch click makes a
// sample the foreground colour, "Clear" empties the list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

struct tcolorsample {
  int32_t colormode = 0;    // 1 RGB, 2 CIE Lab, 3 CMYK, 4 grey, 5 HDR
  int32_t channelsize = 0;  // 1, 2 or 4 bytes a channel
  int32_t x = 0, y = 0;     // image point
  uint8_t value[16] = {};   // averaged channels in the image's order, no transparency
  int32_t image = 0;        // image id 1..128
};
static_assert(sizeof(tcolorsample) == 36);

// Sample n is ColorSamples[n - 1]; the list lives for the run.
extern std::vector<tcolorsample> ColorSamples;
inline constexpr int32_t colorsamplerow = 36;
// The list's scroll in pixels and its largest value (set by every draw).
extern int32_t ColorSampleScroll, ColorSampleScrollMax;

// The colour averaged over the square of sample size 1..4 (1, 3, 5, 7
// pixels a side) around image point (x, y), which need not lie in the
// image: every position counts, clamped to the nearest edge pixel. Integer
// channels (Lab a and b too, unsigned) round halves to even. False for no
// image.
// sum / count (count > 0, sum >= 0) rounded to the nearest integer,
// halves to the even one.
int64_t RoundHalfEven(int64_t sum, int64_t count);
bool AverageColorSample(int32_t image, int32_t x, int32_t y, int32_t size, tcolorsample& s);
// The sampler press: appends the average of PickerSampleSize's square
// around image point (x, y), redraws the tool options and waits for the
// release. PickColorAtPointer does it at the pointer.
void AppendColorSample(int32_t image, int32_t x, int32_t y);
void PickColorAtPointer(int32_t image);
// The sample as the list shows it: its numbers ("255,127,0") and the
// colour of its swatch.
std::string ColorSampleText(const tcolorsample& s);
void ColorSampleDisplay(const tcolorsample& s, int32_t& r, int32_t& g, int32_t& b);
// The list area's draw and click procedures and the "Clear" button.
void DrawColorSamples(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ClickColorSample(int32_t x, int32_t y);
void ClearColorSamples();

}  // namespace tobra
