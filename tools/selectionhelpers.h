// Small services on an image's selection mask and on a layer's pixels that
// the selection tools, the layer and image commands, the effects host and
// the painting tools share. Rectangles are inclusive, in image coordinates.
#pragma once
#include <cstdint>

namespace tobra {

// Combine modes of a rectangle: 1 set to value, 2 invert, 3 subtract.
void SelectionCombineRect(int32_t image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          int32_t value, int32_t mode, int32_t radius);
// 0 and 255 are stored as they are; other values add, saturating.
void SelectionPixelPut(int32_t image, int32_t x, int32_t y, uint8_t v);
void GetEditArea(int32_t image, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
void SelectionExtent(int32_t image, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
// The box of the layer's pixels that are not fully transparent (its whole
// rectangle when there are none), cached against the image's change stamp;
// with effects grown by what its live effects affect.
void LayerContentBounds(int32_t image, int32_t layer, int32_t& x1, int32_t& y1, int32_t& x2,
                        int32_t& y2, bool witheffects);
// True when every pixel of the layer is fully transparent (the layer frame
// draws nothing then); shares LayerContentBounds' scan and cache.
bool LayerContentEmpty(int32_t image, int32_t layer);
// How many layer scans LayerContentBounds has made (its cache is tested).
extern int64_t contentboundsscans;

// The live effects' affected area of one effect (image, layer, effect from
// 1, rectangle in and out); nil while live effects do not exist.
extern void (*effectareahook)(int32_t image, int32_t layer, int32_t effect, int32_t& x1,
                              int32_t& y1, int32_t& x2, int32_t& y2);

}  // namespace tobra
