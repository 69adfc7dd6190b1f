// The start values of the settings that image dialogs, the animation
// window and the zoom view show without a configuration key, the option
// menus they share, and the quick zoom panel's place in the main loop.
#pragma once

namespace tobra {

// Runs once, before the configuration is read.
void proc2_init();

}  // namespace tobra
