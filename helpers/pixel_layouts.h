// The nine pixel layouts of the image model, in one table that every unit
// reads: colour mode, channel size, colour channels, where the transparency
// byte lies and how many bytes a pixel takes. Units above add their own
// per-layout columns indexed the same way (image/pixel_rows.h holds the row
// routines), never another switch over modes.
#pragma once
#include <cstdint>

namespace tobra {

// Colour modes as stored in images, files and module records.
enum : int32_t {
  colormodergb = 1,
  colormodelab = 2,
  colormodecmyk = 3,
  colormodegrey = 4,
  colormodehdr = 5,
};

struct tpixellayout {
  int32_t colormode;
  int32_t channelsize;   // bytes per colour channel: 1, 2, or 4 (float)
  int32_t colours;       // colour channels; the transparency channel follows
  int32_t transparency;  // byte offset of the transparency byte
  int32_t pixelsize;     // bytes per pixel, padding included
};

// Indices into pixellayouts.
enum : int32_t {
  layoutrgb8 = 0,
  layoutlab8 = 1,
  layoutcmyk8 = 2,
  layoutgrey8 = 3,
  layoutrgb16 = 4,
  layoutlab16 = 5,
  layoutcmyk16 = 6,
  layoutgrey16 = 7,
  layouthdr = 8,
  pixellayoutcount = 9,
};

// Transparency is one byte in every layout, right after the colour
// channels; CMYK pads to 8 (16) bytes, 16-bit pixels keep one spare byte
// after the transparency byte, HDR pixels are three floats and a byte in 16.
inline constexpr tpixellayout pixellayouts[pixellayoutcount] = {
    {colormodergb, 1, 3, 3, 4},    // RGB
    {colormodelab, 1, 3, 3, 4},    // CIE Lab
    {colormodecmyk, 1, 4, 4, 8},   // CMYK
    {colormodegrey, 1, 1, 1, 2},   // grey
    {colormodergb, 2, 3, 6, 8},    // RGB 16-bit
    {colormodelab, 2, 3, 6, 8},    // CIE Lab 16-bit
    {colormodecmyk, 2, 4, 8, 16},  // CMYK 16-bit
    {colormodegrey, 2, 1, 2, 4},   // grey 16-bit
    {colormodehdr, 4, 3, 12, 16},  // HDR (32-bit float RGB)
};

// The layout of a colour mode and channel size: channel size 2 picks the
// 16-bit layouts, any other the 8-bit ones; HDR has one layout whatever the
// size. -1 for a mode outside 1..5.
constexpr int32_t PixelLayoutIndex(int32_t colormode, int32_t channelsize) {
  if (colormode == colormodehdr) return layouthdr;
  if (colormode < colormodergb || colormode > colormodegrey) return -1;
  return (channelsize == 2 ? layoutrgb16 : layoutrgb8) + colormode - colormodergb;
}

}  // namespace tobra
