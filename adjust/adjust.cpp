#include "adjust/adjust.h"

#include "adjust/colormode.h"

namespace tobra {

void AdjustUnitInit() { ColorModeUnitInit(); }

}  // namespace tobra
