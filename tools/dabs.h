// The dab procedures of the brush, airbrush and spray tools: one family per
// tool, one member per colour source, plus the full-colour brush. A dab
// paints the active brush once, centred on an image point, into the current
// edit target of PaintImage's current layer. The families differ in how a
// mask byte becomes the strength of the paint (brush: the byte; spray: the
// byte times a random 0..255; airbrush: at most 32/255 of it), the members
// in where the colour comes from.
#pragma once
#include <cstdint>
#include <vector>

namespace tobra {

using tdabproc = void (*)(int32_t x, int32_t y);

// The stroke state the dabs share with the stroke engine.
extern int32_t PaintImage;
extern int32_t PaintColorRGB[3];
extern float PaintColorHDR[3];
extern int32_t PrevDabX, PrevDabY;  // 2147483647: none
extern int32_t DabCount;
extern int32_t RandomPaintColor[3];
// Gradient colour source: GradientPoints entries of R, G, B, transparency.
extern std::vector<uint8_t> GradientSteps;
extern int32_t GradientStepIndex, GradientStepDirection;  // direction 1 forward, 2 backward
inline constexpr int32_t nodab = 2147483647;

void BrushDabColor(int32_t x, int32_t y);
void BrushDabPattern(int32_t x, int32_t y);
void BrushDabPatternColor(int32_t x, int32_t y);
void BrushDabGradient(int32_t x, int32_t y);
void BrushDabPatternGradient(int32_t x, int32_t y);
void BrushDabRandom(int32_t x, int32_t y);
void AirbrushDabColor(int32_t x, int32_t y);
void AirbrushDabPattern(int32_t x, int32_t y);
void AirbrushDabPatternColor(int32_t x, int32_t y);
void AirbrushDabGradient(int32_t x, int32_t y);
void AirbrushDabPatternGradient(int32_t x, int32_t y);
void AirbrushDabRandom(int32_t x, int32_t y);
void SprayDabColor(int32_t x, int32_t y);
void SprayDabPattern(int32_t x, int32_t y);
void SprayDabPatternColor(int32_t x, int32_t y);
void SprayDabGradient(int32_t x, int32_t y);
void SprayDabPatternGradient(int32_t x, int32_t y);
void SprayDabRandom(int32_t x, int32_t y);
void FullColorBrushDab(int32_t x, int32_t y);

// The members by colour source 1..6 (index 0 unused).
extern const tdabproc brushdabs[7], airbrushdabs[7], spraydabs[7];

// The gradient steps of a stroke: GradientPoints entries of the active
// gradient (from the foreground to the background colour without one).
void BuildGradientTable();
// Each channel of RandomPaintColor moved by -1, 0 or +1, kept in 0..255.
void JitterColorByOne();

}  // namespace tobra
