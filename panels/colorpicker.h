// The custom colour picker: one colour in HSV, RGB, CMYK and web hex text
// at once, a 256 x 256 field for two components and a strip for the third.
// It edits the foreground or background paint colour as a window, or any
// colour modally for whoever asks (the toolkit's colour chooser).
#pragma once
#include <cstdint>
#include <vector>

#include "toolkit/controls.h"

namespace tobra {

// The ten numbers, in this order in tcolorpicker::value.
enum tpickervalue : int32_t {
  pickh,
  picks,
  pickv,
  pickr,
  pickg,
  pickb,
  pickc,
  pickm,
  picky,
  pickk,
  pickvaluecount
};

struct tcolorpicker {
  int32_t window = 0;                  // window-table index, 0 closed
  int32_t background = 0;              // 1 edits the background colour
  int32_t modal = 0;                   // 1 while PickCustomColor runs
  int32_t accepted = 0;                // the modal picker ended by "OK"
  int32_t tab = 1;                     // 1 "Color", 2 "System palette", 3 "Swatch"
  int32_t value[pickvaluecount] = {};  // H, S, V, R, G, B 0..255; C, M, Y, K 0..100
  tshortstring web;                    // "#" and six upper-case hex digits
  int32_t previous[pickvaluecount] = {};
  tshortstring previousweb;
  int32_t axis = 1;  // 1 H, 2 S, 3 V, 4 R, 5 G, 6 B: the strip's component
  // The axis and values the field and strip images were built for.
  int32_t previousaxis = 0;
  int32_t built[pickvaluecount] = {};
  // Screen-format images (timagebuffer header first); empty: not built.
  std::vector<uint8_t> field, strip;
  int32_t imagebytes = 0;   // the screen's bytes a pixel they were built for
  int32_t fieldbuilds = 0;  // how often the field image was built
  int32_t markerx = 0, markery = 0;
  int32_t swatchscroll = 0, swatchscrollmax = 0;
  float lab[3] = {};
};
extern tcolorpicker ColorPicker;

// 1 while the colour shown is not web-safe (the colour window shares it).
extern int32_t WebSafeWarning;

void opencolorpicker();
void OpenBackgroundColorPicker();
// Runs the picker modally from (r, g, b): r << 16 | g << 8 | b of the colour
// chosen by "OK", the given colour after "Cancel", the close box or Escape.
int32_t PickCustomColor(uint8_t r, uint8_t g, uint8_t b);
// The pipette over the open images: the colour under the pointer at a left
// click over an image view; right click or Escape keeps what is under the
// pointer, (r, g, b) outside every view.
int32_t PickColorFromImage(uint8_t r, uint8_t g, uint8_t b);

// Brings the other models in step with the group the user changed (HSV,
// then RGB, CMYK, the web text), clamping typed values first; a web text
// that is not six hexadecimal digits keeps the last colour. The field's
// draw runs it; SyncColorPicker also makes the result the previous values.
void SyncPickerModels();
void SyncColorPicker();
// Sets the picker to an RGB colour in every model.
void SetPickerRGB(int32_t r, int32_t g, int32_t b);

void DrawPickerField(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void PickerFieldClick(int32_t x, int32_t y);
void PickerStripClick(int32_t x, int32_t y);
void DrawPickerPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void RestoreOriginalColor();
void PickerLoadFromPicture();
void SnapToWebSafe();
void NearestWebSafeValue(int32_t& v);
// The palette read at start-up (PaletteColors), a square a colour.
void DrawSystemPalette(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void PickerApply();
void PickerClose();
void PickerKey(int32_t window, int32_t key);

void ColorPickerInit();

}  // namespace tobra
