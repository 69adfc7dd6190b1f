// The start values of the image commands' dialogs and tools that the image
// model's own start-up does not set, given before the configuration is
// read (so the configuration's keys win), and the New image size bound to
// the ImageX and ImageY keys.
#pragma once
#include <cstdint>

namespace tobra {

// The New image dialog: resolution (dpi), the units of the width and height
// fields (1 pixels), the fill (1 "Background", 2 "White paper", 3
// "Transparent"), the colour mode (1 "Grayscale", 2 "RGB Color", 3 "CMYK
// Color", 4 "CIE Lab Color", 5 "HDR Color") and its size.
extern float NewImageResolution;
extern int32_t NewImageWidthUnit, NewImageHeightUnit, NewImageFill, NewImageColorMode;
extern int32_t NewImageWidth, NewImageHeight;

void ImageDefaultsInit();

}  // namespace tobra
