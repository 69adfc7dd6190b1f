// Small pictures of a brush, a pattern or a gradient inside a screen
// rectangle (inclusive corners), drawn on the current target inside its
// clip: the pickers' cells, the tool options bar's boxes, the panels.
#pragma once
#include <cstdint>

namespace tobra {

// The brush reduced to fit; the first adds the reduction label ("2x").
void DrawBrushPreview(int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawBrushPreviewPlain(int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawPatternPreview(int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// A horizontal ramp from colour 1 to colour 2 (T transparency, 0 opaque).
void DrawColorRamp(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r1, int32_t g1,
                   int32_t b1, int32_t t1, int32_t r2, int32_t g2, int32_t b2, int32_t t2);
void DrawCheckerboard(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawGradientPreview(int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawGradientOverChecker(int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The tool options bar's three boxes: the active brush, pattern, gradient.
void DrawBarBrushBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawBarPatternBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawBarGradientBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

}  // namespace tobra
