#include "panels/panels.h"

#include "panels/brushwindows.h"
#include "panels/colorpicker.h"
#include "panels/colorwindow.h"

namespace tobra {

void PanelsUnitInit() {
  BrushWindowsInit();
  ColorPickerInit();
  ColorWindowInit();
}

}  // namespace tobra
