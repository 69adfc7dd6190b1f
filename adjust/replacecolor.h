// Replace color: colours near one colour become another, fading out with
// the distance up to the fuzziness. The dialog has its own preview pane of
// the current layer at 1:1 (dragged to pan) instead of the live preview.
#pragma once
#include <cstdint>

namespace tobra {

// The dialog: the image it was opened for and its window.
struct treplacedialog {
  int32_t image = 0;
  int32_t window = 0;
};
extern treplacedialog replacedialog;

// Picks a colour from the screen: the pipette pointer, until the left
// button stores the colour under the pointer into the three variables
// (true) or the right button cancels (false). Keys typed meanwhile are
// dropped.
bool PickScreenColor(int32_t* red, int32_t* green, int32_t* blue);

// Opens the window and returns; OK and Cancel act when clicked.
void image_adjust_replace(int32_t image);
void apply_replace();
void CloseReplaceColor();
// The pane: a checkerboard with the layer's pixels around the pan centre,
// replaced as OK would replace them.
void DrawReplacePane(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

void ReplaceColorUnitInit();

}  // namespace tobra
