// mediancut: the adaptive palette of the web optimiser, by median cut over a
// 32 x 32 x 32 histogram of 5-bit cells. One quantisation at a time: begin
// with the wanted count, add pixels, build, read the palette, end.
#pragma once
#include <cstdint>

namespace tobra {

struct tmediancutbox {
  uint16_t r0, r1, g0, g1, b0, b1;  // inclusive cell bounds
  uint32_t volume;                  // cells
  uint32_t population;              // counts inside
  uint16_t meanr, meang, meanb;     // mean cell, 0..31
};

inline constexpr int32_t mediancutmaxcolors = 254;

// The boxes in use are 0..mediancutlast; palette entry i (red, green, blue,
// the fourth byte untouched) belongs to box i. Both stay valid after
// MedianCutEnd until the next build.
extern tmediancutbox mediancutboxes[256];
extern int32_t mediancutlast;
extern uint8_t mediancutpalette[256][4];

// Allocates and clears the histogram; the count is kept at most 254.
void MedianCutBegin(int32_t count);
// Counts one pixel of 8-bit channels at its 5-bit cell (rounded).
void MedianCutAdd(int32_t red, int32_t green, int32_t blue);
// The same through other views of the cell: a 15-bit key (red in bits
// 10-14), 8-bit channels divided by 8, channels already 0..31.
void MedianCutAddKey(int32_t key);
void MedianCutAddScaled(int32_t red, int32_t green, int32_t blue);
void MedianCutAdd5(int32_t r5, int32_t g5, int32_t b5);
// Builds the boxes, the palette and the inverse map; the number of colours
// made (the last box + 1), 0 without a histogram.
int32_t MedianCutBuild();
// The box nearest to a 15-bit key's cell (the lower index on ties).
int32_t FindNearestColor(int32_t key);
// The box of a cell from the inverse map, 255 for none (or before a build).
int32_t MedianCutBoxOfCell(int32_t cell);
int32_t PackKey15(int32_t red, int32_t green, int32_t blue);
// Frees the histogram and the inverse map.
void MedianCutEnd();

// The box steps (exposed for their tests).
void ShrinkBox(tmediancutbox& box);
void BoxCentroid(tmediancutbox& box);

}  // namespace tobra
