#include "panels/panels.h"

#include "panels/toolpalette.h"

namespace tobra {

void PanelsUnitInit() { ToolPaletteUnitInit(); }

}  // namespace tobra
