/*
 * Composes a window off screen and copies only its uncovered part to the screen. ResetVisibleRects
 * lists the whole window, SubtractVisibleRect cuts out each covering rectangle, and BeginOffscreen
 * redirects drawing to a new surface. BlitVisibleRects then copies the remaining pieces and must
 * come before EndOffscreen, which frees that surface. List, size and surface are shared, and
 * ending the composition does not empty the list; ClearVisibleRects does.
 */
#include "platform/screen/caspeno_offscreen.h"

#include <algorithm>
#include <string>

#include "platform/screen/caspeno_target.h"
#include "platform/core/os_log.h"

namespace tobra {

tcliprect visiblerects[visiblerectsmax];
int32_t visiblerectcount = 0;
int32_t visiblewidth = 0;
int32_t visibleheight = 0;
int32_t visiblerectsoverflow = 0;

namespace {

SDL_Surface* offscreensurface = nullptr;

void DeleteEntry(int32_t i) {
  std::copy(visiblerects + i + 1, visiblerects + visiblerectcount, visiblerects + i);
  --visiblerectcount;
}

}  // namespace

void ResetVisibleRects(int32_t width, int32_t height) {
  visiblewidth = width;
  visibleheight = height;
  visiblerectsoverflow = 0;
  visiblerects[0] = tcliprect{0, 0, width - 1, height - 1};
  visiblerectcount = 1;
}

void ClearVisibleRects() {
  visiblerectcount = 0;
  visiblerectsoverflow = 0;
}

void SubtractVisibleRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x2 < 0 || y2 < 0 || x1 >= visiblewidth || y1 >= visibleheight) return;
  // After an overflow the list stays the whole window until it is reset or cleared.
  if (visiblerectsoverflow) return;
  bool again = true;
  while (again) {
    again = false;
    const int32_t n = visiblerectcount;
    for (int32_t i = 0; i < n; ++i) {
      // A copy, because DeleteEntry shifts the table under it.
      const tcliprect e = visiblerects[i];
      if (x1 > e.x2 || y1 > e.y2 || x2 < e.x1 || y2 < e.y1) continue;
      if (x1 <= e.x1 && y1 <= e.y1 && x2 >= e.x2 && y2 >= e.y2) {
        DeleteEntry(i);
        again = true;
        break;
      }
      const tcliprect in{std::max(x1, e.x1), std::max(y1, e.y1), std::min(x2, e.x2),
                         std::min(y2, e.y2)};
      // Full-width strips above and below, and side pieces between them, so none overlap. Cutting
      // (20, 10)-(59, 39) from a 100 x 80 window leaves (0, 0)-(99, 9), (0, 10)-(19, 39), (60,
      // 10)-(99, 39) and (0, 40)-(99, 79).
      const tcliprect parts[4] = {{e.x1, e.y1, e.x2, in.y1 - 1},
                                  {e.x1, in.y1, in.x1 - 1, in.y2},
                                  {in.x2 + 1, in.y1, e.x2, in.y2},
                                  {e.x1, in.y2 + 1, e.x2, e.y2}};
      int32_t needed = 0;
      for (const tcliprect& p : parts)
        if (p.x1 <= p.x2 && p.y1 <= p.y2) ++needed;
      // Splitting one entry may add up to three; a list that would pass the
      // table's end falls back to the whole window, which is always safe to
      // draw (only less economical).
      if (visiblerectcount - 1 + needed > visiblerectsmax) {
        debuglog("SubtractVisibleRect: more than " + std::to_string(visiblerectsmax) +
                 " visible rectangles, drawing the whole window");
        visiblerectsoverflow = 1;
        visiblerects[0] = tcliprect{0, 0, visiblewidth - 1, visibleheight - 1};
        visiblerectcount = 1;
        return;
      }
      DeleteEntry(i);
      for (const tcliprect& p : parts)
        if (p.x1 <= p.x2 && p.y1 <= p.y2) visiblerects[visiblerectcount++] = p;
      // The table has changed, so the scan starts over. It ends because the new pieces no longer
      // touch the rectangle.
      again = true;
      break;
    }
  }
}

SDL_Surface* BeginOffscreen(int32_t width, int32_t height) {
  SDL_Surface* s = CreateSurface(width, height);
  if (s == nullptr) return nullptr;
  if (!SetDrawTarget(s)) {
    FreeSurface(s);
    return nullptr;
  }
  offscreensurface = s;
  visiblewidth = width;
  visibleheight = height;
  return s;
}

void BlitVisibleRects(int32_t dx, int32_t dy) {
  if (offscreensurface == nullptr || screensurface == nullptr) return;
  for (int32_t i = 0; i < visiblerectcount; ++i) {
    const tcliprect& e = visiblerects[i];
    // Entries are cut to the off-screen surface and the destination kept in
    // SDL's 16-bit range; the screen's clip limits the copy further.
    const int32_t sx1 = std::max(e.x1, 0), sy1 = std::max(e.y1, 0);
    const int32_t sx2 = std::min(e.x2, offscreensurface->w - 1);
    const int32_t sy2 = std::min(e.y2, offscreensurface->h - 1);
    if (sx1 > sx2 || sy1 > sy2) continue;
    // Added in 64 bits so that the range test sees the true sum.
    const int64_t tx = int64_t{dx} + sx1, ty = int64_t{dy} + sy1;
    if (tx < -32768 || tx > 32767 || ty < -32768 || ty > 32767) continue;
    SDL_Rect src{static_cast<Sint16>(sx1), static_cast<Sint16>(sy1),
                 static_cast<Uint16>(sx2 - sx1 + 1), static_cast<Uint16>(sy2 - sy1 + 1)};
    SDL_Rect dst{static_cast<Sint16>(tx), static_cast<Sint16>(ty), 0, 0};
    BlitSurfaceRect(offscreensurface, &src, screensurface, &dst);
  }
}

void EndOffscreen() {
  if (offscreensurface == nullptr) return;
  SDL_Surface* s = offscreensurface;
  offscreensurface = nullptr;
  // The target is switched before the surface is freed, so drawing never points at released
  // memory.
  SetDrawTarget(screensurface);
  FreeSurface(s);
}

}  // namespace tobra
