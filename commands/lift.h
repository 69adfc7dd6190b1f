// lift: the selection's content of the current layer lifted into a new
// layer right above it (the floating layer), so that a following command
// moves, scales, turns or flips it as a layer. The source keeps what was
// not selected; the selection is dropped and kept for Reselect.
#pragma once
#include <cstdint>

namespace tobra {

// Three undo steps: "cut" (the source's area), "paste" (the new layer),
// "deselect". The floating layer becomes current. false (nothing recorded
// or changed) without a selection, with an empty one, on a layer without
// raster pixels or when the memory cannot be had.
bool layer_cutnpaste(int32_t image);

// Edit > Transform > Resize: the lift, then the "Layer size" dialog for the
// floating layer.
void ResizeSelectionContent(int32_t image);

// Registers the command row and assigns liftselectionhook.
void LiftCommandsInit();

}  // namespace tobra
