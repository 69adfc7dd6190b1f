// Screen state and the drawing target: which SDL surface the drawing routines
// write to, its row addresses, and off-screen surfaces in the screen's format.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <vector>

namespace tobra {

// The window's surface (set by setscreenmode) and the surface drawn on: the
// screen, or an off-screen surface while a window is composed.
extern SDL_Surface* screensurface;
extern SDL_Surface* drawtarget;
extern int32_t maxx;  // drawtarget width - 1
extern int32_t maxy;  // drawtarget height - 1

// Address of every row of the target. Sized to the target on every switch,
// so no height can overrun it (a fixed table once limited targets to 2048
// rows).
extern std::vector<uint8_t*> rowstarts;
extern uint8_t* targetpixels;  // first pixel of the target
extern int32_t targetpitch;    // bytes from one row to the next
extern int64_t targetend;      // offset of the byte after the last pixel

// Screen format facts, written by setscreenmode from the SDL pixel format.
extern int32_t screendepth;  // 8, 15, 16 or 32
extern int32_t IsRGB;        // red in the low bits, blue above it
extern int32_t IsRGBEndian;  // red, green, blue at shifts 8, 16, 24
// Set by SetDrawRoutines.
extern int32_t bytesperpixel;  // 1, 2, 2 or 4
extern uint32_t whitecolor;    // 255, 0x7FFF, 0xFFFF or 0xFFFFFFFF

// Largest target side: SDL 1.2 keeps rectangle positions in 16 bits and
// refuses surfaces 16384 pixels wide or more.
inline constexpr int32_t maxtargetside = 16383;

// The channel-order facts that setscreenmode derives from a pixel format.
// supported is false (and the reason logged) for a layout the drawing
// routines cannot write: fewer than 8 bits, 24 bits packed, or 15/16/32-bit
// masks that match none of the normal, IsRGB or IsRGBEndian layouts.
struct tscreenformat {
  int32_t depth;
  int32_t isrgb;
  int32_t isrgbendian;
  bool supported;
};
tscreenformat DeriveScreenFormat(const SDL_PixelFormat* format);

// Makes the surface the drawing target: maxx, maxy, pitch, pixel address and
// rowstarts follow it, the clip becomes the whole surface and the clip stack
// is emptied. A nil surface, one larger than maxtargetside, or one whose
// bytes per pixel differ from the screen's is refused: logged, the target
// stays as it was, and false is returned.
bool SetDrawTarget(SDL_Surface* surface);

// A surface of that size in the screen's exact format. A surface that cannot
// be made (or would have to be locked) stops the program with run-time
// error 80 "Failed to create or lock hardware surface.".
SDL_Surface* CreateSurface(int32_t width, int32_t height);
void FreeSurface(SDL_Surface* surface);

// SDL_BlitSurface as the library does it (the rectangles clipped alike,
// dstrect set to the part drawn, the same return), except that a copy
// between surfaces of one plain format (no palette, colour key or surface
// alpha, nothing to lock) goes row by row through memmove: the library's
// own copy blit moves a fraction of what memmove does a second, and every
// window is drawn through one. Overlapping parts of one surface are copied
// as the library copies them.
int BlitSurfaceRect(SDL_Surface* src, SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect);

// Run after setscreenmode has made the new screen the target and filled the
// routine table: logs the buffer line and rebuilds the row addresses.
void PrepareScreenBuffer();
// Called before the screen surface is re-created or closed; nothing to do.
void PrepareScreenChange();

// Ends the program with a run-time error; CreateSurface calls it with 80.
// Tests replace it to observe the error without ending the run.
extern void (*runtimeerrorhook)(int32_t code);

}  // namespace tobra
