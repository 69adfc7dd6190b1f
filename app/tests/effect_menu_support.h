// What the tests of effects run from the Effects menu share: the effect
// table's categories and menu ids, the bytes of an image's layers, the
// main loop's turns until a run ends, and a run at the list's defaults as a
// test host makes it, to hold a menu run against.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/menus_table.h"

namespace tobra::testing {

// The pixels of a layer (every channel in the image's layout, whatever the
// edit target), rows top first, over the image's area; layer 0 is the
// current one.
std::vector<uint8_t> Pixels(int32_t image, int32_t layer = 0);
// Every layer's pixels, the first layer first.
std::vector<uint8_t> AllLayers(int32_t image);
// Writes pixels as Pixels reads them into the current layer.
void PutPixels(int32_t image, const std::vector<uint8_t>& pixels);
// Noise, opaque, the same for every image it fills.
void FillNoise(int32_t image);

// The main loop's turns of the effect hook until the image's run ends.
void FinishRun(int32_t image);
// The place (from 1) of a category in the menu's order, 0 when absent.
int32_t CategoryPlace(const std::string& name);
// The effects of a category in the menu's order, empty when absent.
std::vector<int32_t> CategoryEffects(const std::string& name);
// The menu id of an effect's row.
int32_t MenuIdOf(const tmenutable& table, int32_t effect);
// The id of the effect named, without its kind letter; empty when none.
std::string EffectIdOf(const std::string& name);

// A run of effect e over the whole image at its list's defaults, inline
// through the module as a test host calls it.
void RunAtDefaults(int32_t e, int32_t image);

}  // namespace tobra::testing
