// HSV and CMYK conversions, transparency access and the colour writers of
// universal colour values.
#include <cstring>

#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/little_endian.h"

namespace tobra {
namespace {

// Any small nonzero value would do, since it is used when k is exactly 1. In RGBToCMYKInt the
// numerators are then 0, so c, m and y come out 0. In CMYKToRGBInt the sum is 1 or is clamped to
// 1, so r, g and b come out 0.
constexpr float kBlackDivisor = 1e-8f;  // keeps black from dividing by zero

// Field stores at an offset: a writer may be pointed at any pixel of a row.
inline void Put8(uint8_t* p, int offset, int32_t v) { p[offset] = static_cast<uint8_t>(v); }
// The cast keeps the low 16 bits, so a value above 65535 wraps instead of saturating. Offsets
// count bytes, not channels.
inline void Put16(uint8_t* p, int offset, int32_t v) {
  StoreLE16(p + offset, static_cast<uint16_t>(v));
}
inline void PutFloat(uint8_t* p, int offset, float v) { StoreLEFloat(p + offset, v); }
inline uint16_t Get16(const uint8_t* p, int offset) { return LoadLE16(p + offset); }
inline float GetFloat(const uint8_t* p, int offset) { return LoadLEFloat(p + offset); }

// The float rows look their inputs up in bytefloattable: only the low
// eight bits of an out-of-range integer index it.
inline float F(int32_t v) { return bytefloattable[v & 255]; }

// Rule 1: an 8-bit RGB colour stored into any target the RGB writer covers.
void StoreRGB8(int32_t model, int32_t depth, int32_t r, int32_t g, int32_t b, uint8_t t,
               uint8_t* p) {
  if (depth == 1 || depth == 2) {
    // 257 widens a byte to the full 16-bit range by repeating it: 255 becomes 65535 and 0x12
    // becomes 0x1212.
    const int32_t scale = depth == 1 ? 1 : 257;
    const auto put = depth == 1 ? Put8 : Put16;
    switch (model) {
      case 1:
        put(p, 0, r * scale);
        put(p, depth, g * scale);
        put(p, 2 * depth, b * scale);
        // Transparency stays a single byte at both depths. At depth 2 it sits at offset 6, and
        // byte 7 keeps whatever it held.
        p[3 * depth] = t;
        return;
      case 2: {
        uint8_t l, a, bb;
        // The conversion comes before the first store, so a failure leaves the target pixel
        // exactly as it was.
        if (!RgbToLabPixel(static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                           static_cast<uint8_t>(b), l, a, bb))
          return;  // colour management is off: no Lab to store
        put(p, 0, l * scale);
        put(p, depth, a * scale);
        put(p, 2 * depth, bb * scale);
        p[3 * depth] = t;
        return;
      }
      case 3: {
        uint8_t c, m, y, k;
        RGBToCMYK(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), c, m,
                  y, k);
        put(p, 0, c * scale);
        put(p, depth, m * scale);
        put(p, 2 * depth, y * scale);
        put(p, 3 * depth, k * scale);
        p[4 * depth] = t;
        return;
      }
      case 4:
        // A plain mean, not a weighted brightness, and the division truncates: 10, 20, 31 add up
        // to 61 and give 20.
        put(p, 0, ((r + g + b) / 3) * scale);
        p[depth] = t;
        return;
      default: return;
    }
  }
  // Float pixels keep transparency as a byte at offset 12, after three 4-byte channels. Any other
  // pairing of model and depth falls through and writes nothing.
  if (depth == 4 && model == 5) {
    PutFloat(p, 0, F(r));
    PutFloat(p, 4, F(g));
    PutFloat(p, 8, F(b));
    p[12] = t;
  }
}

// The CMYK writers' targets other than CMYK: through CMYKToRGB; at depth 4
// the float view, whatever the model.
void StoreCMYKAsRGB(int32_t model, int32_t depth, int32_t c, int32_t m, int32_t y, int32_t k,
                    uint8_t t, uint8_t* p) {
  uint8_t r, g, b;
  CMYKToRGB(static_cast<uint8_t>(c), static_cast<uint8_t>(m), static_cast<uint8_t>(y),
            static_cast<uint8_t>(k), r, g, b);
  // Depth is tested before the model, so here a float target does not need model 5 as it does in
  // StoreRGB8.
  if (depth == 4) {
    PutFloat(p, 0, bytefloattable[r]);
    PutFloat(p, 4, bytefloattable[g]);
    PutFloat(p, 8, bytefloattable[b]);
    p[12] = t;
  } else if (model == 1 || model == 2 || model == 4) {
    // Depths other than 1 and 2 are turned away inside StoreRGB8, so they leave the target
    // untouched.
    StoreRGB8(model, depth, r, g, b, t, p);
  }
}

// 32-bit arithmetic of HSVToRGB, unsigned where shifted.
void HSVCore(int32_t h, int32_t s, int32_t v, int32_t& r, int32_t& g, int32_t& b) {
  // With no saturation the hue is not looked at, so even a hue out of range gives a grey of value
  // v.
  if (s == 0) {
    r = g = b = v;
    return;
  }
  // Six times the hue splits the circle into sextants of 256 steps: the high bits choose the
  // sextant, the low eight the position in it. Hue 43 gives 258, which is sextant 1 at position 2.
  // A negative hue turns into a huge unsigned number and ends in the default case.
  const uint32_t x = static_cast<uint32_t>(6 * h);
  const uint32_t f = x & 255u;
  const uint32_t sextant = x >> 8;
  const uint32_t us = static_cast<uint32_t>(s), uv = static_cast<uint32_t>(v);
  const int32_t p = static_cast<int32_t>(((255u - us) * uv) >> 8);
  // q falls and t rises across a sextant. For inputs in 0..255, us * f is at most 65025, so the
  // difference cannot go below zero, and 65535 * 255 fits in 32 bits. Hue 43 with s and v at 255
  // gives q = (65025 * 255) >> 16 = 253, hence the colour 253, 255, 0.
  const int32_t q = static_cast<int32_t>(((65535u - us * f) * uv) >> 16);
  const int32_t t = static_cast<int32_t>(((65535u - (255u - f) * us) * uv) >> 16);
  switch (sextant) {
    case 0:
      r = v;
      g = t;
      b = p;
      break;
    case 1:
      r = q;
      g = v;
      b = p;
      break;
    case 2:
      r = p;
      g = v;
      b = t;
      break;
    case 3:
      r = p;
      g = q;
      b = v;
      break;
    case 4:
      r = t;
      g = p;
      b = v;
      break;
    case 5:
      r = v;
      g = p;
      b = q;
      break;
    default: break;  // hue outside 0..255: the outputs are left as they were
  }
}

}  // namespace

// ---- HSV and CMYK ---------------------------------------------------------

void HSVToRGB(int32_t h, int32_t s, int32_t v, int32_t& r, int32_t& g, int32_t& b) {
  HSVCore(h, s, v, r, g, b);
}

// Value is the largest channel, saturation is the spread divided by it, and hue is the position
// between the two strongest channels, offset by sextant pair. For 255, 128, 0 the spread is full,
// so s is 255, and the hue is 0.502 / 6 * 255, rounded to 21.
void RGBToHSV(int32_t r, int32_t g, int32_t b, int32_t& h, int32_t& s, int32_t& v) {
  const float rf = F(r), gf = F(g), bf = F(b);
  float mx = rf;
  // v takes the caller's integer, not the looked-up float, so it needs no rounding. The
  // comparisons use the table values, and on a tie the earlier channel stays the maximum.
  v = r;
  if (gf > mx) {
    mx = gf;
    v = g;
  }
  if (bf > mx) {
    mx = bf;
    v = b;
  }
  float mn = rf;
  if (gf < mn) mn = gf;
  if (bf < mn) mn = bf;
  const float delta = mx - mn;
  // Black has a maximum of 0 and would divide by zero, so its saturation is set directly.
  s = mx != 0.0f ? RoundFloat(static_cast<float>(static_cast<double>(delta) / mx * 255.0)) : 0;
  // This return also guards the hue: a spread of 0 gives s = 0, so delta is nonzero in the
  // divisions below.
  if (s == 0) {
    h = 0;
    return;
  }
  double e;
  if (rf == mx) e = (static_cast<double>(gf) - bf) / delta / 6.0 * 255.0;
  else if (gf == mx) e = ((static_cast<double>(bf) - rf) / delta + 2.0) / 6.0 * 255.0;
  else e = ((static_cast<double>(rf) - gf) / delta + 4.0) / 6.0 * 255.0;
  h = RoundFloat(static_cast<float>(e));
  // Hue goes negative when red is the maximum and blue exceeds green. For 255, 0, 128 it is -21,
  // which wraps to 235.
  if (h < 0) h += 256;
}

// k is the darkness shared by all three channels, and c, m and y are what remains, scaled by 1 -
// k. For 200, 50, 0, k is 55/255 and the result is c 0, m 191, y 255, k 55.
void RGBToCMYKInt(int32_t r, int32_t g, int32_t b, int32_t& c, int32_t& m, int32_t& y, int32_t& k) {
  const float rf = F(r), gf = F(g), bf = F(b);
  const float kf = Min3Float(1.0f - rf, 1.0f - gf, 1.0f - bf);
  float d = 1.0f - kf;
  if (d == 0.0f) d = kBlackDivisor;
  const float cf = static_cast<float>((1.0 - rf - kf) / d);
  const float mf = static_cast<float>((1.0 - gf - kf) / d);
  const float yf = static_cast<float>((1.0 - bf - kf) / d);
  c = RoundFloat(255.0f * cf);
  m = RoundFloat(255.0f * mf);
  y = RoundFloat(255.0f * yf);
  k = RoundFloat(255.0f * kf);
}

void RGBToCMYK(uint8_t r, uint8_t g, uint8_t b, uint8_t& c, uint8_t& m, uint8_t& y, uint8_t& k) {
  int32_t ci, mi, yi, ki;
  RGBToCMYKInt(r, g, b, ci, mi, yi, ki);
  c = static_cast<uint8_t>(ci);
  m = static_cast<uint8_t>(mi);
  y = static_cast<uint8_t>(yi);
  k = static_cast<uint8_t>(ki);
}

// The inverse of RGBToCMYKInt: each ink is scaled by 1 - k, k is added, and the light is what is
// left of 1. Inks 0, 191, 255 with k 55 lead back to 200, 50, 0.
void CMYKToRGBInt(int32_t c, int32_t m, int32_t y, int32_t k, int32_t& r, int32_t& g, int32_t& b) {
  const float kf = F(k);
  float d = 1.0f - kf;
  if (d == 0.0f) d = kBlackDivisor;
  auto channel = [&](float v) {
    float u = static_cast<float>(static_cast<double>(d) * v + kf);
    // Rounding can lift the sum just above 1, which would make the channel negative.
    if (u > 1.0f) u = 1.0f;
    return RoundFloat(255.0f * (1.0f - u));
  };
  r = channel(F(c));
  g = channel(F(m));
  b = channel(F(y));
}

void CMYKToRGB(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t& r, uint8_t& g, uint8_t& b) {
  int32_t ri, gi, bi;
  CMYKToRGBInt(c, m, y, k, ri, gi, bi);
  r = static_cast<uint8_t>(ri);
  g = static_cast<uint8_t>(gi);
  b = static_cast<uint8_t>(bi);
}

// The Alt forms forward their arguments unchanged, so a change to the plain forms changes these
// too.
void HSVToRGBAlt(int32_t h, int32_t s, int32_t v, int32_t& r, int32_t& g, int32_t& b) {
  HSVToRGB(h, s, v, r, g, b);
}
void RGBToHSVAlt(int32_t r, int32_t g, int32_t b, int32_t& h, int32_t& s, int32_t& v) {
  RGBToHSV(r, g, b, h, s, v);
}
void RGBToCMYKAlt(uint8_t r, uint8_t g, uint8_t b, uint8_t& c, uint8_t& m, uint8_t& y, uint8_t& k) {
  RGBToCMYK(r, g, b, c, m, y, k);
}
void CMYKToRGBAlt(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t& r, uint8_t& g, uint8_t& b) {
  CMYKToRGB(c, m, y, k, r, g, b);
}

// ---- Transparency access ----------------------------------------------------

// Modes other than CMYK and grey take the three-channel place; depths other
// than 1 and 2 the HDR place, whatever the mode.
int32_t PixelAlphaOffset(int32_t depth, int32_t mode) {
  if (depth != 1 && depth != 2) return pixellayouts[layouthdr].transparency;
  // Other modes are folded into RGB before the look-up, so PixelLayoutIndex receives one of three
  // known modes.
  const int32_t m = mode == colormodecmyk || mode == colormodegrey ? mode : colormodergb;
  return pixellayouts[PixelLayoutIndex(m, depth)].transparency;
}

uint8_t GetPixelAlpha(const coloruniv& color, int32_t depth, int32_t mode) {
  return color.bytes16[PixelAlphaOffset(depth, mode)];
}

// The low eight bits are stored, so 256 would become 0, which the compositing rules treat as
// opaque. Depth and mode must describe the pixel in color, or the byte lands in a channel.
void SetPixelAlpha(coloruniv& color, int32_t value, int32_t depth, int32_t mode) {
  color.bytes16[PixelAlphaOffset(depth, mode)] = static_cast<uint8_t>(value);
}

// ---- Colour writers ---------------------------------------------------------

void ColorFromRGB8(int32_t model, int32_t depth, int32_t r, int32_t g, int32_t b, uint8_t t,
                   void* out) {
  // The target needs room for the layout written: up to 9 bytes for 16-bit CMYK and 13 for float
  // RGB, counting the transparency byte.
  StoreRGB8(model, depth, r, g, b, t, static_cast<uint8_t*>(out));
}

void ColorFromRGB16(int32_t model, int32_t depth, int32_t r, int32_t g, int32_t b, uint8_t t,
                    void* out) {
  uint8_t* p = static_cast<uint8_t*>(out);
  if (depth == 4) {
    if (model != 5) return;
    // The division is done in long double and rounded to float once. Channels are not clamped
    // here, so an input above 65535 gives a float above 1.
    PutFloat(p, 0, static_cast<float>(static_cast<long double>(r) / 65535.0L));
    PutFloat(p, 4, static_cast<float>(static_cast<long double>(g) / 65535.0L));
    PutFloat(p, 8, static_cast<float>(static_cast<long double>(b) / 65535.0L));
    p[12] = t;
    return;
  }
  if (depth != 1 && depth != 2) return;
  switch (model) {
    case 1:
      if (depth == 1) {
        // Dividing by 257 undoes the widening exactly but truncates in between: 65535 gives 255,
        // 65534 gives 254.
        Put8(p, 0, r / 257);
        Put8(p, 1, g / 257);
        Put8(p, 2, b / 257);
        p[3] = t;
      } else {
        Put16(p, 0, r);
        Put16(p, 2, g);
        Put16(p, 4, b);
        p[6] = t;
      }
      return;
    case 4:
      // Grey keeps the 16-bit precision of its source at depth 2.
      if (depth == 1) {
        // The mean is taken at 16 bits and reduced afterwards, so the truncation to a byte happens
        // once.
        Put8(p, 0, ((r + g + b) / 3) / 257);
        p[1] = t;
      } else {
        Put16(p, 0, (r + g + b) / 3);
        p[2] = t;
      }
      return;
    case 2:
    case 3:
      // Lab and CMYK conversions work on 8-bit values, as the CMYK writers do.
      StoreRGB8(model, depth, r / 257, g / 257, b / 257, t, p);
      return;
    default: return;
  }
}

void ColorFromCMYK8(int32_t model, int32_t depth, int32_t c, int32_t m, int32_t y, int32_t k,
                    uint8_t t, void* out) {
  uint8_t* p = static_cast<uint8_t*>(out);
  if (model == 3) {
    if (depth == 1) {
      Put8(p, 0, c);
      Put8(p, 1, m);
      Put8(p, 2, y);
      Put8(p, 3, k);
      p[4] = t;
    } else if (depth == 2) {
      Put16(p, 0, 257 * c);
      Put16(p, 2, 257 * m);
      Put16(p, 4, 257 * y);
      Put16(p, 6, 257 * k);
      p[8] = t;
    }
    // Returning for any depth keeps CMYK at depth 4 away from StoreCMYKAsRGB, which would write
    // float RGB into it.
    return;
  }
  StoreCMYKAsRGB(model, depth, c, m, y, k, t, p);
}

// Full precision survives only from CMYK to CMYK at depth 2. Other targets get the inks cut to
// bytes first, so a 16-bit RGB result holds multiples of 257.
void ColorFromCMYK16(int32_t model, int32_t depth, int32_t c, int32_t m, int32_t y, int32_t k,
                     uint8_t t, void* out) {
  uint8_t* p = static_cast<uint8_t*>(out);
  if (model == 3) {
    if (depth == 1) {
      Put8(p, 0, c / 257);
      Put8(p, 1, m / 257);
      Put8(p, 2, y / 257);
      Put8(p, 3, k / 257);
      p[4] = t;
    } else if (depth == 2) {
      Put16(p, 0, c);
      Put16(p, 2, m);
      Put16(p, 4, y);
      Put16(p, 6, k);
      p[8] = t;
    }
    return;
  }
  StoreCMYKAsRGB(model, depth, c / 257, m / 257, y / 257, k / 257, t, p);
}

void ColorFromLab8(int32_t model, int32_t depth, int32_t l, int32_t a, int32_t b, uint8_t t,
                   void* out) {
  uint8_t* p = static_cast<uint8_t*>(out);
  if (model == 2) {
    if (depth == 1) {
      Put8(p, 0, l);
      Put8(p, 1, a);
      Put8(p, 2, b);
      p[3] = t;
    } else if (depth == 2) {
      Put16(p, 0, 257 * l);
      Put16(p, 2, 257 * a);
      Put16(p, 4, 257 * b);
      p[6] = t;
    }
    return;
  }
  // These are the targets StoreRGB8 can write, less Lab, which is handled above. Testing them
  // first avoids a colour transform whose result would be dropped. A target added to StoreRGB8
  // must be added here as well.
  const bool covered = ((depth == 1 || depth == 2) && (model == 1 || model == 3 || model == 4)) ||
                       (depth == 4 && model == 5);
  if (!covered) return;
  uint8_t r, g, bb;
  if (!LabToRgbPixel(static_cast<uint8_t>(l), static_cast<uint8_t>(a), static_cast<uint8_t>(b), r,
                     g, bb))
    return;  // colour management is off
  StoreRGB8(model, depth, r, g, bb, t, p);
}

void ColorFromLab16(int32_t model, int32_t depth, int32_t l, int32_t a, int32_t b, uint8_t t,
                    void* out) {
  uint8_t* p = static_cast<uint8_t*>(out);
  // Lab at depth 1 is not caught here: it goes through ColorFromLab8, which stores the reduced
  // bytes directly.
  if (model == 2 && depth == 2) {
    Put16(p, 0, l);
    Put16(p, 2, a);
    Put16(p, 4, b);
    p[6] = t;
    return;
  }
  // Every other target through the 8-bit values (the transforms are 8-bit).
  ColorFromLab8(model, depth, l / 257, a / 257, b / 257, t, p);
}

void ColorFromFloatRGB(int32_t model, int32_t depth, uint8_t t, float r, float g, float b,
                       void* out) {
  // Values above 1 are full scale; values below 0 (and NaN) are no light:
  // their low bits would otherwise turn a dark colour bright.
  auto quant = [](float v, int32_t full) {
    if (v > 1.0f) return full;
    // The negated test is deliberate: NaN fails every comparison, so writing v <= 0 would let it
    // through to RoundFloat.
    if (!(v > 0.0f)) return 0;
    return RoundFloat(static_cast<float>(full) * v);
  };
  // A float target takes the 16-bit path too, so float to float is clipped to 0..1 and quantised:
  // 0.5 becomes 32768 and is stored as about 0.500008.
  if (depth == 1) ColorFromRGB8(model, depth, quant(r, 255), quant(g, 255), quant(b, 255), t, out);
  else ColorFromRGB16(model, depth, quant(r, 65535), quant(g, 65535), quant(b, 65535), t, out);
}

// Reads the source pixel by model and depth, then hands its channels to the writer for that source
// kind, which decides how to store the target. An unknown source or an uncovered target leaves out
// unchanged.
void ConvertColorUniv(const void* source, int32_t sourcemodel, int32_t sourcedepth, void* out,
                      int32_t targetmodel, int32_t targetdepth) {
  // Copy only the source pixel (it may end a row), so source and out may
  // be the same.
  int size = 0;
  // A float source is read as RGB whatever its model. The sizes cover whole pixels, including
  // bytes after the transparency, so that many must be readable; the largest, 16, fills s exactly.
  if (sourcedepth == 4) size = 16;
  else if (sourcedepth == 1 || sourcedepth == 2) switch (sourcemodel) {
      case 1:
      case 2: size = 4 * sourcedepth; break;
      case 3: size = 8 * sourcedepth; break;
      case 4: size = 2 * sourcedepth; break;
      default: break;
    }
  if (size == 0) return;
  uint8_t s[16];
  std::memcpy(s, source, static_cast<size_t>(size));
  const int32_t m = targetmodel, d = targetdepth;
  if (sourcedepth == 4) {
    ColorFromFloatRGB(m, d, s[12], GetFloat(s, 0), GetFloat(s, 4), GetFloat(s, 8), out);
  } else if (sourcedepth == 1) {
    switch (sourcemodel) {
      case 1: ColorFromRGB8(m, d, s[0], s[1], s[2], s[3], out); break;
      case 2: ColorFromLab8(m, d, s[0], s[1], s[2], s[3], out); break;
      case 3: ColorFromCMYK8(m, d, s[0], s[1], s[2], s[3], s[4], out); break;
      // Grey is passed as three equal channels. The mean of three equal values is the value
      // itself, so grey to grey at the same depth loses nothing.
      case 4: ColorFromRGB8(m, d, s[0], s[0], s[0], s[1], out); break;
    }
  } else {
    switch (sourcemodel) {
      case 1: ColorFromRGB16(m, d, Get16(s, 0), Get16(s, 2), Get16(s, 4), s[6], out); break;
      case 2: ColorFromLab16(m, d, Get16(s, 0), Get16(s, 2), Get16(s, 4), s[6], out); break;
      case 3:
        ColorFromCMYK16(m, d, Get16(s, 0), Get16(s, 2), Get16(s, 4), Get16(s, 6), s[8], out);
        break;
      case 4: ColorFromRGB16(m, d, Get16(s, 0), Get16(s, 0), Get16(s, 0), s[2], out); break;
    }
  }
}

}  // namespace tobra
