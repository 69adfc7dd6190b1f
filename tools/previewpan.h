// The preview of the effect and adjustment dialogs: a small view of the
// current layer around a centre point that a drag inside the preview moves.
#pragma once
#include <cstdint>

namespace tobra {

// Set by the dialog that opens the preview: the centre (image pixels,
// starting at the layer's middle), its limits (the layer's rectangle) and
// the window the preview lies in.
struct tpreviewpan {
  int32_t centrex = 0, centrey = 0;
  int32_t minx = 0, maxx = 0, miny = 0, maxy = 0;
  int32_t window = 0;
};
extern tpreviewpan previewpan;

// Points the centre at the middle of the layer and the limits at its
// rectangle (nothing for a bad image or layer).
void StartPreviewPan(int32_t image, int32_t layer, int32_t window);

// The preview area's click procedure: while the left button is held the
// centre moves against the pointer, kept within the limits, and the
// window is drawn again; once more after the release.
void PreviewPanDrag(int32_t x, int32_t y);

}  // namespace tobra
