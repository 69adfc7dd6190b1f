// webtools: the "Web tools" window. The Optimize tab edits the active
// slice's web settings (format, palette, dithering, colour count,
// transparency and the format's own options) and runs the optimiser; the
// Color table tab shows and edits the slice's palette; the Slice and Map
// tabs edit the HTML texts of the active slice and the current map. The
// window holds copies of the slice's values and writes them back whenever a
// tab is drawn.
#pragma once
#include <cstdint>
#include <string>

#include "toolkit/controls.h"

namespace tobra {

extern int32_t WebToolsWindow;  // 0 while closed

// The Slice and Map tabs' fields.
extern tshortstring WebSliceName, WebSliceUrl, WebSliceTarget, WebSliceAlt;
extern int32_t WebSliceType;
extern tshortstring WebMapName, WebMapUrl, WebMapTarget;
extern int32_t WebMapShape;  // the Map tab's page: 0 none, 1 rectangle, 2 circle, 3 polygon
// The colour count as the field shows it, and which control shows it (0
// the disabled field, 1 the preset combo).
extern tshortstring WebColorsField;
extern int32_t WebColorsChoice;
// The Color table tab: scroll position and maximum (pixels), whether a
// colour is not web safe, how many are.
extern int32_t WebTableScroll, WebTableScrollMax, WebTableNotSafe, WebTableSafeCount;

void process_parameters();
void ReopenWebToolsWindow();
void CloseWebToolsWindow();
// The window's height for the chosen format's option rows.
void FitWebToolsHeight();
// The extra height of a format's option rows, building them at y (only
// within a control list being built).
int32_t BuildFormatOptionRows(int32_t format, int32_t y);
// The needed height of a format's rows without building them.
int32_t FormatExtraHeight(int32_t format);

// The tabs' draw procedures (the toolkit calls them at every redraw).
void SyncOptimizeTab(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void UpdateColorCountControl(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void SyncSliceTab(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void SyncMapTab(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The key procedure: -2 and -1 are the wheel's steps.
void WebToolsWheel(int32_t window, int32_t key);

// The Color table tab (webcolortable.cpp).
void update_colortable(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ColorTableClick(int32_t x, int32_t y);
// Runs one item of the swatch menu on a cell (the pop-up's choice).
void ColorTableMenuAction(int32_t item, int32_t cell);
void ShiftToWebSafe();
int32_t SnapWebSafe(int32_t v);
// Palette edits of the active slice (bounded by 256 entries).
void InsertTableColor(int32_t cell, uint8_t r, uint8_t g, uint8_t b);
void SetTableColor(int32_t cell, uint8_t r, uint8_t g, uint8_t b);
void RemoveTableColor(int32_t cell);
// The palette file (raw red, green, blue triples) of the active slice.
bool ImportColorTable(const std::string& path);
bool ExportColorTable(const std::string& path);
// The menu's pop-up and the file requester; tests answer instead.
extern int32_t (*colortablemenuhook)(int32_t x, int32_t y, const int32_t* disabled);
extern std::string (*colortablefilehook)(bool save);

// The active image of the window (the layers unit's), 0 for none.
int32_t WebActiveImage();
// Registers the window's commands and assigns the slices' hooks.
void WebToolsInit();

}  // namespace tobra
