// The clip rectangle of the drawing target with its 16-level stack, image
// buffers (saved rectangles of target pixels) and two colour mixers.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>

namespace tobra {

// Inclusive; empty when x1 > x2 or y1 > y2.
struct tcliprect {
  int32_t x1, y1, x2, y2;
};

// A saved rectangle of target pixels: this header, then height rows of
// width pixels of bytesperpixel bytes each, packed. Allocate
// ImageBufferSize bytes (4-byte aligned) and cast.
struct timagebuffer {
  int32_t width;
  int32_t height;
};
inline uint8_t* ImagePixels(timagebuffer* image) {
  return reinterpret_cast<uint8_t*>(image) + sizeof(timagebuffer);
}
inline const uint8_t* ImagePixels(const timagebuffer* image) {
  return reinterpret_cast<const uint8_t*>(image) + sizeof(timagebuffer);
}

inline constexpr int32_t clipstackmax = 16;

extern tcliprect cliprect;
extern tcliprect clipstack[clipstackmax];
extern int32_t clipdepth;  // 0..clipstackmax

// Narrows the clip to its intersection with the rectangle, saving the old
// one. A rectangle wholly outside closes the clip silently; an inverted
// intersection logs "BadClipping x1,y1,x2,y2" and closes the clip. A push
// beyond 16 levels is refused and logged and leaves the clip as it is; its
// matching PopClip is then ignored, so pairs stay balanced.
void PushClip(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void PopClip();
// Back to the whole target at depth 0 (every target switch does this).
void ResetClip();

// Colour 2 over colour 1 with transparency w: 0 gives colour 2, 255 colour 1.
void BlendRgb(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2, int32_t w,
              int32_t& r, int32_t& g, int32_t& b);

// Bytes for a buffer of the rectangle, corners in any order; 64-bit so that
// no area can wrap.
int64_t ImageBufferSize(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int32_t ImageWidth(const timagebuffer* image);   // 0 for nil
int32_t ImageHeight(const timagebuffer* image);  // 0 for nil
// Copies a rectangle (corners in any order) clamped to the target's bounds;
// wholly outside gives an empty buffer.
void GetImageClipped(int32_t x1, int32_t y1, int32_t x2, int32_t y2, timagebuffer* image);
// SDL blit of the target rectangle into the top-left corner of surface.
void GrabScreenArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SDL_Surface* surface);

}  // namespace tobra
