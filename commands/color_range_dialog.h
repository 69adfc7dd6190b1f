// The "Select color range" dialog: the colours picked from open images,
// the fuzziness, the mode and a reduced preview of what would be selected.
#pragma once
#include <cstdint>

namespace tobra {

// Opens the dialog for the image; OK applies the colour range.
void selectcolorrange(int32_t image);
// The preview's reduction for an image of that size (at least 1).
int32_t RangePreviewStep(int32_t width, int32_t height);

void ColorRangeDialogInit();

}  // namespace tobra
