// The panels' start-up: each panel's init registers its commands and
// assigns the hooks through which the lower units open and redraw it.
#pragma once

namespace tobra {

void PanelsUnitInit();

}  // namespace tobra
