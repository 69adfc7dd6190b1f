/*
 * Clamps the remembered size first and then the place, so that window and frame together lie
 * inside the desktop; an empty desktop changes nothing.
 */
#include "system/windowplace.h"

#include <algorithm>

#include "system/config_keys.h"

namespace tobra {

void FitMainWindowPlace(int32_t left, int32_t top, int32_t right, int32_t bottom,
                        int32_t framewidth, int32_t frameheight) {
  if (right <= left || bottom <= top) return;
  // At least one pixel stays for the window, so the bounds of the clamps below never cross.
  framewidth = std::clamp(framewidth, 0, right - left - 1);
  frameheight = std::clamp(frameheight, 0, bottom - top - 1);
  const auto fit = [](int32_t& place, int32_t& size, int32_t lo, int32_t hi, int32_t frame) {
    size = std::clamp(size, 1, hi - lo - frame);
    place = std::clamp(place, lo, hi - size - frame);
  };
  fit(WindowPosX, WindowSizeX, left, right, framewidth);
  fit(WindowPosY, WindowSizeY, top, bottom, frameheight);
}

}  // namespace tobra
