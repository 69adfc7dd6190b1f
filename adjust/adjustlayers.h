// Adjustment and fill layers: layers without pixels whose one live effect
// rewrites what lies below them (adjustments) or paints from its parameters
// (fills), made from the Layer menu and the layers panel and reconfigured
// through the adjustment dialogs.
#pragma once
#include <cstdint>

namespace tobra {

// The layer's flag word: pixels and position locked, as nothing of the
// layer itself can be painted or moved.
inline constexpr int32_t adjustmentlayerflags = 6;

// The caption a layer of the effect kind is named after ("Pattern fill" for
// the alpha pattern fill).
const char* AdjustmentLayerName(int32_t kind);

// Makes an adjustment or fill layer of the effect kind above the current
// layer of the image (the active one) and makes it current; replace first
// deletes the current layer so that the new one takes its place. One undo
// step "adjustment layer" ("change content"), with the selection's mask
// and the replaced layer. The kinds with a dialog open it; cancelling it
// removes the layer again.
void add_adjustment_layer(int32_t image, int32_t kind, bool replace);
// Opens the dialog of the adjustment layer's kind (layer kind 2 only):
// undo records "adjustment settings" first; fresh says the layer has just
// been made, so that a cancelled dialog removes it.
void configure_adjustment_layer(int32_t image, int32_t layer, bool undo, bool fresh);

// The image the layer commands work on: the shell's active image when it
// has layers, else 0.
int32_t LayerCommandImage();

// The colour of a new colour fill layer, asked from the starting colour:
// r << 16 | g << 8 | b (the custom colour picker; tests answer).
extern int32_t (*adjustlayercolorhook)(uint8_t r, uint8_t g, uint8_t b);

// Start-up: registers the commands and assigns the layers panel's hooks.
void AdjustmentLayersUnitInit();

}  // namespace tobra
