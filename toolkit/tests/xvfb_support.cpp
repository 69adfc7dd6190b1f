/*
 * Opens an SDL window and builds the desktop on it from the surface upwards, giving up as soon as
 * video, window or font fails.
 */
#include "toolkit/tests/xvfb_support.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/screen/caspeno.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_style.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"

namespace tobra {

bool StartDesktopOnX(int32_t width, int32_t height) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    // ADD_FAILURE marks the test as failed but lets it run on, so the caller has to check the
    // result.
    ADD_FAILURE() << SDL_GetError();
    return false;
  }
  SDL_Surface* screen = SDL_SetVideoMode(width, height, 32, SDL_SWSURFACE);
  if (screen == nullptr) {
    ADD_FAILURE() << SDL_GetError();
    return false;
  }
  InstallTestScreen(screen);
  if (!LoadTestFont()) {
    ADD_FAILURE() << "the interface font belongs in the program folder";
    return false;
  }
  desktop_init();
  SetDefaultInterfaceStyle();
  ConvertInterfaceImages();
  SetDesktopGeometry(width, height);
  ResetWindowTable();
  clearscreen(0);
  return true;
}

}  // namespace tobra
