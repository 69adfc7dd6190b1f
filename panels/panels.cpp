#include "panels/panels.h"

#include "panels/layerwindow.h"

namespace tobra {

void PanelsUnitInit() { LayerWindowUnitInit(); }

}  // namespace tobra
