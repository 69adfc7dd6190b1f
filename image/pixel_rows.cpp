/*
 * Gathers, for each pixel layout, the routines that combine rows and turn them into screen pixels.
 * The screen-row templates bring routines with different parameters to one signature, and the
 * pixel functions write B, G, R and a zero byte. Callers take an entry of layoutrows by layout
 * index and call through it, so the table's order and the pixel sizes given to the templates must
 * agree with the layouts.
 */
#include "image/pixel_rows.h"

#include <cstring>

#include "helpers/lcms_adapter.h"
#include "image/blendmodes.h"
#include "image/display.h"
#include "image/memory.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/little_endian.h"
#include "platform/screen/caspeno_colors.h"

namespace tobra {

namespace {

// ---- Screen rows ----

// Converted rows pass the composite row as it is (its pixel 0 is x1); the
// direct converters index it from image pixel 0, so it is shifted back.
template <tmemconverter CONVERT>
void Converted(float, int32_t x1, int32_t y, int32_t x2, int32_t handle, const uint8_t* row) {
  // The byte range includes its last byte and counts 4 bytes a pixel whatever the source layout:
  // pixels 2..5 are bytes 8..23.
  MemoryRowWriteConverted(0, x1 * 4, y, x2 * 4 + 3, handle, row, CONVERT, 0);
}

template <void (*DIRECT)(int32_t, int32_t, int32_t, int32_t, const uint8_t*), int32_t PS>
void Direct(float, int32_t x1, int32_t y, int32_t x2, int32_t handle, const uint8_t* row) {
  // With 8-byte pixels and x1 = 10 the range starts at byte 80 and the row pointer moves back by
  // 80, so byte 80 is the row's first one.
  DIRECT(x1 * PS, y, x2 * PS + PS - 1, handle, row - static_cast<int64_t>(x1) * PS);
}

// Kept apart from Direct because the HDR routine also needs the exposure.
void DirectHDR(float exposure, int32_t x1, int32_t y, int32_t x2, int32_t handle,
               const uint8_t* row) {
  ScreenRowHDR(exposure, x1 * 16, y, x2 * 16 + 15, handle, row - static_cast<int64_t>(x1) * 16);
}

// ---- Screen pixels ----

inline void Put(uint8_t* d, int32_t r, int32_t g, int32_t b) {
  d[0] = static_cast<uint8_t>(b);
  d[1] = static_cast<uint8_t>(g);
  d[2] = static_cast<uint8_t>(r);
  d[3] = 0;
}

// A channel of a 16-bit layout as its high byte.
inline int32_t High(const uint8_t* s, int32_t c) { return LoadLE16(s + 2 * c) >> 8; }

// Black takes its share first and the ink fills part of the rest: ink 0.5 with k 0.5 gives v =
// 0.75, which is 63.75 before rounding. The limit on v keeps the result from going below 0.
inline int32_t InkToScreen(float ink, float k, float kk) {
  float v = ink * kk + k;
  if (v > 1.0f) v = 1.0f;
  return RoundFloat(255.0f * (1.0f - v));
}

inline void CMYKPixel(int32_t c, int32_t m, int32_t y, int32_t k, uint8_t* d) {
  const float kf = bytefloattable[k];
  float kk = 1.0f - kf;
  // With full black the factor becomes tiny instead of zero; v still comes out as 1 and the
  // channels as 0.
  if (kk == 0.0f) kk = 0.00000001f;
  Put(d, InkToScreen(bytefloattable[c], kf, kk), InkToScreen(bytefloattable[m], kf, kk),
      InkToScreen(bytefloattable[y], kf, kk));
}

inline void LabPixel(int32_t l, int32_t a, int32_t b, uint8_t* d) {
  uint8_t r, g, bl;
  // Without colour management there is no Lab transform: show lightness.
  if (!LabToRgbPixel(static_cast<uint8_t>(l), static_cast<uint8_t>(a), static_cast<uint8_t>(b), r,
                     g, bl))
    r = g = bl = static_cast<uint8_t>(l);
  Put(d, r, g, bl);
}

inline int32_t HDRChannel(float e, float v) {
  const float s = e * v;
  if (!(s > 0.0f)) return 0;  // negative and NaN show as 0
  // Limiting the float before rounding also catches infinity, which has no integer value.
  if (s > 255.0f) return 255;
  return RoundFloat(s);
}

void PixelsRGB8(float, const uint8_t* s, int32_t count, uint8_t* d) {
  RgbRowToColor32(s, 4, count, d);
}

// One pixel at a time through PIXEL(source, destination), PS bytes apart.
template <void (*PIXEL)(const uint8_t*, uint8_t*), int32_t PS>
void Pixels(float, const uint8_t* s, int32_t count, uint8_t* d) {
  // Source and destination advance by different steps, as a screen pixel takes 4 bytes in each
  // case.
  for (int32_t i = 0; i < count; ++i, s += PS, d += 4) PIXEL(s, d);
}

void Lab8(const uint8_t* s, uint8_t* d) { LabPixel(s[0], s[1], s[2], d); }
void CMYK8(const uint8_t* s, uint8_t* d) { CMYKPixel(s[0], s[1], s[2], s[3], d); }
// The plain members build the screen pixel as one 32-bit store.
inline void PutWord(uint8_t* d, uint32_t r, uint32_t g, uint32_t b) {
  // On a little-endian machine this stores B, G, R, 0, the same order as Put. Nothing is cut to a
  // byte here, so each channel must already be at most 255 or it would spill into its neighbour.
  const uint32_t v = r << 16 | g << 8 | b;
  std::memcpy(d, &v, 4);
}
void Grey8(const uint8_t* s, uint8_t* d) { PutWord(d, s[0], s[0], s[0]); }
void RGB16(const uint8_t* s, uint8_t* d) {
  PutWord(d, uint32_t(High(s, 0)), uint32_t(High(s, 1)), uint32_t(High(s, 2)));
}
void Lab16(const uint8_t* s, uint8_t* d) { LabPixel(High(s, 0), High(s, 1), High(s, 2), d); }
void CMYK16(const uint8_t* s, uint8_t* d) {
  CMYKPixel(High(s, 0), High(s, 1), High(s, 2), High(s, 3), d);
}
void Grey16(const uint8_t* s, uint8_t* d) {
  const uint32_t v = uint32_t(High(s, 0));
  PutWord(d, v, v, v);
}

void PixelsHDR(float exposure, const uint8_t* s, int32_t count, uint8_t* d) {
  float e = 255.0f * exposure;
  // A negative or NaN exposure becomes 0, which shows the row as black.
  if (!(e > 0.0f)) e = 0.0f;
  for (int32_t i = 0; i < count; ++i, s += 16, d += 4) {
    float c[3];
    // Copies the three colour floats of a 16-byte pixel, with no demand on the alignment of the
    // row.
    std::memcpy(c, s, 12);
    Put(d, HDRChannel(e, c[0]), HDRChannel(e, c[1]), HDRChannel(e, c[2]));
  }
}

}  // namespace

// The Lab layouts reuse the RGB over routines of the same depth. A null blend entry must be tested
// before calling. The extern declaration in the header is what makes this constexpr table visible
// to other files.
constexpr tlayoutrows layoutrows[pixellayoutcount] = {
    {OverRowRGB8, BlendRowRGB8, Converted<ScreenRowRGB8>, PixelsRGB8},
    {OverRowRGB8, BlendRowLab8, Converted<ScreenRowLab8>, Pixels<Lab8, 4>},
    {OverRowCMYK8, BlendRowCMYK8, Direct<ScreenRowCMYK8, 8>, Pixels<CMYK8, 8>},
    {OverRowGray8, BlendRowGray8, Direct<ScreenRowGray8, 2>, Pixels<Grey8, 2>},
    // The 16-bit layouts have no blend modes.
    {OverRowRGB16, nullptr, Direct<ScreenRowRGB16, 8>, Pixels<RGB16, 8>},
    {OverRowRGB16, nullptr, Converted<ScreenRowLab16>, Pixels<Lab16, 8>},
    {OverRowCMYK16, nullptr, Direct<ScreenRowCMYK16, 16>, Pixels<CMYK16, 16>},
    {OverRowGray16, nullptr, Converted<ScreenRowGray16>, Pixels<Grey16, 4>},
    {OverRowHDR, BlendRowHDR, DirectHDR, PixelsHDR},
};

// Callers must test for null before they start painting, since an unknown mode has no routine.
tpaintpixel PaintPixelFor(int32_t colormode, int32_t channelsize) {
  const int32_t i = PixelLayoutIndex(colormode, channelsize);
  return i < 0 ? nullptr : paintpixels[i];
}

}  // namespace tobra
