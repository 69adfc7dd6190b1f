// The fill can and the magic wand: one seed fill over the connected region
// of colours within "Fill can fuzziness" of the pressed point's colour. The
// fill can paints the region with the foreground colour on the current
// layer; the wand selects it in the merged image (a new selection in the
// new mode, added to the old one in the others).
#pragma once
#include <cstdint>

namespace tobra {

inline constexpr int32_t floodfillcan = 1, floodwand = 2;
// The "never matches" difference (outside, unselected for the fill,
// already selected for the wand).
inline constexpr int32_t floodnever = 1024;

// The difference of two pixels of the image's layout at 8-bit scale: the
// colour channels' absolute differences summed, plus the transparency's
// unless ignoretransparency (16-bit values shifted down, floats scaled by
// 255 and clamped).
int32_t PixelDifference(const uint8_t* a, const uint8_t* b, int32_t colormode, int32_t channelsize,
                        bool ignoretransparency);

// The fill can's anti-aliased paint of one four-byte pixel p: the fill laid
// over it with transparency 255 - 15 x (mean difference of p to the fill),
// at least 0 (the transparency's difference counted unless ignored).
void FillSoftly(uint8_t* p, const uint8_t* fill, bool ignoretransparency);
// The same for a pixel of any layout: the mean difference over its colour
// channels at 8-bit scale (and its transparency byte unless ignored), the
// fill laid over it by the four-byte rule's weights at the channels' own
// precision (16-bit rounded, floats unrounded).
void FillSoftlyPixel(uint8_t* p, const uint8_t* fill, int32_t colormode, int32_t channelsize,
                     bool ignoretransparency);

// mode floodfillcan or floodwand at image point (x, y); false when nothing
// was done (outside the region, the colour already the fill's, outside the
// selection, no memory).
bool FloodFillAt(int32_t image, int32_t layer, int32_t x, int32_t y, int32_t mode);

// The tool rows' presses.
void FillCanPress(int32_t image, int32_t x, int32_t y, float fx, float fy, bool right);
void MagicWandPress(int32_t image, int32_t x, int32_t y, float fx, float fy, bool right);

}  // namespace tobra
