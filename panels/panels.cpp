#include "panels/panels.h"

namespace tobra {

void PanelsUnitInit() {}

}  // namespace tobra
