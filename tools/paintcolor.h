// The two paint colours, foreground and background, each held in every
// colour model at once so that a dab on any layer takes its pixel value
// without converting, and the colour panel can show the numbers of any
// model. Lab parts use the project's encoding: a and b 128 for zero.
#pragma once
#include <cstdint>

#include "helpers/colorops.h"

namespace tobra {

// Colour models of the paint colours: the image colour modes plus HSV.
inline constexpr int32_t paintmodelrgb = 1;
inline constexpr int32_t paintmodellab = 2;
inline constexpr int32_t paintmodelcmyk = 3;
inline constexpr int32_t paintmodelgrey = 4;
inline constexpr int32_t paintmodelhdr = 5;
inline constexpr int32_t paintmodelhsv = 10;

// Six parts, each a cell of its model: RGB bytes, HSV int32 (0..255 each),
// grey byte, CMYK bytes, Lab bytes, HDR floats; unused bytes are 0.
struct tpaintcolor {
  coloruniv rgb, hsv, grey, cmyk, lab, hdr;
};
static_assert(sizeof(tpaintcolor) == 96);

// Slot 1 and slot 2 (the interface style owns the name BackgroundColor).
extern tpaintcolor ForegroundColor, BackgroundPaintColor;
// What the colour panel's controls show for the model last set.
extern int32_t ColorPanelValues[4];
extern float ColorPanelHDR[3];

// Stores a colour of model 1, 2, 3, 4, 5 or 10 into slot 1 or 2 (another
// slot computes and stores nothing; another model stores all zero).
void SetPaintColor(int32_t slot, const coloruniv& colour, int32_t model);
void SetPaintColorRGB(int32_t slot, int32_t r, int32_t g, int32_t b);
// From a pixel of a layer row in the model's layout (its pixel size is read;
// 16-bit values are reduced to 8 bits first).
void SetPaintColorFromPixel(int32_t slot, const void* pixel, int32_t model, int32_t channelsize);
// The colour as a pixel of the model and channel size.
void GetPaintColorPixel(int32_t slot, int32_t model, int32_t channelsize, coloruniv& out);
const tpaintcolor& PaintColorSlot(int32_t slot);
// The same for a reader of one model's part: the Lab part is made only
// when the model is Lab (the other parts never wait for it).
const tpaintcolor& PaintColorForModel(int32_t slot, int32_t model);
// Exchanges the foreground and background colours, every model at once.
void SwapColors();
// Told the slot after each colour stored or swapped (the colour window
// shows the foreground in its own model); nil: nobody.
extern void (*paintcolorchangedhook)(int32_t slot);

// In-place row helpers: the first 4 bytes of n 8-byte elements packed, and
// back.
void PackPixels8To4(uint8_t* row, int32_t n);
void UnpackPixels4To8(uint8_t* row, int32_t n);

void PaintColorUnitInit();

}  // namespace tobra
