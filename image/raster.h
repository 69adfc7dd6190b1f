// Raster kernels of the drawing and selection tools: one-channel byte masks
// (0 outside, 255 fully inside, rows top to bottom without gaps). The
// Gaussian mask blurs are colorops' GaussianBlur8 and GaussianBlurExpand.
// Every mask returned here is allocated with MemAlloc and belongs to the
// caller, who frees it with MemFree.
#pragma once
#include <cstdint>

namespace tobra {

// A zeroed newwidth x newheight mask with the input copied centred at
// ((newwidth - width) div 2, (newheight - height) div 2); the input is
// freed. nil (and the input kept) when the new size is smaller.
uint8_t* CenterMask(uint8_t*& mask, int32_t width, int32_t height, int32_t newwidth,
                    int32_t newheight);

// The ellipse inscribed in width x height; sub 16 anti-aliases, 1 gives a
// hard edge. nil when a side is 0 or below, or sub is neither.
uint8_t* EllipseAA(int32_t width, int32_t height, int32_t sub);

// Anti-aliased mask of a closed polygon of n points (xs[0..n-1],
// ys[0..n-1]) over its bounding box, at 16 x 16 sub-samples per pixel. The
// arrays come back moved so that the box minimum is 0 and multiplied by 16.
// width and height receive the mask's size. nil for n < 1 or a box wider or
// higher than 65536 pixels.
uint8_t* FillPolygonAA(int32_t n, int32_t* xs, int32_t* ys, int32_t& width, int32_t& height);

// Calls span(x1 + ox, y + oy, x2 + ox) for every covered run of whole
// pixels; the arrays come back moved so that the box minimum is 0.
using tspanproc = void (*)(void* context, int32_t x1, int32_t y, int32_t x2);
void ScanPolygon(int32_t ox, int32_t oy, int32_t n, int32_t* xs, int32_t* ys, tspanproc span,
                 void* context);

}  // namespace tobra
