// Device colours: conversions between 8-bit red, green, blue and the pixel
// format of the screen, and the generic 0x00RRGGBB packers.
#pragma once
#include <cstdint>

namespace tobra {

// Generic packers, whatever the screen format: 0x00RRGGBB.
uint32_t RgbToColor32(int32_t r, int32_t g, int32_t b);
void ColorToRgb32(uint32_t colour, int32_t& r, int32_t& g, int32_t& b);
void ColorToRgb24(uint32_t colour, int32_t& r, int32_t& g, int32_t& b);
// step bytes between source pixels (red, green, blue first); 4 bytes out.
void RgbRowToColor32(const uint8_t* source, int32_t step, int32_t count, uint8_t* destination);
// The same for the IsRGBEndian layout (red at bit 8, green 16, blue 24).
void RgbRowToColor32Endian(const uint8_t* source, int32_t step, int32_t count,
                           uint8_t* destination);

// The conversion routines of every format, as SetDrawRoutines installs them.
// Exposed so that tests and the display conversion can name one directly.
enum tchannelorder : int32_t { ordernormal = 0, orderrgb = 1, orderrgbendian = 2 };

using trgbtocolor = uint32_t (*)(int32_t r, int32_t g, int32_t b);
using trgbrowtocolor = void (*)(const uint8_t* source, int32_t step, int32_t count,
                                uint8_t* destination);
using tcolortorgb = void (*)(uint32_t colour, int32_t& r, int32_t& g, int32_t& b);
using tcolorrowtorgb = void (*)(const uint8_t* source, int32_t count, uint8_t* destination,
                                int32_t step);

struct tcolorconversions {
  trgbtocolor rgbtocolor;
  trgbrowtocolor rgbrowtocolor;
  tcolortorgb colortorgb;
  tcolorrowtorgb colorrowtorgb;
};

// The four conversions of a depth (8, 15, 16, 32) and channel order; all
// nil for any other depth or for IsRGBEndian below 32 bits.
tcolorconversions ColorConversionsFor(int32_t depth, tchannelorder order);

}  // namespace tobra
