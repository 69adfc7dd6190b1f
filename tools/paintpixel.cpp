/*
 * Lays a colour over a stored pixel in place, with one routine per pixel layout. Each routine
 * splits the raw bytes into channels, hands them to the matching compositing call along with the
 * byte that follows them, and stores the results back. The table at the end is indexed by pixel
 * layout, so a caller looks its routine up once and then calls it for pixel after pixel.
 */
#include "tools/paintpixel.h"

#include <cstring>

namespace tobra {
namespace {

// i counts 16-bit words, not bytes. The copy through memcpy matters because these pixels have an
// odd size, so a word may start at an odd address.
uint16_t Word(const uint8_t* p, int32_t i) {
  uint16_t v;
  std::memcpy(&v, p + 2 * i, 2);
  return v;
}
void SetWord(uint8_t* p, int32_t i, uint16_t v) { std::memcpy(p + 2 * i, &v, 2); }

void PaintRGB8(uint8_t* p, const coloruniv& c, uint8_t t) {
  CompositeRGBTB(p[0], p[1], p[2], p[3], c.ch8[0], c.ch8[1], c.ch8[2], t, p[0], p[1], p[2], p[3]);
}
void PaintLab8(uint8_t* p, const coloruniv& c, uint8_t t) {
  CompositeLabTB(p[0], p[1], p[2], p[3], c.ch8[0], c.ch8[1], c.ch8[2], t, p[0], p[1], p[2], p[3]);
}
void PaintCMYK8(uint8_t* p, const coloruniv& c, uint8_t t) {
  CompositeCMYKTB(p[0], p[1], p[2], p[3], p[4], c.ch8[0], c.ch8[1], c.ch8[2], c.ch8[3], t, p[0],
                  p[1], p[2], p[3], p[4]);
}
void PaintGrey8(uint8_t* p, const coloruniv& c, uint8_t t) {
  CompositeGreyTB(p[0], p[1], c.ch8[0], t, p[0], p[1]);
}
// 16-bit RGB and Lab share the rule: Lab's a and b mix like L.
void PaintRGB16(uint8_t* p, const coloruniv& c, uint8_t t) {
  uint16_t r, g, b;
  CompositeRGB16TB(Word(p, 0), Word(p, 1), Word(p, 2), p[6], c.ch16[0], c.ch16[1], c.ch16[2], t, r,
                   g, b, p[6]);
  SetWord(p, 0, r), SetWord(p, 1, g), SetWord(p, 2, b);
}
void PaintCMYK16(uint8_t* p, const coloruniv& c, uint8_t t) {
  uint16_t cc, m, y, k;
  CompositeCMYK16TB(Word(p, 0), Word(p, 1), Word(p, 2), Word(p, 3), p[8], c.ch16[0], c.ch16[1],
                    c.ch16[2], c.ch16[3], t, cc, m, y, k, p[8]);
  SetWord(p, 0, cc), SetWord(p, 1, m), SetWord(p, 2, y), SetWord(p, 3, k);
}
void PaintGrey16(uint8_t* p, const coloruniv& c, uint8_t t) {
  uint16_t v;
  CompositeGrey16TB(Word(p, 0), p[2], c.ch16[0], t, v, p[2]);
  SetWord(p, 0, v);
}
// Three floats fill bytes 0 to 11, which puts the single byte at 12.
void PaintHDR(uint8_t* p, const coloruniv& c, uint8_t t) {
  float f[3];
  std::memcpy(f, p, sizeof f);
  CompositeFloatRGBTB(f[0], f[1], f[2], p[12], c.rgbf.red, c.rgbf.green, c.rgbf.blue, t, f[0], f[1],
                      f[2], p[12]);
  std::memcpy(p, f, sizeof f);
}

}  // namespace

// The order has to match the numbers PixelLayoutIndex returns.
const tpaintpixel paintpixels[pixellayoutcount] = {
    PaintRGB8,  PaintLab8,   PaintCMYK8,  PaintGrey8, PaintRGB16,
    PaintRGB16, PaintCMYK16, PaintGrey16, PaintHDR,
};

tpaintpixel PaintPixelFor(int32_t colormode, int32_t channelsize) {
  // A negative index means no layout, so callers must test for nullptr.
  const int32_t i = PixelLayoutIndex(colormode, channelsize);
  return i < 0 ? nullptr : paintpixels[i];
}

}  // namespace tobra
