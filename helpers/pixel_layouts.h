// The nine pixel layouts of the image model, in one table that every unit
// reads: colour mode, channel size, colour channels, where the transparency
// byte lies, how many bytes a pixel takes, how the layout stands for grey
// and white, and how Little CMS and ICC profiles name it. Units above add
// their own per-layout columns indexed the same way (image/pixel_rows.h
// holds the row routines), never another switch over modes.
#pragma once
#include <cstdint>
#include <cstring>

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
  // A grey byte m (the mask and selection shown as pixels) as channel c:
  // greybase[c] + greysign[c] * m, in 8-bit units.
  uint8_t greybase[4];
  int8_t greysign[4];
  // A pixel read back as grey: the mean of the first greychannels channels;
  // with ink channels (black last) 255 - (that mean + black), 0 from 255 up.
  int32_t greychannels;
  bool ink;
  // A new layer's fill takes the RGB colour (a single channel its mean);
  // the other layouts fill with their white, grey 255.
  bool rgbfill;
  uint32_t lcmsformat;   // Little CMS pixel-format word with the transparency byte; 0: none
  uint32_t colourspace;  // ICC colour-space signature of its profiles
  const char* modename;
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

// ICC colour-space signatures.
inline constexpr uint32_t iccspacergb = 0x52474220, iccspacelab = 0x4C616220,
                          iccspacecmyk = 0x434D594B, iccspacegrey = 0x47524159;

// Transparency is one byte in every layout, right after the colour
// channels; CMYK pads to 8 (16) bytes, 16-bit pixels keep one spare byte
// after the transparency byte, HDR pixels are three floats and a byte in 16.
// Lab's grey keeps a and b at their zero, CMYK's is black ink alone. HDR
// has no Little CMS word: no transform takes a byte after three floats.
// clang-format off
inline constexpr tpixellayout pixellayouts[pixellayoutcount] = {
  // mode, size, colours, t, ps, greybase, greysign, greychannels, ink, rgbfill, lcms, space, name
  {colormodergb,  1, 3,  3,  4, {0, 0, 0, 0},     {1, 1, 1, 0},  3, false, true,  0x40099, iccspacergb,  "RGB"},
  {colormodelab,  1, 3,  3,  4, {0, 128, 128, 0}, {1, 0, 0, 0},  1, false, false, 0xA0099, iccspacelab,  "CIE Lab"},
  {colormodecmyk, 1, 4,  4,  8, {0, 0, 0, 255},   {0, 0, 0, -1}, 3, true,  false, 0x600A1, iccspacecmyk, "CMYK"},
  {colormodegrey, 1, 1,  1,  2, {0, 0, 0, 0},     {1, 0, 0, 0},  1, false, true,  0x30089, iccspacegrey, "Grayscale"},
  {colormodergb,  2, 3,  6,  8, {0, 0, 0, 0},     {1, 1, 1, 0},  3, false, true,  0x4009A, iccspacergb,  "RGB"},
  {colormodelab,  2, 3,  6,  8, {0, 128, 128, 0}, {1, 0, 0, 0},  1, false, false, 0xA009A, iccspacelab,  "CIE Lab"},
  {colormodecmyk, 2, 4,  8, 16, {0, 0, 0, 255},   {0, 0, 0, -1}, 3, true,  false, 0x600A2, iccspacecmyk, "CMYK"},
  {colormodegrey, 2, 1,  2,  4, {0, 0, 0, 0},     {1, 0, 0, 0},  1, false, true,  0x3008A, iccspacegrey, "Grayscale"},
  {colormodehdr,  4, 3, 12, 16, {0, 0, 0, 0},     {1, 1, 1, 0},  3, false, true,  0,       iccspacergb,  "HDR"},
};
// clang-format on

// Channel c of a pixel of the layout as a number (8-bit, 16-bit or float),
// and the number stored back (truncated for the integer sizes).
inline double ChannelValue(const tpixellayout& l, const uint8_t* p, int32_t c) {
  if (l.channelsize == 1) return p[c];
  if (l.channelsize == 2) {
    uint16_t v;
    std::memcpy(&v, p + 2 * c, 2);
    return v;
  }
  float f;
  std::memcpy(&f, p + 4 * c, 4);
  return f;
}

inline void SetChannel(const tpixellayout& l, uint8_t* p, int32_t c, double v) {
  if (l.channelsize == 1) {
    p[c] = uint8_t(v);
  } else if (l.channelsize == 2) {
    const uint16_t w = uint16_t(v);
    std::memcpy(p + 2 * c, &w, 2);
  } else {
    const float f = float(v);
    std::memcpy(p + 4 * c, &f, 4);
  }
}

// Colour channel c of a pixel of the given channel size at 8-bit scale:
// 16-bit values keep their high byte, floats are clamped to 0..1 and
// rounded (what fills and selections compare by).
inline int32_t Channel8(const uint8_t* p, int32_t c, int32_t channelsize) {
  if (channelsize == 1) return p[c];
  if (channelsize == 2) {
    uint16_t v;
    std::memcpy(&v, p + 2 * c, 2);
    return v >> 8;
  }
  float f;
  std::memcpy(&f, p + 4 * c, 4);
  if (!(f > 0.0f)) return 0;
  return f >= 1.0f ? 255 : int32_t(f * 255.0f + 0.5f);
}

// The layout of a colour mode and channel size: channel size 2 picks the
// 16-bit layouts, any other the 8-bit ones; HDR has one layout whatever the
// size. -1 for a mode outside 1..5.
constexpr int32_t PixelLayoutIndex(int32_t colormode, int32_t channelsize) {
  if (colormode == colormodehdr) return layouthdr;
  if (colormode < colormodergb || colormode > colormodegrey) return -1;
  return (channelsize == 2 ? layoutrgb16 : layoutrgb8) + colormode - colormodergb;
}

}  // namespace tobra
