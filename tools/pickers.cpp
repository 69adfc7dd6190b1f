#include "tools/pickers.h"

namespace tobra {

// Opened by the pickers' unit; until it lands the boxes open nothing.
void clicked_activebrush() {}
void CloseBrushPicker() {}
void clicked_activepattern() {}
void ShowActiveGradientWindow() {}

}  // namespace tobra
