/*
 * Builds a single window that holds a page of controls for every tool number, all created once
 * when the window opens. OpenToolOptions places the window and calls Page for each tool in turn;
 * Page looks the tool up in toolpages and runs its page procedure, which lays rows downward with
 * the small row helpers. The controls are given the addresses of the shared tool settings, so a
 * changed setting or tool shows after a redraw, without rebuilding. CloseToolOptions stores the
 * client rectangle that the next opening starts from. RedrawToolOptions may be called at any time,
 * as it does nothing while the window is closed.
 */
#include "tools/tooloptions.h"

#include <algorithm>

#include "image/layers.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "system/fonts.h"
#include "system/swatches.h"
#include "system/config_keys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/menus.h"
#include "tools/colorsamples.h"
#include "tools/infobar.h"
#include "tools/proc3.h"
#include "tools/toolicons.h"
#include "tools/toolsettings.h"
#include "tools/toolwindows.h"

namespace tobra {

int32_t ToolOptionsWindowId = 0;
int32_t QuickZoomPage = 1;
int32_t TextAdvancedPage = 0;
void (*navigatorpagehook)(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = nullptr;
void (*webpreviewhook)() = nullptr;
void (*magnifierpagehook)(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = nullptr;
const tmagnifiersettings* (*magnifiersettingshook)() = nullptr;

namespace {

constexpr int32_t width = 200, height = 157;  // x2 - x1, y2 - y1 of the client rectangle

// Page captions pass through here while the window is being built, so they keep the language of
// that moment; Header translates its texts again at every draw.
std::string T(const char* text) { return std::string(TranslateMessage(text)); }

// Indexed by tool number.
const char* const descriptions[toolcount + 1] = {
    "",
    "Move layer or selection",
    "Select or transform vectors",
    "Create various selection types",
    "Select similar continuous areas",
    "Replicate image with brush",
    "Apply coordinate transformation",
    "Simulate airbrush technique",
    "Simulate brush strokes",
    "Erase with brush strokes",
    "Simulate various brush types",
    "Simulate hand spray",
    "Fill similar image areas",
    "Quickly navigate in image",
    "Change image view distance",
    "Draw multicolor blends",
    "Create or edit text objects",
    "Draw or stroke bezier curves",
    "Draw or stroke lines",
    "Draw, fill or stroke circles",
    "Draw, fill or stroke rectangles",
    "Draw, fill or stroke custom shapes",
    "Draw, fill or stroke polygons",
    "Add comments to images",
    "Preview optimized HTML image",
    "Divide image to HTML slices",
    "Create HTML clickable maps",
};

// The header of every page: a light panel 31 high with the tool's icon,
// title and description.
void Header(int32_t x1, int32_t y1, int32_t x2, int32_t) {
  const int32_t y2 = y1 + 30;
  bar(x1, y1, x2, y2, rgbtocolor(245, 245, 245));
  LightenHLine(x1, x2, y1, desktopshade1);
  LightenVLine(x1, y1, y2, desktopshade1);
  DarkenHLine(x1, x2, y2, desktopshade1);
  DarkenVLine(x2, y1, y2, desktopshade1);
  // ToolRow copes with a number out of range, but descriptions is indexed directly, so the clamp
  // must come first. An ActiveTool of 0 is drawn as tool 1.
  const int32_t tool = std::clamp(ActiveTool, 1, int32_t(toolcount));
  // Null for a tool without sub-modes; ToolIcon then gets 0, which it ignores for such tools.
  const int32_t* mode = ToolRow(tool).submode;
  DrawBmpAlpha(x1 + 3, y1 + 3, ToolIcon(tool, mode != nullptr ? *mode : 0));
  // currentfont is shared by all drawing code, so it is saved here and put back at the end; an
  // early return in between would leave font 2 set for whatever is drawn next.
  const int32_t font = currentfont;
  currentfont = 1;
  DrawText(x1 + 30, y1 + 5 - 3, TranslateMessage(ToolRow(tool).title), Window_TitleBarColor1);
  currentfont = 2;
  // A description longer than the panel's fixed width ends in "...".
  std::string description;
  // The width left for the text: with x1 = 0 and x2 = 200 it is 200 - 3 - 33 = 164 pixels, which
  // keeps 3 pixels free at the right.
  EllipsizeWords(TranslateMessage(descriptions[tool]), x2 - 3 - (x1 + 33), description);
  DrawText(x1 + 33, y1 + 17, description, rgbtocolor(128, 128, 128));
  currentfont = font;
}

// Rows: captions right-aligned at cx, one row every 20 pixels.
struct tlayout {
  int32_t cx = 60;  // caption edge
  int32_t lx = 68;  // slider / list start
  // The header fills rows 0 to 30, so the first control row starts 7 pixels below it.
  int32_t y = 38;   // next row
};

// Leaves l.y alone: the caller puts its control on the same row and then moves down itself.
void Caption(const tlayout& l, const char* text) {
  AddLabel(l.cx, l.y + 4, T(text), TextColor, labelright);
}
// The slider and the number field share one variable and one range, so either can set the value.
// Only the slider's left end follows l.lx; its right end at 146 and the field from 154 to 192 are
// fixed, so a larger lx makes the slider shorter.
void Slider(tlayout& l, const char* caption, int32_t* var, int32_t min, int32_t max) {
  Caption(l, caption);
  AddIntSlider(l.lx, 146, l.y + 8, var, min, max);
  AddIntField(154, l.y, 192, l.y + 16, var, min, max, 0);
  l.y += 20;
}
void Field(tlayout& l, const char* caption, int32_t* var, int32_t min, int32_t max) {
  Caption(l, caption);
  AddIntField(l.lx, l.y, 128, l.y + 16, var, min, max, 0);
  l.y += 20;
}
void List(tlayout& l, const char* caption, tmenu* const* menu, int32_t* var) {
  Caption(l, caption);
  // The control is given the address of the menu pointer, not the menu that it holds while the
  // page is built. The variable passed in must therefore outlive the window, which the global
  // menus do.
  AddOptionListRef(l.lx - 3, l.y, 192, l.y + 16, reinterpret_cast<void* const*>(menu), var);
  l.y += 20;
}
// Takes 6 pixels where an ordinary row takes 20.
void Separator(tlayout& l) {
  AddSeparator(4, -5, l.y + 1);
  l.y += 6;
}
void Check(tlayout& l, int32_t x, int32_t* var, const char* caption) {
  AddCheckBox(x, l.y + 3, var, T(caption), 0);
  l.y += 20;
}
void Size(tlayout& l, int32_t* a, int32_t* b) {
  Caption(l, "Size:");
  AddIntField(l.lx - 3, l.y, 122, l.y + 16, a, 1, 16000, 0);
  AddLabel(131, l.y + 4, "x", TextColor, labelcentred);
  AddIntField(140, l.y, 192, l.y + 16, b, 1, 16000, 0);
  l.y += 20;
}

// A row of sub-mode radios ending at x 192, with the palette redrawn so
// that its icon follows.
void ModeRadios(tlayout& l, int32_t tool,
                std::initializer_list<std::pair<int32_t, const char*>> modes) {
  // Goes to each radio unchecked, so a tool may use this helper only if its row in the tool table
  // has a sub-mode variable.
  int32_t* var = ToolRow(tool).submode;
  const int32_t count = int32_t(modes.size());
  // Each radio is 23 wide on a pitch of 25. Six modes start at 192 - 23 - 125 = 44, and the last
  // one runs from 169 to 192.
  int32_t x = 192 - 23 - 25 * (count - 1);
  BeginRedrawLink(x, 34, 192, 57, &ToolWindowId);
  for (const auto& [value, hint] : modes) {
    AddImageRadio(x, 34, x + 23, 57, 0, 0, IconImage(ToolIcon(tool, value)), T(hint), value, var,
                  IconKeyColor());
    x += 25;
  }
  EndRedrawLink();
  // Sets the row position outright instead of adding to it, so this has to be the first thing on a
  // page. With the separator's 6 and the 2 below, the next row starts at 68.
  l.y = 60;
  Separator(l);
  l.y += 2;
}

// A scope guard: the controls added between its construction and the closing brace belong to the
// sub-page, shown while *var equals value. Guards end in reverse order of declaration, which is
// what nests them properly, so an outer one has to be declared before an inner one.
struct twhile {
  twhile(int32_t value, int32_t* var) { BeginSubPage(0, 0, 0, 0, "", value, var, pagenoframe); }
  ~twhile() { EndSubPage(); }
};
struct tpage {
  tpage(int32_t value, int32_t* var) { BeginPage(0, 0, 0, 0, "", value, var, pagenoframe); }
  ~tpage() { EndPage(); }
};

// The pages that call this edit the same four variables: a pressure chosen for the eraser is also
// the brush's and the stamp's. The digit keys write BrushPressure too, through
// PressureFromDigitKey, with values inside the slider's 1 to 100.
void StrokeRows(tlayout& l) {
  Slider(l, "Spacing:", &BrushSpacing, 0, 255);
  Slider(l, "Pressure:", &BrushPressure, 1, 100);
  Slider(l, "Fadeout:", &BrushFadeout, 0, 32);
  List(l, "Blend:", &BlendModeMenu, &PaintMode);
}

// Moves the caption edge and the slider start 10 pixels left, and the caller's layout keeps them
// for later rows. The feather is the same variable that the selection and magic wand pages show.
void ShapeRows(tlayout& l) {
  l.cx = 50, l.lx = 58;
  List(l, "Blend:", &BlendModeMenu, &PaintMode);
  Slider(l, "Opacity:", &ToolOpacity, 1, 100);
  Slider(l, "Feather:", &SelectionFeather, 0, 100);
}

// The zoom page's second half: the magnifier's factor (its field only
// shows it), grid and marks.
void MagnifierSettings(tlayout& l) {
  Separator(l);
  // Asked while the window is being built, unlike the drawing hooks. A hook set after that has no
  // effect here until the window is closed and opened again. The pointers it gives are handed to
  // the controls, so what they point to must live as long as the window.
  if (magnifiersettingshook == nullptr || magnifiersettingshook() == nullptr) return;
  const tmagnifiersettings& m = *magnifiersettingshook();
  if (m.keepfactor != nullptr) AddDrawArea(0, 0, 0, 0, m.keepfactor);
  // "Zoom value:" whole, as in the quick zoom panel.
  l.cx = 72, l.lx = 80;
  if (m.factor != nullptr) {
    Caption(l, "Zoom value:");
    AddIntSlider(l.lx, 146, l.y + 8, m.factor, 1, 32);
    AddEditField(154, l.y, 192, l.y + 16, m.factor, editint32 | editnoframe);
    l.y += 20;
  }
  if (m.grid != nullptr && m.gridmenu != nullptr) List(l, "Grid type:", m.gridmenu, m.grid);
  Separator(l);
  if (m.showcursor != nullptr) {
    AddCheckBox(5, l.y + 1, m.showcursor, T("Display cursor position"), 0);
    l.y += 16;
  }
  if (m.showfactor != nullptr) {
    AddCheckBox(5, l.y + 1, m.showfactor, T("Display current zoom"), 0);
    l.y += 16;
  }
}

void TextColorSwatch(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawRect(x1, y1, x2, y2, rgbtocolor(0, 0, 0));
  bar(x1 + 1, y1 + 1, x2 - 1, y2 - 1,
      rgbtocolor(TextToolColor[0], TextToolColor[1], TextToolColor[2]));
}

using tpagedrawproc = void (*)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The hook is looked at on each draw, so one set or cleared while the window is open takes effect
// at the next redraw.
void PageDraw(tpagedrawproc* hook, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (*hook != nullptr) (*hook)(x1, y1, x2, y2);
}

void MovePage(tlayout&, int32_t) {
  AddLabel(5, 38, T("There are no options for this tool."), TextColor, 0);
}

void SelectionPage(tlayout& l, int32_t tool) {
  // These values are the same set as selectioncycle in the tool settings, so the key and the
  // radios reach the same modes; a mode added to one belongs in the other.
  ModeRadios(l, tool,
             {{1, "Rectangular selection"},
              {2, "Circular selection"},
              {4, "Line selection (horizontal)"},
              {5, "Line selection (vertical)"},
              {7, "Lasso selection"},
              {8, "Polygon selection"}});
  List(l, "Mode:", &SelectionModeMenu, &SelectionMode);
  List(l, "Style:", &SelectionStyleMenu, &SelectionStyle);
  Slider(l, "Corners:", &SelectionCornerRadius, 0, 200);
  Slider(l, "Feather:", &SelectionFeather, 0, 100);
  Separator(l);
  Check(l, 5, &SelectionAntialiasing, "Selection antialiasing");
  {
    // Both size rows start at the same height, since just one of the two sub-pages shows at a
    // time. The aspect row works on a copy of the layout, which leaves l.y where it was for the
    // fixed size row.
    tlayout s = l;
    twhile aspect(2, &SelectionStyle);
    Separator(s);
    Size(s, &SelectionAspectX, &SelectionAspectY);
  }
  {
    twhile fixed(3, &SelectionStyle);
    Separator(l);
    Size(l, &SelectionWidth, &SelectionHeight);
  }
}

void MagicWandPage(tlayout& l, int32_t) {
  List(l, "Mode:", &SelectionModeMenu, &SelectionMode);
  Slider(l, "Feather:", &SelectionFeather, 0, 100);
  Slider(l, "Fuzziness:", &FillFuzziness, 0, 64);
  Separator(l);
  Check(l, 5, &SelectionAntialiasing, "Selection antialiasing");
}

void StampPage(tlayout& l, int32_t) {
  StrokeRows(l);
  Check(l, 5, &CloneAllLayers, "Clone all layers");
}

void TransformPage(tlayout& l, int32_t) {
  // The declaration order matters: the page for ToolTransform 3 encloses the sub-page for
  // CropActive 1, and the two close the other way round. Under any other values the tool shows
  // just its header.
  tpage crop(3, &ToolTransform);
  twhile framed(1, &CropActive);
  Caption(l, "Angle:");
  AddFloatField(65, l.y, 128, l.y + 16, &CropAngle, -359, 359, 2, 0);
  l.y += 20;
  const char* rows[] = {"Point LT:", "Point RB:", "Middle:"};
  for (int32_t i = 0; i < 3; ++i) {
    Caption(l, rows[i]);
    // CropPoints holds three pairs, so "Middle:" (i = 2) shows elements 4 and 5. The fields are
    // disabled: they show the frame's points but do not take input.
    AddIntField(65, l.y, 125, l.y + 16, &CropPoints[2 * i], -16000, 32000, controldisabled);
    AddIntField(132, l.y, 192, l.y + 16, &CropPoints[2 * i + 1], -16000, 32000, controldisabled);
    l.y += 20;
  }
  // The two buttons do no cropping themselves. They leave 1 for crop or 2 for cancel in
  // CropDecision, which starts at 0 for no decision.
  AddArgButton(
      4, -21, 64, -4, T("Crop"), [](int32_t, int32_t) { CropDecision = 1; }, 0, 0, 0);
  AddArgButton(
      69, -21, 129, -4, T("Cancel"), [](int32_t, int32_t) { CropDecision = 2; }, 0, 0, 0);
}

void StrokePage(tlayout& l, int32_t) { StrokeRows(l); }

void BrushPage(tlayout& l, int32_t) {
  StrokeRows(l);
  Check(l, 5, &BrushPreview, "Display brush preview");
}

void EraserPage(tlayout& l, int32_t) {
  StrokeRows(l);
  Check(l, 5, &EraserIgnorePressure, "Ignore eraser pressure");
}

void BrushFxPage(tlayout& l, int32_t) {
  // The rectangle covers only the list of types, so a new type also redraws the palette while the
  // stroke rows do not. It has to be opened before List, which moves l.y on to the next row.
  BeginRedrawLink(0, l.y, -1, l.y + 16, &ToolWindowId);
  List(l, "Tool type:", &BrushFxMenu, &ToolBrushFX);
  EndRedrawLink();
  StrokeRows(l);
}

void FillPage(tlayout& l, int32_t) {
  Slider(l, "Fuzziness:", &FillFuzziness, 0, 64);
  Separator(l);
  Check(l, 5, &FillIgnoreAlpha, "Ignore transparency");
}

// One sub-page for each of the ToolPan values 1, 2 and 3; any other value leaves the area below
// the header empty. The picker and the sampler offer the same PickerSampleSize, so a size picked
// in one mode holds in the other.
void PanPage(tlayout& l, int32_t) {
  {
    twhile navigate(1, &ToolPan);
    AddDrawArea(2, 33, -3, -3, [](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
      PageDraw(&navigatorpagehook, x1, y1, x2, y2);
    });
  }
  {
    twhile picker(2, &ToolPan);
    AddOptionListRef(5, 36, 192, 52, reinterpret_cast<void* const*>(&SampleSizeMenu),
                     &PickerSampleSize);
    AddDrawArea(2, 56, -3, -3, [](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
      PageDraw(&magnifierpagehook, x1, y1, x2, y2);
    });
  }
  twhile sampler(3, &ToolPan);
  // The drawing and the click area must keep the same rectangle, or a click would be matched
  // against the wrong place in the list.
  AddDrawArea(2, 33, -17, -26, DrawColorSamples);
  AddClickArea(2, 33, -17, -26, ClickColorSample);
  // The upper limit is passed by address because it changes with the list. ToolOptionsKey scrolls
  // the same variable and holds it to the same limit.
  AddScrollBar(-15, 33, -3, -26, &ColorSampleScroll, 0, &ColorSampleScrollMax);
  AddSeparator(4, -5, -24);
  AddOptionListRef(5, -21, 120, -4, reinterpret_cast<void* const*>(&SampleSizeMenu),
                   &PickerSampleSize);
  AddStateButton(
      -70, -21, -5, -4, T("Clear"),
      [] {
        ClearColorSamples();
        RedrawToolOptions();
      },
      nullptr);
}

void ZoomPage(tlayout& l, int32_t) {
  Check(l, 5, &ZoomFitWindow, "Fit window size");
  AddStateButton(
      -70, l.y - 20, -5, l.y - 4, T("Options"),
      [] {
        // Swaps between the two halves below. The second procedure shows the button pressed while
        // the settings half is open.
        QuickZoomPage = QuickZoomPage == 1 ? 2 : 1;
        RedrawToolOptions();
      },
      [](int32_t& flags) {
        if (QuickZoomPage == 2) flags |= buttonpressed;
      });
  {
    twhile view(1, &QuickZoomPage);
    AddDrawArea(2, l.y, -3, -3, [](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
      PageDraw(&magnifierpagehook, x1, y1, x2, y2);
    });
  }
  {
    twhile settings(2, &QuickZoomPage);
    MagnifierSettings(l);
  }
}

void GradientPage(tlayout& l, int32_t tool) {
  ModeRadios(l, tool,
             {{1, "Linear gradient"},
              {2, "Circular gradient"},
              {3, "Rectangular gradient"},
              {4, "Angle gradient"}});
  List(l, "Blend:", &BlendModeMenu, &PaintMode);
  Slider(l, "Opacity:", &ToolOpacity, 1, 100);
  Slider(l, "Repeat:", &GradientRepeat, 1, 16);
  List(l, "Type:", &GradientCycleMenu, &GradientCycling2);
  Separator(l);
  Check(l, 5, &GradientDrawEnds, "Draw areas outside gradient");
}

void TextPage(tlayout& l, int32_t) {
  l.cx = 52, l.lx = 58;
  Caption(l, "Font:");
  AddComboField(55, l.y, 192, l.y + 16, FontMenu, &TextFontField, combostring);
  l.y += 20;
  AddComboField(55, l.y, 105, l.y + 16, FontSizeMenu, &TextFontSize, comboint32);
  // The style list follows the family typed or chosen, before it shows.
  AddDrawArea(0, 0, 0, 0, [](int32_t, int32_t, int32_t, int32_t) { FontStylesUpdate(); });
  AddOptionListRef(110, l.y, 192, l.y + 16, reinterpret_cast<void* const*>(&FontStyleMenu),
                   &TextStyle);
  AddDrawArea(6, 58, 26, 78, TextColorSwatch);
  const char* hints[] = {"Align text to left", "Centered text", "Align text to right"};
  // Relies on the three alignment pictures following one another in tsmallicon. The stored value
  // is i + 1: 1 left, 2 centred, 3 right. The last radio runs from 168 to 191.
  for (int32_t i = 0; i < 3; ++i)
    AddImageRadio(118 + 25 * i, 80, 141 + 25 * i, 103, 0, 0, IconImage(SmallIcon(icontextleft + i)),
                  T(hints[i]), i + 1, &TextAlignment, IconKeyColor());
  l.y = 106;
  Separator(l);
  // The number rows' captions ("Baseline:") need more room than "Font:".
  l.cx = 62, l.lx = 68;
  Field(l, "Rotate:", &TextRotation, 0, 359);
  Field(l, "Baseline:", &TextBaseline, -32, 32);
  Field(l, "Kerning:", &TextKerning, -10, 32);
  Field(l, "Leading:", &TextLeading, -10, 32);
  Separator(l);
  l.cx = 66, l.lx = 74;
  List(l, "Key layout:", &KeyboardMenu, &KeyboardLayout);
  // List has stepped past its row, so the hint goes back 20 to cover the keyboard list above.
  AddHint(0, l.y - 20, -1, l.y - 4,
          T("You can switch keyboard layouts by pressing Ctrl+Tab in edit mode"));
  AddToggleButton(6, l.y, 66, l.y + 17, T("Advanced"), "", &TextAdvancedPage, controldisabled);
}

void BezierPage(tlayout& l, int32_t tool) {
  ModeRadios(l, tool,
             {{1, "Bezier tool"}, {2, "Bezier tool with Brush"}, {3, "Bezier tool with BrushFX"}});
  List(l, "Blending:", &BlendModeMenu, &PaintMode);
}

void LinePage(tlayout& l, int32_t tool) {
  ModeRadios(l, tool,
             {{1, "Line tool"}, {2, "Line tool with Brush"}, {3, "Line tool with BrushFX"}});
  List(l, "Blend:", &BlendModeMenu, &PaintMode);
  Slider(l, "Width:", &LineWidth, 1, 300);
}

void CirclePage(tlayout& l, int32_t tool) {
  ModeRadios(l, tool,
             {{1, "Circle tool"},
              {2, "Circle tool with Brush"},
              {3, "Circle tool with BrushFX"},
              {4, "Circle vector tool"}});
  ShapeRows(l);
  Separator(l);
  Check(l, 5, &SelectionAntialiasing, "Antialiasing");
}

void RectanglePage(tlayout& l, int32_t tool) {
  ModeRadios(l, tool,
             {{1, "Rectangle tool"},
              {2, "Rectangle tool with Brush"},
              {3, "Rectangle tool with BrushFX"},
              {4, "Rectangle vector tool"}});
  ShapeRows(l);
}

void ShapePage(tlayout& l, int32_t tool) {
  ModeRadios(l, tool,
             {{1, "Shape tool"},
              {2, "Shape tool with Brush"},
              {3, "Shape tool with BrushFX"},
              {4, "Shape vector tool"}});
  ShapeRows(l);
}

void PolygonPage(tlayout& l, int32_t tool) {
  ModeRadios(
      l, tool,
      {{1, "Polygon tool"}, {2, "Polygon tool with Brush"}, {3, "Polygon tool with BrushFX"}});
  ShapeRows(l);
}

void BrowserPage(tlayout& l, int32_t) {
  List(l, "Browser:", &BrowserMenu, &PreviewBrowser);
  AddProcButton(
      65, l.y, 130, l.y + 16, T("Preview"),
      [] {
        // Tested at the click, so the optimiser may be connected after the window was built.
        if (webpreviewhook) webpreviewhook();
      },
      0);
}

void SlicePage(tlayout& l, int32_t tool) {
  ModeRadios(l, tool, {{1, "Draw slice tool"}, {2, "Select slice tool"}});
  // Uses the selection's menu of styles but a variable of its own, so a fixed slice size does not
  // change how selections are made. Style 3 alone adds the size row.
  List(l, "Style:", &SelectionStyleMenu, &SliceStyle);
  {
    twhile fixed(3, &SliceStyle);
    Separator(l);
    Size(l, &SliceWidth, &SliceHeight);
  }
}

void MapPage(tlayout& l, int32_t tool) {
  ModeRadios(l, tool,
             {{1, "Map select tool"}, {2, "Rectangle map"}, {3, "Circle map"}, {4, "Polygon map"}});
  List(l, "Style:", &SelectionStyleMenu, &MapStyle);
  {
    twhile fixed(3, &MapStyle);
    Size(l, &MapWidth, &MapHeight);
  }
}

// Each tool's page of options below the header, one procedure a tool.
using tpageproc = void (*)(tlayout& l, int32_t tool);
// Searched by tool number, so the order of the rows is free. A tool without a row, such as the
// notes tool, gets a page with just the header.
constexpr struct {
  int32_t tool;
  tpageproc page;
} toolpages[] = {
    {toolmove, MovePage},           {toolselection, SelectionPage}, {toolmagicwand, MagicWandPage},
    {toolstamp, StampPage},         {tooltransform, TransformPage}, {toolairbrush, StrokePage},
    {toolspray, StrokePage},        {toolbrush, BrushPage},         {tooleraser, EraserPage},
    {toolbrushfx, BrushFxPage},     {toolfill, FillPage},           {toolpan, PanPage},
    {toolzoom, ZoomPage},           {toolgradient, GradientPage},   {tooltext, TextPage},
    {toolbezier, BezierPage},       {toolline, LinePage},           {toolcircle, CirclePage},
    {toolrectangle, RectanglePage}, {toolshape, ShapePage},         {toolpolygon, PolygonPage},
    {toolbrowser, BrowserPage},     {toolslice, SlicePage},         {toolmap, MapPage},
};

void Page(int32_t tool) {
  // No tool number is passed, so the tabs match ActiveTool by the order in which they are made.
  // Page must be called once for each tool from 1 upward, including tools without options; leaving
  // one out would shift all later pages.
  AddTab("", &ActiveTool);
  AddDrawArea(0, 0, -1, 30, Header);
  // A fresh layout for each tool, so the edges that one page changes do not carry over to the
  // next.
  tlayout l;
  for (const auto& row : toolpages)
    if (row.tool == tool) row.page(l, tool);
}

bool Open() {
  // The range test comes first because the number is then used as an index into windows. The inuse
  // test catches a number whose window is already gone.
  return ToolOptionsWindowId >= 1 && ToolOptionsWindowId <= maxwindows &&
         windows[ToolOptionsWindowId].inuse;
}

}  // namespace

void RedrawToolOptions() {
  if (Open()) DrawWindow(ToolOptionsWindowId);
}

void ToolOptionsKey(int32_t, int32_t key) {
  // Ignores everything except the two wheel codes, and those too unless the colour sampler list is
  // the page showing.
  if (ActiveTool != toolpan || ToolPan != 3 || (key != -1 && key != -2)) return;
  ColorSampleScroll += key == -1 ? -30 : 30;
  // At 20 a wheel step up gives -10, which becomes 0; at 40 with a limit of 50 a step down gives
  // 70, which becomes 50. The outer max also yields 0 should the limit be negative.
  ColorSampleScroll = std::max(0, std::min(ColorSampleScroll, ColorSampleScrollMax));
  RedrawToolOptions();
}

void OpenToolOptions() {
  if (Open()) {
    if (windows[ToolOptionsWindowId].collapsed != 0) MinimizeWindow(ToolOptionsWindowId);
    return;
  }
  QuickZoomPage = 1;
  twindowmemory& memory = windowmemory[wmToolSetupWindow];
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // A zero in either coordinate counts as no saved place. From a saved one the left, top and
  // bottom are used; the right edge is worked out again because the width is fixed.
  if (memory.x1 != 0 && memory.y1 != 0) {
    x1 = memory.x1, y1 = memory.y1, x2 = x1 + width, y2 = memory.y2;
  } else {
    x2 = workarea.x2, x1 = x2 - width, y2 = workarea.y2 - 1, y1 = y2 - height;
  }
  // A saved place from another screen is brought back onto this one.
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  x2 = x1 + width;
  // Cuts a height saved on a taller screen before the rectangle is moved into view: with a work
  // area 1040 high, y2 is at most y1 + 1018.
  y2 = std::min(y2, y1 + (workarea.y2 - workarea.y1) - 22);
  ClampRectToDesktop(x1, y1, x2, y2);
  const int32_t win =
      OpenWindow(x1, y1, x2, y2, T("Tool options"),
                 wfclose | wfresizable | wfminimise | wftoplayer | wftabstyle1 | wfnodefault);
  // On failure the window number and the window memory stay as they were, so a later call simply
  // tries again.
  if (win == 0) return;
  ToolOptionsWindowId = win;
  memory.window = win;
  memory.open = 1;
  twinrecord& w = windows[win];
  // Equal limits pin the width, which leaves the height as the only size the user can drag.
  w.minwidth = w.maxwidth = w.x2 - w.x1;
  // Lowers the minimum if the window opened shorter than that, so its own size stays allowed.
  w.minheight = std::min(w.minheight, w.y2 - w.y1);
  w.closeproc = CloseToolOptions;
  w.keyproc = ToolOptionsKey;
  AddWindowKey(win, 27);
  BeginControls();
  // An area of no size, added before the first tab so that it belongs to no single page. It runs
  // at every draw and brings the settings into range before the controls that follow show them.
  AddDrawArea(0, 0, 0, 0, [](int32_t, int32_t, int32_t, int32_t) { KeepToolSettingsInRange(); });
  for (int32_t tool = 1; tool <= toolcount; ++tool) Page(tool);
  EndControls(win);
  DrawWindowBuffered(win);
}

void CloseToolOptions() {
  // Makes a second call harmless, and keeps an invalid number from being used as an index below.
  if (!Open()) return;
  twindowmemory& memory = windowmemory[wmToolSetupWindow];
  const twinrecord& w = windows[ToolOptionsWindowId];
  // The record holds the outer rectangle while OpenWindow takes the client one, so the frame is
  // taken off each side. Without this the window would shift and grow with every closing and
  // opening. It has to be read before CloseWindow gives up the record.
  memory.x1 = w.x1 + Window_SizeLeft;
  memory.y1 = w.y1 + Window_SizeTop;
  memory.x2 = w.x2 - Window_SizeRight;
  memory.y2 = w.y2 - Window_SizeBottom;
  memory.open = 0;
  memory.window = 0;
  int32_t win = ToolOptionsWindowId;
  CloseWindow(win);
  ToolOptionsWindowId = 0;
}

}  // namespace tobra
