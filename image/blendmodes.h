// Blend-mode kernels: before a layer row is laid over the composite, its
// colour channels are replaced by a function of the layer colour and the
// composite colour under it. The over rule that follows (overcomp.h) then
// applies pixel transparency, mask and layer transparency the same way in
// every mode. One kernel per 8-bit format and one for HDR; the 16-bit
// formats have none. Modes 33..255 belong to plug-in modules.
#pragma once
#include <cstdint>

namespace tobra {

// Built-in modes. 1 (Normal) and the separators 2, 12, 19, 28 and 32 leave
// the row unchanged.
// clang-format off
enum : int32_t {
  blendnormal = 1, blendmultiply = 3, blendscreen = 4, blendcolor = 5, blendoverlay = 6,
  blenddifference = 7, blendnegation = 8, blendexclusion = 9, blendaverage = 10,
  blendchessboard = 11, blendlighten = 13, blenddarken = 14, blendsoftlight = 15,
  blendhardlight = 16, blendcolordodge = 17, blendcolorburn = 18, blendreflect = 20,
  blendglow = 21, blendfreeze = 22, blendheat = 23, blendaddition = 24, blendsubtraction = 25,
  blendinterpolation = 26, blendstamp = 27, blendhue = 29, blendsaturation = 30,
  blendluminosity = 31, firstpluginblendmode = 33
};
// clang-format on

// The blend procedure of a plug-in module: rewrites count pixels of the
// layer row (the image's own layout) from the composite row under them.
using tpluginblendproc = void (*)(int32_t parameter, int32_t x, int32_t y, int32_t count,
                                  const uint8_t* compositerow, uint8_t* layerrow);
struct tpluginblendmode {
  int32_t parameter;
  tpluginblendproc proc;
};
// The module registry's blend-mode table, k = 1, 2, ... serving mode 32 + k;
// nil (the default) or a nil result: no module, the row stays unchanged.
extern const tpluginblendmode* (*pluginblendmodehook)(int32_t k);

// screentable[a][b] = round(a + b - a b / 255); cosinetable[v] =
// round(64 - 64 cos(v pi / 255)).
extern uint8_t screentable[256][256];
extern uint8_t cosinetable[256];

// Builds screentable and cosinetable (and the shared product tables they
// sit beside when those are not made yet). Idempotent.
void InitBlendModeTables();

// (image id, layer row, composite row, x, y, count, mode): x and y are the
// image position of the first pixel (Chessboard and plug-ins use them).
// Pixel steps are the formats' own: RGB and Lab 4, CMYK 8, grey 2, HDR 16.
// RGB and Lab skip layer pixels of transparency 255 (except Chessboard);
// grey, CMYK and HDR process every pixel. Lab bytes are blended as stored
// (a and b unsigned around 128), exactly like R, G and B.
void BlendRowRGB8(int32_t image, uint8_t* layerrow, const uint8_t* compositerow, int32_t x,
                  int32_t y, int32_t count, int32_t mode);
void BlendRowLab8(int32_t image, uint8_t* layerrow, const uint8_t* compositerow, int32_t x,
                  int32_t y, int32_t count, int32_t mode);
void BlendRowCMYK8(int32_t image, uint8_t* layerrow, const uint8_t* compositerow, int32_t x,
                   int32_t y, int32_t count, int32_t mode);
void BlendRowGray8(int32_t image, uint8_t* layerrow, const uint8_t* compositerow, int32_t x,
                   int32_t y, int32_t count, int32_t mode);
// Float channels, 1.0 = the top of the 8-bit range. Modes without a float
// formula (Overlay, Exclusion, Soft/Hard light, dodge, burn, Reflect .. Heat,
// Interpolation, Stamp, Hue, Saturation, Luminosity) use the 8-bit formula
// on the channels clamped to 0..1 and scaled to bytes.
void BlendRowHDR(int32_t image, uint8_t* layerrow, const uint8_t* compositerow, int32_t x,
                 int32_t y, int32_t count, int32_t mode);

// One 8-bit channel in the per-channel modes (not Color, Chessboard, Hue,
// Saturation, Luminosity): a the composite value, b the layer value.
uint8_t BlendChannel8(int32_t mode, int32_t a, int32_t b);

}  // namespace tobra
