// The adjust library's start-up: registers the colour-management commands
// (mode and depth conversion, the settings windows, information, the colour
// count and the histogram).
#pragma once
#include <string>

namespace tobra {

void AdjustUnitInit();

// What the library's commands and windows tell the user (the shell's
// message; tests record it).
extern void (*adjustmessagehook)(const std::string& text);

}  // namespace tobra
