#include "panels/panels.h"

#include "panels/brushwindows.h"
#include "panels/colorpicker.h"

namespace tobra {

void PanelsUnitInit() {
  BrushWindowsInit();
  ColorPickerInit();
}

}  // namespace tobra
