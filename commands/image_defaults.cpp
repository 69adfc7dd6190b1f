/*
 * Sets the start values of the new-image settings and points the two configuration addresses at
 * the width and height variables, so writes through them land there.
 */
#include "commands/image_defaults.h"

#include "system/config_keys.h"

namespace tobra {

float NewImageResolution;
int32_t NewImageWidthUnit, NewImageHeightUnit, NewImageFill, NewImageColorMode;
int32_t NewImageWidth, NewImageHeight;

void ImageDefaultsInit() {
  NewImageResolution = 72.0f;
  NewImageWidthUnit = NewImageHeightUnit = 1;
  NewImageFill = 2;
  NewImageColorMode = 2;
  NewImageWidth = 640, NewImageHeight = 480;
  newimagewidthaddress = &NewImageWidth;
  newimageheightaddress = &NewImageHeight;
  SelectionAntialiasing = 1;
}

}  // namespace tobra
