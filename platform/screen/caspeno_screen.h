// The video layer over SDL 1.2: starts the library, opens and re-opens the
// one window in the desktop's colour depth, derives the pixel format facts
// the drawing routines need, installs the 8-bit palette, sets caption and
// icon, switches to and from full screen and closes the screen. GUI thread.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tobra {

inline constexpr uint32_t videoframeless = 0x20;  // SDL_NOFRAME
inline constexpr uint32_t videoresizable = 0x10;  // SDL_RESIZABLE
inline constexpr int32_t startupwidth = 512;
inline constexpr int32_t startupheight = 313;

extern int32_t screenwidth, screenheight;
extern int32_t videoopen;
extern int32_t fullscreen;
extern int32_t windowedwidth, windowedheight;
// The fixed palette of 8-bit screens (r x 32 + g x 4 + b), empty otherwise.
extern std::vector<SDL_Color> screenpalette;
extern std::string windowcaption;

// How often a re-creation asks SDL again (every 10 ms) before it gives up.
inline constexpr int32_t moderetrylimit = 300;

// The video library's start (the X connections, the input method with the
// locale's compose table) takes longer than reading the configuration:
// BeginVideoStart runs it on a thread of its own, and caspeno_init then
// waits for it and reports as if it had run it itself. Nothing may call SDL
// or Xlib in between, nor change the environment.
void BeginVideoStart();
bool caspeno_init();
// The static SDL's input method waits for this (or for the first key): its
// compose table takes as long as the rest of the video start. Called when
// the program first waits for input, everything shown; again, or without
// the static SDL, it does nothing.
void OpenInputMethod();
void QuitVideo();
// First creation (recreate false): the start-up window; a refused mode
// returns false without a message. Re-creation (the resize hook): retried
// every 10 ms with events let in, at most moderetrylimit times; then the
// previous size is tried once more and, failing that too, false with the
// library's error in a box.
bool setscreenmode(int32_t width, int32_t height, uint32_t flags, bool recreate);
// The screen's memory is one segment kept from mode to mode while it is
// large enough (with the static SDL). This makes the first one large enough
// for a window of this size, the one the start-up window will grow to.
void ReserveScreenMemory(int32_t width, int32_t height);
// The X server maps a new screen segment on the first picture that passes
// through it, one page fault at a time while this program waits (10 ms of
// a 1020 x 692 window's first update on machines where faults are dear).
// Called where a stretch of drawing without round trips follows, this has
// the server do it meanwhile, unwaited and unseen, once a page, through an
// attachment of the segment that lasts and so keeps the server's mapping for
// the next mode. With whole, a worker also readies here the pages the current
// mode does not use, which a later, larger mode will (a mode change waits for
// it). Nothing without the static SDL's segment or the kept connection.
void WarmScreenSegment(bool whole = false);
// Makes a surface the screen: its pixel format, the drawing routines for
// its depth, the draw target and the screen buffer (the dither tables are
// the caller's next step). setscreenmode does it for the window's surface,
// tests and benchmarks for surfaces of their own. False, with nothing
// installed, for a format the drawing core cannot draw into.
bool InstallScreenSurface(SDL_Surface* surface);
void BlitSurface(int32_t x, int32_t y, SDL_Surface* surface);
void CopyScreenArea(int32_t sourcex, int32_t sourcey, int32_t destx, int32_t desty, int32_t width,
                    int32_t height);
void ToggleFullscreen();
// A 32 x 32, 24-bit BMP file image (3126 bytes or more); exact magenta is
// transparent. The first call converts the image, later ones reuse it.
void SetWindowIconBmp(const uint8_t* image, std::size_t size);
void SetWindowCaption(std::string_view text);
void setscreenpalette();
void CloseScreen();

// The program's own icon picture, a BMP file image of 3126 bytes.
const std::vector<uint8_t>& ProgramIconBmp();
// The 8-bit palette as the screen uses it.
std::vector<SDL_Color> BuildScreenPalette();

// Ends the program with that exit code (after SDL has quit); tests replace
// it to watch the below-8-bit path.
extern void (*exitprogramhook)(int32_t code);

}  // namespace tobra
