// The effect modules' hue, saturation and value on 0..255 each (a full turn
// of hue is 256), used by Super Nova and the video module's colour removal.
#pragma once
#include <cstdint>

namespace tobra {

// In single precision from channels / 256: v the largest channel, s the
// spread over it (at most 255), h in sixths of a turn. A grey (s = 0)
// leaves h as the caller's variable holds it.
void ModuleRGBToHSV(int32_t r, int32_t g, int32_t b, int32_t& h, int32_t& s, int32_t& v);
// In integers, by the hue's sector of six.
void ModuleHSVToRGB(int32_t h, int32_t s, int32_t v, int32_t& r, int32_t& g, int32_t& b);

}  // namespace tobra
