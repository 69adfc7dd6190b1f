// The row routines of each pixel layout, indexed like pixellayouts
// (helpers/pixel_layouts.h): the over rule, the blend modes, the screen
// conversion and laying one colour over one pixel. The compositor, the
// display conversion, the layer rows and the painting tools pick their
// routine here by the layout index.
#pragma once
#include <cstdint>
#include <cstring>

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/overcomp.h"

namespace tobra {

// A blend mode over one row (image, layer row, composite row, x, y, count,
// mode); nil for the layouts without blend modes.
using tblendrow = void (*)(int32_t image, uint8_t* layerrow, const uint8_t* compositerow, int32_t x,
                           int32_t y, int32_t count, int32_t mode);
// Row y, pixels x1..x2, of a composite row (pixel 0 = x1) into the screen
// composite handle, without colour management. exposure is the HDR image's.
using tscreenrow = void (*)(float exposure, int32_t x1, int32_t y, int32_t x2, int32_t handle,
                            const uint8_t* row);
// count pixels of the layout into screen-composite pixels (bytes B, G, R,
// 0), without colour management: what ConvertRowToScreen does.
using tscreenpixels = void (*)(float exposure, const uint8_t* source, int32_t count,
                               uint8_t* destination);

struct tlayoutrows {
  toverrow over;
  tblendrow blend;
  tscreenrow screen;
  tscreenpixels screenpixels;
};

extern const tlayoutrows layoutrows[pixellayoutcount];

// Laying one colour over one pixel of a layer row with a source
// transparency t (0 opaque .. 255 none): the byte rule of the colour unit's
// compositing for 8-bit layouts, its 16-bit and float rules for the others.
// colour is a pixel of the same layout (as GetPaintColorPixel gives it);
// the pixel's bytes past its transparency byte are left as they are. Dab
// loops pick their routine once per row.
using tpaintpixel = void (*)(uint8_t* pixel, const coloruniv& colour, uint8_t t);

// The rule itself, once per layout: colour (a pixel of the layout) laid
// with transparency t over base, the result into out (base or colour may
// be out). Inline, so that the paint members and the layer rows' over rule
// (the new pixel over the old one) each take it without a copy.
using tlayrule = void (*)(const uint8_t* base, const uint8_t* colour, uint8_t t, uint8_t* out);

inline uint16_t RuleWord(const uint8_t* p, int32_t i) {
  uint16_t v;
  std::memcpy(&v, p + 2 * i, 2);
  return v;
}
inline void RuleSetWord(uint8_t* p, int32_t i, uint16_t v) { std::memcpy(p + 2 * i, &v, 2); }
inline float RuleFloat(const uint8_t* p, int32_t i) {
  float v;
  std::memcpy(&v, p + 4 * i, 4);
  return v;
}

inline void LayRGB8(const uint8_t* d, const uint8_t* s, uint8_t t, uint8_t* o) {
  CompositeRGBTB(d[0], d[1], d[2], d[3], s[0], s[1], s[2], t, o[0], o[1], o[2], o[3]);
}
inline void LayLab8(const uint8_t* d, const uint8_t* s, uint8_t t, uint8_t* o) {
  CompositeLabTB(d[0], d[1], d[2], d[3], s[0], s[1], s[2], t, o[0], o[1], o[2], o[3]);
}
inline void LayCMYK8(const uint8_t* d, const uint8_t* s, uint8_t t, uint8_t* o) {
  CompositeCMYKTB(d[0], d[1], d[2], d[3], d[4], s[0], s[1], s[2], s[3], t, o[0], o[1], o[2], o[3],
                  o[4]);
}
inline void LayGrey8(const uint8_t* d, const uint8_t* s, uint8_t t, uint8_t* o) {
  CompositeGreyTB(d[0], d[1], s[0], t, o[0], o[1]);
}
// 16-bit RGB and Lab share the rule: Lab's a and b mix like L.
inline void LayRGB16(const uint8_t* d, const uint8_t* s, uint8_t t, uint8_t* o) {
  uint16_t r, g, b;
  CompositeRGB16TB(RuleWord(d, 0), RuleWord(d, 1), RuleWord(d, 2), d[6], RuleWord(s, 0),
                   RuleWord(s, 1), RuleWord(s, 2), t, r, g, b, o[6]);
  RuleSetWord(o, 0, r), RuleSetWord(o, 1, g), RuleSetWord(o, 2, b);
}
inline void LayCMYK16(const uint8_t* d, const uint8_t* s, uint8_t t, uint8_t* o) {
  uint16_t c, m, y, k;
  CompositeCMYK16TB(RuleWord(d, 0), RuleWord(d, 1), RuleWord(d, 2), RuleWord(d, 3), d[8],
                    RuleWord(s, 0), RuleWord(s, 1), RuleWord(s, 2), RuleWord(s, 3), t, c, m, y, k,
                    o[8]);
  RuleSetWord(o, 0, c), RuleSetWord(o, 1, m), RuleSetWord(o, 2, y), RuleSetWord(o, 3, k);
}
inline void LayGrey16(const uint8_t* d, const uint8_t* s, uint8_t t, uint8_t* o) {
  uint16_t v;
  CompositeGrey16TB(RuleWord(d, 0), d[2], RuleWord(s, 0), t, v, o[2]);
  RuleSetWord(o, 0, v);
}
inline void LayHDR(const uint8_t* d, const uint8_t* s, uint8_t t, uint8_t* o) {
  float f[3];
  CompositeFloatRGBTB(RuleFloat(d, 0), RuleFloat(d, 1), RuleFloat(d, 2), d[12], RuleFloat(s, 0),
                      RuleFloat(s, 1), RuleFloat(s, 2), t, f[0], f[1], f[2], o[12]);
  std::memcpy(o, f, sizeof f);
}

inline constexpr tlayrule layrules[pixellayoutcount] = {
    LayRGB8, LayLab8, LayCMYK8, LayGrey8, LayRGB16, LayRGB16, LayCMYK16, LayGrey16, LayHDR,
};

template <int32_t LI>
void PaintPixel(uint8_t* pixel, const coloruniv& colour, uint8_t t) {
  layrules[LI](pixel, reinterpret_cast<const uint8_t*>(&colour), t, pixel);
}

inline constexpr tpaintpixel paintpixels[pixellayoutcount] = {
    PaintPixel<0>, PaintPixel<1>, PaintPixel<2>, PaintPixel<3>, PaintPixel<4>,
    PaintPixel<5>, PaintPixel<6>, PaintPixel<7>, PaintPixel<8>,
};

// The routine of an image's layout; nil for a mode outside 1..5.
tpaintpixel PaintPixelFor(int32_t colormode, int32_t channelsize);

}  // namespace tobra
