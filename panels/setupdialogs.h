// The "Setup rulers...", "Setup grid & guides..." and "Setup slices &
// maps..." dialogs, bound to the settings themselves, and the option menus
// that the animation, zoom view and line style lists share.
#pragma once
#include <cstdint>

#include "toolkit/menus.h"

namespace tobra {

// Each dialog is modal, so one window index serves the three; 0 closed.
extern int32_t SetupDialogId;
// "black border", "window", "fullscreen" (disabled); "realtime",
// "rendered preview"; "none", "standard", "lighten", "darken"; "Line",
// "Dashed lines", "Dots".
extern tmenu* PlayerMenu;
extern tmenu* ShowMenu;
extern tmenu* ZoomGridMenu;
extern tmenu* LineStyleMenu;

// Builds the four menus once.
void BuildSharedOptionMenus();
void setup_rulers();
void setup_grid();
void setup_slices();
// OK: closes the dialog and redraws the work area with the new settings.
void CloseSetupDialog();

void SetupDialogsInit();

}  // namespace tobra
