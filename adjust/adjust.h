// The adjust library's start-up: registers the colour-management commands
// (mode and depth conversion, the settings windows, information, the colour
// count and the histogram).
#pragma once

namespace tobra {

void AdjustUnitInit();

}  // namespace tobra
