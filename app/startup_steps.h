// The steps of start-up, the main loop and shutdown that belong to units not
// built yet. Each stand-in logs that it ran and returns, so the order of the
// whole sequence is real today; the owning unit replaces the call at its
// place in program.cpp, mainloop.cpp or shutdown.cpp and deletes the stand-in.
#pragma once
#include <cstdint>
#include <string>

#include "system/config_keys.h"

namespace tobra {

// The later units' own initialisations, before the configuration is read.
void UnitInitsStandIn();
// One resource loader by its procedure name.
void ResourceLoaderStandIn(const char* name);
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
// The pictures opened while held are composited before the release, so
// that the desktop is shown with them; one still unfinished when the hold
// has lasted startupholdlimitms goes on in the main loop, shown as it comes.
void RenderHeldImages();
// Opening, saving and new images until the plug-in host and the image
// commands exist (the hooks of program.h start here).
int32_t OpenImageStandIn(bool showdialog, bool addtorecent, bool openwindow,
                         const std::string& file);
int32_t SaveImageStandIn(int32_t image, int32_t saveas, int32_t flags);

}  // namespace tobra
