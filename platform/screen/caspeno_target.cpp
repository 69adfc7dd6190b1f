/*
 * Keeps the surface being drawn on as a set of globals: its pixels, pitch, last coordinates and a
 * table of row addresses that drawing code can index directly. SetDrawTarget checks a surface,
 * publishes these values and resets the clip; PrepareScreenBuffer only reads address and pitch
 * again for the surface already set. DeriveScreenFormat decides which pixel layouts can be
 * handled, and CreateSurface makes surfaces in the screen's own layout, so that BlitSurfaceRect
 * can often copy rows without conversion. The screen surface, depth and bytes per pixel are only
 * read here and must be current before the row table is built.
 */
#include "platform/screen/caspeno_target.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/screen/caspeno_clip.h"
#include "platform/core/os_log.h"

namespace tobra {

SDL_Surface* screensurface = nullptr;
SDL_Surface* drawtarget = nullptr;
// Last valid coordinates, not sizes; -1 stands for no target and gives an empty row table.
int32_t maxx = -1;
int32_t maxy = -1;
std::vector<uint8_t*> rowstarts;
uint8_t* targetpixels = nullptr;
int32_t targetpitch = 0;
int64_t targetend = 0;
int32_t screendepth = 0;
int32_t IsRGB = 0;
int32_t IsRGBEndian = 0;
int32_t bytesperpixel = 0;
uint32_t whitecolor = 0;

namespace {

// Ends the process with the code as exit status. Code 80 is what CreateSurface raises when it
// can't deliver a surface.
void DefaultRuntimeError(int32_t code) {
  if (code == 80) {
    debuglog("Failed to create or lock hardware surface.");
    std::fputs("Failed to create or lock hardware surface.\n", stderr);
  } else {
    debuglog("Runtime error " + std::to_string(code));
  }
  std::exit(code);
}

// Rebuilds the row addresses and the end offset from the target's pixel
// address and pitch.
void BuildRowStarts() {
  const int32_t rows = maxy + 1;
  rowstarts.assign(static_cast<std::size_t>(rows > 0 ? rows : 0), nullptr);
  for (int32_t i = 0; i < rows; ++i) {
    rowstarts[static_cast<std::size_t>(i)] = targetpixels + static_cast<int64_t>(i) * targetpitch;
  }
  // Offset just past the last visible pixel, leaving out the padding of the last row. At 640x480,
  // 2 bytes per pixel and a pitch of 1284 that is 479 * 1284 + 1280 = 616316, not 616320.
  targetend = rows > 0 ? static_cast<int64_t>(maxy) * targetpitch +
                             static_cast<int64_t>(maxx + 1) * bytesperpixel
                       : 0;
}

bool MasksAre(const SDL_PixelFormat* f, uint32_t r, uint32_t g, uint32_t b) {
  return f->Rmask == r && f->Gmask == g && f->Bmask == b;
}

}  // namespace

// Replaceable, and a replacement may return, so code that calls it must still leave in an orderly
// way.
void (*runtimeerrorhook)(int32_t code) = DefaultRuntimeError;

// Without a format the result is all zero and unsupported, with nothing logged. Otherwise depth
// and channel order are worked out first, then the masks must match that layout exactly; 24-bit
// formats match no case and are refused.
tscreenformat DeriveScreenFormat(const SDL_PixelFormat* f) {
  tscreenformat out{0, 0, 0, false};
  if (f == nullptr) return out;
  out.depth = f->BitsPerPixel;
  out.isrgbendian = (f->Rshift == 8 && f->Gshift == 16 && f->Bshift == 24) ? 1 : 0;
  // The bit count alone doesn't separate the two layouts, so the bits lost per channel decide: 3,
  // 3, 3 means five bits each and depth 15, while 3, 2, 3 means six green bits and depth 16.
  if (f->BitsPerPixel == 16 || f->BitsPerPixel == 15) {
    if (f->Rloss == 3 && f->Gloss == 3 && f->Bloss == 3) out.depth = 15;
    if (f->Rloss == 3 && f->Gloss == 2 && f->Bloss == 3) out.depth = 16;
  }
  // The test on blue keeps out formats whose shifts are all zero, which name no channel order.
  out.isrgb = (f->Rshift == 0 && f->Bshift > 0) ? 1 : 0;
  switch (out.depth) {
    case 8: out.supported = f->BytesPerPixel == 1; break;
    case 15:
      out.supported =
          out.isrgb ? MasksAre(f, 0x001F, 0x03E0, 0x7C00) : MasksAre(f, 0x7C00, 0x03E0, 0x001F);
      break;
    case 16:
      out.supported =
          out.isrgb ? MasksAre(f, 0x001F, 0x07E0, 0xF800) : MasksAre(f, 0xF800, 0x07E0, 0x001F);
      break;
    case 32:
      if (out.isrgbendian) out.supported = MasksAre(f, 0x0000FF00, 0x00FF0000, 0xFF000000);
      else if (out.isrgb) out.supported = MasksAre(f, 0x000000FF, 0x0000FF00, 0x00FF0000);
      else out.supported = MasksAre(f, 0x00FF0000, 0x0000FF00, 0x000000FF);
      break;
    default: break;
  }
  if (!out.supported) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "Unsupported pixel format: %d bits, masks %08" PRIX32 ",%08" PRIX32 ",%08" PRIX32,
                  static_cast<int>(f->BitsPerPixel), f->Rmask, f->Gmask, f->Bmask);
    debuglog(line);
  }
  return out;
}

// All checks come before the first assignment, so a refused surface leaves the previous target
// fully in place. The surface is not owned: it must outlive its time as target, since the row
// table points into its pixels.
bool SetDrawTarget(SDL_Surface* surface) {
  if (surface == nullptr) {
    debuglog("SetDrawTarget: no surface");
    return false;
  }
  if (surface->w <= 0 || surface->h <= 0 || surface->w > maxtargetside ||
      surface->h > maxtargetside) {
    debuglog("SetDrawTarget: surface " + std::to_string(surface->w) + "x" +
             std::to_string(surface->h) + " refused, the largest side is " +
             std::to_string(maxtargetside));
    return false;
  }
  // The per-depth routines write bytesperpixel bytes per pixel; a surface of
  // another width would be overrun. Before the first mode set any is taken,
  // and so is a new screen, whose mode set refills the routine table.
  if (bytesperpixel != 0 && surface != screensurface &&
      surface->format->BytesPerPixel != bytesperpixel) {
    debuglog("SetDrawTarget: surface of " + std::to_string(surface->format->BitsPerPixel) +
             " bits refused on a " + std::to_string(screendepth) + "-bit screen");
    return false;
  }
  drawtarget = surface;
  maxx = surface->w - 1;
  maxy = surface->h - 1;
  targetpitch = surface->pitch;
  targetpixels = static_cast<uint8_t*>(surface->pixels);
  // Reads the four values set just above, so it has to follow them. The clip is reset because the
  // old one may reach beyond a smaller surface.
  BuildRowStarts();
  ResetClip();
  return true;
}

// The caller owns the result and gives it back through FreeSurface. A missing screen, a bad size
// and a failed allocation all end in error 80, with null returned if the hook comes back.
SDL_Surface* CreateSurface(int32_t width, int32_t height) {
  SDL_Surface* s = nullptr;
  if (screensurface != nullptr && width > 0 && height > 0 && width <= maxtargetside &&
      height <= maxtargetside) {
    const SDL_PixelFormat* f = screensurface->format;
    s = SDL_CreateRGBSurface(SDL_HWSURFACE, width, height, f->BitsPerPixel, f->Rmask, f->Gmask,
                             f->Bmask, f->Amask);
  }
  // Surfaces that need locking are refused because their pixel address is only valid while locked,
  // and the row table keeps it for longer.
  if (s == nullptr || SDL_MUSTLOCK(s)) {
    if (s != nullptr) SDL_FreeSurface(s);
    runtimeerrorhook(80);
    return nullptr;
  }
  // An 8-bit surface gets the screen's palette: SDL maps a blit between
  // differing palettes colour by colour instead of copying the indices.
  const SDL_Palette* pal = screensurface->format->palette;
  if (pal != nullptr && s->format->palette != nullptr)
    SDL_SetColors(s, pal->colors, 0, pal->ncolors);
  return s;
}

void FreeSurface(SDL_Surface* surface) {
  if (surface != nullptr) SDL_FreeSurface(surface);
}

namespace {

// True when the bytes can be copied unchanged: same layout, no colour key or alpha to apply, no
// locking. 8-bit surfaces are left to SDL, as equal indices may mean different colours under two
// palettes.
bool PlainCopy(const SDL_Surface* src, const SDL_Surface* dst) {
  const SDL_PixelFormat *a = src->format, *b = dst->format;
  return a->BytesPerPixel >= 2 && a->BytesPerPixel == b->BytesPerPixel && a->Rmask == b->Rmask &&
         a->Gmask == b->Gmask && a->Bmask == b->Bmask && a->Amask == b->Amask &&
         (src->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA)) == 0 && !SDL_MUSTLOCK(src) &&
         !SDL_MUSTLOCK(dst) && src->locked == 0 && dst->locked == 0;
}

}  // namespace

int BlitSurfaceRect(SDL_Surface* src, SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect) {
  if (src == nullptr || dst == nullptr || !PlainCopy(src, dst))
    return SDL_BlitSurface(src, srcrect, dst, dstrect);
  SDL_Rect whole{0, 0, 0, 0};
  // Stands for position 0,0 and gives the clipped result somewhere to be written.
  if (dstrect == nullptr) dstrect = &whole;
  // The source rectangle cut to the source, then the destination to its
  // clip rectangle, each cut moving the other side alike.
  int32_t sx = 0, sy = 0, w = src->w, h = src->h, dx = dstrect->x, dy = dstrect->y;
  if (srcrect != nullptr) {
    sx = srcrect->x, sy = srcrect->y, w = srcrect->w, h = srcrect->h;
    // A source x of -3 with width 10 and target x 0 becomes source 0, width 7, target 3, so the
    // visible pixels stay where they would have been.
    if (sx < 0) w += sx, dx -= sx, sx = 0;
    if (sy < 0) h += sy, dy -= sy, sy = 0;
    w = std::min(w, src->w - sx);
    h = std::min(h, src->h - sy);
  }
  const SDL_Rect& clip = dst->clip_rect;
  // The same idea from the other side: a target x of -5 with width 20 and a clip starting at 0
  // leaves 15 columns, read from 5 columns further into the source.
  if (const int32_t cut = clip.x - dx; cut > 0) w -= cut, dx += cut, sx += cut;
  if (const int32_t cut = clip.y - dy; cut > 0) h -= cut, dy += cut, sy += cut;
  w = std::min(w, clip.x + clip.w - dx);
  h = std::min(h, clip.y + clip.h - dy);
  // As with SDL's own blit, the caller's rectangle receives the clipped area, with zero size when
  // nothing is visible; that case still counts as success.
  dstrect->x = static_cast<Sint16>(dx);
  dstrect->y = static_cast<Sint16>(dy);
  if (w <= 0 || h <= 0) {
    dstrect->w = dstrect->h = 0;
    return 0;
  }
  dstrect->w = static_cast<Uint16>(w);
  dstrect->h = static_cast<Uint16>(h);
  const int32_t bpp = src->format->BytesPerPixel;
  const auto* from = static_cast<const uint8_t*>(src->pixels) + int64_t(sy) * src->pitch + sx * bpp;
  auto* to = static_cast<uint8_t*>(dst->pixels) + int64_t(dy) * dst->pitch + dx * bpp;
  // Within one surface a move downwards goes from the bottom row up.
  const bool upwards = src == dst && dy > sy;
  for (int32_t r = 0; r < h; ++r) {
    const int32_t row = upwards ? h - 1 - r : r;
    // memmove handles overlap within a row, as in a sideways shift on one surface; the row order
    // above handles overlap between rows.
    std::memmove(to + int64_t(row) * dst->pitch, from + int64_t(row) * src->pitch,
                 size_t(w) * size_t(bpp));
  }
  return 0;
}

void PrepareScreenBuffer() {
  if (drawtarget == nullptr) return;
  char line[200];
  // What was made and how large; never where (an address helps an attacker
  // and no reader of the log).
  std::snprintf(line, sizeof line, "Buffer %dx%d, %dbits, pitch: %d, %lld bytes", drawtarget->w,
                drawtarget->h, static_cast<int>(screendepth), static_cast<int>(drawtarget->pitch),
                static_cast<long long>(drawtarget->pitch) * drawtarget->h);
  debuglog(line);
  // The pixel address can change while the surface object stays the same, which would leave the
  // row table pointing at old memory. Size and clip are kept, so a surface of other dimensions has
  // to go through SetDrawTarget.
  targetpitch = drawtarget->pitch;
  targetpixels = static_cast<uint8_t*>(drawtarget->pixels);
  BuildRowStarts();
}

void PrepareScreenChange() {}

}  // namespace tobra
