/*
 * Keeps the values that the tool pages edit, and a table with one row per tool that tells the rest
 * of the program how the tool is named, picked, pressed and drawn. Code reaches the table through
 * ToolRow, which answers a bad number with the empty row 0. A letter key is turned into a tool by
 * ToolOfLetter, and StepToolSubMode moves that tool to its next sub-mode by way of NextToolMode.
 * ToolSettingsInit gives the values their starting state.
 */
#include "tools/toolsettings.h"

#include "image/docwindow.h"
#include "image/image.h"
#include "system/swatches.h"
#include "tools/brushfx.h"
#include "tools/canvasclick.h"
#include "tools/clone.h"
#include "tools/crop.h"
#include "tools/eraser.h"
#include "tools/floodfill.h"
#include "tools/gradienttool.h"
#include "tools/guides.h"
#include "tools/maps.h"
#include "tools/notes.h"
#include "tools/pathtool.h"
#include "tools/selectiontool.h"
#include "tools/shapes.h"
#include "tools/slices.h"
#include "tools/stroke.h"

namespace tobra {

int32_t BrushSpacing, BrushPressure, BrushFadeout, PaintMode, CloneAllLayers;
int32_t BrushFxRadius, BrushFxSharpen, BrushFxDodge, BrushFxBurn;
int32_t SelectionMode, SelectionCornerRadius, VectorCombineMode, FillAntialiasing, FillContiguous;
int32_t ToolOpacity, LineWidth;
uint8_t TextToolColor[3];
int32_t TextRotation, TextBaseline, TextKerning, TextLeading;
// Another name for ActiveKeyboard, not a copy: the text page's list switches the active keyboard
// directly. ToolSettingsInit does not touch it.
int32_t& KeyboardLayout = ActiveKeyboard;
int32_t TextAntialiasing, TextAutoKerning, TextAlignment;
int32_t PickerSampleSize, PreviewBrowser;
int32_t SliceWidth, SliceHeight, MapWidth, MapHeight;
int32_t CropActive;
float CropAngle;
// Three pairs, shown on the crop page in the order "Point LT:", "Point RB:", "Middle:".
int32_t CropPoints[6];
std::string CropSizeText;
int32_t CropDecision;
// Starts at 0, which no step in NextToolMode can produce, so nothing is skipped until it is set.
int32_t BrushFxSeparator;

namespace {
// NextToolMode reads bit v as "value v is offered", so this set is 2 + 4 + 16 + 32 + 128 + 256 =
// 438.
constexpr uint32_t selectioncycle = ModeValues({1, 2, 4, 5, 7, 8});  // 3 and 6 are not offered

// The document-object tools take the image point only.
void NotesPress(int32_t image, int32_t x, int32_t y, float, float, bool) {
  NotesToolClick(image, x, y);
}
void SlicePress(int32_t image, int32_t x, int32_t y, float, float, bool) {
  SliceToolClick(image, x, y);
}
void MapPress(int32_t image, int32_t x, int32_t y, float, float, bool) {
  MapToolClick(image, x, y);
}
}  // namespace

// title, letter, sub-mode, key cycle, right press, editable only, Ctrl picks, press, cursor,
// undo name, dab
const ttoolinfo tooltable[toolcount + 1] = {
    {"", 0, nullptr, 0, false, false, false, nullptr, nullptr, "", nullptr},
    {"Move tool", 'v', nullptr, 0, false, false, false, MovePress, MoveToolCursor, "", nullptr},
    {"Object select", 'm', &ToolObject, 0, false, false, false, PathPress, nullptr, "", nullptr},
    {"Selection tool", 'q', &ToolSelection, selectioncycle, false, false, false, SelectionPress,
     nullptr, "", nullptr},
    {"Magic wand", 'w', nullptr, 0, false, false, false, MagicWandPress, nullptr, "", nullptr},
    {"Stamp tool", 's', nullptr, 0, true, false, false, StampPress, BrushToolCursor, "clone",
     assign_clonetool},
    {"Transform tool", 'c', &ToolTransform, ModeRange(3), false, false, false, TransformToolPress,
     nullptr, "", nullptr},
    {"Airbrush tool", 'a', nullptr, 0, false, false, true, StrokePress, BrushToolCursor, "airbrush",
     SetupAirbrushDab},
    {"Brush tool", 'b', nullptr, 0, false, false, true, StrokePress, BrushToolCursor, "brush",
     SetupBrushDab},
    // "Ctrl - read color": the eraser takes the colour under it like the brushes.
    {"Eraser tool", 'e', nullptr, 0, false, false, true, StrokePress, BrushToolCursor, "eraser",
     SetupEraserDab},
    {"BrushFX", 'y', &ToolBrushFX, brushfxcycle, false, false, true, StrokePress, BrushToolCursor,
     "brush FX", SetupBrushFxDab},
    {"Spray tool", 'j', nullptr, 0, true, false, false, StrokePress, BrushToolCursor, "spray",
     SetupSprayDab},
    // The fill writes the layer's pixels as the brushes do: a text layer's
    // pixels are its rendered text, so it is refused like them.
    {"Fill can", 'f', nullptr, 0, false, true, true, FillCanPress, nullptr, "", nullptr},
    {"Pan tool", 'h', &ToolPan, ModeRange(4), false, false, false, PanPress, nullptr, "", nullptr},
    {"Zoom tool", 'z', nullptr, 0, true, false, false, ZoomPress, nullptr, "", nullptr},
    // The gradient writes the target's rows like a brush: a text layer's
    // pixels are its rendered text.
    {"Gradient tool", 'g', &ToolGradient, ModeRange(4), false, true, false, GradientPress, nullptr,
     "", nullptr},
    {"Text tool", 't', nullptr, 0, false, false, false, nullptr, nullptr, "", nullptr},
    {"Bezier tool", 'p', &ToolBezier, ModeRange(3), false, true, true, ShapePress, nullptr, "",
     nullptr},
    {"Line tool", 'l', &ToolLine, ModeRange(4), false, true, true, ShapePress, nullptr, "",
     nullptr},
    {"Circle tool", 'd', &ToolCircle, ModeRange(4), false, true, true, ShapePress, nullptr, "",
     nullptr},
    {"Rectangle tool", 'r', &ToolRectangle, ModeRange(4), false, true, true, ShapePress, nullptr,
     "", nullptr},
    {"Custom shape", 'u', &ToolShape, ModeRange(4), false, true, false, nullptr, nullptr, "",
     nullptr},
    {"Polygon tool", 0, &ToolPolygon, ModeRange(4), false, true, true, ShapePress, nullptr, "",
     nullptr},
    {"Notes tool", 'n', nullptr, 0, false, false, false, NotesPress, nullptr, "", nullptr},
    {"Browser preview", 'o', nullptr, 0, false, false, false, nullptr, nullptr, "", nullptr},
    {"Slice tool", 'k', &ToolSlice, ModeRange(2), false, false, false, SlicePress, nullptr, "",
     nullptr},
    {"Image map tool", 'i', &ToolMap, ModeRange(4), false, false, false, MapPress, nullptr, "",
     nullptr},
};

// Never fails: a number outside 1 to toolcount gets the empty row, so callers need no range check.
// They must still test the pointers, which are null in that row and in several real ones. The
// table is indexed by position, so its rows must stay in the order of the tool numbers.
const ttoolinfo& ToolRow(int32_t tool) {
  return tool >= 1 && tool <= toolcount ? tooltable[tool] : tooltable[0];
}

int32_t ToolOfLetter(int32_t key) {
  // Only lower-case letters are accepted; a capital gives 0. The test also keeps a key of 0 from
  // matching the rows that have no letter, such as the polygon tool.
  if (key < 'a' || key > 'z') return 0;
  for (int32_t tool = 1; tool <= toolcount; ++tool)
    if (tooltable[tool].letter == key) return tool;
  return 0;
}

// Works out the next value without storing it. A tool with no cycle keeps its mode.
int32_t NextToolMode(int32_t tool, int32_t mode) {
  const uint32_t cycle = ToolRow(tool).keycycle;
  if (cycle == 0) return mode;
  // brushfxcycle is a marker rather than a set of bits to search: the number of types is known
  // only at run time, so the next one is counted instead.
  if (cycle == brushfxcycle) {
    const int32_t count = BrushFxCount;
    if (count < 1) return mode;
    // Wraps after the last type and also turns a value out of range into 1. With 12 types and the
    // separator at 5, mode 4 goes to 6; with the separator at 12, mode 11 goes to 1.
    auto step = [count](int32_t m) { return m >= count || m < 1 ? 1 : m + 1; };
    // The separator entry is skipped once.
    const int32_t next = step(mode);
    return next == BrushFxSeparator ? step(next) : next;
  }
  int32_t first = 0, above = 0;  // the smallest offered value, the smallest above mode
  // Going downward, the last hit is the smallest, so both variables end at the lowest match. In
  // the selection cycle mode 5 gives 7, mode 8 has nothing above it and returns to 1, and mode 3,
  // which is not offered, gives 4.
  for (int32_t v = 31; v >= 1; --v)
    if (cycle & (uint32_t(1) << v)) {
      first = v;
      if (v > mode) above = v;
    }
  return above != 0 ? above : first;
}

bool StepToolSubMode(int32_t tool) {
  const ttoolinfo& row = ToolRow(tool);
  // Object select has a sub-mode variable but no cycle, so it is refused here and its mode is left
  // alone.
  if (row.keycycle == 0 || row.submode == nullptr) return false;
  *row.submode = NextToolMode(tool, *row.submode);
  // Tells that the tool has a cycle, not that the value changed. Nothing is redrawn here; that is
  // up to the caller.
  return true;
}

bool PressureFromDigitKey(int32_t digit) {
  // Expects the digit's value, not its character code: 7 sets 70 and 0 sets 100, while the code of
  // '7', 55, is refused.
  if (digit < 0 || digit > 9) return false;
  BrushPressure = digit == 0 ? 100 : digit * 10;
  return true;
}

// Also sets ColorSource, TextStyle and ShowLayerBoundaries, which are defined elsewhere. The
// tools' sub-modes and BrushFxSeparator are not reset, so calling this again does not change which
// mode a tool is in.
void ToolSettingsInit() {
  BrushSpacing = 0;
  BrushPressure = 100;
  BrushFadeout = 0;
  PaintMode = 1;
  ColorSource = sourcecolor;
  CloneAllLayers = 1;
  BrushFxRadius = 20;
  BrushFxSharpen = 26;
  BrushFxDodge = 50;
  BrushFxBurn = 50;
  SelectionMode = 1;
  SelectionCornerRadius = 0;
  VectorCombineMode = 1;
  FillAntialiasing = 0;
  FillContiguous = 0;
  ToolOpacity = 100;
  LineWidth = 5;
  TextStyle = 1;
  TextToolColor[0] = TextToolColor[1] = TextToolColor[2] = 0;
  TextRotation = TextBaseline = TextKerning = TextLeading = 0;
  TextAntialiasing = 3;
  TextAutoKerning = 0;
  TextAlignment = 1;
  PickerSampleSize = 1;
  PreviewBrowser = 0;
  ShowLayerBoundaries = 0;
  SliceWidth = SliceHeight = MapWidth = MapHeight = 0;
  // The crop values are cleared together: no frame, no angle, no points and no button choice left
  // waiting from before.
  CropActive = 0;
  CropAngle = 0;
  for (int32_t& p : CropPoints) p = 0;
  CropSizeText.clear();
  CropDecision = 0;
}

}  // namespace tobra
