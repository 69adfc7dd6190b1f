/*
 * Changes the colours of runs of pixels in place, for every adjustment that shares the settings
 * record below. Settings are first bounded, then, where levels can be looked up, turned into
 * 256-entry tables; a pixel function applies them to a run in a given layout, and a row procedure
 * hands that function to MapAdjustRow. In the tone, exposure and gamma functions 8-bit channels go
 * through the table, while 16-bit and float channels are computed from the settings themselves, so
 * both must describe the same values. A layout that an adjustment does not support leaves the
 * pixels as they were.
 */
#include "adjust/colorrows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "adjust/adjustpreview.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "platform/core/caspeno_tables.h"

namespace tobra {

// The row procedures read settings and tables from here and rebuild neither. After a setting
// changes, its table must be made again before the next row, or 8-bit pixels would still show the
// old value.
tcoloradjust coloradjust;

namespace {

// c counts channels, not bytes. Copying the bytes keeps the read valid at any address, whatever
// the alignment of the row.
uint16_t Get16(const uint8_t* p, int32_t c) {
  uint16_t v;
  std::memcpy(&v, p + 2 * c, 2);
  return v;
}
void Put16(uint8_t* p, int32_t c, int32_t v) {
  // Clamped before narrowing: 70000 would otherwise wrap round to 4464 and turn a bright channel
  // dark.
  const uint16_t w = uint16_t(std::clamp(v, int32_t(0), int32_t(65535)));
  std::memcpy(p + 2 * c, &w, 2);
}
float GetF(const uint8_t* p, int32_t c) {
  float v;
  std::memcpy(&v, p + 4 * c, 4);
  return v;
}
// Nothing is clamped here, so float channels may go above 1; a caller that wants a floor at 0
// applies it first.
void PutF(uint8_t* p, int32_t c, float v) { std::memcpy(p + 4 * c, &v, 4); }

uint8_t ClampByte(int32_t v) { return uint8_t(std::clamp(v, int32_t(0), int32_t(255))); }

// c moved towards w by the opacity of transparency t: c + round((255 - t)
// (w - c) / 255), with halves away from c never arising (255 is odd).
int32_t MixTowards16(int32_t c, int32_t w, int32_t t) {
  // t works as a transparency: 0 lands on w, 255 stays at c. From 1000 towards 2000 with t = 102,
  // d is 153000 and the result is 1600.
  const int64_t d = int64_t(255 - t) * (w - c);
  // Integer division cuts towards zero, so a negative d is negated, rounded and negated back; both
  // directions then round alike. For d = -383 the step is -2.
  return c + int32_t(d >= 0 ? (d + 127) / 255 : -((-d + 127) / 255));
}

// e = 1 / (gamma / 100) in single precision.
float GammaExponent(int32_t gamma) { return 1.0f / (float(ClampGamma(gamma)) / 100.0f); }

}  // namespace

int32_t ImageLayout(int32_t image) {
  // The range is tested before the array is indexed. Callers tell failure by a negative result.
  if (image < 1 || image > maximages || !images[image].inuse) return -1;
  return PixelLayoutIndex(images[image].colormode, images[image].channelsize);
}

bool CurrentLayerIsRaster(int32_t image) {
  // ImageLayout has to come first: it also proves the image number valid for the indexing that
  // follows.
  if (ImageLayout(image) < 0 || !images[image].layers) return false;
  timage& img = images[image];
  // Layers are numbered from 1, so 0 is refused as well as a number past the count.
  if (img.currentlayer < 1 || img.currentlayer > img.layercount) return false;
  const tlayer& l = Layer(img, img.currentlayer);
  return l.kind == layerraster && l.pixels != 0;
}

// ---- Clamping ----

void ClampHueSat(thuesat& s) {
  s.hue = std::clamp(s.hue, int32_t(0), int32_t(255));
  s.saturation = std::clamp(s.saturation, int32_t(0), int32_t(200));
  s.value = std::clamp(s.value, int32_t(0), int32_t(200));
  s.colorize = s.colorize != 0 ? 1 : 0;
}

void ClampToneColors(ttonecolors& s) {
  s.intensity = std::clamp(s.intensity, int32_t(0), int32_t(255));
  // Any tone other than 1 becomes 2, the same choice that ToneColorFactors makes in its else
  // branch.
  s.tone = s.tone == 1 ? 1 : 2;
}

void ClampExposure(texposure& s) {
  s.exposure = std::clamp(s.exposure, int32_t(-2000), int32_t(2000));
  s.offset = std::clamp(s.offset, int32_t(-2000), int32_t(2000));
}

void ClampReplaceColor(treplacecolor& s) {
  for (int32_t k = 0; k < 3; ++k) {
    s.replace[k] = std::clamp(s.replace[k], int32_t(0), int32_t(255));
    s.with[k] = std::clamp(s.with[k], int32_t(0), int32_t(255));
  }
  s.fuzziness = std::clamp(s.fuzziness, int32_t(0), int32_t(128));
}

void ClampBalance(tbalance& s) {
  s.red = std::clamp(s.red, int32_t(-100), int32_t(100));
  s.green = std::clamp(s.green, int32_t(-100), int32_t(100));
  s.blue = std::clamp(s.blue, int32_t(-100), int32_t(100));
}

void ClampBrightness(tbrightness& s) {
  s.brightness = std::clamp(s.brightness, int32_t(-255), int32_t(255));
  s.contrast = std::clamp(s.contrast, int32_t(-255), int32_t(255));
}

// The lower bound is 1, not 0, because GammaExponent divides by this value.
int32_t ClampGamma(int32_t gamma) { return std::clamp(gamma, int32_t(1), int32_t(300)); }

// ---- Layouts ----

bool HueSatLayout(int32_t layout) { return layout == layoutrgb8; }
// The three layouts whose first three channels are red, green and blue, which the per-channel
// factors and differences rely on.
bool ToneColorsLayout(int32_t layout) {
  return layout == layoutrgb8 || layout == layoutrgb16 || layout == layouthdr;
}
bool ReplaceColorLayout(int32_t layout) { return ToneColorsLayout(layout); }
bool BalanceLayout(int32_t layout) { return ToneColorsLayout(layout); }

// ---- Tables ----

void ToneColorFactors(const ttonecolors& s, float (&f)[3]) {
  // The strength runs from 0 to 1, and at 0 all three factors are exactly 1. Tone 1 lowers red and
  // raises blue, a cooler picture; the other raises red and lowers blue, a warmer one.
  const float c = float(std::clamp(s.intensity, int32_t(0), int32_t(255))) / 255.0f;
  if (s.tone == 1) {
    f[0] = 1.0f - 0.1014f * c;
    f[1] = 1.0f - 0.0062f * c;
    f[2] = 1.0f + 0.3602f * c;
  } else {
    f[0] = 1.0f + 0.1765f * c;
    f[1] = 1.0f - 0.0244f * c;
    f[2] = 1.0f - 0.2782f * c;
  }
}

void ToneColorTables(const ttonecolors& s, uint8_t (&tables)[3][256]) {
  // At tone 1 and intensity 255, blue level 200 becomes 272 and is held at 255, while red 200
  // drops to about 180.
  float f[3];
  ToneColorFactors(s, f);
  for (int32_t k = 0; k < 3; ++k)
    for (int32_t i = 0; i < 256; ++i) tables[k][i] = ClampByte(RoundFloat(float(i) * f[k]));
}

void ExposureTable(const texposure& s, uint8_t (&table)[256]) {
  // An exposure of 0 is a factor of 1 and an offset counts tenths of a level. The offset is added
  // before the multiplication: with exposure 100 and offset 100, level 50 becomes (50 + 10) * 2 =
  // 120.
  const float m = float(s.exposure + 100) / 100.0f, o = float(s.offset) / 10.0f;
  for (int32_t i = 0; i < 256; ++i) table[i] = ClampByte(RoundFloat((float(i) + o) * m));
}

void BrightnessContrastTable(const tbrightness& s, uint8_t (&table)[256]) {
  const float bf = float(s.brightness + 100) / 100.0f;
  const int32_t k = std::clamp(s.contrast, int32_t(-255), int32_t(255));
  int32_t inlo = 0, inhi = 255, outlo = 0, outhi = 255;
  // Positive contrast narrows the input range, negative contrast the output range. At 55, levels
  // 55 to 200 spread over 0 to 255; at -55, levels 0 to 255 are squeezed into 55 to 200.
  if (k >= 0) {
    inlo = k;
    inhi = 255 - k;
  } else {
    outlo = -k;
    outhi = 255 + k;
  }
  // From contrast 128 on the two ends meet or cross. Forcing a width of 1 avoids dividing by zero
  // or by a negative width and makes a hard threshold: at 200, levels up to 200 turn black and the
  // rest white.
  if (inlo >= inhi) inhi = inlo + 1;
  if (outlo >= outhi) outhi = outlo + 1;
  const float infactor = 255.0f / float(inhi - inlo);
  float outfactor = 255.0f / float(outhi - outlo);
  if (outfactor == 0.0f) outfactor = 1.0f;
  const float ratio = infactor / outfactor;
  // Brightness scales the result of the contrast step, not the original level, so swapping the two
  // would give other values.
  for (int32_t i = 0; i < 256; ++i)
    table[i] = ClampByte(RoundFloat((float(i - inlo) * ratio + float(outlo)) * bf));
}

void GammaTable(int32_t gamma, uint8_t (&table)[256]) {
  // Gamma 200 takes level 64 to 127, since 255 * sqrt(64 / 255) is about 127.75 and the fraction
  // is cut off.
  const double e = GammaExponent(gamma);
  table[0] = 0;
  // In double, then to single before the truncation, so that an exponent
  // of 1 gives every level back exactly.
  for (int32_t i = 1; i < 256; ++i)
    table[i] = ClampByte(int32_t(float(255.0 * std::pow(double(i) / 255.0, e))));
}

// ---- Pixel runs ----

void HueSatPixels(const thuesat& s, int32_t layout, uint8_t* p, int32_t count) {
  if (layout != layoutrgb8) return;
  // Settings of 0 to 200 become shifts of about -255 to 255, with 100 as no change. Saturation 140
  // adds 102, and saturation 0 takes every pixel to grey.
  const int32_t sadd = RoundFloat(float(s.saturation - 100) * 2.55f);
  const int32_t vadd = RoundFloat(float(s.value - 100) * 2.55f);
  const int32_t hue = std::clamp(s.hue, int32_t(0), int32_t(255));
  for (int32_t x = 0; x < count; ++x, p += 4) {
    int32_t h, sat, v;
    RGBToHSV(p[0], p[1], p[2], h, sat, v);
    // Colorize replaces the pixel's hue with the chosen one; otherwise the setting turns it.
    if (s.colorize) {
      h = hue;
    } else {
      h += hue;
      // Hue is a circle of 256 steps, so 200 + 100 = 300 comes round to 44. Both parts are at most
      // 255, so one subtraction is enough.
      if (h > 255) h -= 256;
    }
    sat = std::clamp(sat + sadd, int32_t(0), int32_t(255));
    v = std::clamp(v + vadd, int32_t(0), int32_t(255));
    // With no saturation left the hue has no meaning, and the grey v goes straight into all three
    // channels.
    int32_t r = v, g = v, b = v;
    if (sat != 0) HSVToRGB(h, sat, v, r, g, b);
    p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b);
  }
}

void ToneColorsPixels(const ttonecolors& s, const uint8_t (&tables)[3][256], int32_t layout,
                      uint8_t* p, int32_t count) {
  if (!ToneColorsLayout(layout)) return;
  const int32_t ps = pixellayouts[layout].pixelsize;
  float f[3];
  ToneColorFactors(s, f);
  for (int32_t x = 0; x < count; ++x, p += ps)
    for (int32_t k = 0; k < 3; ++k) {
      // The integer depths are held to their range, but float is only kept from going below 0, so
      // highlights above 1 survive.
      if (layout == layoutrgb8) p[k] = tables[k][p[k]];
      else if (layout == layoutrgb16) Put16(p, k, RoundFloat(float(Get16(p, k)) * f[k]));
      else PutF(p, k, std::max(0.0f, GetF(p, k) * f[k]));
    }
}

void ExposurePixels(const texposure& s, const uint8_t (&table)[256], int32_t layout, uint8_t* p,
                    int32_t count) {
  if (layout < 0 || layout >= pixellayoutcount) return;
  const tpixellayout& l = pixellayouts[layout];
  // These must match the factors in ExposureTable, so that one setting looks the same at each
  // depth. Ten levels of offset are 2570 in 16 bits and about 0.039 in float.
  const float m = float(s.exposure + 100) / 100.0f, o = float(s.offset) / 10.0f;
  // The offset counts in 8-bit levels at every depth.
  const float o16 = o * 257.0f, ofloat = o / 255.0f;
  if (l.channelsize == 1) {
    MapChannelsByTable(table, p, count, l.pixelsize, 0, l.colours - 1);
    return;
  }
  // Unlike the tone colours, this covers every colour channel of the layout, including CMYK inks
  // and Lab's a and b.
  for (int32_t x = 0; x < count; ++x, p += l.pixelsize)
    for (int32_t k = 0; k < l.colours; ++k) {
      if (l.channelsize == 2) Put16(p, k, RoundFloat(m * (o16 + float(Get16(p, k)))));
      else PutF(p, k, std::max(0.0f, (GetF(p, k) + ofloat) * m));
    }
}

void ReplaceColorPixels(const treplacecolor& s, int32_t layout, uint8_t* p, int32_t count) {
  if (!ReplaceColorLayout(layout)) return;
  const tpixellayout& l = pixellayouts[layout];
  const int32_t fuzz = std::clamp(s.fuzziness, int32_t(0), int32_t(128));
  // Stretches the distances 0 to fuzz over 0 to 255. The floor of 1 avoids a division by zero: at
  // fuzziness 0 only a distance of 0 passes, and it is replaced fully.
  const float step = 255.0f / float(std::max(fuzz, int32_t(1)));
  for (int32_t x = 0; x < count; ++x, p += l.pixelsize) {
    // The mean difference of the three channels, compared in 8 bits at every depth. It is taken
    // before any channel is written, since a changed channel would falsify it.
    const int32_t d = (std::abs(s.replace[0] - Channel8(p, 0, l.channelsize)) +
                       std::abs(s.replace[1] - Channel8(p, 1, l.channelsize)) +
                       std::abs(s.replace[2] - Channel8(p, 2, l.channelsize))) /
                      3;
    if (d > fuzz) continue;
    // w is a transparency of the new colour: 0 replaces it, 255 keeps the old one, so the edge of
    // the match fades out. With fuzziness 40 and distance 16, w is 102 and the pixel moves 60% of
    // the way.
    const int32_t w = std::clamp(RoundFloat(step * float(d)), int32_t(0), int32_t(255));
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t to = std::clamp(s.with[k], int32_t(0), int32_t(255));
      // The difference may be negative, hence blendzero as the index of no difference. For 16
      // bits, multiplying by 257 takes 255 exactly to 65535.
      if (l.channelsize == 1) p[k] = uint8_t(p[k] + blendtable[w][blendzero + to - p[k]]);
      else if (l.channelsize == 2) Put16(p, k, MixTowards16(Get16(p, k), to * 257, w));
      else {
        const float c = GetF(p, k);
        PutF(p, k, c + bytefloattable[255 - w] * (bytefloattable[to] - c));
      }
    }
  }
}

void BalancePixels(const tbalance& s, int32_t layout, uint8_t* p, int32_t count) {
  if (!BalanceLayout(layout)) return;
  const int32_t ps = pixellayouts[layout].pixelsize;
  const int32_t values[3] = {std::clamp(s.red, int32_t(-100), int32_t(100)),
                             std::clamp(s.green, int32_t(-100), int32_t(100)),
                             std::clamp(s.blue, int32_t(-100), int32_t(100))};
  for (int32_t k = 0; k < 3; ++k) {
    // A channel set to 0 is skipped whole, so its values stay bit for bit what they were.
    if (values[k] == 0) continue;
    const float f = float(values[k] + 100) / 100.0f;
    uint8_t* q = p;
    for (int32_t x = 0; x < count; ++x, q += ps) {
      // Only the upper end needs a limit, as neither factor nor level is negative: at +50, level
      // 200 gives 300 and is held at 255. Float gets no limit at all.
      if (layout == layoutrgb8) q[k] = uint8_t(std::min(255, RoundFloat(f * float(q[k]))));
      else if (layout == layoutrgb16) Put16(q, k, RoundFloat(f * float(Get16(q, k))));
      else PutF(q, k, f * GetF(q, k));
    }
  }
}

void BrightnessContrastPixels(const uint8_t (&table)[256], int32_t layout, uint8_t* p,
                              int32_t count) {
  if (layout < 0 || layout >= pixellayoutcount) return;
  const tpixellayout& l = pixellayouts[layout];
  // 8-bit RGB, CMYK and grey; Lab's a and b are no levels.
  if (l.channelsize != 1 || l.colormode == colormodelab) return;
  MapChannelsByTable(table, p, count, l.pixelsize, 0, l.colours - 1);
}

void GammaPixels(int32_t gamma, const uint8_t (&table)[256], int32_t layout, uint8_t* p,
                 int32_t count) {
  if (layout < 0 || layout >= pixellayoutcount) return;
  const tpixellayout& l = pixellayouts[layout];
  if (l.colormode == colormodelab) return;
  // Used by the 16-bit and float branches below; the 8-bit one relies on the table having been
  // made from the same gamma.
  const float e = GammaExponent(gamma);
  if (l.channelsize == 1) {
    // CMYK: only the black ink.
    const int32_t first = l.colormode == colormodecmyk ? 3 : 0;
    MapChannelsByTable(table, p, count, l.pixelsize, first, l.colours - 1);
  } else if (l.channelsize == 2) {
    if (l.colormode == colormodecmyk) return;
    for (int32_t x = 0; x < count; ++x, p += l.pixelsize)
      for (int32_t k = 0; k < l.colours; ++k) {
        const int32_t v = Get16(p, k);
        // Zero maps to itself at any gamma, so skipping it only saves the power.
        if (v != 0) Put16(p, k, RoundFloat(float(std::pow(float(v) / 65535.0f, e) * 65535.0f)));
      }
  } else {
    for (int32_t x = 0; x < count; ++x, p += l.pixelsize)
      for (int32_t k = 0; k < l.colours; ++k) {
        const float v = GetF(p, k);
        // Values of 0 or less are left alone, since a negative base with a fractional exponent
        // gives no number. Values above 1 are not cut: at gamma 200, 4.0 becomes 2.0.
        if (v > 0.0f) PutF(p, k, std::pow(v, e));
      }
  }
}

// ---- Variations ----

void VariationColor(int32_t cell, int32_t a, int32_t& r, int32_t& g, int32_t& b) {
  // Per cell: the steps of red, green and blue in units of the amount.
  static constexpr int8_t steps[9][3] = {{0, 1, 1}, {1, 1, 1}, {1, 0, 0},    {1, 0, 1}, {0, 0, 0},
                                         {0, 1, 0}, {1, 1, 0}, {-1, -1, -1}, {0, 0, 1}};
  // A cell outside 1 to 9 leaves the colour as it was, as does cell 5 with its zero steps. Cell 1
  // with an amount of 20 takes grey 100 to 100, 120, 120.
  if (cell < 1 || cell > 9) return;
  const int8_t* st = steps[cell - 1];
  r = ClampByte(r + st[0] * a);
  g = ClampByte(g + st[1] * a);
  b = ClampByte(b + st[2] * a);
}

// The labels follow the order of the steps in VariationColor, so the two tables must be changed
// together. Cell 5, the unchanged colour, has an empty label.
const char* VariationLabel(int32_t cell) {
  static constexpr const char* labels[9] = {"Cyan",  "Lighten", "Red",    "Magenta", "",
                                            "Green", "Yellow",  "Darken", "Blue"};
  return cell >= 1 && cell <= 9 ? labels[cell - 1] : "";
}

// ---- Row procedures ----

void HueSaturationRow8(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2) {
  // The function passed on captures nothing, so the settings reach it only through coloradjust;
  // the same holds for the row procedures below.
  MapAdjustRow(image, layer, x1, y, x2, [](int32_t layout, uint8_t* p, int32_t n) {
    HueSatPixels(coloradjust.huesat, layout, p, n);
  });
}

void ToneColorsRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2) {
  MapAdjustRow(image, layer, x1, y, x2, [](int32_t layout, uint8_t* p, int32_t n) {
    ToneColorsPixels(coloradjust.tone, coloradjust.tonetables, layout, p, n);
  });
}

void ExposureRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2) {
  MapAdjustRow(image, layer, x1, y, x2, [](int32_t layout, uint8_t* p, int32_t n) {
    ExposurePixels(coloradjust.exposure, coloradjust.exposuretable, layout, p, n);
  });
}

void ReplaceColorRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2) {
  MapAdjustRow(image, layer, x1, y, x2, [](int32_t layout, uint8_t* p, int32_t n) {
    ReplaceColorPixels(coloradjust.replace, layout, p, n);
  });
}

void BalanceRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2) {
  MapAdjustRow(image, layer, x1, y, x2, [](int32_t layout, uint8_t* p, int32_t n) {
    BalancePixels(coloradjust.balance, layout, p, n);
  });
}

void BrightnessContrastRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2) {
  MapAdjustRow(image, layer, x1, y, x2, [](int32_t layout, uint8_t* p, int32_t n) {
    BrightnessContrastPixels(coloradjust.brightnesstable, layout, p, n);
  });
}

void GammaRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2) {
  MapAdjustRow(image, layer, x1, y, x2, [](int32_t layout, uint8_t* p, int32_t n) {
    GammaPixels(coloradjust.gamma, coloradjust.gammatable, layout, p, n);
  });
}

}  // namespace tobra
