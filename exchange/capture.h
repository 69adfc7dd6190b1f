// The screen capture of File > Import: the whole X screen as a new
// untitled RGB image, taken while the program's window is iconified.
#pragma once
#include <cstdint>

namespace tobra {

// The argument has no effect (the menu passes 1).
void import_screencapture(int32_t argument);
// Registers the command.
void CaptureUnitInit();

}  // namespace tobra
