#include "panels/panels.h"

#include "panels/brushwindows.h"
#include "panels/toolpalette.h"

namespace tobra {

void PanelsUnitInit() {
  ToolPaletteUnitInit();
  BrushWindowsInit();
}

}  // namespace tobra
