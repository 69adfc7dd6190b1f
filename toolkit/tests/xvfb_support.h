// The desktop on a real X server for the tests that look at it: an SDL
// window of the size given installed as the screen, the interface font,
// style and images, an empty window table and a cleared screen.
#pragma once
#include <cstdint>
#include <string>

#include "toolkit/tests/screenshot_support.h"

namespace tobra {

// False (with the reason added as a test failure) when no window or font.
bool StartDesktopOnX(int32_t width, int32_t height);

}  // namespace tobra
