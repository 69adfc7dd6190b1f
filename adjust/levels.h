// levels: the Levels and Curves adjustments. The row procedures and table
// builders are kept apart from the dialogs so that they run headless; the
// dialogs preview through adjustpreview and apply with one undo step.
#pragma once
#include <cstdint>

#include "adjust/imageinfo.h"

namespace tobra {

// ---- Levels ----
// Channel 1 all colour channels ("Luminance"), 2..4 only the first, second
// or third one ("Red", "Green", "Blue").
struct tlevels {
  int32_t image = 0;
  int32_t newlayer = 0;  // opened for an adjustment layer made just before
  int32_t channel = 1;
  int32_t inputblack = 0, inputwhite = 255;
  float grey = 1.0f;  // 0..2
  int32_t outputblack = 0, outputwhite = 255;
  int32_t window = 0;
  thistogram* histogram = nullptr;  // the dialog's own, apart from the Histogram window's
  uint8_t table[256] = {};
};
extern tlevels levels;

// Keeps black below white for the input and the output pair and every
// value in its range (typed or read back from a file).
void OrderLevelsHandles(tlevels& l);
// The 8-bit level table of the settings (single precision throughout).
void ComputeLevelsTable(const tlevels& l, uint8_t table[256]);
// Pixels of one row in a layout (index into pixellayouts) through the
// settings: 8-bit layouts through the table, 16-bit and HDR computed.
void LevelsMapRow(const tlevels& l, const uint8_t table[256], int32_t layout, uint8_t* row,
                  int32_t count);

// The preview's setup and row procedures.
void BuildLevelsTable(int32_t image, int32_t layer);
void LevelsRow8(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2);
void LevelsRowDeep(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2);

void image_adjust_levels(int32_t image, bool newlayer);
void apply_adjust_levels();
void cancel_adjust_levels();
// Effect parameters of a Levels adjustment layer: 256 table entries, then
// these (1-based).
inline constexpr int32_t levelsparaminputblack = 257, levelsparaminputwhite = 258,
                         levelsparamoutputblack = 259, levelsparamoutputwhite = 260,
                         levelsparamgrey = 261, levelsparamchannel = 262;

// ---- Curves ----
// Control values per channel (all, red, green, blue): x1, y1, x2, y2 of the
// two inner points; they live for the whole run.
extern int32_t curvepoints[4][4];
struct tcurves {
  int32_t image = 0;
  int32_t newlayer = 0;
  int32_t channel = 1;  // 1 all channels, 2..4 red, green, blue
  int32_t window = 0;
  int32_t dragpoint = 0;  // 1 or 2 while a point is dragged
  uint8_t tables[4][256] = {};
};
extern tcurves curves;

// Every channel's table from its control values (0..255 enforced).
void BuildCurveTables(const int32_t points[4][4], uint8_t tables[4][256]);
// A row through its channel's curve, then the all-channels curve: RGB and
// Lab colour channels by position, CMYK's first three inks by position and
// black through the all-channels curve, grey through it alone; 16-bit values
// interpolated between table entries, HDR values over 0..1.
void CurvesMapRow(const uint8_t tables[4][256], int32_t layout, uint8_t* row, int32_t count);
void CurvesSetup(int32_t image, int32_t layer);
void CurvesRow8(int32_t image, int32_t layer, int32_t x1, int32_t y, int32_t x2);
void image_adjust_curves(int32_t image, bool newlayer);
void apply_adjust_curves();
void cancel_adjust_curves();
void reset_adjust_curves();
inline constexpr int32_t curvesparamchannel = 257, curvesparampoints = 258;

// Registers the commands.
void LevelsUnitInit();

}  // namespace tobra
