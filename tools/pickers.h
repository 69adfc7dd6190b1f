// The brush, pattern and gradient pickers: pop-up windows under the tool
// options bar, opened from its boxes and from the Window menu.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

void clicked_activebrush();
void CloseBrushPicker();
void clicked_activepattern();
void ShowActiveGradientWindow();
// Their rows of the command table, under the same names.
void PickerCommandsInit();

// Brush picker: its window (0 closed), tab (1 Preset, 2 Shape, 3 Dynamics,
// 4 Tablet), the grid's scroll in pixels and its maximum.
extern int32_t BrushPickerWindowId, BrushPickerTab, BrushPickerScroll, BrushPickerScrollMax;

// The pen tablet's state: whether one was found, its devices, the one in
// use (1-based), the mapping (1 whole screen, 2 the document window) and
// the last pressure read (0..1).
extern bool TabletPresent;
extern std::vector<std::string> TabletDevices;
extern int32_t TabletDevice, TabletMappingMode;
extern float TabletPressure;

// The brush picker's areas, with the absolute rectangle (draw) or the
// position relative to the area (click).
void DrawBrushGrid(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ClickBrushGrid(int32_t x, int32_t y);
void DrawSpacingPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The left edges the spacing preview draws the brush at, for a box of that
// inner rectangle: never more than one per pixel column.
std::vector<int32_t> SpacingPreviewSteps(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Pattern picker.
extern int32_t PatternPickerWindowId, PatternPickerTab, PatternPickerScroll, PatternPickerScrollMax;
extern int32_t PatternOffsetX, PatternOffsetY;  // -1024..1024
void ClosePatternPicker();
void DrawPatternGrid(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ClickPatternGrid(int32_t x, int32_t y);
void DrawPatternOffsetPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Gradient picker: the list's scroll, the bar's zoom (1..10), scroll and
// inner width, the selected stop (1-based) and its editor values.
extern int32_t GradientPickerWindowId, GradientPickerTab, GradientListScroll, GradientListScrollMax;
extern float GradientBarZoom;
extern int32_t GradientBarScroll, GradientBarScrollMax, GradientBarWidth;
extern bool StopSelected;
extern int32_t SelectedStop, StopRed, StopGreen, StopBlue, StopOpacity;
void CloseGradientPicker();
void DrawGradientList(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ClickGradientList(int32_t x, int32_t y);
void DrawGradientBar(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// A press at x of the bar's click area: selects the stop within 5 pixels,
// else inserts one there; a selected inner stop is then dragged.
void ClickGradientBar(int32_t x, int32_t y);
void ZoomGradientBar(int32_t step);  // 0 back to 1:1, -1 minus, +1 plus a quarter
void RemoveSelectedStop();
// The stop edits on the active gradient, which keep 2 to 16 stops in
// position order. Insert puts a stop before stop `before` (1-based) and
// gives its number, 0 when refused: a full gradient, or no stop to insert
// before (a point right of the last stop). The first and the last stop are
// never removed nor moved.
int32_t InsertGradientStop(int32_t before, int32_t position, uint8_t red, uint8_t green,
                           uint8_t blue);
bool RemoveGradientStop(int32_t stop);
void MoveGradientStop(int32_t stop, int32_t position);
// The zoom as the bar shows it: "175%".
std::string GradientZoomText();

}  // namespace tobra
