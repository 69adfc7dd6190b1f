// The "Colors" panel: the foreground and background squares, sliders and
// fields for the foreground colour in one of six models, the web-safe hint
// and a spectrum to pick from. The sliders are bound to the paint colour
// unit's panel values, which this unit loads by its model's rule whenever
// the foreground colour is set.
#pragma once
#include <cstdint>

namespace tobra {

extern int32_t ColorWindowId;
extern int32_t ColorWindowTab;   // 1 Color, 2 Swatch, 3 Style, 4 Histogram
extern int32_t ColorWindowMode;  // 4 Gray, 1 RGB, 10 HSV, 3 CMYK, 2 Lab, 5 HDR
extern int32_t SpectrumType;     // 0 HSV, 1 Grayscale, 2 the active gradient

void opencolorselector();
void ReopenColorWindow();  // at start-up: the saved record's workspace
void CloseColorWindow();
// The window's key procedure: the wheel codes (-1 up, -2 down) scroll the
// Swatch tab's list by 13 pixels and the Style tab's grid by 33.
void ColorWindowKey(int32_t window, int32_t key);

// Loads the panel values from the foreground colour by the mode's rule.
void LoadColorValues();
// Sets the foreground colour from the panel values by the mode's rule.
void ColorSliderChanged();
// Sets the mode, loads the values and fits the window's height to it.
void SetColorWindowMode(int32_t mode);
// The spectrum's colour at a column and row (width 190, height h).
void SpectrumColour(int32_t column, int32_t row, int32_t height, int32_t& r, int32_t& g,
                    int32_t& b);

void DrawColorPage(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawSpectrum(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void SpectrumClick(int32_t x, int32_t y);

void ColorWindowInit();

}  // namespace tobra
