#include "tools/previews.h"

namespace tobra {

// Drawn by the pickers' unit; until it lands the boxes stay empty.
void DrawBrushPreview(int32_t, int32_t, int32_t, int32_t, int32_t) {}
void DrawBrushPreviewPlain(int32_t, int32_t, int32_t, int32_t, int32_t) {}
void DrawPatternPreview(int32_t, int32_t, int32_t, int32_t, int32_t) {}
void DrawColorRamp(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                   int32_t, int32_t, int32_t) {}
void DrawCheckerboard(int32_t, int32_t, int32_t, int32_t) {}
void DrawGradientPreview(int32_t, int32_t, int32_t, int32_t, int32_t) {}
void DrawGradientOverChecker(int32_t, int32_t, int32_t, int32_t, int32_t) {}
void DrawBarBrushBox(int32_t, int32_t, int32_t, int32_t) {}
void DrawBarPatternBox(int32_t, int32_t, int32_t, int32_t) {}
void DrawBarGradientBox(int32_t, int32_t, int32_t, int32_t) {}

}  // namespace tobra
