// Private to the live-effects unit: the renderers of each kind, shared by
// the engine (which attaches them) and the renderer files.
#pragma once
#include <cstdint>

#include "image/image.h"

namespace tobra {

struct tlivecallbacks {
  void* preprocessor;  // tliveeffectprepare
  tliveeffectprocessor processor;
  tliveeffectdestroyer destroyer;
  void* affectedarea;  // tliveeffectarea
};

// The renderers of a kind (all nil for kinds without any).
tlivecallbacks PlaneCallbacks(int32_t kind);  // shadows, glows, bevel, stroke
tlivecallbacks PixelCallbacks(int32_t kind);  // colour, noise, patterns, fills, adjustments

// The effect record, nil for any bad index.
tliveeffect* LiveEffectRecord(int32_t image, int32_t layer, int32_t effect);
// Parameter n of the effect held to the kind's editing range (0 when absent).
int32_t LiveParam(int32_t image, int32_t layer, int32_t effect, int32_t n);
// Whether the image's pixels are 8-bit RGB, the one layout the renderers
// read and write.
bool LiveEffectsLayout(int32_t image);

}  // namespace tobra
