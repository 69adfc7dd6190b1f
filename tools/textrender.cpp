#include "tools/textrender.h"

namespace tobra {

void (*updatecursorscreenposhook)(int32_t image) = nullptr;

void TextFormatting(int32_t, int32_t) {}
void TextRender(int32_t, int32_t, int32_t, int32_t) {}
bool RerenderTextLayer(int32_t, int32_t) { return false; }

}  // namespace tobra
