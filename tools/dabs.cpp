#include "tools/dabs.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "system/config_keys.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/pixel_rows.h"
#include "platform/core/caspeno_tables.h"
#include "tools/brushes.h"
#include "tools/gradienttool.h"
#include "tools/paintcolor.h"
#include "tools/toolsettings.h"

namespace tobra {

int32_t PaintImage = 0;
int32_t PaintColorRGB[3];
float PaintColorHDR[3];
int32_t PrevDabX = nodab, PrevDabY = nodab;
int32_t DabCount = 0;
int32_t RandomPaintColor[3];
std::vector<uint8_t> GradientSteps;
int32_t GradientStepIndex = 0, GradientStepDirection = 1;

namespace {

enum tfamily { familybrush, familyairbrush, familyspray };

// Where the colour of a pixel comes from.
enum tsource {
  fromcolor,
  frompattern,
  frompatterncolor,
  fromgradient,
  frompatterngradient,
  fromrandom,
  fromframe
};

// A layer mask or the selection as target is shown as grey pixels: every
// colour paints its RGB mean there, so the same stroke writes the same
// bytes whatever the image's mode.
bool GreyTarget(const timage& img) { return img.edittarget != editpixels; }

void GreyInLayout(const timage& img, int32_t r, int32_t g, int32_t b, coloruniv& c) {
  GreyToPixel(img, uint8_t((r + g + b) / 3), c.ch8);
}

// The paint colour as a pixel of the layout: the stroke's RGB for 8-bit
// RGB, its floats for HDR, the foreground in the image's model otherwise.
coloruniv LayoutColor(const timage& img, int32_t li) {
  coloruniv c{};
  if (GreyTarget(img)) {
    GreyInLayout(img, PaintColorRGB[0], PaintColorRGB[1], PaintColorRGB[2], c);
  } else if (li == layoutrgb8) {
    c.ch8[0] = uint8_t(PaintColorRGB[0]), c.ch8[1] = uint8_t(PaintColorRGB[1]),
    c.ch8[2] = uint8_t(PaintColorRGB[2]);
  } else if (li == layouthdr) {
    c.rgbf.red = PaintColorHDR[0], c.rgbf.green = PaintColorHDR[1], c.rgbf.blue = PaintColorHDR[2];
  } else {
    GetPaintColorPixel(1, img.colormode, img.channelsize, c);
  }
  return c;
}

// An RGB colour as a pixel of the layout (the pattern, gradient, random and
// frame sources are RGB; other layouts take them converted).
void RGBInLayout(const timage& img, int32_t li, int32_t r, int32_t g, int32_t b, coloruniv& c) {
  if (GreyTarget(img)) {
    GreyInLayout(img, r, g, b, c);
  } else if (li == layoutrgb8) {
    c.ch8[0] = uint8_t(r), c.ch8[1] = uint8_t(g), c.ch8[2] = uint8_t(b);
  } else {
    ColorFromRGB8(img.colormode, img.channelsize, r, g, b, 0, c);
  }
}

const tpattern* ActivePatternRecord() {
  if (!LoadPatternPixels(ActivePattern)) return nullptr;
  const tpattern& p = PatternTable[ActivePattern - 1];
  return p.width > 0 && p.height > 0 ? &p : nullptr;
}

// Takes the dab's gradient entry and advances; false at the end of a
// stroke with cycling "none".
bool TakeGradientEntry(const uint8_t*& entry) {
  const int32_t n = static_cast<int32_t>(GradientSteps.size() / 4);
  if (n <= 0 || GradientStepIndex < 0 || GradientStepIndex >= n) return false;
  entry = &GradientSteps[static_cast<size_t>(GradientStepIndex) * 4];
  int32_t& k = GradientStepIndex;
  if (GradientCycling == 3) {
    if (GradientStepDirection == 1) {
      ++k;
      if (k + 1 >= n) GradientStepDirection = 2;
    } else {
      --k;
      if (k <= 1) GradientStepDirection = 1;
    }
    k = std::clamp(k, 0, n - 1);
  } else {
    ++k;
    if (k > n - 1) {
      if (GradientCycling == 1) {
        k = n;  // every later dab of the stroke paints nothing
        return false;
      }
      k = 0;
    }
  }
  return true;
}

// The transparencies of a row of a one-colour dab from the mask bytes
// a..b alone: a clear byte gives 255, which leaves the pixel as it is, so
// no pixel needs a branch. 8-bit RGB takes them as a source row of the
// colour (rgb non-null), the other layouts as a row of transparencies.
// True when the mask touches the row.
template <tfamily family>
bool UniformRow(const uint8_t* mrow, int32_t a, int32_t b, int32_t entryt, int32_t fade,
                const uint8_t* rgb, uint8_t* out) {
  static_assert(std::endian::native == std::endian::little);
  uint8_t any = 0;
  for (int32_t j = a; j <= b; ++j) any |= mrow[j];
  const uint32_t base =
      rgb != nullptr ? rgb[0] | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16 : 0;
  const auto lay = [&](auto transparency) {
    if (rgb != nullptr) {
      for (int32_t j = a; j <= b; ++j) {
        const uint32_t v = base | uint32_t(transparency(mrow[j])) << 24;
        std::memcpy(out + static_cast<size_t>(j - a) * 4, &v, 4);
      }
    } else {
      for (int32_t j = a; j <= b; ++j) out[j - a] = transparency(mrow[j]);
    }
  };
  if (family == familybrush && entryt == 0) {
    // The brush's common case in byte arithmetic the compiler lays out in
    // vector lanes: 255 - max(0, m - fade).
    const uint8_t f = static_cast<uint8_t>(std::min(fade, 255));
    lay([f](uint8_t m) { return static_cast<uint8_t>(255 - (m > f ? m - f : 0)); });
  } else {
    lay([&](int32_t m) {
      if constexpr (family == familyairbrush) m = multable[m][32];
      if (entryt > 0) m = multable[m][255 - entryt];
      return static_cast<uint8_t>(255 - std::max(0, m - fade));
    });
  }
  return any != 0;
}

template <tfamily family, tsource source>
void Dab(int32_t x, int32_t y) {
  if (PaintImage < 1 || PaintImage > maximages || !images[PaintImage].inuse) return;
  const timage& img = images[PaintImage];
  const tbrush* brush = BrushAt(ActiveBrush);
  if (brush == nullptr || brush->width <= 0 || brush->height <= 0) return;
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  if (li < 0 || img.currentlayer < 1) return;
  if (family != familyairbrush) {
    if (x == PrevDabX && y == PrevDabY) return;
    PrevDabX = x, PrevDabY = y;
  }
  const uint8_t* entry = nullptr;
  if constexpr (source == fromgradient || source == frompatterngradient) {
    if (!TakeGradientEntry(entry)) return;
  }
  int32_t random[3] = {RandomPaintColor[0], RandomPaintColor[1], RandomPaintColor[2]};
  if constexpr (source == fromrandom) JitterColorByOne();
  const tpattern* pattern = nullptr;
  if constexpr (source == frompattern || source == frompatterncolor ||
                source == frompatterngradient) {
    pattern = ActivePatternRecord();
    if (pattern == nullptr) return;
  }
  const int32_t fade = BrushFadeout > 0 ? RoundFloat(BrushFadeout / 10.0f * DabCount) : 0;
  const int32_t W = brush->width, H = brush->height;
  const int32_t ps = pixellayouts[li].pixelsize;
  const tpaintpixel paint = paintpixels[li];
  coloruniv colour = LayoutColor(img, li);
  if constexpr (source == fromrandom) RGBInLayout(img, li, random[0], random[1], random[2], colour);
  if constexpr (source == fromgradient) RGBInLayout(img, li, entry[0], entry[1], entry[2], colour);
  const bool fullcolor = source == fromframe;
  const std::vector<uint8_t>& mask =
      fullcolor ? (brush->frames.empty() ? brush->mask : brush->frames[0]) : brush->mask;
  if (mask.size() < static_cast<size_t>(W) * H * (fullcolor ? 4 : 1)) return;
  // One row buffer per thread of painting, grown to the brush's width.
  thread_local std::vector<uint8_t> row;
  row.resize(static_cast<size_t>(W) * ps);
  // 8-bit RGB lays the whole row at once: the paint of each pixel is
  // gathered as a source row (transparency 255 where nothing is painted,
  // which leaves the pixel as it is) and composited by the row routine.
  const bool rowwise = li == layoutrgb8;
  thread_local std::vector<uint8_t> paintrow;
  if (rowwise) paintrow.resize(static_cast<size_t>(W) * 4);
  // 16-bit RGB and Lab and float RGB take one colour for the whole dab
  // from the colour, random and gradient sources: the row routines lay it
  // with a transparency per pixel.
  constexpr bool onecolour = source == fromcolor || source == fromrandom || source == fromgradient;
  const bool colourrow = onecolour && (li == layoutrgb16 || li == layoutlab16 || li == layouthdr);
  thread_local std::vector<uint8_t> strengths;
  if (colourrow) strengths.resize(static_cast<size_t>(W));
  const int32_t colour16[3] = {colour.ch16[0], colour.ch16[1], colour.ch16[2]};
  const float colourf[3] = {colour.rgbf.red, colour.rgbf.green, colour.rgbf.blue};
  const int32_t entryt = entry != nullptr ? entry[3] : 0;
  constexpr bool uniform = family != familyspray && onecolour;
  const int32_t x0 = x - W / 2, y0 = y - H / 2;
  // Writing pixels of the layer back unchanged leaves them as they were
  // when they go straight to the layer's pixels: there each row is read and
  // written only over the mask's non-zero extent, and rows the mask misses
  // are skipped. Through a selection, a mask or the selection as target the
  // whole row goes through, as the put may change what it writes.
  const bool narrow = img.edittarget == editpixels && !img.hasselection;
  const size_t mstep = fullcolor ? 4 : 1;
  for (int32_t i = 0; i < H; ++i) {
    const int32_t iy = y0 + i;
    int32_t a = 0, b = W - 1;
    if (narrow) {
      const uint8_t* mrow = &mask[static_cast<size_t>(i) * W * mstep];
      const auto clear = [&](int32_t j) {
        return fullcolor ? mrow[j * 4 + 3] == 255 : mrow[j] == 0;
      };
      while (a <= b && clear(a)) ++a;
      while (b >= a && clear(b)) --b;
      if (a > b) continue;
    }
    const int32_t n = b - a + 1;
    LayerRowGet(PaintImage, img.currentlayer, x0 + a, iy, x0 + b, row.data());
    bool touched = false;
    if (rowwise && !uniform)
      std::fill_n(paintrow.begin(), static_cast<size_t>(n) * 4, uint8_t(255));
    if (colourrow && !uniform) std::fill_n(strengths.begin(), n, uint8_t(255));
    if (uniform && (rowwise || colourrow)) {
      touched = UniformRow<family>(&mask[static_cast<size_t>(i) * W], a, b, entryt, fade,
                                   rowwise ? colour.ch8 : nullptr,
                                   rowwise ? paintrow.data() : strengths.data());
    } else {
      for (int32_t j = a; j <= b; ++j) {
        const size_t mi = static_cast<size_t>(i) * W + j;
        int32_t m = fullcolor ? 255 - mask[mi * 4 + 3] : mask[mi];
        if (m <= 0) continue;
        touched = true;
        if constexpr (family == familyspray) m = multable[m][RandomInt(256)];
        if constexpr (family == familyairbrush) m = multable[m][32];
        if (entry != nullptr && entry[3] > 0) m = multable[m][255 - entry[3]];
        m = std::max(0, m - fade);
        const int32_t ix = x0 + j;
        if constexpr (source == frompattern || source == frompatterncolor ||
                      source == frompatterngradient) {
          const uint8_t* p =
              &pattern
                   ->pixels[(static_cast<size_t>(std::abs(iy) % pattern->height) * pattern->width +
                             std::abs(ix) % pattern->width) *
                            3];
          if constexpr (source == frompattern) {
            RGBInLayout(img, li, p[0], p[1], p[2], colour);
          } else {
            const int32_t mean = (p[0] + p[1] + p[2]) / 3;
            const int32_t* base = PaintColorRGB;
            int32_t g[3] = {base[0], base[1], base[2]};
            if (source == frompatterngradient) g[0] = entry[0], g[1] = entry[1], g[2] = entry[2];
            RGBInLayout(img, li, (g[0] * mean) >> 8, (g[1] * mean) >> 8, (g[2] * mean) >> 8,
                        colour);
          }
        }
        if constexpr (source == fromframe) {
          RGBInLayout(img, li, mask[mi * 4], mask[mi * 4 + 1], mask[mi * 4 + 2], colour);
        }
        if (rowwise) {
          uint8_t* q = &paintrow[static_cast<size_t>(j - a) * 4];
          q[0] = colour.ch8[0], q[1] = colour.ch8[1], q[2] = colour.ch8[2];
          q[3] = static_cast<uint8_t>(255 - m);
        } else if (colourrow) {
          strengths[j - a] = static_cast<uint8_t>(255 - m);
        } else {
          paint(row.data() + static_cast<size_t>(j - a) * ps, colour,
                static_cast<uint8_t>(255 - m));
        }
      }
    }
    if (rowwise && touched) CompositeRowRGBT(row.data(), paintrow.data(), n);
    if (colourrow && touched) {
      if (li == layouthdr) CompositeRowFloatRGBColour(row.data(), colourf, strengths.data(), n);
      else CompositeRowRGB16Colour(row.data(), colour16, strengths.data(), n);
    }
    if (touched || (family == familybrush && source == fromcolor))
      LayerRowPut(PaintImage, img.currentlayer, x0 + a, iy, x0 + b, row.data());
  }
  DabCount += BrushSpacing + 1;
}

}  // namespace

void BrushDabColor(int32_t x, int32_t y) { Dab<familybrush, fromcolor>(x, y); }
void BrushDabPattern(int32_t x, int32_t y) { Dab<familybrush, frompattern>(x, y); }
void BrushDabPatternColor(int32_t x, int32_t y) { Dab<familybrush, frompatterncolor>(x, y); }
void BrushDabGradient(int32_t x, int32_t y) { Dab<familybrush, fromgradient>(x, y); }
void BrushDabPatternGradient(int32_t x, int32_t y) { Dab<familybrush, frompatterngradient>(x, y); }
void BrushDabRandom(int32_t x, int32_t y) { Dab<familybrush, fromrandom>(x, y); }
void AirbrushDabColor(int32_t x, int32_t y) { Dab<familyairbrush, fromcolor>(x, y); }
void AirbrushDabPattern(int32_t x, int32_t y) { Dab<familyairbrush, frompattern>(x, y); }
void AirbrushDabPatternColor(int32_t x, int32_t y) { Dab<familyairbrush, frompatterncolor>(x, y); }
void AirbrushDabGradient(int32_t x, int32_t y) { Dab<familyairbrush, fromgradient>(x, y); }
void AirbrushDabPatternGradient(int32_t x, int32_t y) {
  Dab<familyairbrush, frompatterngradient>(x, y);
}
void AirbrushDabRandom(int32_t x, int32_t y) { Dab<familyairbrush, fromrandom>(x, y); }
void SprayDabColor(int32_t x, int32_t y) { Dab<familyspray, fromcolor>(x, y); }
void SprayDabPattern(int32_t x, int32_t y) { Dab<familyspray, frompattern>(x, y); }
void SprayDabPatternColor(int32_t x, int32_t y) { Dab<familyspray, frompatterncolor>(x, y); }
void SprayDabGradient(int32_t x, int32_t y) { Dab<familyspray, fromgradient>(x, y); }
void SprayDabPatternGradient(int32_t x, int32_t y) { Dab<familyspray, frompatterngradient>(x, y); }
void SprayDabRandom(int32_t x, int32_t y) { Dab<familyspray, fromrandom>(x, y); }
void FullColorBrushDab(int32_t x, int32_t y) { Dab<familybrush, fromframe>(x, y); }

const tdabproc brushdabs[7] = {
    nullptr,          BrushDabColor,           BrushDabPattern, BrushDabPatternColor,
    BrushDabGradient, BrushDabPatternGradient, BrushDabRandom};
const tdabproc airbrushdabs[7] = {nullptr,
                                  AirbrushDabColor,
                                  AirbrushDabPattern,
                                  AirbrushDabPatternColor,
                                  AirbrushDabGradient,
                                  AirbrushDabPatternGradient,
                                  AirbrushDabRandom};
const tdabproc spraydabs[7] = {
    nullptr,          SprayDabColor,           SprayDabPattern, SprayDabPatternColor,
    SprayDabGradient, SprayDabPatternGradient, SprayDabRandom};

void BuildGradientTable() {
  const int32_t n = std::clamp(GradientPoints, 32, 1024);
  GradientSteps.assign(static_cast<size_t>(n) * 4, 0);
  if (const tgradient* g = ActiveGradientOrNil()) {
    BuildGradientSteps(*g, n, GradientSteps.data());
    return;
  }
  // Without a gradient table: from the foreground to the background colour.
  const coloruniv& a = ForegroundColor.rgb;
  const coloruniv& b = BackgroundPaintColor.rgb;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t c = 0; c < 3; ++c)
      GradientSteps[size_t(i) * 4 + c] =
          static_cast<uint8_t>((a.ch8[c] * (n - 1 - i) + b.ch8[c] * i + (n - 1) / 2) / (n - 1));
}

void JitterColorByOne() {
  for (int32_t& c : RandomPaintColor) c = std::clamp(c + RandomInt(3) - 1, 0, 255);
}

}  // namespace tobra
