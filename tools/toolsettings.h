// The tool settings: the global values the canvas tools read at the moment
// they act. The keyed ones (ActiveTool and the sub-modes, GradientPoints,
// SelectionFeather ...) are configuration variables of the system unit; the
// ones here start from fixed values at every run and are never saved.
#pragma once
#include <cstdint>
#include <string>

#include "system/config_keys.h"

namespace tobra {

// Tool numbers (ActiveTool); stored in the configuration.
enum ttool : int32_t {
  toolmove = 1,
  toolobject = 2,
  toolselection = 3,
  toolmagicwand = 4,
  toolstamp = 5,
  tooltransform = 6,
  toolairbrush = 7,
  toolbrush = 8,
  tooleraser = 9,
  toolbrushfx = 10,
  toolspray = 11,
  toolfill = 12,
  toolpan = 13,
  toolzoom = 14,
  toolgradient = 15,
  tooltext = 16,
  toolbezier = 17,
  toolline = 18,
  toolcircle = 19,
  toolrectangle = 20,
  toolshape = 21,
  toolpolygon = 22,
  toolnotes = 23,
  toolbrowser = 24,
  toolslice = 25,
  toolmap = 26,
  toolcount = 26
};

// ColorSource values.
enum tcolorsource : int32_t {
  sourcecolor = 1,
  sourcepattern = 2,
  sourcepatterncolor = 3,
  sourcegradient = 4,
  sourcepatterngradient = 5,
  sourcerandom = 6
};

// One row per tool: the title its options page shows and its sub-mode
// setting with the largest value (nil and 0 for tools without one). For
// BrushFX the largest value is BrushFxCount.
struct ttoolinfo {
  const char* title;
  int32_t* submode;
  int32_t maxsubmode;
};
// Indexed by tool number; row 0 is empty.
extern const ttoolinfo tooltable[toolcount + 1];

// Stroke settings.
extern int32_t BrushSpacing;   // 0..255: a dab every BrushSpacing + 1 steps
extern int32_t BrushPressure;  // 1..100 percent
extern int32_t BrushFadeout;   // 0..32
extern int32_t PaintMode;      // blend mode of the painting tools
extern int32_t CloneAllLayers;
extern int32_t BrushFxRadius, BrushFxSharpen, BrushFxDodge, BrushFxBurn;
// Selection and fill settings.
extern int32_t SelectionMode;  // 1 new, 2 add, 3 subtract, 4 invert
extern int32_t SelectionCornerRadius;
extern int32_t VectorCombineMode;
extern int32_t FillAntialiasing, FillContiguous;
// Gradient and shape settings.
extern int32_t ToolOpacity;  // 1..100 percent
extern int32_t LineWidth;
// Text settings (TextFont and TextFontSize are keys).
extern int32_t TextStyle;
// The text colour (the interface style owns the name TextColor).
extern uint8_t TextToolColor[3];
extern int32_t TextRotation, TextBaseline, TextKerning, TextLeading, KeyboardLayout;
extern int32_t TextAntialiasing, TextAutoKerning, TextAlignment;
// Pan, zoom and web-tool settings.
extern int32_t PickerSampleSize, PreviewBrowser;  // ShowLayerBoundaries: the document window
extern int32_t SliceWidth, SliceHeight, MapWidth, MapHeight;
// Crop state of the transform tool's crop mode.
extern int32_t CropActive;
extern float CropAngle;
extern int32_t CropPoints[6];  // left-top, right-bottom, middle
extern std::string CropSizeText;
extern int32_t CropDecision;

// The tool key of the active tool pressed again: the next sub-mode, 1 after
// the largest (the selection skips 3 and 6, BrushFX its separator entry).
// False when the tool has no sub-modes.
bool StepToolSubMode(int32_t tool);
// A digit key without modifiers: 1..9 set BrushPressure to 10..90, 0 to
// 100. False for other keys.
bool PressureFromDigitKey(int32_t digit);
// The BrushFX entry that separates the built-in types from the plug-in
// types (0 while there is none); the tool key steps over it.
extern int32_t BrushFxSeparator;

// Assigns the start values of the settings without a key.
void ToolSettingsInit();

}  // namespace tobra

namespace tobra {
// A percentage as a byte, p x 2.55 rounded with halves to even, computed in
// integers (50 gives 128; 50 x 2.55 is 127.4999... in double precision).
constexpr int32_t PercentToByte(int32_t percent) {
  const int32_t n = percent * 255, q = n / 100, rem = n % 100;
  return q + ((rem > 50 || (rem == 50 && (q & 1))) ? 1 : 0);
}
}  // namespace tobra
