#include "tools/toolsettings.h"

#include "image/docwindow.h"
#include "image/image.h"

namespace tobra {

int32_t BrushSpacing, BrushPressure, BrushFadeout, PaintMode, CloneAllLayers;
int32_t BrushFxRadius, BrushFxSharpen, BrushFxDodge, BrushFxBurn;
int32_t SelectionMode, SelectionCornerRadius, VectorCombineMode, FillAntialiasing, FillContiguous;
int32_t ToolOpacity, LineWidth;
int32_t TextStyle;
uint8_t TextToolColor[3];
int32_t TextRotation, TextBaseline, TextKerning, TextLeading, KeyboardLayout;
int32_t TextAntialiasing, TextAutoKerning, TextAlignment;
int32_t PickerSampleSize, PreviewBrowser;
int32_t SliceWidth, SliceHeight, MapWidth, MapHeight;
int32_t CropActive;
float CropAngle;
int32_t CropPoints[6];
std::string CropSizeText;
int32_t CropDecision;
int32_t BrushFxSeparator;

const ttoolinfo tooltable[toolcount + 1] = {
    {"", nullptr, 0},
    {"Move tool", nullptr, 0},
    {"Object select", &ToolObject, 3},
    {"Selection tool", &ToolSelection, 8},
    {"Magic wand", nullptr, 0},
    {"Stamp tool", nullptr, 0},
    {"Transform tool", &ToolTransform, 3},
    {"Airbrush tool", nullptr, 0},
    {"Brush tool", nullptr, 0},
    {"Eraser tool", nullptr, 0},
    {"BrushFX", &ToolBrushFX, 0},
    {"Spray tool", nullptr, 0},
    {"Fill can", nullptr, 0},
    {"Pan tool", &ToolPan, 4},
    {"Zoom tool", nullptr, 0},
    {"Gradient tool", &ToolGradient, 4},
    {"Text tool", nullptr, 0},
    {"Bezier tool", &ToolBezier, 3},
    {"Line tool", &ToolLine, 4},
    {"Circle tool", &ToolCircle, 4},
    {"Rectangle tool", &ToolRectangle, 4},
    {"Custom shape", &ToolShape, 4},
    {"Polygon tool", &ToolPolygon, 4},
    {"Notes tool", nullptr, 0},
    {"Browser preview", nullptr, 0},
    {"Slice tool", &ToolSlice, 2},
    {"Image map tool", &ToolMap, 4},
};

bool StepToolSubMode(int32_t tool) {
  if (tool < 1 || tool > toolcount || tooltable[tool].submode == nullptr) return false;
  int32_t& mode = *tooltable[tool].submode;
  const int32_t top = tool == toolbrushfx ? BrushFxCount : tooltable[tool].maxsubmode;
  if (top < 1) return false;
  // At most one turn round the values, so a list of nothing but skipped
  // entries cannot loop.
  for (int32_t turn = 0; turn <= top; ++turn) {
    mode = mode >= top ? 1 : mode + 1;
    const bool unused = (tool == toolselection && (mode == 3 || mode == 6)) ||
                        (tool == toolbrushfx && mode == BrushFxSeparator);
    if (!unused) break;
  }
  return true;
}

bool PressureFromDigitKey(int32_t digit) {
  if (digit < 0 || digit > 9) return false;
  BrushPressure = digit == 0 ? 100 : digit * 10;
  return true;
}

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
  KeyboardLayout = 1;
  TextAntialiasing = 3;
  TextAutoKerning = 0;
  TextAlignment = 1;
  PickerSampleSize = 1;
  PreviewBrowser = 0;
  ShowLayerBoundaries = 0;
  SliceWidth = SliceHeight = MapWidth = MapHeight = 0;
  CropActive = 0;
  CropAngle = 0;
  for (int32_t& p : CropPoints) p = 0;
  CropSizeText.clear();
  CropDecision = 0;
}

}  // namespace tobra
