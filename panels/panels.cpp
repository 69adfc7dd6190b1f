#include "panels/panels.h"

#include "panels/brushwindows.h"

namespace tobra {

void PanelsUnitInit() { BrushWindowsInit(); }

}  // namespace tobra
