// The "Render" module: patterns, fractals, tiles and light drawn into the
// work rectangle. Its rows for the module frame, and the routines the rows
// name (spread over the module's sources by topic).
#pragma once
#include <cstdint>

#include "effects/effectmodule.h"
#include "effects/gradientpalette.h"

namespace tobra {

extern const teffectrow renderrows[];
extern const int32_t renderrowcount;

// What the module's sources share.
namespace render {

// The record's preview divisor, at least 1.
int32_t PreviewScale(const teffectrun& run);
// A menu's entry 1..count; anything else the default.
int32_t MenuEntry(const teffectrun& run, int32_t index, int32_t fallback, int32_t count);
// The palette of the record's gradient; false when it has none fit for use.
bool RecordPalette(const teffectrun& run, tgradientpalette& palette);
// The host's blend of colour (r, g, b) at transparency t over the 4 bytes
// of p, in place.
void BlendOver(const teffectrun& run, uint8_t* p, int32_t r, int32_t g, int32_t b, int32_t t);

void ChessboardOptions(tplgsdk& sdk, int32_t n);
void ApplyChessboard(tplgsdk& sdk, int32_t n);
void CloudsOptions(tplgsdk& sdk, int32_t n);
void ApplyClouds(tplgsdk& sdk, int32_t n);
void DiscoOptions(tplgsdk& sdk, int32_t n);
void ApplyDiscoFractal(tplgsdk& sdk, int32_t n);
void SineOptions(tplgsdk& sdk, int32_t n);
void ApplySinePlasma(tplgsdk& sdk, int32_t n);
void JuliaOptions(tplgsdk& sdk, int32_t n);
void ApplyJuliaFractal(tplgsdk& sdk, int32_t n);
void MandelbrotOptions(tplgsdk& sdk, int32_t n);
void ApplyMandelbrotFractal(tplgsdk& sdk, int32_t n);
void MosaicOptions(tplgsdk& sdk, int32_t n);
void ApplyMosaicTiles(tplgsdk& sdk, int32_t n);
void TilesOptions(tplgsdk& sdk, int32_t n);
void ApplyTiles(tplgsdk& sdk, int32_t n);
void GlatedOptions(tplgsdk& sdk, int32_t n);
void ApplyGlatedTiles(tplgsdk& sdk, int32_t n);
void SuperNovaOptions(tplgsdk& sdk, int32_t n);
void ApplySuperNova(tplgsdk& sdk, int32_t n);
void FeedbackOptions(tplgsdk& sdk, int32_t n);
void ApplyFeedback(tplgsdk& sdk, int32_t n);

// The Mandelbrot window (xa, ya, xb, yb) after the zoom steps, then the X
// steps, then the Y steps, each a sixteenth of the window as it is then.
void MandelbrotWindow(int32_t zoom, int32_t xoffset, int32_t yoffset, double window[4]);
// Super Nova's falloff: the transparency by distance step 0..255.
void BuildFalloffCurve(uint8_t table[256]);

}  // namespace render
}  // namespace tobra
