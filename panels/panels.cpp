#include "panels/panels.h"

#include "panels/brushwindows.h"
#include "panels/colorpicker.h"
#include "panels/colorwindow.h"
#include "panels/navigator.h"

namespace tobra {

void PanelsUnitInit() {
  BrushWindowsInit();
  ColorPickerInit();
  ColorWindowInit();
  NavigatorInit();
}

}  // namespace tobra
