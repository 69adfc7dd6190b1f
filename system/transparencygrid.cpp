#include "system/transparencygrid.h"

#include "system/config_keys.h"
#include "image/compositor.h"

namespace tobra {

void BuildTransparencyGrids() {
  checkerstyle = ImageBackground;
  for (int32_t k = 0; k < 3; ++k) {
    // The low byte, as the colours are read: 300 gives 44.
    checkercolor1[k] = static_cast<uint8_t>(ImageBackgroundColor1[k] & 255);
    checkercolor2[k] = static_cast<uint8_t>(ImageBackgroundColor2[k] & 255);
  }
  BuildCheckerboard();
}

}  // namespace tobra
