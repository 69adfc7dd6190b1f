// imageinfo: the colour count and the histogram of an image's composite,
// the Histogram window and the Information window.
#pragma once
#include <cstdint>

namespace tobra {

// Distinct colours of an 8-bit RGB image's composite, pixels that are not
// fully transparent; -1 for any other layout.
int64_t CountUniqueColors(int32_t image);
// Counts them and tells the user.
void image_countcolors(int32_t image);

// Pixels per level of each of four channels: levels 0..255, HDR 0..511.
// Channel numbers by mode: RGB and HDR red, green, blue, luminance; Lab a,
// b, -, L; CMYK magenta, yellow, black, cyan; grey -, -, -, grey.
inline constexpr int32_t histogramlevels = 512;
struct thistogram {
  int32_t totals[4];
  int32_t counts[4][histogramlevels];
  int32_t scaled[4][histogramlevels];
  int32_t pixelcount;
  int32_t maxima[4];
  int32_t image;
  int32_t rangestart, rangeend;
  float hdrscale;
  float hdrmaxima[3];
  float hdrluminance;
};
void histogram_create(int32_t image, thistogram& h);

void OpenHistogramWindow(int32_t image);
extern int32_t histogramwindow;
extern int32_t histogramchannel;  // display item 1..4
extern thistogram* histogramrecord;

void image_information(int32_t image);
extern int32_t informationwindow;

void ImageInfoUnitInit();

}  // namespace tobra
