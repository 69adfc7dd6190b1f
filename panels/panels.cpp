#include "panels/panels.h"

#include "panels/layermasks.h"
#include "panels/layerwindow.h"

namespace tobra {

void PanelsUnitInit() {
  LayerWindowUnitInit();
  LayerMasksUnitInit();
}

}  // namespace tobra
