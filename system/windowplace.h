// windowplace: the main window's remembered place and size, as the
// settings give them, fitted to the desktop the program starts on.
#pragma once
#include <cstdint>

namespace tobra {

// The main window's remembered size (WindowSizeX, WindowSizeY) and place
// (WindowPosX, WindowPosY, its frame's corner) fitted to the visible
// desktop (left, top inclusive, right, bottom exclusive), the window
// manager's frame (framewidth, frameheight more than the window) counted
// in: a settings file may name any place, and a window off the desktop
// cannot be reached.
void FitMainWindowPlace(int32_t left, int32_t top, int32_t right, int32_t bottom,
                        int32_t framewidth, int32_t frameheight);

}  // namespace tobra
