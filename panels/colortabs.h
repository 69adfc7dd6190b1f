// The Colors panel's other tabs: the swatch list (shared with the colour
// picker's Swatch tab), the saved layer styles grid and the histogram of
// the active image with its statistics block.
#pragma once
#include <cstdint>

namespace tobra {

// ---- Swatch lists ----
// Pixel scroll of the colour window's list (the picker keeps its own).
extern int32_t SwatchScroll;
// 1-based index of the last clicked swatch in the selected set, 0 none.
extern int32_t SelectedSwatch;
// Whether the swatches can be shown: a selected set and a Lab to sRGB
// transform (colour management on).
bool SwatchesShowable();
// The swatch under a point of the colour window's list (relative to the
// area's corner, x2 - x1 + 1 the area width): 1-based, 0 none.
int32_t SwatchIndexAt(int32_t x, int32_t y, int32_t width, int32_t scroll, bool icons,
                      int32_t count);
// A swatch colour of the selected set (1-based) as sRGB bytes; false when
// it does not exist or cannot be converted.
bool SwatchRgb(int32_t index, uint8_t& r, uint8_t& g, uint8_t& b);
void DrawSwatchList(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void SwatchListClick(int32_t x, int32_t y);
void SwatchViewMenu();
// The colour picker's list: rows of 26 pixels in a sunken frame.
void DrawPickerSwatchList(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// x, y relative to the picker's area; the swatch clicked, 0 none.
int32_t PickerSwatchClick(int32_t x, int32_t y);

// ---- Styles ----
extern int32_t StyleScroll;
// The scroll bars' maxima, set when the lists are drawn.
extern int32_t SwatchScrollMax, StyleScrollMax;
// Cells in a row of an area x1..x2: as many as fit, at most five.
int32_t StyleColumns(int32_t x1, int32_t x2);
// The style under a point relative to the area: 1-based, 0 none.
int32_t StyleIndexAt(int32_t x, int32_t y, int32_t columns, int32_t scroll, int32_t count);
// The cell picture of a style: 32 x 32 RGB, each pixel the average of a
// 2 x 2 block of the preview; pixels the preview does not hold stay false
// in covered.
void StyleCellPixels(int32_t style, uint8_t rgb[32 * 32 * 3], bool covered[32 * 32]);
void DrawStyleList(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void clickedstyle(int32_t x, int32_t y);
// The question asked before a style is deleted.
void StyleDeleteQuestion(int32_t style, char* text, int32_t size);
// Erases the style's file and its entry; false (the entry kept) when the
// file cannot be erased.
bool DeleteStyle(int32_t style);
// Replaces the live effects of the active image's current layer by those of
// style n (1-based): the live effects unit assigns it; nil: "Apply style"
// stays disabled.
extern void (*applystylehook)(int32_t style);

// ---- Histogram ----
// The channel shown is tools/proc3's HistogramChannel: 1 all, n >= 2
// colour channel n - 1 only.
extern int32_t HistogramPage;   // 1 bars only, 2 with statistics
extern int32_t HistogramStale;  // 1 while the image's counts are out of date
// The level each of columns columns shows, growing evenly to 255.
void HistogramColumnLevels(int32_t columns, int32_t* levels);
void DrawHistogram(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawHistogramStatistics(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void RefreshHistogram();
void histogram();

}  // namespace tobra
