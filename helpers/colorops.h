// colorops: the shared pixel and colour routines. Rounding, the one random
// generator, table-driven mixing and compositing of pixels that carry a
// transparency byte (0 opaque, 255 invisible), HSV and CMYK conversions,
// universal colour values with their writers, and Gaussian blur of 8-bit
// masks. Stateless apart from randseed; every routine may run on any thread
// once the tables of caspeno_tables are built (InitBlendTables and
// PrecalcMulTables).
//
// Lab pixels use one encoding everywhere: L 0..255, a and b unsigned with
// 128 as zero (Little CMS's 8-bit Lab); 16-bit values are the 8-bit ones
// times 257.
#pragma once
#include <atomic>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tobra {

// ---- Rounding, random numbers and scalar helpers --------------------------

// floor(x + 0.5): halves go up, towards positive infinity, for negative
// numbers too (-2.5 gives -2, 0.49999997 gives 0). Callers that compute in
// double round their value to a float first; several results depend on it.
// Outside the int32 range the result saturates; NaN gives INT32_MIN.
inline int32_t RoundFloat(float x) {
  // 2x + 0.5 is exact in double, rounding it to nearest-even and halving by
  // an arithmetic shift gives floor(x + 0.5) without a branch.
  const double d = 2.0 * static_cast<double>(x) + 0.5;
  if (x >= 2147483647.0f) return INT32_MAX;
#if defined(__SSE2__)
  int64_t n = _mm_cvtsd_si64(_mm_set_sd(d)) >> 1;
#else
  int64_t n = (d != d) ? INT64_MIN : static_cast<int64_t>(__builtin_nearbyint(d));
  n >>= 1;
#endif
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

// The program's one random generator state. It starts at 0; RandomizeSeed
// sets it from the clock at start-up. Threads share the one sequence and may
// interleave it (relaxed load and store, no read-modify-write).
extern std::atomic<uint32_t> randseed;

// One step of the generator in place: the callers that expand it (layer ids,
// brush dabs, colour jitter) share this sequence with RandomInt.
inline uint32_t NextRandSeed() {
  const uint32_t s = randseed.load(std::memory_order_relaxed) * 1664525u + 1013904223u;
  randseed.store(s, std::memory_order_relaxed);
  return s;
}

// randseed := the millisecond clock (GetMilliseconds).
void RandomizeSeed();
// 0..n-1 for 1 <= n <= 65536 from the upper 16 bits of the next state;
// n = 0 gives 0; above 65536 the product wraps (never above 65535).
inline int32_t RandomInt(int32_t n) {
  const uint32_t s = NextRandSeed();
  return static_cast<int32_t>((static_cast<uint32_t>(n) * (s >> 16)) >> 16);
}

// Each channel c1 + round((255 - t)(c2 - c1) / 255): t is the transparency
// of the second colour (0 gives it, 255 gives the first). Channels 0..255.
void MixRGB(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2, int32_t t,
            int32_t& r, int32_t& g, int32_t& b);
// BT.709 luma 0..255 of 0..255 channels.
int32_t LumaInt(int32_t r, int32_t g, int32_t b);
// LumaInt of each of count 4-byte pixels (red, green, blue first), by
// integer sums: whole rows at the speed of a table look-up.
void LumaLevelsRGB8(const uint8_t* pixels, int32_t count, uint8_t* levels);
// The same weighted sum of float channels, unscaled.
float LumaFloat(float r, float g, float b);

// Minimum and maximum; on equal values the earliest argument wins.
float Min2Float(float a, float b);
float Min3Float(float a, float b, float c);
float Max3Float(float a, float b, float c);
int32_t Min3Int(int32_t a, int32_t b, int32_t c);
int32_t Min4Int(int32_t a, int32_t b, int32_t c, int32_t d);
int32_t Max4Int(int32_t a, int32_t b, int32_t c, int32_t d);

// ---- Compositing with transparency ----------------------------------------
// A source pixel (channels, ts) laid over a destination pixel (channels,
// td). Five cases, tested in order: ts 0 gives the source; ts 255 the
// destination with td; td 0 the source over an opaque destination; td 255
// the source with ts; otherwise the weighted mix, transparency
// round(td ts / 255). 8-bit layouts use the tables, float RGB single
// precision, 16-bit layouts single-precision weights with RoundFloat.
// The integer forms return what the rule computes (256 is possible where the
// weights of a table cell add up to 256); the byte and 16-bit forms store it
// saturated, so white over white stays white. Channels and transparencies
// must lie in their ranges (0..255, 0..65535): the tables are indexed by
// them.

void CompositeRGBT(int32_t dr, int32_t dg, int32_t db, int32_t td, int32_t sr, int32_t sg,
                   int32_t sb, int32_t ts, int32_t& r, int32_t& g, int32_t& b, int32_t& t);
void CompositeRGBTB(int32_t dr, int32_t dg, int32_t db, int32_t td, int32_t sr, int32_t sg,
                    int32_t sb, int32_t ts, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& t);
void CompositeGreyT(int32_t dv, int32_t td, int32_t sv, int32_t ts, int32_t& v, int32_t& t);
void CompositeGreyTB(int32_t dv, int32_t td, int32_t sv, int32_t ts, uint8_t& v, uint8_t& t);
void CompositeCMYKT(int32_t dc, int32_t dm, int32_t dy, int32_t dk, int32_t td, int32_t sc,
                    int32_t sm, int32_t sy, int32_t sk, int32_t ts, int32_t& c, int32_t& m,
                    int32_t& y, int32_t& k, int32_t& t);
void CompositeCMYKTB(int32_t dc, int32_t dm, int32_t dy, int32_t dk, int32_t td, int32_t sc,
                     int32_t sm, int32_t sy, int32_t sk, int32_t ts, uint8_t& c, uint8_t& m,
                     uint8_t& y, uint8_t& k, uint8_t& t);
// Lab in the shared encoding (a and b 0..255, 128 zero): a and b mix like L.
void CompositeLabTB(int32_t dl, int32_t da, int32_t db, int32_t td, int32_t sl, int32_t sa,
                    int32_t sb, int32_t ts, uint8_t& l, uint8_t& a, uint8_t& b, uint8_t& t);
void CompositeFloatRGBTB(float dr, float dg, float db, uint8_t td, float sr, float sg, float sb,
                         uint8_t ts, float& r, float& g, float& b, uint8_t& t);
void CompositeFloatRGBT(float dr, float dg, float db, uint8_t td, float sr, float sg, float sb,
                        uint8_t ts, float& r, float& g, float& b, int32_t& t);
void CompositeRGB16T(int32_t dr, int32_t dg, int32_t db, uint8_t td, int32_t sr, int32_t sg,
                     int32_t sb, uint8_t ts, int32_t& r, int32_t& g, int32_t& b, int32_t& t);
void CompositeRGB16TB(int32_t dr, int32_t dg, int32_t db, uint8_t td, int32_t sr, int32_t sg,
                      int32_t sb, uint8_t ts, uint16_t& r, uint16_t& g, uint16_t& b, uint8_t& t);
void CompositeCMYK16T(int32_t dc, int32_t dm, int32_t dy, int32_t dk, uint8_t td, int32_t sc,
                      int32_t sm, int32_t sy, int32_t sk, uint8_t ts, int32_t& c, int32_t& m,
                      int32_t& y, int32_t& k, int32_t& t);
void CompositeCMYK16TB(int32_t dc, int32_t dm, int32_t dy, int32_t dk, uint8_t td, int32_t sc,
                       int32_t sm, int32_t sy, int32_t sk, uint8_t ts, uint16_t& c, uint16_t& m,
                       uint16_t& y, uint16_t& k, uint8_t& t);
void CompositeGrey16T(int32_t dv, uint8_t td, int32_t sv, uint8_t ts, int32_t& v, int32_t& t);
void CompositeGrey16TB(int32_t dv, uint8_t td, int32_t sv, uint8_t ts, uint16_t& v, uint8_t& t);

// The row form of CompositeRGBTB that layer loops use: count pixels of
// source (r, g, b, transparency bytes) laid over dest in place; the result
// equals CompositeRGBTB pixel by pixel.
void CompositeRowRGBT(uint8_t* dest, const uint8_t* source, int32_t count);
// The same with each source transparency t first made effective: opacity
// 255 - t scaled by the pixel's mask byte (mask may be null) and by
// shown / 255, each product rounded like multable; the result is
// 255 - multable[multable[255 - t][m]][shown].
void CompositeRowRGBTWeighted(uint8_t* dest, const uint8_t* source, const uint8_t* mask,
                              int32_t shown, int32_t count);
// The leading opaque pixels of an r, g, b, transparency row written as
// 0x00RRGGBB screen pixels (bytes b, g, r, 0); returns how many there were.
// streamed: the stores go past the cache, for a screen composite larger
// than the cache that nothing reads back soon (an aligned screen only);
// FenceStreamedStores must follow before another thread reads them.
int32_t OpaqueRowToScreen(const uint8_t* source, uint8_t* screen, int32_t count,
                          bool streamed = false);
void FenceStreamedStores();
// One colour laid over count pixels in place, each with its own source
// transparency ts[i] (255 leaves the pixel as it is): pixels of three
// 16-bit words, the transparency byte and a spare byte, by the rule of
// CompositeRGB16TB; pixels of three floats, the transparency byte and
// padding to 16 bytes, by the rule of CompositeFloatRGBTB. The results
// equal theirs pixel by pixel.
void CompositeRowRGB16Colour(uint8_t* dest, const int32_t (&colour)[3], const uint8_t* ts,
                             int32_t count);
void CompositeRowFloatRGBColour(uint8_t* dest, const float (&colour)[3], const uint8_t* ts,
                                int32_t count);

// ---- HSV, CMYK and transparency access ------------------------------------
// HSVToRGB maps a full turn of hue to 256 units, RGBToHSV to 255 (they are
// not exact inverses). CMYK is 0 no ink .. 255 full ink, full black
// generation. RGB and CMYK inputs of the float-based ones must be 0..255.

void HSVToRGB(int32_t h, int32_t s, int32_t v, int32_t& r, int32_t& g, int32_t& b);
void RGBToHSV(int32_t r, int32_t g, int32_t b, int32_t& h, int32_t& s, int32_t& v);
void RGBToCMYK(uint8_t r, uint8_t g, uint8_t b, uint8_t& c, uint8_t& m, uint8_t& y, uint8_t& k);
void RGBToCMYKInt(int32_t r, int32_t g, int32_t b, int32_t& c, int32_t& m, int32_t& y, int32_t& k);
void CMYKToRGB(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t& r, uint8_t& g, uint8_t& b);
void CMYKToRGBInt(int32_t c, int32_t m, int32_t y, int32_t k, int32_t& r, int32_t& g, int32_t& b);
// Second entries with the same behaviour.
void HSVToRGBAlt(int32_t h, int32_t s, int32_t v, int32_t& r, int32_t& g, int32_t& b);
void RGBToHSVAlt(int32_t r, int32_t g, int32_t b, int32_t& h, int32_t& s, int32_t& v);
void RGBToCMYKAlt(uint8_t r, uint8_t g, uint8_t b, uint8_t& c, uint8_t& m, uint8_t& y, uint8_t& k);
void CMYKToRGBAlt(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t& r, uint8_t& g, uint8_t& b);

// ---- Universal colour values -----------------------------------------------

struct tRGBa {
  uint8_t r, g, b, a;
};

// One pixel of any colour mode (1 RGB, 2 Lab, 3 CMYK, 4 grey, 5 HDR) and
// channel size (depth 1, 2 or 4 bytes; 4 is float, HDR only), laid out as a
// layer row stores it. The transparency is one byte, the first of its
// channel, at every depth.
union coloruniv {
  struct {
    uint8_t red, green, blue, transparency;
  } rgb8;
  struct {
    uint8_t cyan, magenta, yellow, black, transparency, extra[3];
  } cmyk8;
  struct {
    uint8_t grey, transparency;
  } grey8;
  struct {
    uint8_t l, a, b, transparency;
  } lab8;  // a, b: 128 is zero
  uint8_t ch8[8];
  struct {
    uint16_t red, green, blue;
    uint8_t transparency, further;
  } rgb16;
  struct {
    uint16_t cyan, magenta, yellow, black;
    uint8_t transparency, further;
    uint16_t extra[3];
  } cmyk16;
  struct {
    uint16_t grey;
    uint8_t transparency, further;
  } grey16;
  struct {
    uint16_t l, a, b;
    uint8_t transparency, further;
  } lab16;  // a, b: 32896 is zero
  uint16_t ch16[8];
  struct {
    float red, green, blue;
    uint8_t transparency, further[3];
  } rgbf;
  int32_t ints[3];
  uint16_t word;
  uint32_t dword;
  uint64_t qword;
  uint8_t bytes16[16];
  uint8_t bytes6[6];
  uint8_t bytes12[12];
  tRGBa rgba;
  uint8_t bytes4[4];
};
static_assert(sizeof(coloruniv) == 16);
using pcoloruniv = coloruniv*;

// The transparency byte of a value (or row pixel) of this depth and mode:
// byte 4/5/2 (RGB and Lab / CMYK / grey) at depth 1, 7/9/3 at depth 2, 13
// at any other depth.
uint8_t GetPixelAlpha(const coloruniv& color, int32_t depth, int32_t mode);
void SetPixelAlpha(coloruniv& color, int32_t value, int32_t depth, int32_t mode);
int32_t PixelAlphaOffset(int32_t depth, int32_t mode);

// Colour writers. Each stores only the channels and transparency byte of its
// target (model, depth), so it may point straight at a pixel inside a row
// (the pointer forms; no alignment needed); every other byte keeps its
// content, and a target a writer does not cover is left unchanged. Integer
// inputs are not clamped: fields take the low 8 or 16 bits. Conversions into
// or out of Lab need colour management; without it those targets are left
// unchanged.
void ColorFromRGB8(int32_t model, int32_t depth, int32_t r, int32_t g, int32_t b, uint8_t t,
                   void* out);
void ColorFromRGB16(int32_t model, int32_t depth, int32_t r, int32_t g, int32_t b, uint8_t t,
                    void* out);
void ColorFromCMYK8(int32_t model, int32_t depth, int32_t c, int32_t m, int32_t y, int32_t k,
                    uint8_t t, void* out);
void ColorFromCMYK16(int32_t model, int32_t depth, int32_t c, int32_t m, int32_t y, int32_t k,
                     uint8_t t, void* out);
// Lab in the shared encoding: L, a, b 0..255 (a and b 128 zero), 16-bit
// 0..65535 (32896 zero).
void ColorFromLab8(int32_t model, int32_t depth, int32_t l, int32_t a, int32_t b, uint8_t t,
                   void* out);
void ColorFromLab16(int32_t model, int32_t depth, int32_t l, int32_t a, int32_t b, uint8_t t,
                    void* out);
void ColorFromFloatRGB(int32_t model, int32_t depth, uint8_t t, float r, float g, float b,
                       void* out);
// Converts a value of one mode and depth into another; source and out may be
// the same value.
void ConvertColorUniv(const void* source, int32_t sourcemodel, int32_t sourcedepth, void* out,
                      int32_t targetmodel, int32_t targetdepth);

inline void ColorFromRGB8(int32_t model, int32_t depth, int32_t r, int32_t g, int32_t b, uint8_t t,
                          coloruniv& out) {
  ColorFromRGB8(model, depth, r, g, b, t, static_cast<void*>(&out));
}
inline void ColorFromRGB16(int32_t model, int32_t depth, int32_t r, int32_t g, int32_t b, uint8_t t,
                           coloruniv& out) {
  ColorFromRGB16(model, depth, r, g, b, t, static_cast<void*>(&out));
}
inline void ColorFromCMYK8(int32_t model, int32_t depth, int32_t c, int32_t m, int32_t y, int32_t k,
                           uint8_t t, coloruniv& out) {
  ColorFromCMYK8(model, depth, c, m, y, k, t, static_cast<void*>(&out));
}
inline void ColorFromCMYK16(int32_t model, int32_t depth, int32_t c, int32_t m, int32_t y,
                            int32_t k, uint8_t t, coloruniv& out) {
  ColorFromCMYK16(model, depth, c, m, y, k, t, static_cast<void*>(&out));
}
inline void ColorFromLab8(int32_t model, int32_t depth, int32_t l, int32_t a, int32_t b, uint8_t t,
                          coloruniv& out) {
  ColorFromLab8(model, depth, l, a, b, t, static_cast<void*>(&out));
}
inline void ColorFromLab16(int32_t model, int32_t depth, int32_t l, int32_t a, int32_t b, uint8_t t,
                           coloruniv& out) {
  ColorFromLab16(model, depth, l, a, b, t, static_cast<void*>(&out));
}
inline void ColorFromFloatRGB(int32_t model, int32_t depth, uint8_t t, float r, float g, float b,
                              coloruniv& out) {
  ColorFromFloatRGB(model, depth, t, r, g, b, static_cast<void*>(&out));
}
inline void ConvertColorUniv(const coloruniv& source, int32_t sourcemodel, int32_t sourcedepth,
                             coloruniv& out, int32_t targetmodel, int32_t targetdepth) {
  ConvertColorUniv(static_cast<const void*>(&source), sourcemodel, sourcedepth,
                   static_cast<void*>(&out), targetmodel, targetdepth);
}

// ---- Gaussian blur ----------------------------------------------------------
// Buffers: width x height bytes, rows without gaps. sigma = strength / 10;
// the kernel keeps taps -r..r (1 <= r <= 99) after cutting tails worth half
// a grey level, and the kept taps are normalised so a flat area stays flat.
// Strength 0 (no blur defined) leaves the data unchanged and gives r = 0.
// Each output sums its taps in order into a 32-bit float, every product
// formed exactly (fused multiply-add), then clamps to 0..255 and rounds with
// RoundFloat.

// The shared kernel: tap[100 + i] for offsets -100..100 (0 outside -r..r);
// returns r.
int32_t BuildGaussianKernel(int32_t strength, float (&tap)[201]);
// The same from a sigma of its own (blurs whose sigma is no tenth of an
// integer); a sigma of 0 gives no kernel and r = 0.
int32_t BuildGaussianKernelSigma(float sigma, float (&tap)[201]);
// Blurs in place (rows, then columns; edge pixels repeat); returns r.
int32_t GaussianBlur8(uint8_t* buffer, int32_t width, int32_t height, int32_t strength);
// Blurs a copy framed with r zero bytes on every side; returns the new
// buffer of (width + 2r) x (height + 2r) bytes (the caller frees it with
// MemFree) and stores its sizes. The source is left as it was; the out sizes
// may be the caller's own width and height variables.
uint8_t* GaussianBlurExpand(const uint8_t* source, int32_t width, int32_t height, int32_t strength,
                            int32_t& newwidth, int32_t& newheight);

}  // namespace tobra
