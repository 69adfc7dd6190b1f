/*
 * Copies a window's rectangle from the screen surface and compares it with a stored BMP. The
 * result is text for a test to print: empty for a match, otherwise the reason or the differences.
 * The window must already be drawn, since nothing here draws it.
 */
#include "tools/tests/window_golden_support.h"

#include <SDL/SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/screen/caspeno_target.h"
#include "toolkit/desktop.h"

namespace tobra::testsupport {

std::string CompareWindowWithPicture(int32_t window, const std::string& path) {
  if (window < 1 || window > maxwindows || !windows[window].inuse) return "no window";
  const twinrecord& w = windows[window];
  // The corners are inclusive: x1 = 10 and x2 = 109 make a width of 100.
  const int32_t width = w.x2 - w.x1 + 1, height = w.y2 - w.y1 + 1;
  SDL_Surface* shot =
      SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  SDL_Rect from{int16_t(w.x1), int16_t(w.y1), uint16_t(width), uint16_t(height)};
  SDL_BlitSurface(screensurface, &from, shot, nullptr);
  // After writing, the code goes on to load and compare, so the new file is read back too.
  if (std::getenv("TOBRA_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    SDL_SaveBMP(shot, path.c_str());
  }
  std::ostringstream out;
  SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
  if (loaded == nullptr) {
    SDL_FreeSurface(shot);
    return "no picture " + path;
  }
  // Converting to the shot's 32-bit format makes the 4-byte reads below fit both surfaces.
  SDL_Surface* golden = SDL_ConvertSurface(loaded, shot->format, SDL_SWSURFACE);
  SDL_FreeSurface(loaded);
  if (golden->w != width || golden->h != height) {
    out << "the picture is " << golden->w << " x " << golden->h << ", the window " << width << " x "
        << height;
  } else {
    int32_t differing = 0;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        uint32_t a = 0, b = 0;
        std::memcpy(&a, static_cast<uint8_t*>(shot->pixels) + y * shot->pitch + 4 * x, 4);
        std::memcpy(&b, static_cast<uint8_t*>(golden->pixels) + y * golden->pitch + 4 * x, 4);
        // The count rises only for differing pixels, and the first five are described.
        if ((a & 0xFFFFFF) != (b & 0xFFFFFF) && differing++ < 5)
          out << "pixel (" << x << ", " << y << ") is " << std::hex << (a & 0xFFFFFF) << ", golden "
              << (b & 0xFFFFFF) << std::dec << "; ";
      }
    if (differing > 0) out << differing << " pixels differ";
  }
  SDL_FreeSurface(golden);
  SDL_FreeSurface(shot);
  return out.str();
}

}  // namespace tobra::testsupport
