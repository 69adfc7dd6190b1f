// Image calculations: a new image from one channel each of two layers of
// an image, combined by a blending operation (Image > Calculations).
#pragma once
#include <cstdint>

namespace tobra {

struct tmenu;

// Channels: 1 red, 2 green, 3 blue, 4 alpha (opacity), 5 grey.
inline constexpr int32_t calcchannelcount = 5;
// Operations: 1 add, 2 subtract, 3 multiply, 4 screen, 5 difference,
// 6 darker, 7 lighter, 8 average.
inline constexpr int32_t calcoperationcount = 8;

// The dialog's state: the image it was opened for, each source's layer
// (1-based) and channel, the operation, the window.
struct timagecalc {
  int32_t image = 0;
  int32_t layer1 = 1, channel1 = 1, layer2 = 1, channel2 = 1, operation = 1;
  int32_t window = 0;
  tmenu *layermenu = nullptr, *channelmenu = nullptr, *operationmenu = nullptr;
};
extern timagecalc imagecalc;

// One channel value of an 8-bit RGB pixel (r, g, b, transparency).
uint8_t CalcChannel(const uint8_t* pixel, int32_t channel);
// The operation on two channel values.
uint8_t CalcValue(int32_t operation, int32_t a, int32_t b);
// The result as a new grey image (8-bit RGB, fully opaque) named after the
// image; its id, 0 when nothing was made.
int32_t ImageCalculation(int32_t image, int32_t layer1, int32_t channel1, int32_t layer2,
                         int32_t channel2, int32_t operation);
// Opens the modal "Image calculations" dialog for an image; OK computes.
void image_calc(int32_t image);
void ImageCalcOK();
// Runs the dialog's modal loop instead of the pump (tests drive it).
extern void (*imagecalcloophook)(int32_t window);

void ImageCalcUnitInit();

}  // namespace tobra
