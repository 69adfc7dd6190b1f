// The pixel work of the colour adjustments (hue and saturation, tone
// colours, exposure, replace colour, colour balance, brightness and
// contrast, gamma) and of the variation thumbnails, kept apart from their
// dialogs: each maps a run of pixels of one of the nine layouts in place,
// never touching the transparency byte or the padding, and each has a row
// procedure that reads a layer row, maps it and writes it back with the
// dialog's current settings.
#pragma once
#include <cstdint>

namespace tobra {

// ---- Settings (the dialogs' values, clamped to their fields) ----

struct thuesat {
  int32_t hue = 0;           // 0..255
  int32_t saturation = 100;  // 0..200 percent
  int32_t value = 100;       // 0..200 percent
  int32_t colorize = 0;      // 0 or 1
};

// Tones: 1 cold colours (9300K), 2 warm colours (5000K).
struct ttonecolors {
  int32_t intensity = 128;  // 0..255
  int32_t tone = 2;
};

struct texposure {
  int32_t exposure = 0;  // -2000..2000
  int32_t offset = 0;    // -2000..2000, tenths of a level
};

struct treplacecolor {
  int32_t replace[3] = {0, 0, 0};  // the colour replaced
  int32_t with[3] = {255, 255, 255};
  int32_t fuzziness = 16;  // 0..128
};

struct tbalance {
  int32_t red = 0, green = 0, blue = 0;  // -100..100 each
};

struct tbrightness {
  int32_t brightness = 0;  // -255..255
  int32_t contrast = 0;    // -255..255
};

// The settings clamped to the ranges of their fields (what a typed value
// or an adjustment layer's parameter becomes before use).
void ClampHueSat(thuesat& s);
void ClampToneColors(ttonecolors& s);
void ClampExposure(texposure& s);
void ClampReplaceColor(treplacecolor& s);
void ClampBalance(tbalance& s);
void ClampBrightness(tbrightness& s);
// Gamma in hundredths: 1..300.
int32_t ClampGamma(int32_t gamma);

// ---- Which layouts each adjustment works on ----
// The menu conditions: the layouts whose colour channels the adjustment
// has a meaning for.
bool HueSatLayout(int32_t layout);
bool ToneColorsLayout(int32_t layout);
bool ReplaceColorLayout(int32_t layout);
bool BalanceLayout(int32_t layout);

// ---- Tables ----

// The three 256-entry channel tables of tone colours (8-bit layouts) and
// the factors behind them (16-bit and floating-point layouts).
void ToneColorFactors(const ttonecolors& s, float (&factors)[3]);
void ToneColorTables(const ttonecolors& s, uint8_t (&tables)[3][256]);
void ExposureTable(const texposure& s, uint8_t (&table)[256]);
void BrightnessContrastTable(const tbrightness& s, uint8_t (&table)[256]);
// table[i] = trunc(255 (i / 255)^(100 / gamma)); gamma in hundredths.
void GammaTable(int32_t gamma, uint8_t (&table)[256]);

// ---- Pixel runs (layout: an index into pixellayouts) ----

void HueSatPixels(const thuesat& s, int32_t layout, uint8_t* pixels, int32_t count);
void ToneColorsPixels(const ttonecolors& s, const uint8_t (&tables)[3][256], int32_t layout,
                      uint8_t* pixels, int32_t count);
void ExposurePixels(const texposure& s, const uint8_t (&table)[256], int32_t layout,
                    uint8_t* pixels, int32_t count);
void ReplaceColorPixels(const treplacecolor& s, int32_t layout, uint8_t* pixels, int32_t count);
void BalancePixels(const tbalance& s, int32_t layout, uint8_t* pixels, int32_t count);
void BrightnessContrastPixels(const uint8_t (&table)[256], int32_t layout, uint8_t* pixels,
                              int32_t count);
void GammaPixels(int32_t gamma, const uint8_t (&table)[256], int32_t layout, uint8_t* pixels,
                 int32_t count);

// The variation grid's cell n (1..9) of an RGB colour: (r, g, b) moved by
// amount as the cell's label says, clamped to 0..255.
void VariationColor(int32_t cell, int32_t amount, int32_t& r, int32_t& g, int32_t& b);
// The cells' labels; "" for the unchanged centre.
const char* VariationLabel(int32_t cell);

// ---- The settings the row procedures use ----

struct tcoloradjust {
  thuesat huesat;
  ttonecolors tone;
  uint8_t tonetables[3][256];
  texposure exposure;
  uint8_t exposuretable[256];
  treplacecolor replace;
  tbalance balance;
  tbrightness brightness;
  uint8_t brightnesstable[256];
  int32_t gamma = 100;
  uint8_t gammatable[256];
};
extern tcoloradjust coloradjust;

// Row procedures: layer row y from x1 to x2 (image coordinates) through the
// matching settings of coloradjust, in the image's layout.
void HueSaturationRow8(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2);
void ToneColorsRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2);
void ExposureRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2);
void ReplaceColorRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2);
void BalanceRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2);
void BrightnessContrastRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2);
void GammaRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2);

// The layout index of an image (-1 for a slot not in use).
int32_t ImageLayout(int32_t image);

// The current layer is a raster layer with pixels.
bool CurrentLayerIsRaster(int32_t image);

}  // namespace tobra
