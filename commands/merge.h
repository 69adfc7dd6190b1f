// merge: layers made one. Merge with previous composites the current layer
// onto the one below (as one undo step); Merge visible and Flatten layers
// copy the image's rendered composite into one new layer.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// The current layer merged into the one below over the whole image,
// undone in one step; nothing on the bottom layer.
void mergedown(int32_t image);
// visibleonly: the visible layers become one "Merged" layer on top of the
// kept hidden ones; else every layer becomes one "Background" layer.
// false when refused, asked and declined, or memory could not be had.
bool flattenlayers(int32_t image, bool visibleonly);

// The unit's messages and questions; nil: the system boxes.
extern void (*mergemessagehook)(const std::string& text);
extern bool (*mergequestionhook)(const std::string& text);
// Bakes a layer's live effects into its pixels without undo or render
// (before it is merged); nil while live effects do not exist.
extern void (*mergeeffectshook)(int32_t image, int32_t layer);

// Registers "mergedown", "MergeLayerIntoBelow" (the key) and "flattenlayers".
void MergeCommandsInit();

}  // namespace tobra
