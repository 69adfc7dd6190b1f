// effectpreview: the 220 x 200 preview of the effect dialog. The effect
// runs inline on the current layer around the preview centre (every f-th
// pixel shown at a zoom below 100%), the result becomes a picture over a
// chequerboard, and the layer is restored from a backup of the area and a
// 20-pixel margin; the effect's writes are kept inside that backup.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

inline constexpr int32_t previewwidth = 220, previewheight = 200;
inline constexpr int32_t previewmargin = 20;

// Zoom step 0, 2, 4, 6 or 8; its label and the sampling factor that
// agrees with it (1, 2, 4, 8, 16).
extern int32_t previewzoom;
std::string PreviewZoomLabel(int32_t step);
int32_t PreviewSampling(int32_t step);
// The top-left corner of the work area for a centre (image pixels).
void PreviewCorner(int32_t centrex, int32_t centrey, int32_t step, int32_t& x, int32_t& y);

// The last preview as 8-bit red, green, blue, rows top first; empty when
// none is shown.
extern std::vector<uint8_t> previewpicture;
// Set while the picture needs computing again.
extern int32_t previewrefresh;

// Runs the dialog's effect on the active image's current layer around the
// preview centre (run 0: shows the layer as it is) and restores the layer.
void PreviewEffect(int32_t run);
// The dialog's pieces: the box, the label, the zoom buttons, the refresh
// at every redraw, and the start and end of a dialog's preview.
void DrawEffectPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawPreviewZoomLabel(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void PreviewZoomOut();
void PreviewZoomIn();
void RefreshPreviewOnChange(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void StartEffectPreview(int32_t image, int32_t window);
void EndEffectPreview();

// For effects that need the whole picture: a hidden layer at (0, 0)
// holding the current layer scaled down by the smallest whole factor that
// fits it into w x h, its proportions kept (each pixel the mean of four
// samples; factor 1, a picture no larger than the box, copies it as it
// is), made the current layer and the effect's layer; the effect's scale
// is that factor. Its index, 0 when it could not be had.
int32_t CreatePreviewLayer(int32_t image, int32_t source, int32_t effect, int32_t w, int32_t h);
// Removes that layer; the layer below is current again and the scale 1.
void DeletePreviewLayer(int32_t image, int32_t layer, int32_t effect);

// The drag inside the preview box, moving the centre (the selections
// unit's drag, assigned at start-up).
extern void (*effectpreviewdraghook)(int32_t x, int32_t y);

}  // namespace tobra
