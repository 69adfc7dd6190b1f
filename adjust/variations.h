// Two Image > Adjust windows that show choices without changing pixels:
// the channel mixer (a source and a target channel; its OK stays disabled
// since no mixing is defined) and the variations grid (the image in nine
// small copies, eight of them shifted in colour or brightness).
#pragma once
#include <cstdint>

namespace tobra {

struct tmenu;

struct tchannelmixer {
  int32_t sourcelayer = 1, sourcechannel = 1;
  int32_t targetimage = 1;        // position among the open images, in slot order
  int32_t targetlayers[64] = {};  // one per open image, by position
  int32_t targetchannel = 1;
  int32_t window = 0;
  tmenu* sourcelayermenu = nullptr;
  tmenu* channelmenu = nullptr;
  tmenu* imagemenu = nullptr;
  tmenu* layermenus[64] = {};
};
extern tchannelmixer channelmixer;

struct tvariations {
  int32_t image = 0;
  int32_t amount = 32;    // 0..255
  int32_t tonerange = 2;  // 1 shadows, 2 midtones, 3 highlights, 4 colorize
  int32_t reduction = 1;  // every reduction-th pixel of the composite
  int32_t cellwidth = 0, cellheight = 0;
  int32_t window = 0;
};
extern tvariations variations;

// The smallest d >= 1 with (width div d) x 3 + 9 <= 400 and (height div d)
// x 3 + 9 <= 300.
int32_t VariationReduction(int32_t width, int32_t height);

void image_adjust_channelmixer(int32_t image);
void image_variations(int32_t image);
void CloseChannelMixer();
void CloseVariations();

void VariationsUnitInit();

}  // namespace tobra
