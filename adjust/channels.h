// channels: inverting one channel of an image's 8-bit RGB pixels, a stored
// byte or a component of the pixel's HSB or CMYK form.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

struct tmenu;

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

// The combine dialog's state: the image active when it opened, new image
// (1) or new layer of that image (0), the model 1..4, the sources as
// 1-based positions among the open images, the window and its menus.
struct tcombinedialog {
  int32_t active = 0;
  int32_t newimage = 1;
  int32_t model = 1;
  int32_t sources[4] = {1, 1, 1, 1};
  int32_t window = 0;
  tmenu* modelmenu = nullptr;
  tmenu* imagemenu = nullptr;
};
extern tcombinedialog combinedialog;

// The id of the n-th image slot in use (n from 1); 0 when there are fewer.
int32_t NthOpenImage(int32_t n);
// Builds a colour image from the first channel of one source per channel
// of the model (a fourth for CMYK), as a new image (newimage 1) or a new
// layer of active; sources of different sizes only after the question.
// The image written, 0 when nothing was.
int32_t CombineChannels(int32_t newimage, int32_t active, int32_t model, const int32_t sources[4]);
// Opens the dialog for a new image (newimage 1) or a new layer of image.
void channel_combine(int32_t image, int32_t newimage);
// The dialog's OK: closes it and combines as chosen.
void apply_channel_combine();
// Asked when the sources differ in size: 1 goes on (tests answer).
extern int32_t (*combinequestionhook)(const std::string& text);
// Runs the dialog's modal loop instead of the pump (tests drive it).
extern void (*combineloophook)(int32_t window);

void ChannelsUnitInit();

}  // namespace tobra
