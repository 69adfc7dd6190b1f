// Layer over-compositors: one layer row laid over the composite row below it
// by the layer pixels' transparency, the layer mask and the layer's own
// transparency. Transparency stays transparency (0 opaque, 255 invisible).
// 8-bit members use only lookup tables; 16-bit and HDR members the same
// rule in single precision. Results saturate (255 over 255 stays 255).
#pragma once
#include <cstdint>

namespace tobra {

// invmultable[a][b] = 255 - round(a b / 255): with a and b opacities, the
// transparency of their product.
extern uint8_t invmultable[256][256];

// Builds invmultable (and the blend and product tables when they are not
// built yet). Idempotent.
void InitOverTables();

// round(v / 255) for 0 <= v <= 65025 (no halves occur there).
inline int32_t Div255(int32_t v) {
  v += 128;
  return (v + (v >> 8)) >> 8;
}

// What a member reads of the layer: whether its mask applies (present and
// enabled) and its own transparency 0..255.
struct toverlayer {
  bool maskon;
  int32_t transparency;
};

// Effective transparency of a layer pixel of transparency t under mask byte
// m (255 = shown): 255 for a masked pixel of t = 255.
inline int32_t OverAlpha(const toverlayer& layer, int32_t t, int32_t m) {
  if (layer.maskon) {
    if (t == 255) return 255;
    const int32_t a1 = invmultable[255 - t][m];
    return invmultable[255 - a1][255 - layer.transparency];
  }
  return invmultable[255 - t][255 - layer.transparency];
}

// (layer, count, composite row changed in place, layer row, mask row: one
// byte per pixel, read only when the mask applies). Pixel steps are the
// formats' own: RGB8/Lab8 4, CMYK8 8, grey8 2, RGB16/Lab16 8, CMYK16 16,
// grey16 4, HDR 16.
void OverRowRGB8(const toverlayer& layer, int32_t count, uint8_t* comp, const uint8_t* row,
                 const uint8_t* mask);
void OverRowCMYK8(const toverlayer& layer, int32_t count, uint8_t* comp, const uint8_t* row,
                  const uint8_t* mask);
// Grey follows the RGB rule on its one channel, composite transparency
// included, so transparent areas of grey images stay transparent.
void OverRowGray8(const toverlayer& layer, int32_t count, uint8_t* comp, const uint8_t* row,
                  const uint8_t* mask);
void OverRowRGB16(const toverlayer& layer, int32_t count, uint8_t* comp, const uint8_t* row,
                  const uint8_t* mask);
void OverRowCMYK16(const toverlayer& layer, int32_t count, uint8_t* comp, const uint8_t* row,
                   const uint8_t* mask);
void OverRowGray16(const toverlayer& layer, int32_t count, uint8_t* comp, const uint8_t* row,
                   const uint8_t* mask);
void OverRowHDR(const toverlayer& layer, int32_t count, uint8_t* comp, const uint8_t* row,
                const uint8_t* mask);
// The members pixel by pixel and channel by channel: the references their
// vector forms are proven bit-identical to.
void OverRowCMYK8Scalar(const toverlayer& layer, int32_t count, uint8_t* comp, const uint8_t* row,
                        const uint8_t* mask);
void OverRowGray8Scalar(const toverlayer& layer, int32_t count, uint8_t* comp, const uint8_t* row,
                        const uint8_t* mask);
void OverRowRGB16Scalar(const toverlayer& layer, int32_t count, uint8_t* comp, const uint8_t* row,
                        const uint8_t* mask);
void OverRowCMYK16Scalar(const toverlayer& layer, int32_t count, uint8_t* comp, const uint8_t* row,
                         const uint8_t* mask);
void OverRowGray16Scalar(const toverlayer& layer, int32_t count, uint8_t* comp, const uint8_t* row,
                         const uint8_t* mask);
void OverRowHDRScalar(const toverlayer& layer, int32_t count, uint8_t* comp, const uint8_t* row,
                      const uint8_t* mask);

// The member for a colour mode (1..5) and channel size, nil for none.
using toverrow = void (*)(const toverlayer&, int32_t, uint8_t*, const uint8_t*, const uint8_t*);
toverrow OverRowFor(int32_t colormode, int32_t channelsize);

}  // namespace tobra
