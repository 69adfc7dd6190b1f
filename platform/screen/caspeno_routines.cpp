/*
 * Keeps the table of drawing slots and fills it for the current screen format. SetDrawRoutines
 * reads screendepth and the channel order flags, so these must be set before it runs; until then
 * the slots are null. Fills go straight to drawtarget through SDL, while screen updates are cut to
 * the target's bounds and handed to screenupdatehook, which starts out as ShowOnScreen.
 */
#include "platform/screen/caspeno_routines.h"

#include <algorithm>

#include "platform/screen/caspeno_depth.h"
#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_target.h"

namespace tobra {

void (*clearscreen)(uint32_t) = nullptr;
void (*updaterect)(int32_t, int32_t, int32_t, int32_t) = nullptr;
void (*updatepixel)(int32_t, int32_t) = nullptr;
void (*updateall)() = nullptr;
trgbtocolor rgbtocolor = nullptr;
trgbtocolor rgbtocolordither = nullptr;
trgbrowtocolor rgbrowtocolor = nullptr;
trgbrowtocolor rgbrowtocolordither = nullptr;
tcolortorgb colortorgb = nullptr;
tcolorrowtorgb colorrowtorgb = nullptr;
void (*putpixelfast)(int32_t, int32_t, uint32_t) = nullptr;
void (*putpixel)(int32_t, int32_t, uint32_t) = nullptr;
uint32_t (*getpixel)(int32_t, int32_t) = nullptr;
void (*hlinefast)(int32_t, int32_t, int32_t, uint32_t) = nullptr;
void (*hline)(int32_t, int32_t, int32_t, uint32_t) = nullptr;
void (*vlinefast)(int32_t, int32_t, int32_t, uint32_t) = nullptr;
void (*vline)(int32_t, int32_t, int32_t, uint32_t) = nullptr;
void (*barfast)(int32_t, int32_t, int32_t, int32_t, uint32_t) = nullptr;
void (*bar)(int32_t, int32_t, int32_t, int32_t, uint32_t) = nullptr;
void (*putimagefast)(int32_t, int32_t, const timagebuffer*) = nullptr;
void (*putimage)(int32_t, int32_t, const timagebuffer*) = nullptr;
void (*getimage)(int32_t, int32_t, int32_t, int32_t, timagebuffer*) = nullptr;
void (*putimagerow)(int32_t, int32_t, const timagebuffer*) = nullptr;
void (*getimagerow)(int32_t, int32_t, int32_t, timagebuffer*) = nullptr;
void (*putimagekeyfast)(int32_t, int32_t, const timagebuffer*, uint32_t) = nullptr;
void (*putimagekey)(int32_t, int32_t, const timagebuffer*, uint32_t) = nullptr;
void (*putimagekeyxor)(int32_t, int32_t, const timagebuffer*, uint32_t) = nullptr;
void (*putdashmask)(int32_t, int32_t, int32_t, int32_t, const uint8_t*, uint32_t, uint32_t,
                    int32_t) = nullptr;
void (*putimagecolumn)(int32_t, int32_t, const timagebuffer*) = nullptr;
void (*getimagecolumn)(int32_t, int32_t, int32_t, timagebuffer*) = nullptr;

namespace {

void ShowOnScreen(int32_t x, int32_t y, int32_t w, int32_t h) {
  // Only SDL's own video surface can be shown; any other screen (a test's
  // surface, or none yet) has nothing to update.
  if (screensurface == nullptr || screensurface != SDL_GetVideoSurface()) return;
  // Zero width and height together are SdlUpdateAll's request for the whole surface, which
  // SDL_UpdateRect also expresses as four zeros.
  if (w == 0 && h == 0) {
    SDL_UpdateRect(screensurface, 0, 0, 0, 0);
    return;
  }
  // The bounds are the drawing target's, which may be an off-screen surface
  // larger than the window; SDL drops a rectangle that passes the edge.
  w = std::min(w, screensurface->w - x);
  h = std::min(h, screensurface->h - y);
  // A rectangle starting beyond the window leaves a negative size, which the cast would turn into
  // a huge one: x = 700 on a 640 pixel window gives w = -60.
  if (w > 0 && h > 0)
    SDL_UpdateRect(screensurface, x, y, static_cast<Uint32>(w), static_cast<Uint32>(h));
}

void SdlClearScreen(uint32_t colour) {
  if (drawtarget != nullptr) SDL_FillRect(drawtarget, nullptr, colour);
}

// Fills through SDL, limited by the surface clip (= cliprect). The rectangle
// is cut to the target in 32 bits first: SDL's 16-bit fields would wrap a
// far-off corner or an inverted rectangle into a fill of the wrong area.
void SdlBar(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  // An inverted rectangle counts as empty here, whereas SdlUpdateRect swaps its corners.
  if (drawtarget == nullptr || x2 < x1 || y2 < y1) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, maxx);
  y2 = std::min(y2, maxy);
  if (x1 > x2 || y1 > y2) return;
  SDL_Rect r{static_cast<Sint16>(x1), static_cast<Sint16>(y1), static_cast<Uint16>(x2 - x1 + 1),
             static_cast<Uint16>(y2 - y1 + 1)};
  SDL_FillRect(drawtarget, &r, colour);
}

// Takes the corners in either order. With maxx = 639, (650, 10)-(600, 20) becomes 600..639 by
// 10..20, and the hook receives 600, 10, 40, 11.
void SdlUpdateRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Must precede the clamping, which moves only one end of a rectangle lying wholly outside and
  // would leave a negative width or height.
  if (x1 > maxx || y1 > maxy || x2 < 0 || y2 < 0) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, maxx);
  y2 = std::min(y2, maxy);
  screenupdatehook(x1, y1, x2 - x1 + 1, y2 - y1 + 1);
}

void SdlUpdatePixel(int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x > maxx || y > maxy) return;
  screenupdatehook(x, y, 1, 1);
}

void SdlUpdateAll() { screenupdatehook(0, 0, 0, 0); }

}  // namespace

// Read afresh at every update, so a replacement takes effect without running SetDrawRoutines
// again.
void (*screenupdatehook)(int32_t, int32_t, int32_t, int32_t) = ShowOnScreen;

void SetDrawRoutines() {
  // IsRGBEndian takes precedence when both flags are set.
  const tchannelorder order = IsRGBEndian ? orderrgbendian : IsRGB ? orderrgb : ordernormal;
  int32_t pixelbytes = 0;
  switch (screendepth) {
    case 8:
      pixelbytes = 1;
      // In the palette of BuildScreenPalette, white is the last entry: r = 7, g = 7, b = 3 gives 7
      // * 32 + 7 * 4 + 3 = 255.
      whitecolor = 255;
      break;
    case 15:
      pixelbytes = 2;
      whitecolor = 0x7FFF;
      break;
    case 16:
      pixelbytes = 2;
      whitecolor = 0xFFFF;
      break;
    case 32:
      pixelbytes = 4;
      whitecolor = 0xFFFFFFFF;
      break;
    default: break;
  }
  // An unsupported depth leaves pixelbytes at 0, so bytesperpixel, the conversions and the depth
  // routines stay as they were.
  if (pixelbytes != 0) {
    bytesperpixel = pixelbytes;
    const tcolorconversions conv = ColorConversionsFor(screendepth, order);
    rgbtocolor = conv.rgbtocolor;
    rgbrowtocolor = conv.rgbrowtocolor;
    colortorgb = conv.colortorgb;
    colorrowtorgb = conv.colorrowtorgb;
    // At 32 bits the dither slots repeat the plain conversions, so callers can use them at any
    // supported depth.
    if (screendepth == 32) {
      rgbtocolordither = rgbtocolor;
      rgbrowtocolordither = rgbrowtocolor;
    } else {
      rgbtocolordither = RgbToColorDither;
      rgbrowtocolordither = screendepth == 8 ? RgbRowToColorDither8 : RgbRowToColorDither16;
    }
    InstallDepthRoutines(pixelbytes);
  }
  clearscreen = SdlClearScreen;
  updaterect = SdlUpdateRect;
  updatepixel = SdlUpdatePixel;
  updateall = SdlUpdateAll;
  // Both slots share one clipping routine, so barfast also accepts areas reaching outside the
  // target.
  barfast = SdlBar;
  bar = SdlBar;
}

}  // namespace tobra
