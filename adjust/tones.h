// tones: the adjustments without curves of their own: auto levels, auto
// contrast, auto colour balance, desaturate, invert, threshold and
// posterize. Row mappers work on a buffer of one layout (an index into
// pixellayouts) so that they run headless and in the benches; the dialogs
// preview through adjustpreview.
#pragma once
#include <cstdint>

namespace tobra {

// ---- Desaturate ----
// Methods 1 "Average", 2 "Luminance", 3 "ITU (D65)", 4 "NTSC
// Specification", 5 "CIE Specification", 6 "Custom weights...".
struct tdesaturate {
  int32_t image = 0;
  int32_t method = 3;
  float weights[3] = {0.333f, 0.333f, 0.333f};
  int32_t window = 0;
};
extern tdesaturate desaturate;
// Red, green and blue become one grey; Lab loses its colour (a and b at
// their neutral 128, 32896); CMYK is left alone.
void DesaturateMapRow(int32_t method, const float weights[3], int32_t layout, uint8_t* row,
                      int32_t count);
void DesaturateRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2);
void image_adjust_desaturate(int32_t image);
void apply_desaturate();

// ---- Invert ----
// Every colour channel complemented; Lab and HDR left alone.
void InvertMapRow(int32_t layout, uint8_t* row, int32_t count);
void InvertRow(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2);
void image_adjust_invert(int32_t image);

// ---- Threshold ----
struct tthreshold {
  int32_t image = 0;
  int32_t threshold = 128;
  int32_t counts[256] = {};
  int32_t scaled[256] = {};
  int32_t window = 0;
};
extern tthreshold threshold;
// The 8-bit level a pixel is judged by: the mean of red, green and blue, the
// grey value, Lab's L; -1 for CMYK, which has no such level.
int32_t ThresholdLevel(int32_t layout, const uint8_t* pixel);
// Pixels at or above the level become white, the others black (Lab keeps
// a and b neutral); CMYK is left alone.
void ThresholdMapRow(int32_t level, int32_t layout, uint8_t* row, int32_t count);
void ThresholdRow8(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2);
// Counts the layer's levels; the most frequent (lowest on ties) or -1.
int32_t ThresholdAnalyse(int32_t image, int32_t counts[256]);
void image_adjust_threshold(int32_t image);
void apply_threshold();

// ---- Posterize ----
struct tposterize {
  int32_t image = 0;
  int32_t levels = 16;  // 2..256
  uint8_t table[256] = {};
  int32_t window = 0;
};
extern tposterize posterize;
void BuildPosterizeTable(int32_t levels, uint8_t table[256]);
// Every colour channel of the layout through the 8-bit table (16-bit and
// HDR values by their 8-bit level).
void PosterizeMapRow(const uint8_t table[256], int32_t layout, uint8_t* row, int32_t count);
void PosterizeRow8(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2);
void image_adjust_posterize(int32_t image);
void apply_posterize();

// ---- Automatic adjustments ----
// Per colour channel (at most four) the used range: the lowest and highest
// 8-bit level with more than 30 pixels (counts saturate at 65535); a
// channel with one level or none keeps 0..255.
struct tautolevels {
  int32_t counts[4][256];
  int32_t low[4], high[4];
  uint8_t tables[4][256];  // the 8-bit stretch of low..high, built by the analysis
};
// False on floating-point layouts, which are not counted.
bool AutoLevelsAnalyse(int32_t image, tautolevels& a);
// v -> (clamp(v, low, high) - low) x full / (high - low), rounded; 8-bit
// channels through the tables the analysis built.
void AutoLevelsMapRow(const tautolevels& a, int32_t layout, uint8_t* row, int32_t count);
void image_adjust_autolevels(int32_t image);
// 32..223 stretched to 0..255: 8-bit RGB and CMYK, HDR; others unchanged.
void AutoContrastMapRow(int32_t layout, uint8_t* row, int32_t count);
void image_adjust_autocontrast(int32_t image);
// The strongest of red, green and blue lowered and the weakest raised by 16
// (16 x 257 on 16 bits); RGB layouts only.
void AutoBalanceOffsets(const int64_t sums[3], int32_t offsets[3]);
void AutoBalanceMapRow(const int32_t offsets[3], int32_t layout, uint8_t* row, int32_t count);
void image_adjust_autobalance(int32_t image);

// Registers the commands.
void TonesUnitInit();

}  // namespace tobra
