// Small pictures of a brush, a pattern or a gradient inside a screen
// rectangle (inclusive corners), drawn on the current target inside its
// clip: the pickers' cells, the tool options bar's boxes, the panels.
#pragma once
#include <cstdint>

namespace tobra {

// The gradient editor's settings the gradient preview reads: draw a marker
// under each stop, and the stop (1-based) whose marker is outlined.
extern int32_t GradientEditorMarkers;
extern int32_t GradientEditorStop;

// The brush reduced to fit; the first adds the reduction label ("2x").
void DrawBrushPreview(int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawBrushPreviewPlain(int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The reduction a brush of w x h gets in a box of bw x bh: 1 when it fits.
int32_t BrushPreviewReduction(int32_t w, int32_t h, int32_t bw, int32_t bh);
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

// One pixel of the target moved towards (r, g, b) by the weight w (0
// nothing, 255 the colour), through the shared weight table; clipped.
void BlendTargetPixel(int32_t x, int32_t y, int32_t r, int32_t g, int32_t b, int32_t w);
// The pixels of a brush's picture as the previews read them: the frame
// the previews show for an animated brush with frames, else the mask.
const uint8_t* BrushPreviewPixels(int32_t n);

}  // namespace tobra
