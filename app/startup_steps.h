// The steps of start-up that belong to no unit of their own: the desktop's
// configuration and the hold that shows the desktop once, whole.
#pragma once
#include <cstdint>
#include <string>

#include "system/config_keys.h"

namespace tobra {

// The desktop's start-up step: random seed, drop target, interface colours
// and paint colours, the main window at its configured size and place, the
// top bar, the memory store (fatal when its swap file cannot be made), the
// notes' defaults, the transparency grid and the interface pictures.
void DesktopConfiguration();
// From the desktop's first drawing to the end of start-up the screen is
// drawn over several times (the window's new size, the first blit, the
// skin, the start-up window's close, the pictures of the command line)
// before the user can do anything with it. While held, screen updates only
// mark the screen; the release shows it whole, once, and gives back the
// update and pump hooks. The first pump of events that waits (a message box
// waiting for an answer) releases before it runs, as does the first that
// does not wait once the hold has lasted startupholdlimitms.
inline constexpr uint32_t startupholdlimitms = 200;
void HoldStartupUpdates();
void ReleaseStartupUpdates();
// From here on (the command line's files are being read) an update that
// comes once the hold has lasted startupholdlimitms releases it too: a read
// pumps no events, and a long one (a camera-raw conversion) would leave the
// window black until it ends.
void LapseStartupHoldOnUpdates();
// The pictures opened while held are composited before the release, so
// that the desktop is shown with them; one still unfinished when the hold
// has lasted startupholdlimitms goes on in the main loop, shown as it comes.
void RenderHeldImages();

}  // namespace tobra
