// Image, layer and canvas size: the size dialog (Image > Image size,
// Image > Canvas size, Layer > Layer size) and its apply procedure, with
// the resamplers of layer pixels and masks (nearest, bilinear, box
// average) and the placement of old content on a new canvas by an anchor.
// Guides, slices, maps and the selection follow the image.
#pragma once
#include <cstdint>
#include <vector>

#include "image/docwindow.h"  // tunit

namespace tobra {

// The remapping list's items.
enum : int32_t { remapnone = 1, remapbilinear = 2, remapbox = 3, remapbicubic = 4 };

// The dialog's state. constrain and anchor persist for the run; the rest is
// set again at every opening.
struct timagesizestate {
  int32_t window = 0;
  int32_t image = 0;
  int32_t wholeimage = 1;
  int32_t canvas = 0;
  int32_t width = 1, height = 1;
  int32_t previouswidth = 1, previousheight = 1;
  // 1 pixels, n the dialog's unit n - 1 (units[n - 2]).
  int32_t widthunit = 1, heightunit = 1;
  // The measurement units' table as it was when the dialog opened, and the
  // sizes in each of them at [unit - 2].
  std::vector<tunit> units;
  std::vector<float> widthin, heightin;
  int32_t dpi = 72;
  int32_t constrain = 1;
  int32_t stretch = 1;
  int32_t anchor = 5;  // 1..9 row by row from the top left
  int32_t remapping = remapbilinear;
};
extern timagesizestate imagesizestate;

// Opens the dialog for the image (whole image or its current layer; the
// canvas form never stretches). Returns at once; OK runs apply_image_size.
void image_size(int32_t image, bool wholeimage, bool canvas);
// Applies the dialog's state (closing the dialog when it is open).
void apply_image_size();
// Cancel and the close box: the window and its menus go, nothing changes.
void CloseImageSizeDialog();
// What the dialog does at every redraw: the unit values in step with the
// pixel sizes and the proportions kept.
void ImageSizeRecalculate();
// The "2:1" and "1:2" buttons.
void ImageSizeDouble();
void ImageSizeHalve();
// The anchor cell (1..9) of a point of the 48 x 48 grid.
int32_t AnchorCellAt(int32_t x, int32_t y);
// The offset of old content on a new side for an anchor's column (0 left,
// 1 centre, 2 right) or row.
int32_t AnchorOffset(int32_t position, int32_t oldside, int32_t newside);

// The resizes themselves. Sizes are clamped to 1..16000. False when nothing
// changed: the same size, a bad image or layer, or memory that could not be
// had (the message is shown and the image stays as it was).
bool ResizeImage(int32_t image, int32_t width, int32_t height, bool stretch, int32_t remapping,
                 int32_t anchor);
// ResizeImage without the refit of the window and the re-render that
// follow (the caller renders).
bool ResizeImageContent(int32_t image, int32_t width, int32_t height, bool stretch,
                        int32_t remapping, int32_t anchor);
bool ResizeLayer(int32_t image, int32_t layer, int32_t width, int32_t height, bool stretch,
                 int32_t remapping, int32_t anchor);

// Registers the size commands ("image_size", "image_size canvas",
// "image_size layer"; argument: the image).
void GeometrySizeInit();

}  // namespace tobra
