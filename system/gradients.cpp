#include "system/gradients.h"

namespace tobra {

std::vector<tgradient> GradientTable;

}  // namespace tobra
