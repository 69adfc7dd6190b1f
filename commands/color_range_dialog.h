// The "Select color range" dialog: the colours picked from open images,
// the fuzziness, the mode and a reduced preview of what would be selected.
#pragma once
#include <cstdint>

namespace tobra {

// Opens the dialog for the image (a tool window: it returns at once); OK
// applies the colour range and closes it.
void selectcolorrange(int32_t image);
// The dialog's window while it is open, else 0.
int32_t ColorRangeWindow();
// The preview's reduction for an image of that size (at least 1).
int32_t RangePreviewStep(int32_t width, int32_t height);

void ColorRangeDialogInit();

}  // namespace tobra
