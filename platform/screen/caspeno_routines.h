// The drawing routine table: every depth-dependent operation is reached
// through one of these routine variables, which SetDrawRoutines fills for the
// screen's depth and channel order after every mode set. Callers call the
// slots only; a copy of a slot stays valid while the screen format stays.
//
// Coordinates are target pixels, ranges inclusive, colours device colours.
// Slots ending in "fast" (and getimage, the row and column routines) do not
// clip: the caller keeps the area inside the target. The others clip against
// cliprect.
#pragma once
#include <cstdint>

#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_colors.h"

namespace tobra {

// Fills and screen updates (SDL, any depth).
extern void (*clearscreen)(uint32_t colour);
extern void (*updaterect)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
extern void (*updatepixel)(int32_t x, int32_t y);
extern void (*updateall)();
// Conversions.
extern trgbtocolor rgbtocolor;
extern trgbtocolor rgbtocolordither;  // at (ditherx, dithery)
extern trgbrowtocolor rgbrowtocolor;
extern trgbrowtocolor rgbrowtocolordither;  // pixel i at (ditherx + i, dithery)
extern tcolortorgb colortorgb;
extern tcolorrowtorgb colorrowtorgb;
// Pixels and lines.
extern void (*putpixelfast)(int32_t x, int32_t y, uint32_t colour);
extern void (*putpixel)(int32_t x, int32_t y, uint32_t colour);
extern uint32_t (*getpixel)(int32_t x, int32_t y);  // 0 outside the clip
extern void (*hlinefast)(int32_t x1, int32_t x2, int32_t y, uint32_t colour);
extern void (*hline)(int32_t x1, int32_t x2, int32_t y, uint32_t colour);
extern void (*vlinefast)(int32_t x, int32_t y1, int32_t y2, uint32_t colour);
extern void (*vline)(int32_t x, int32_t y1, int32_t y2, uint32_t colour);
// Filled rectangles (SDL_FillRect, limited by the surface clip = cliprect).
extern void (*barfast)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
extern void (*bar)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
// Image buffers.
extern void (*putimagefast)(int32_t x, int32_t y, const timagebuffer* image);
extern void (*putimage)(int32_t x, int32_t y, const timagebuffer* image);
extern void (*getimage)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, timagebuffer* image);
extern void (*putimagerow)(int32_t x, int32_t y, const timagebuffer* image);
extern void (*getimagerow)(int32_t x1, int32_t x2, int32_t y, timagebuffer* image);
extern void (*putimagekeyfast)(int32_t x, int32_t y, const timagebuffer* image, uint32_t key);
extern void (*putimagekey)(int32_t x, int32_t y, const timagebuffer* image, uint32_t key);
extern void (*putimagekeyxor)(int32_t x, int32_t y, const timagebuffer* image, uint32_t key);
// mask: (x2 - x1 + 1) x (y2 - y1 + 1) bytes; 0 keeps the pixel, 1..8 picks
// an entry of the eight-colour dash pattern (colour2 for four entries from
// phase on, colour1 for the others). Bytes above 8 keep the pixel.
extern void (*putdashmask)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const uint8_t* mask,
                           uint32_t colour1, uint32_t colour2, int32_t phase);
extern void (*putimagecolumn)(int32_t x, int32_t y, const timagebuffer* image);
extern void (*getimagecolumn)(int32_t x, int32_t y1, int32_t y2, timagebuffer* image);

// Fills every slot for screendepth, IsRGB and IsRGBEndian and sets
// bytesperpixel and whitecolor. A depth other than 8, 15, 16 and 32 changes
// only the SDL slots.
void SetDrawRoutines();

// Where updaterect and its siblings send a clamped rectangle of the screen.
// The default shows it with SDL_UpdateRect when screensurface is SDL's video
// surface and does nothing otherwise; tests install a recorder.
extern void (*screenupdatehook)(int32_t x, int32_t y, int32_t w, int32_t h);

}  // namespace tobra
