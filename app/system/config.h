// Configuration loading and saving: SystemInit brings up the configuration,
// the translation catalogue, the interface font and the video mode with its
// start-up window; ConfigSave writes the configuration back at shutdown.
#pragma once

namespace tobra {

// False when the program cannot go on (no window could be opened).
[[nodiscard]] bool SystemInit();
void ConfigSave();

}  // namespace tobra
