// The colour adjustments' pixel work against literal references in every
// layout each one handles, and their row procedures through a real layer.
#include "adjust/colorrows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/tests/composite_support.h"

namespace tobra {
namespace {

using testsupport::Pixel;

// Builds pixels as raw bytes, runs an adjustment over them in place and compares the whole pixel
// with written-out numbers, so the trailing byte t is checked along with the colours. Adjustments
// driven by a lookup table get it built first and passed in with the pixel layout. The last test
// goes through layers instead: the row procedures take their settings and tables from the shared
// coloradjust, which must be filled before the call and is reset at the end.
std::vector<uint8_t> Rgb8(int32_t r, int32_t g, int32_t b, uint8_t t = 0) {
  return Pixel(colormodergb, 1, {double(r), double(g), double(b)}, t);
}
uint16_t Word(const std::vector<uint8_t>& p, int32_t c) {
  uint16_t v;
  std::memcpy(&v, &p[2 * c], 2);
  return v;
}
float Float(const std::vector<uint8_t>& p, int32_t c) {
  float v;
  std::memcpy(&v, &p[4 * c], 4);
  return v;
}

// The wanted colours include the rounding of the trip through hue, saturation and value: even
// neutral settings turn 255, 0, 0 into 255, 1, 0. Hue is added as a byte and wraps, while
// saturation is clamped, 100 meaning no change.
TEST(ColorRows, HueAndSaturationOnRgb8) {
  const struct {
    thuesat s;
    int32_t in[3], want[3];
  } cases[] = {
      {{0, 100, 100, 0}, {90, 90, 90}, {90, 90, 90}},    // grey keeps its value
      {{0, 100, 100, 0}, {255, 0, 0}, {255, 1, 0}},      // the round trip
      {{128, 100, 100, 0}, {255, 0, 0}, {0, 254, 255}},  // hue byte 128: cyan side
      {{0, 200, 100, 0}, {200, 100, 100}, {200, 1, 0}},  // s + 255, clamped
      {{0, 100, 0, 0}, {200, 100, 50}, {0, 0, 0}},       // value 0: black
      {{0, 100, 100, 1}, {0, 0, 200}, {200, 1, 0}},      // colorize to red
      {{0, 100, 100, 1}, {77, 77, 77}, {77, 77, 77}},    // grey stays grey
      {{200, 100, 100, 0}, {0, 255, 0}, {255, 174, 0}},  // 85 + 200 wraps to 29
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> p = Rgb8(c.in[0], c.in[1], c.in[2], 77);
    HueSatPixels(c.s, layoutrgb8, p.data(), 1);
    EXPECT_EQ(p, Rgb8(c.want[0], c.want[1], c.want[2], 77))
        << c.s.hue << " " << c.s.saturation << " " << c.s.value << " " << c.in[0];
  }
}

// Hue and replace colour once read every layer as four-byte RGB: on the
// layouts they do not handle they now leave every byte alone.
TEST(ColorRows, LayoutsWithoutHueOrReplaceAreLeftAlone) {
  const thuesat hue{100, 150, 80, 0};
  treplacecolor rep;
  rep.replace[0] = rep.replace[1] = rep.replace[2] = 0;
  rep.fuzziness = 128;
  for (int32_t layout = 0; layout < pixellayoutcount; ++layout) {
    std::vector<uint8_t> row(size_t(pixellayouts[layout].pixelsize) * 3);
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 7);
    const std::vector<uint8_t> before = row;
    // A layout that hue does handle is skipped, so the row still equals before when the second
    // check starts, and one copy serves both.
    if (!HueSatLayout(layout)) {
      HueSatPixels(hue, layout, row.data(), 3);
      EXPECT_EQ(row, before) << layout;
    }
    if (!ReplaceColorLayout(layout)) {
      ReplaceColorPixels(rep, layout, row.data(), 3);
      EXPECT_EQ(row, before) << layout;
    }
  }
}

TEST(ColorRows, ToneColors) {
  ttonecolors warm{255, 2}, cold{255, 1};
  uint8_t t[3][256];
  ToneColorTables(warm, t);
  std::vector<uint8_t> p = Rgb8(255, 255, 255, 9);
  ToneColorsPixels(warm, t, layoutrgb8, p.data(), 1);
  EXPECT_EQ(p, Rgb8(255, 249, 184, 9));
  std::vector<uint8_t> w16 = Pixel(colormodergb, 2, {65535, 65535, 65535}, 9);
  ToneColorsPixels(warm, t, layoutrgb16, w16.data(), 1);
  // The 16-bit result is finer than the 8-bit one: green 249 stretched by 257 would be 63993, but
  // 63936 is expected, so the factor has to be applied at full depth.
  EXPECT_EQ(w16, Pixel(colormodergb, 2, {65535, 63936, 47303}, 9));
  std::vector<uint8_t> h = Pixel(colormodehdr, 4, {2.0, 1.0, -1.0}, 9);
  // t still holds the warm tables, yet the cold setting is what shows: red falls to 2 * 0.8986 =
  // 1.7972, where warm left full red alone. Floating-point pixels are worked out from the
  // settings, not from the tables.
  ToneColorsPixels(cold, t, layouthdr, h.data(), 1);
  EXPECT_NEAR(Float(h, 0), 2.0f * (1 - 0.1014f), 1e-6);
  EXPECT_NEAR(Float(h, 2), 0.0f, 0.0f);  // negative results become 0
  EXPECT_EQ(h[12], 9);
  // Lab has no red, green and blue.
  std::vector<uint8_t> lab = Pixel(colormodelab, 1, {200, 128, 128}, 0);
  ToneColorsPixels(warm, t, layoutlab8, lab.data(), 1);
  EXPECT_EQ(lab, Pixel(colormodelab, 1, {200, 128, 128}, 0));
}

TEST(ColorRows, Exposure) {
  // The wanted values follow (in + offset / 10) * (1 + exposure / 100), clamped to 0..255. The
  // offset comes first: 5 with offset 10 and exposure 100 gives (5 + 1) * 2 = 12, while the other
  // order would give 11. Exposure -100 makes the factor 0, so 200 becomes 0 and not half as
  // bright.
  const struct {
    texposure s;
    int32_t in, want;
  } cases[] = {{{0, 0}, 77, 77}, {{100, 0}, 100, 200}, {{100, 0}, 200, 255},
               {{0, 10}, 5, 6},  {{100, 10}, 5, 12},   {{-100, 0}, 200, 0}};
  for (const auto& c : cases) {
    uint8_t table[256];
    ExposureTable(c.s, table);
    // Every colour channel, in every mode: here CMYK's four inks.
    std::vector<uint8_t> p =
        Pixel(colormodecmyk, 1, {double(c.in), double(c.in), 0, double(c.in)}, 3);
    ExposurePixels(c.s, table, layoutcmyk8, p.data(), 1);
    EXPECT_EQ(p, Pixel(colormodecmyk, 1,
                       {double(c.want), double(c.want), double(table[0]), double(c.want)}, 3))
        << c.s.exposure << " " << c.s.offset << " " << c.in;
  }
  // The offset counts in 8-bit levels at every depth: 10 adds one level.
  uint8_t table[256];
  // One 8-bit level is 65535 / 255 = 257 steps at 16 bits, hence 1000 + 257 = 1257 below.
  const texposure off{0, 10};
  ExposureTable(off, table);
  std::vector<uint8_t> w = Pixel(colormodegrey, 2, {1000}, 0);
  ExposurePixels(off, table, layoutgrey16, w.data(), 1);
  EXPECT_EQ(Word(w, 0), 1257);
  std::vector<uint8_t> h = Pixel(colormodehdr, 4, {2.0, 0.5, 0.0}, 0);
  const texposure twice{100, 10};
  ExposurePixels(twice, table, layouthdr, h.data(), 1);
  EXPECT_FLOAT_EQ(Float(h, 0), (2.0f + 1.0f / 255.0f) * 2.0f);  // above 1 is kept
  EXPECT_FLOAT_EQ(Float(h, 1), (0.5f + 1.0f / 255.0f) * 2.0f);
}

TEST(ColorRows, ReplaceColor) {
  treplacecolor s;
  s.replace[0] = s.replace[1] = s.replace[2] = 100;
  s.with[0] = 200, s.with[1] = 0, s.with[2] = 100;
  // Each channel of 108 is 8 away from 100 and the distance counts as 8, so the differences are
  // not added up. The blend starts from the pixel's own value: red 108 + (200 - 108) * 127 / 255 =
  // 153.8 rounds to 154, and green 108 - 108 * 127 / 255 = 54.2 rounds to 54.
  const struct {
    int32_t fuzziness, in, want[3];
  } cases[] = {
      {0, 100, {200, 0, 100}},  // fuzziness 0: exact matches, fully
      {0, 101, {101, 101, 101}},  {16, 100, {200, 0, 100}},
      {16, 108, {154, 54, 104}},   // distance 8: w = 128, 127 / 255 of the way
      {16, 116, {116, 116, 116}},  // at the fuzziness: unchanged
      {16, 117, {117, 117, 117}},
  };
  for (const auto& c : cases) {
    s.fuzziness = c.fuzziness;
    std::vector<uint8_t> p = Rgb8(c.in, c.in, c.in, 40);
    ReplaceColorPixels(s, layoutrgb8, p.data(), 1);
    EXPECT_EQ(p, Rgb8(c.want[0], c.want[1], c.want[2], 40)) << c.fuzziness << " " << c.in;
  }
  s.fuzziness = 16;
  // The weight is the same as at 8 bits: red goes 127 / 255 of the way from 27756 to 51400, giving
  // 39532, where an exact half would give 39578.
  std::vector<uint8_t> w = Pixel(colormodergb, 2, {108 * 257, 108 * 257, 108 * 257}, 5);
  ReplaceColorPixels(s, layoutrgb16, w.data(), 1);
  EXPECT_EQ(w, Pixel(colormodergb, 2, {39532, 13932, 26732}, 5));
  std::vector<uint8_t> h = Pixel(colormodehdr, 4, {100 / 255.0, 100 / 255.0, 100 / 255.0}, 0);
  ReplaceColorPixels(s, layouthdr, h.data(), 1);
  EXPECT_NEAR(Float(h, 0), 200 / 255.0, 1e-6);
  EXPECT_NEAR(Float(h, 1), 0.0, 1e-6);
}

TEST(ColorRows, ColorBalance) {
  // Each value scales its channel by 1 + value / 100: red doubles and clamps at 255, green stays,
  // and blue goes from 51 to 25.5, rounded up to 26. The 16-bit case rounds alike, 1001 to 501,
  // while floats may pass 1.
  const tbalance s{100, 0, -50};
  std::vector<uint8_t> p = Rgb8(100, 50, 51, 1), q = Rgb8(200, 50, 51, 1);
  BalancePixels(s, layoutrgb8, p.data(), 1);
  BalancePixels(s, layoutrgb8, q.data(), 1);
  EXPECT_EQ(p, Rgb8(200, 50, 26, 1));
  EXPECT_EQ(q, Rgb8(255, 50, 26, 1));
  std::vector<uint8_t> w = Pixel(colormodergb, 2, {40000, 7, 1001}, 1);
  BalancePixels(s, layoutrgb16, w.data(), 1);
  EXPECT_EQ(w, Pixel(colormodergb, 2, {65535, 7, 501}, 1));
  std::vector<uint8_t> h = Pixel(colormodehdr, 4, {0.75, 0.5, 2.0}, 1);
  BalancePixels(s, layouthdr, h.data(), 1);
  EXPECT_FLOAT_EQ(Float(h, 0), 1.5f);
  EXPECT_FLOAT_EQ(Float(h, 2), 1.0f);
  std::vector<uint8_t> g = Pixel(colormodegrey, 1, {100}, 0);
  BalancePixels(s, layoutgrey8, g.data(), 1);
  EXPECT_EQ(g, Pixel(colormodegrey, 1, {100}, 0));
}

TEST(ColorRows, BrightnessAndContrastTable) {
  // Brightness scales by 1 + brightness / 100. Positive contrast c stretches the inputs c..255 - c
  // over the full range; at 200 these ends have crossed and the table becomes a step, 200 to 0 and
  // 201 to 255. Negative contrast squeezes the output instead: -50 gives 50..205, and at -255 the
  // ends swap, so 0 becomes 255.
  const struct {
    tbrightness s;
    int32_t in, want;
  } cases[] = {
      {{0, 0}, 0, 0},       {{0, 0}, 128, 128},   {{0, 0}, 255, 255},  {{100, 0}, 100, 200},
      {{100, 0}, 200, 255}, {{0, 50}, 50, 0},     {{0, 50}, 205, 255}, {{0, 50}, 10, 0},
      {{0, -50}, 0, 50},    {{0, -50}, 255, 205}, {{0, 200}, 200, 0},  {{0, 200}, 201, 255},
      {{0, -255}, 0, 255},  {{-100, 0}, 255, 0},
  };
  for (const auto& c : cases) {
    uint8_t table[256];
    BrightnessContrastTable(c.s, table);
    EXPECT_EQ(table[c.in], c.want) << c.s.brightness << " " << c.s.contrast << " " << c.in;
  }
  uint8_t table[256];
  BrightnessContrastTable({100, 0}, table);
  std::vector<uint8_t> cmyk = Pixel(colormodecmyk, 1, {10, 20, 30, 40}, 7);
  BrightnessContrastPixels(table, layoutcmyk8, cmyk.data(), 1);
  EXPECT_EQ(cmyk, Pixel(colormodecmyk, 1, {20, 40, 60, 80}, 7));
  std::vector<uint8_t> grey = Pixel(colormodegrey, 1, {60}, 7);
  BrightnessContrastPixels(table, layoutgrey8, grey.data(), 1);
  EXPECT_EQ(grey, Pixel(colormodegrey, 1, {120}, 7));
  std::vector<uint8_t> lab = Pixel(colormodelab, 1, {60, 128, 128}, 7);
  BrightnessContrastPixels(table, layoutlab8, lab.data(), 1);
  EXPECT_EQ(lab, Pixel(colormodelab, 1, {60, 128, 128}, 7));
}

TEST(ColorRows, Gamma) {
  uint8_t table[256];
  GammaTable(100, table);
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(table[i], i);
  // An entry is 255 * (level / 255) ^ (100 / gamma), cut down to a whole number: with gamma 122,
  // level 128 gives 144.9 and is stored as 144.
  GammaTable(81, table);
  EXPECT_EQ(table[128], 108);  // from Windows to Macintosh: darker
  EXPECT_EQ(table[255], 255);
  GammaTable(122, table);
  EXPECT_EQ(table[128], 144);  // and back: lighter
  EXPECT_EQ(table[0], 0);
  // 8-bit CMYK: only the black ink; Lab: nothing.
  std::vector<uint8_t> cmyk = Pixel(colormodecmyk, 1, {128, 128, 128, 128}, 0);
  GammaPixels(122, table, layoutcmyk8, cmyk.data(), 1);
  EXPECT_EQ(cmyk, Pixel(colormodecmyk, 1, {128, 128, 128, 144}, 0));
  std::vector<uint8_t> lab = Pixel(colormodelab, 1, {128, 100, 100}, 0);
  GammaPixels(122, table, layoutlab8, lab.data(), 1);
  EXPECT_EQ(lab, Pixel(colormodelab, 1, {128, 100, 100}, 0));
  // 16-bit: black stays black; a level follows the power curve.
  std::vector<uint8_t> w = Pixel(colormodergb, 2, {0, 32896, 65535}, 3);
  GammaPixels(122, table, layoutrgb16, w.data(), 1);
  EXPECT_EQ(Word(w, 0), 0);
  // The curve is worked out at 16 bits and rounded, 37249.5 to 37250; the table's 144 times 257
  // would give 37008.
  EXPECT_EQ(Word(w, 1), 37250);
  EXPECT_EQ(Word(w, 2), 65535);
  std::vector<uint8_t> h = Pixel(colormodehdr, 4, {4.0, 0.0, 0.25}, 3);
  // Gamma 50 squares the value although the table was built for 122, so floats use the gamma
  // argument. Values above 1 follow the same curve.
  GammaPixels(50, table, layouthdr, h.data(), 1);
  EXPECT_FLOAT_EQ(Float(h, 0), 16.0f);
  EXPECT_FLOAT_EQ(Float(h, 1), 0.0f);
  EXPECT_FLOAT_EQ(Float(h, 2), 0.0625f);
}

TEST(ColorRows, VariationCells) {
  for (int32_t cell = 1; cell <= 9; ++cell) {
    int32_t r = 10, g = 20, b = 30;
    VariationColor(cell, 0, r, g, b);
    EXPECT_EQ(r * 10000 + g * 100 + b, 102030) << cell;
  }
  // An amount of 255 drives the channels a cell touches to their limit, which shows what it moves:
  // cell 1 raises green and blue, cell 8 lowers all three, and the middle cell 5 changes nothing,
  // which fits its empty label.
  const struct {
    int32_t cell, want[3];
  } cases[] = {{1, {100, 255, 255}}, {2, {255, 255, 255}}, {3, {255, 50, 20}},
               {4, {255, 50, 255}},  {5, {100, 50, 20}},   {6, {100, 255, 20}},
               {7, {255, 255, 20}},  {8, {0, 0, 0}},       {9, {100, 50, 255}}};
  for (const auto& c : cases) {
    int32_t r = 100, g = 50, b = 20;
    VariationColor(c.cell, 255, r, g, b);
    EXPECT_EQ(r, c.want[0]) << c.cell;
    EXPECT_EQ(g, c.want[1]) << c.cell;
    EXPECT_EQ(b, c.want[2]) << c.cell;
  }
  EXPECT_STREQ(VariationLabel(8), "Darken");
  EXPECT_STREQ(VariationLabel(5), "");
}

TEST(ColorRows, SettingsClampToTheirFields) {
  thuesat h{-5, 900, -1, 7};
  ClampHueSat(h);
  EXPECT_EQ(h.hue, 0);
  EXPECT_EQ(h.saturation, 200);
  EXPECT_EQ(h.value, 0);
  EXPECT_EQ(h.colorize, 1);
  treplacecolor r;
  r.replace[1] = 999, r.with[2] = -4, r.fuzziness = 4000;
  ClampReplaceColor(r);
  EXPECT_EQ(r.replace[1], 255);
  EXPECT_EQ(r.with[2], 0);
  EXPECT_EQ(r.fuzziness, 128);
  // The lowest gamma is 1, not 0, because the curve's exponent is 100 / gamma.
  EXPECT_EQ(ClampGamma(0), 1);
  EXPECT_EQ(ClampGamma(100000), 300);
  tbalance b{-1000, 5, 1000};
  ClampBalance(b);
  EXPECT_EQ(b.red, -100);
  EXPECT_EQ(b.blue, 100);
}

class ColorRowLayers : public testsupport::ImageFixture {};

// The row procedures read and write the current layer in its own layout,
// only between x1 and x2, offset layers included.
TEST_F(ColorRowLayers, RowProceduresMapTheLayerInItsLayout) {
  const int32_t rgb = NewImage(6, 2, colormodergb);
  // The layer is 4 wide and sits at x = 1, so image column 2 is column 1 inside it. Mixing up the
  // two would change the wrong pixels below.
  AddLayer(rgb, 4, 2, 1, 0, Rgb8(128, 128, 128, 0));
  coloradjust.gamma = 122;
  GammaTable(122, coloradjust.gammatable);
  // Layer 1, columns 2 to 3 of row 1, both ends included. Column 1, at bytes 4 to 7, and row 0
  // must keep 128.
  GammaRow(rgb, 1, 2, 1, 3);
  std::vector<uint8_t> row(6 * 4);
  LayerRowGet(rgb, 1, 0, 1, 5, row.data());
  EXPECT_EQ(std::vector<uint8_t>(row.begin() + 4, row.begin() + 8), Rgb8(128, 128, 128));
  EXPECT_EQ(std::vector<uint8_t>(row.begin() + 8, row.begin() + 12), Rgb8(144, 144, 144));
  EXPECT_EQ(std::vector<uint8_t>(row.begin() + 12, row.begin() + 16), Rgb8(144, 144, 144));
  LayerRowGet(rgb, 1, 0, 0, 5, row.data());
  EXPECT_EQ(std::vector<uint8_t>(row.begin() + 8, row.begin() + 12), Rgb8(128, 128, 128));

  const int32_t grey = NewImage(3, 1, colormodegrey, 2);
  AddLayer(grey, 3, 1, 0, 0, Pixel(colormodegrey, 2, {20000}, 0));
  coloradjust.exposure = {100, 0};
  ExposureTable(coloradjust.exposure, coloradjust.exposuretable);
  ExposureRow(grey, 1, 0, 0, 2);
  std::vector<uint8_t> g(3 * 4);
  LayerRowGet(grey, 1, 0, 0, 2, g.data());
  for (int32_t x = 0; x < 3; ++x)
    EXPECT_EQ(std::vector<uint8_t>(g.begin() + 4 * x, g.begin() + 4 * x + 4),
              Pixel(colormodegrey, 2, {40000}, 0));

  const int32_t hdr = NewImage(2, 1, colormodehdr, 4);
  AddLayer(hdr, 2, 1, 0, 0, Pixel(colormodehdr, 4, {0.5, 0.5, 0.5}, 0));
  coloradjust.balance = {100, 0, 0};
  BalanceRow(hdr, 1, 0, 0, 1);
  std::vector<uint8_t> f(2 * 16);
  LayerRowGet(hdr, 1, 0, 0, 1, f.data());
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 16, f.end()),
            Pixel(colormodehdr, 4, {1.0, 0.5, 0.5}, 0));
  // coloradjust outlives the test, so its settings and tables must not reach the next one.
  coloradjust = tcoloradjust{};
}

}  // namespace
}  // namespace tobra
