/*
 * Keeps the clip rectangle that drawing is limited to, with a stack of the outer ones, and copies
 * screen areas into image buffers or SDL surfaces. ResetClip opens the clip to the whole target;
 * PushClip then narrows it and PopClip restores it, so the two must be paired. These three also
 * pass the new clip on to SDL.
 */
#include "platform/screen/caspeno_clip.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/screen/caspeno_routines.h"
#include "platform/core/caspeno_tables.h"
#include "platform/screen/caspeno_target.h"
#include "platform/core/os_log.h"

namespace tobra {

// Empty until ResetClip runs, as the right edge lies left of the left edge.
tcliprect cliprect{0, 0, -1, -1};
tcliprect clipstack[clipstackmax];
int32_t clipdepth = 0;

namespace {

// Pushes refused because the stack was full; their pops are ignored.
int32_t clipoverflow = 0;

// An inverted rectangle, 639,479,0,0 on a 640 by 480 target, so that a nested PushClip, even of
// the whole screen, ends up closed again.
tcliprect ClosedClip() { return tcliprect{maxx, maxy, 0, 0}; }

// Mirrors cliprect into the SDL clip rectangle of the target, which limits
// SDL's fills and blits. cliprect always lies inside the target, whose sides
// fit SDL's 16-bit fields.
void SetSurfaceClip() {
  if (drawtarget == nullptr) return;
  // A closed clip keeps width and height 0, which stops SDL's drawing; a null rectangle would open
  // the whole surface instead.
  SDL_Rect r{0, 0, 0, 0};
  if (cliprect.x1 <= cliprect.x2 && cliprect.y1 <= cliprect.y2) {
    r.x = static_cast<Sint16>(cliprect.x1);
    r.y = static_cast<Sint16>(cliprect.y1);
    r.w = static_cast<Uint16>(cliprect.x2 - cliprect.x1 + 1);
    r.h = static_cast<Uint16>(cliprect.y2 - cliprect.y1 + 1);
  }
  SDL_SetClipRect(drawtarget, &r);
}

}  // namespace

void ResetClip() {
  clipdepth = 0;
  clipoverflow = 0;
  cliprect = tcliprect{0, 0, maxx, maxy};
  SetSurfaceClip();
}

// The new clip is the overlap with the current one, so nesting never widens it: 50..149 inside
// 0..99 gives 50..99.
void PushClip(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (clipdepth >= clipstackmax) {
    ++clipoverflow;
    debuglog("PushClip refused: clip stack full (" + std::to_string(clipstackmax) + " levels)");
    return;
  }
  tcliprect next;
  if (x1 > cliprect.x2 || y1 > cliprect.y2 || x2 < cliprect.x1 || y2 < cliprect.y1) {
    next = ClosedClip();
  } else {
    next = tcliprect{std::max(x1, cliprect.x1), std::max(y1, cliprect.y1),
                     std::min(x2, cliprect.x2), std::min(y2, cliprect.y2)};
    if (next.x1 > next.x2 || next.y1 > next.y2) {
      debuglog("BadClipping " + std::to_string(next.x1) + "," + std::to_string(next.y1) + "," +
               std::to_string(next.x2) + "," + std::to_string(next.y2));
      next = ClosedClip();
    }
  }
  clipstack[clipdepth++] = cliprect;
  cliprect = next;
  SetSurfaceClip();
}

void PopClip() {
  // Refused pushes are the innermost, so their pops come first and must leave the stack alone.
  if (clipoverflow > 0) {
    --clipoverflow;
    return;
  }
  if (clipdepth == 0) return;
  cliprect = clipstack[--clipdepth];
  SetSurfaceClip();
}

// The weight w wraps at 256, and blendzero shifts differences, which may be negative, to the
// table's columns.
void BlendRgb(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2, int32_t w,
              int32_t& r, int32_t& g, int32_t& b) {
  // W(t, d) from the weight table: no multiplication per channel.
  const auto weight = [w](int32_t d) { return blendtable[w & 255][blendzero + d]; };
  r = r1 + weight(r2 - r1);
  g = g1 + weight(g2 - g1);
  b = b1 + weight(b2 - b1);
}

int64_t ImageBufferSize(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Widened before subtracting, so extreme corners cannot overflow; both ends count, so 0..9 is 10
  // wide.
  const int64_t w = std::llabs(static_cast<int64_t>(x2) - x1) + 1;
  const int64_t h = std::llabs(static_cast<int64_t>(y2) - y1) + 1;
  return w * h * bytesperpixel + static_cast<int64_t>(sizeof(timagebuffer));
}

int32_t ImageWidth(const timagebuffer* image) { return image ? image->width : 0; }
int32_t ImageHeight(const timagebuffer* image) { return image ? image->height : 0; }

// The image holds only the part on the target: columns -5..10 give a width of 11. An area wholly
// outside gives 0 by 0.
void GetImageClipped(int32_t x1, int32_t y1, int32_t x2, int32_t y2, timagebuffer* image) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x1 > maxx || y1 > maxy || x2 < 0 || y2 < 0) {
    image->width = 0;
    image->height = 0;
    return;
  }
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, maxx);
  y2 = std::min(y2, maxy);
  getimage(x1, y1, x2, y2, image);
}

void GrabScreenArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SDL_Surface* surface) {
  if (drawtarget == nullptr || surface == nullptr || x2 < x1 || y2 < y1) return;
  // Clamp in 32 bits first so that no coordinate wraps in SDL's 16-bit
  // fields; the part outside the target holds nothing to copy.
  const int32_t cx1 = std::max(x1, 0), cy1 = std::max(y1, 0);
  const int32_t cx2 = std::min(x2, maxx), cy2 = std::min(y2, maxy);
  if (cx1 > cx2 || cy1 > cy2) return;
  SDL_Rect src{static_cast<Sint16>(cx1), static_cast<Sint16>(cy1),
               static_cast<Uint16>(cx2 - cx1 + 1), static_cast<Uint16>(cy2 - cy1 + 1)};
  // Shifts the copy by what was clamped off, so pixels keep their place: with x1 = -5, screen
  // column 0 lands in column 5.
  SDL_Rect dst{static_cast<Sint16>(cx1 - x1), static_cast<Sint16>(cy1 - y1), 0, 0};
  if (cx1 - x1 > maxtargetside || cy1 - y1 > maxtargetside) return;
  BlitSurfaceRect(drawtarget, &src, surface, &dst);
}

}  // namespace tobra
