// The measuring tools and the pointer readouts: the ruler (the pan tool's
// fourth mode), the transformation tool's content frame, and the colour
// readout of the tool options bar with the clearing of every readout.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// The angle, in whole degrees 0..359 counter-clockwise with screen y
// pointing down, whose point at distance len from (x0, y0) lies nearest
// (x1, y1); the smallest of equally near angles.
int32_t RulerAngle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double len);
// "10,20 110,20  len: 100.0px  ang: 0.0 deg".
std::string RulerText(int32_t ix0, int32_t iy0, int32_t ix1, int32_t iy1, double len,
                      int32_t angle);
// The ruler's press: a dashed line from the press to the pointer while the
// button is held, its ends, length and angle in the tool-text readout.
void image_ruler(int32_t image);

// The transformation tool's press: inside the current layer's content by
// SnapPrecision it moves the layer as the move tool does; elsewhere it shows
// the content's dashed frame until Esc (or a press).
void ObjectToolClick(int32_t image, int32_t x, int32_t y);
// The perspective tool's press: nothing.
void EmptyToolHandler(int32_t image, int32_t x, int32_t y);

// Which readouts show (bits): position, dragged size, colour, tool text.
inline constexpr int32_t readoutshowposition = 1, readoutshowsize = 2, readoutshowcolor = 4,
                         readoutshowtext = 8;
extern int32_t readoutflags;
// The colour readout's text and swatch of one pixel of the image's layout
// (transparency included), without the index part.
std::string PointerColorText(int32_t image, const uint8_t* pixel, int32_t& r, int32_t& g,
                             int32_t& b, int32_t& transparency);
// Fills the colour readout for screen point (sx, sy) of the image's view.
void UpdatePointerColorInfo(int32_t image, int32_t sx, int32_t sy);
// Hides every readout (nothing when none shows).
void ClearToolReadouts();

// Registers "UpdatePointerColorInfo" (the active image under the pointer)
// and "ClearToolReadouts".
void MeasureCommandsInit();

}  // namespace tobra
