// channels: inverting one channel of an image's 8-bit RGB pixels, a stored
// byte or a component of the pixel's HSB or CMYK form.
#pragma once
#include <cstdint>
#include <vector>

namespace tobra {

// Channel 1..11: red, green, blue, transparency, hue, saturation,
// brightness, cyan, magenta, yellow, black. alllayers 1 inverts every
// layer of the image, 0 its current layer; one undo step.
void channel_invert(int32_t image, int32_t alllayers, int32_t channel);
// One pixel (r, g, b, transparency) as the command changes it.
void InvertPixelChannel(uint8_t* pixel, int32_t channel);

// One new grey image per channel of the image in a colour model (1 RGB,
// 2 CMY, 3 CMYK, 4 HSB), named after the image and the channel, from its
// merged composite (merged 1) or its current layer (0); the new ids.
std::vector<int32_t> channel_split(int32_t image, int32_t merged, int32_t model);

void ChannelsUnitInit();

}  // namespace tobra
