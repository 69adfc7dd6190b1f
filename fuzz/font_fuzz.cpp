// Feeds bytes to the interface font parser; a sound parse is then measured
// and drawn, so every glyph record it accepted is really used.
#include <SDL/SDL.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  static SDL_Surface* surface = [] {
    screendepth = 32;
    SetDrawRoutines();
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 64, 32, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SetDrawTarget(s);
    return s;
  }();
  (void)surface;
  static tfontfile font;
  std::string error;
  font = tfontfile{};
  if (!ParseInterfaceFont(data, size, font, error)) return 0;
  std::memcpy(interfacefonts, font.faces, sizeof interfacefonts);
  const char* text = "Ag\xC3\xA9~ \x08Zz\x04q\x09\x05\xE2\x82\xAC";
  for (int32_t f = 0; f < interfacefacecount; ++f) {
    currentfont = f;
    (void)TextWidth(text);
    DrawText(-3, 2, text, 0xFFFFFF);
    DrawTextVertical(30, -4, text, 0x808080);
  }
  currentfont = 0;
  std::memset(interfacefonts, 0, sizeof interfacefonts);
  return 0;
}
