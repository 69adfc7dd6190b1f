// The start-up window: the 512 x 313 picture from splash.dat shown while
// the program starts, with a line of progress text written onto it, until
// the desktop takes over the window.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "platform/screen/caspeno_clip.h"

namespace tobra {

// The picture in splash.dat: a bottom-up 32-bit picture 540 pixels wide;
// window pixel (x, y) is the B, G, R, A quadruple at this offset - 2160 y
// + 4 x. A file must hold every byte the window shows.
inline constexpr int64_t splashfirstrow = 717218;
inline constexpr int64_t splashrowbytes = 2160;
inline constexpr int64_t splashminimumsize = splashfirstrow + 4 * 511 + 4;

// The whole file while the start-up window is shown (mapped from the file;
// a picture made in memory may be viewed instead).
extern std::span<const uint8_t> splashdata;
// The picture in the screen's format; nil when no start-up window is shown.
extern timagebuffer* startuppicture;
// The last progress text.
extern std::string startuptext;

// Reads splash.dat from the program folder; a missing, unreadable or short
// file is fatal.
void splash_init();
void SplashFree();
// Opens the start-up window with the picture (SystemInit's video start).
// A mode that cannot be set is fatal.
void init_progress();
// Builds the picture from the splash data in the current screen format:
// alpha 255 gives the pixel's colour, anything else white.
void BuildStartupPicture();
// The corner of the start-up window's frame on the screen, centred: the
// picture stands at (x0 + 3, y0 + 4), the status strip right of x0 + 3 up to
// x0 + 542, at y0 + 135..149.
void StartupFrameOrigin(int32_t& x0, int32_t& y0);
// A progress text on the start-up window; nothing once the picture is gone.
// Each is drawn, but goes to the screen only a frame (splashstatusframems)
// after the last one that did.
inline constexpr uint32_t splashstatusframems = 16;
void SplashStatus(const std::string& text);
// Ends the start-up window: the desktop is drawn in its place. Where the
// whole work area has been drawn since the picture last covered the screen
// (the skin's redraw), only the picture's place is drawn again; after a
// resize that left the screen to the picture alone, all of it.
void CloseStartupWindow();
extern bool startupscreenstale;
// The picture drawn once at (x, y) of the screen (the about box), read
// from splash.dat and freed again.
void DrawSplashPicture(int32_t x, int32_t y);

}  // namespace tobra
