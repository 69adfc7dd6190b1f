// The tool settings: the global values the canvas tools read at the moment
// they act. The keyed ones (ActiveTool and the sub-modes, GradientPoints,
// SelectionFeather ...) are configuration variables of the system unit; the
// ones here start from fixed values at every run and are never saved.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "system/config_keys.h"
#include "system/fonts.h"
#include "tools/dabs.h"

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

// What a press on the canvas does with a tool: image point (x, y), the same
// before rounding (fx, fy), and whether it is a right press.
using ttoolpress = void (*)(int32_t image, int32_t x, int32_t y, float fx, float fy, bool right);
// The pointer the tool shows over the view at image point (ix, iy).
using ttoolcursor = int32_t (*)(int32_t image, int32_t ix, int32_t iy);
// A stroke tool's dab set-up: the paint colour and the dab for the
// settings (nil dab: no stroke).
using tdabsetup = void (*)(tdabproc& dab);

// Values 1..31 of a sub-mode as bits (bit v for value v): a tool key's
// mode cycle.
constexpr uint32_t ModeValues(std::initializer_list<int32_t> values) {
  uint32_t bits = 0;
  for (int32_t v : values) bits |= uint32_t(1) << v;
  return bits;
}
constexpr uint32_t ModeRange(int32_t last) {
  uint32_t bits = 0;
  for (int32_t v = 1; v <= last; ++v) bits |= uint32_t(1) << v;
  return bits;
}
// The cycle of the BrushFX key (bit 0, which no value uses): 1..BrushFxCount,
// known only at run time, stepping over the separator entry once.
inline constexpr uint32_t brushfxcycle = 1;

// One row per tool: everything the keys, the canvas and the stroke engine
// know about it.
struct ttoolinfo {
  const char* title;     // the title its options page shows
  char letter;           // the tool key (a..z), 0 for none
  int32_t* submode;      // its sub-mode setting, nil for none
  uint32_t keycycle;     // the values the tool key steps through (ModeValues), 0: no cycle
  bool rightpress;       // a right press reaches the tool (others open the layer menu)
  bool editableonly;     // refused on layer sets and on content not directly editable
  bool ctrlpicks;        // a press with Ctrl takes the colour under it ("Ctrl - pick color",
                         // the eraser's "Ctrl - read color")
  ttoolpress press;      // the canvas press; nil until the tool's unit exists
  ttoolcursor cursor;    // the pointer over the view; nil: the arrow
  const char* undoname;  // the stroke tools' undo step, "" for the others
  tdabsetup dabsetup;    // the stroke tools' dab set-up; nil until built
};
// Indexed by tool number; row 0 is empty.
extern const ttoolinfo tooltable[toolcount + 1];
// The row of a tool number, the empty row for a number out of range (the
// number comes from the configuration unchecked).
const ttoolinfo& ToolRow(int32_t tool);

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
// Text settings (TextFont and TextFontSize are keys; TextStyle belongs to
// the font library).
// The text colour (the interface style owns the name TextColor).
extern uint8_t TextToolColor[3];
extern int32_t TextRotation, TextBaseline, TextKerning, TextLeading;
// The keyboard the text tool maps typed keys through, 1-based, 0 none: the
// keyboard loader's choice (ActiveKeyboard) itself, so the start-up's pick,
// the Tool options' list and Ctrl+Tab all move one number.
extern int32_t& KeyboardLayout;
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

// The tool of a letter key, 0 for a letter without one.
int32_t ToolOfLetter(int32_t key);
// The next value of a tool's key cycle after mode: the next offered value
// above it, else the first (so a value read from a file that the cycle
// does not offer steps on to the next offered one); mode itself for a tool
// without a cycle.
int32_t NextToolMode(int32_t tool, int32_t mode);
// The tool key of the active tool pressed again: its sub-mode setting takes
// the next value of the cycle. False when the tool has no cycle.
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
