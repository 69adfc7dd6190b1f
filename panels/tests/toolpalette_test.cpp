// The tool palette: which tool each point of the button grid picks, the
// hints and status descriptions, the sub-tool menus of a second click, the
// edit-target and colour buttons, the pointer each tool shows over an
// image, the about line and the palette's picture.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <array>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/docwindow.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/tests/document_support.h"
#include "image/view.h"
#include "image/paths.h"
#include "panels/colorpicker.h"
#include "panels/colorwindow.h"
#include "panels/toolpalette.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_statusbar.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/paintcolor.h"
#include "toolkit/menus.h"
#include "tools/canvasclick.h"
#include "tools/infobar.h"
#include "tools/proc3.h"
#include "tools/toolicons.h"
#include "tools/tooloptions.h"
#include "tools/toolsettings.h"
#include "tools/toolwindows.h"
#include "tools/tests/window_golden_support.h"

namespace tobra {
namespace {

class Palette : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    proc1_init();
    windowmemory[wmToolWindow] = {};
    ToolWindowId = 0;
    ActiveTool = toolbrush;
    FlatToolbar = 0;
    ShowLayerBoundaries = 0;
    for (int32_t* m : {&ToolObject, &ToolSelection, &ToolTransform, &ToolBrushFX, &ToolPan,
                       &ToolGradient, &ToolBezier, &ToolLine, &ToolCircle, &ToolRectangle,
                       &ToolShape, &ToolPolygon, &ToolSlice, &ToolMap})
      *m = 1;
    activewindow = 0;
    Script({});
  }
  void TearDown() override {
    pumphook = nullptr;
    ToolWindowId = 0;
    ActiveTool = toolbrush;
    proc1_done();
    DocumentFixture::TearDown();
  }
  // A press on the palette's client point (cx, cy), released at once, with
  // the further steps the loops it starts meet.
  void Click(int32_t cx, int32_t cy, std::vector<tstep> then = {}) {
    const trect c = ClientRect(ToolWindowId);
    PressAt(c.x1 + cx, c.y1 + cy);
    std::vector<tstep> steps{Up(c.x1 + cx, c.y1 + cy)};
    steps.insert(steps.end(), then.begin(), then.end());
    Script(steps);
    DispatchWindowClick(ToolWindowId);
    mousebuttons[0] = 0;
  }
  // The client point of tool n's button.
  static void Cell(int32_t tool, int32_t& cx, int32_t& cy) {
    cx = 2 + 24 * ((tool - 1) % 2) + 12;
    cy = 31 + 24 * ((tool - 1) / 2) + 12;
  }
  int32_t ActiveImage() {
    const int32_t id = OpenPatternImage(40, 30, 0);
    activewindow = images[id].window;
    return id;
  }
};

TEST_F(Palette, EveryPointOfTheGridPicksTheToolOfItsCell) {
  const struct {
    int32_t x, y, tool;
  } cases[] = {{0, 0, 1},    {23, 23, 1},   {24, 0, 2},    {47, 23, 2},
               {0, 24, 3},   {30, 100, 10}, {12, 168, 15}, {40, 190, 16},
               {0, 288, 25}, {47, 311, 26}, {47, 330, 26}};
  for (const auto& c : cases) EXPECT_EQ(ToolAtPoint(c.x, c.y), c.tool) << c.x << "," << c.y;
}

TEST_F(Palette, HintsNameTheToolAndItsKey) {
  const struct {
    int32_t tool;
    const char* hint;
  } cases[] = {{1, "Move tool (V)"},
               {2, "Object select (M)"},
               {13, "Pan image (H)"},
               {22, "Polygon"},
               {24, "Preview in browser (O)"},
               {26, "Image map tool (I)"},
               {0, ""},
               {27, ""}};
  for (const auto& c : cases) EXPECT_EQ(ToolHint(c.tool), c.hint) << c.tool;
}

TEST_F(Palette, DescriptionsFollowTheSubTool) {
  const std::string selectiontail =
      " (Alt - add, Ctrl - invert, LeftShift - subtract, RightShift - constrain proportions)";
  const struct {
    int32_t tool;
    int32_t* mode;
    int32_t value;
    std::string text;
  } cases[] = {
      {toolselection, &ToolSelection, 7, "Lasso selection" + selectiontail},
      // A value no control offers still gets the keys' text after a blank.
      {toolselection, &ToolSelection, 3, selectiontail},
      {tooltransform, &ToolTransform, 3, "Crop tool"},
      {tooltransform, &ToolTransform, 4, ""},
      {toolpan, &ToolPan, 4, "Ruler tool"},
      {toolslice, &ToolSlice, 2, "Select, move or resize slice in image"},
      {toolmap, &ToolMap, 5, ""},
      {toolspray, nullptr, 0, "Spray"},
      {toolbrushfx, &ToolBrushFX, 1,
       "Brush FX (Alt - horizontal align, Shift - vertical align, Ctrl - pick color)"},
  };
  for (const auto& c : cases) {
    if (c.mode != nullptr) *c.mode = c.value;
    EXPECT_EQ(ToolDescription(c.tool), c.text) << c.tool << " " << c.value;
  }
}

TEST_F(Palette, ThePointerFollowsTheToolAndItsSubTool) {
  const int32_t id = ActiveImage();
  const struct {
    int32_t tool;
    int32_t* mode;
    int32_t value;
    int32_t cursor;
  } cases[] = {
      {toolmove, nullptr, 0, cursorarrowmove},
      {toolobject, &ToolObject, 2, cursorwhitearrow},
      {toolobject, &ToolObject, 3, cursornib},
      {toolselection, nullptr, 0, cursorcross},
      {toolstamp, nullptr, 0, cursorpencil},
      {tooltransform, &ToolTransform, 2, cursorarrow},
      {tooltransform, &ToolTransform, 3, cursorcross},
      {toolairbrush, nullptr, 0, cursorpen},
      {toolbrush, nullptr, 0, cursorbrush},
      {toolpan, &ToolPan, 1, cursorhand},
      {toolpan, &ToolPan, 3, cursorpipette},
      {toolpan, &ToolPan, 4, cursorcross},
      {toolzoom, nullptr, 0, cursorzoomin},
      {toolnotes, nullptr, 0, cursorcross},
      {toolbrowser, nullptr, 0, cursorarrow},
      {toolslice, &ToolSlice, 2, cursorwhitearrow},
      {toolmap, &ToolMap, 1, cursorwhitearrow},
      {toolmap, &ToolMap, 4, cursorpoint},
  };
  for (const auto& c : cases) {
    ActiveTool = c.tool;
    if (c.mode != nullptr) *c.mode = c.value;
    EXPECT_EQ(ToolCursorAt(id, 20, 15), c.cursor) << c.tool << " " << c.value;
  }
  // A value without a row keeps the pointer chosen last.
  ToolCursor = cursorhand;
  ActiveTool = toolmap;
  ToolMap = 9;
  EXPECT_EQ(ToolCursorAt(id, 20, 15), cursorhand);
}

TEST_F(Palette, LayerFrameHandlesOverrideTheMoveToolsPointer) {
  const int32_t id = ActiveImage();
  tlayer& l = Layer(images[id], 1);
  l.boundsx1 = 10, l.boundsy1 = 10, l.boundsx2 = 30, l.boundsy2 = 20;
  ActiveTool = toolmove;
  ShowLayerBoundaries = 1;
  const struct {
    int32_t x, y, cursor;
  } cases[] = {{5, 5, cursorcornerrightdown}, {10, 10, cursorsizenwse},
               {30, 20, cursorsizenwse},      {35, 25, cursorcornerupleft},
               {30, 10, cursorsizenesw},      {35, 5, cursorcornerleftdown},
               {5, 25, cursorcornerupright},  {20, 15, cursorarrowmove}};
  for (const auto& c : cases) EXPECT_EQ(ToolCursorAt(id, c.x, c.y), c.cursor) << c.x << "," << c.y;
  ShowLayerBoundaries = 0;
  EXPECT_EQ(ToolCursorAt(id, 5, 5), cursorarrowmove);
}

// The path tool's pointer over a path of anchors (10, 10), (30, 10),
// (30, 20): which sub-tool sees what where.
TEST_F(Palette, ThePathToolsPointerFollowsAnchorsAndControls) {
  const int32_t id = ActiveImage();
  const int32_t path = NewPath(id, "Path 1");
  ASSERT_NE(path, 0);
  const int32_t segment = NewPathSegment(id, path);
  const float points[][2] = {{10, 10}, {30, 10}, {30, 20}};
  for (const auto& p : points) AddPathPoint(id, path, segment, p[0], p[1]);
  ActiveTool = toolobject;
  const struct {
    int32_t mode, x, y, cursor;
  } cases[] = {{1, 30, 11, cursormove},     {1, 20, 15, cursorwhitearrow},
               {2, 29, 19, cursornibx},     {3, 31, 20, cursornibminus},
               {3, 11, 9, cursornibcircle}, {3, 20, 15, cursornibplus}};
  for (const auto& c : cases) {
    ToolObject = c.mode;
    EXPECT_EQ(ToolCursorAt(id, c.x, c.y), c.cursor) << c.mode << " at " << c.x << "," << c.y;
  }
  // A hidden path is not looked at.
  images[id].paths[path - 1].visible = 0;
  ToolObject = 1;
  EXPECT_EQ(ToolCursorAt(id, 30, 11), cursorwhitearrow);
  ToolObject = 1;
}

TEST_F(Palette, WithoutAnImageThePointerIsTheArrow) {
  ActiveTool = toolbrush;
  ToolCursor = cursorbrush;
  activewindow = 0;
  UpdateToolCursor();
  EXPECT_EQ(ToolCursor, cursorarrow);
}

TEST_F(Palette, ASecondClickOpensTheSubToolMenuAndEscapeChangesNothing) {
  openicons();
  ASSERT_NE(ToolWindowId, 0);
  int32_t cx = 0, cy = 0;
  ActiveTool = toolline;
  Cell(toolline, cx, cy);
  Click(cx, cy, {Idle(), Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_RETURN)});
  EXPECT_EQ(ActiveTool, toolline);
  EXPECT_EQ(ToolLine, 2);
  Click(cx, cy, {Idle(), Key(SDLK_ESCAPE, 27)});
  EXPECT_EQ(ToolLine, 2);
  // BrushFX as the others: Escape keeps the type.
  ActiveTool = toolbrushfx;
  ToolBrushFX = 2;
  Cell(toolbrushfx, cx, cy);
  Click(cx, cy, {Idle(), Key(SDLK_ESCAPE, 27)});
  EXPECT_EQ(ToolBrushFX, 2);
  EXPECT_EQ(ActiveTool, toolbrushfx);
  EXPECT_FALSE(ScriptOverran());
}

// A second click whose release comes while the menu would already be open
// (a press held a moment): that release must not close the menu at once.
TEST_F(Palette, TheSubToolMenuOutlivesTheReleaseOfItsPress) {
  openicons();
  ActiveTool = toolcircle;
  int32_t cx = 0, cy = 0;
  Cell(toolcircle, cx, cy);
  const trect c = ClientRect(ToolWindowId);
  PressAt(c.x1 + cx, c.y1 + cy);
  Script({Idle(), Idle(), Idle(), Idle(), Idle(), Idle(), Up(c.x1 + cx, c.y1 + cy), Idle(),
          Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_RETURN)});
  DispatchWindowClick(ToolWindowId);
  mousebuttons[0] = 0;
  EXPECT_EQ(ToolCircle, 4);
  EXPECT_FALSE(ScriptOverran());
}

// A press held a moment on another tool: the tool is chosen and the press
// ends with its release, so no later turn takes it for a second click.
TEST_F(Palette, APressHeldOnAnotherToolEndsWithItsRelease) {
  openicons();
  ActiveTool = toolline;
  ToolCircle = 1;
  int32_t cx = 0, cy = 0;
  Cell(toolcircle, cx, cy);
  const trect c = ClientRect(ToolWindowId);
  PressAt(c.x1 + cx, c.y1 + cy);
  Script({Idle(), Idle(), Idle(), Up(c.x1 + cx, c.y1 + cy)});
  DispatchWindowClick(ToolWindowId);
  EXPECT_EQ(mousebuttons[0], 0) << "the press is still held";
  mousebuttons[0] = 0;
  EXPECT_EQ(ActiveTool, toolcircle);
  EXPECT_EQ(ToolCircle, 1);
  EXPECT_FALSE(ScriptOverran());
}

TEST_F(Palette, AClickOnAnotherToolSelectsItAndTheTransformToolShowsTheLayerFrame) {
  openicons();
  int32_t cx = 0, cy = 0;
  Cell(tooltransform, cx, cy);
  Click(cx, cy);
  EXPECT_EQ(ActiveTool, tooltransform);
  EXPECT_EQ(PreviousTool, toolbrush);
  EXPECT_EQ(ShowLayerBoundaries, 1);
  Cell(toolfill, cx, cy);
  Click(cx, cy);
  EXPECT_EQ(ActiveTool, toolfill);
  EXPECT_EQ(ShowLayerBoundaries, 0);
  // The status bar names the new tool.
  EXPECT_EQ(statustext, ToolDescription(toolfill));
}

// A change on the tool options bar redraws the palette and the Tool options
// window, which show the same settings.
TEST_F(Palette, ABarChangeReachesThePaletteAndTheToolOptions) {
  screenwidth = 1024;
  openicons();
  open_infobar();
  OpenToolOptions();
  const uint32_t marker = rgbtocolor(255, 0, 255);
  // Both windows painted over: what the click redraws shows again.
  auto paintover = [&] {
    for (int32_t w : {ToolWindowId, ToolOptionsWindowId}) {
      const trect r = ClientRect(w);
      bar(r.x1, r.y1, r.x2, r.y2, marker);
    }
  };
  auto redrawn = [&](int32_t w) {
    const trect r = ClientRect(w);
    return getpixel(r.x1 + 5, r.y1 + 5) != marker;
  };
  const trect c = ClientRect(InfoBarWindowId);
  const struct {
    int32_t tool, x, y;
    bool linked;
  } cases[] = {{toolline, 95 + 100, 10, true},       // the line page: its icon alone
               {toolbrush, 95 + 133 - 4, 5, true},   // the spacing field's up arrow
               {toolmove, 95 + 100, 10, false},      // the move page has no link
               {toolstamp, 95 + 81 - 4, 5, false}};  // nor the stamp page
  for (const auto& k : cases) {
    ActiveTool = k.tool;
    BrushSpacing = 7;
    DrawWindow(InfoBarWindowId);
    paintover();
    PressAt(c.x1 + k.x, c.y1 + k.y);
    Script({Up(c.x1 + k.x, c.y1 + k.y)});
    DispatchWindowClick(InfoBarWindowId);
    mousebuttons[0] = 0;
    EXPECT_EQ(redrawn(ToolWindowId), k.linked) << k.tool;
    EXPECT_EQ(redrawn(ToolOptionsWindowId), k.linked) << k.tool;
  }
  EXPECT_EQ(BrushSpacing, 8);  // the field acted before the page's redraw
  CloseToolOptions();
  for (tmenu** m : {&GradientTypeMenu, &FontSizeMenu, &BrushFxMenu, &ColorSourceMenu})
    if (*m != nullptr) FreeMenu(*m);
  InfoBarWindowId = 0;
}

TEST_F(Palette, EditTargetsNeedAMaskOrASelection) {
  const int32_t id = ActiveImage();
  openicons();
  images[id].edittarget = editpixels;
  Click(2 + 20, 391 + 5);  // "Edit mask" without a mask
  EXPECT_EQ(images[id].edittarget, editpixels);
  Click(2 + 40, 391 + 5);  // "Edit selection" without a selection
  EXPECT_EQ(images[id].edittarget, editpixels);
}

TEST_F(Palette, TheColourButtonsSwapAndRestoreThePaintColours) {
  openicons();
  SetPaintColorRGB(1, 10, 20, 30);
  SetPaintColorRGB(2, 200, 210, 220);
  Click(39 + 2, 357 + 2);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.red, 200);
  EXPECT_EQ(BackgroundPaintColor.rgb.rgb8.red, 10);
  Click(11 + 2, 382 + 2);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.red, 0);
  EXPECT_EQ(BackgroundPaintColor.rgb.rgb8.blue, 255);
  // The foreground square opens the colour picker on the foreground.
  Click(20, 365);
  ASSERT_NE(ColorPicker.window, 0);
  EXPECT_EQ(ColorPicker.background, 0);
  PickerClose();
  EXPECT_EQ(ColorPicker.window, 0);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.red, 0);
}

// With the colour window open in its grey model the squares show the
// colours' grey values.
TEST_F(Palette, TheColourSquaresShowGreyInTheColourWindowsGreyModel) {
  openicons();
  SetPaintColorRGB(1, 255, 0, 0);
  // Inside the foreground square (the client point its click uses).
  const auto square = [] {
    const trect c = ClientRect(ToolWindowId);
    DrawWindow(ToolWindowId);
    return ScreenPixel(c.x1 + 20, c.y1 + 365) & 0xFFFFFF;
  };
  EXPECT_EQ(square(), 0xFF0000u);
  const uint8_t g = ForegroundColor.grey.grey8.grey;
  ColorWindowMode = paintmodelgrey;
  ColorWindowId = 0;
  EXPECT_EQ(square(), 0xFF0000u);  // only while the colour window is open
  opencolorselector();
  ASSERT_NE(ColorWindowId, 0);
  SetColorWindowMode(paintmodelgrey);
  EXPECT_EQ(square(), uint32_t(g) * 0x010101u);
  SetColorWindowMode(paintmodelrgb);
  CloseColorWindow();
}

// The pan tool's colour picker sets the foreground through the one notice
// every view of it follows: after the frame's redraw the Colors panel and
// the palette's square show the picked colour, just as fresh drawings do.
TEST_F(Palette, APickedColourIsShownAtOnceByEveryViewOfTheForeground) {
  ColorWindowInit();
  canvasclickhook = ToolCanvasClick;
  openicons();
  opencolorselector();
  ASSERT_NE(ColorWindowId, 0);
  SetColorWindowMode(paintmodelrgb);
  const int32_t id = ActiveImage();
  ActiveTool = toolpan;
  ToolPan = 2;
  SetPaintColorRGB(1, 0, 0, 0);
  FlushWindowRedraws();
  const auto shown = [](int32_t window) {
    std::vector<uint32_t> all;
    const twinrecord& w = windows[window];
    for (int32_t y = w.y1; y <= w.y2; ++y)
      for (int32_t x = w.x1; x <= w.x2; ++x) all.push_back(ScreenPixel(x, y) & 0xFFFFFF);
    return all;
  };
  int32_t sx, sy;
  ImageToScreen(id, 31, 7, sx, sy);
  Script({Move(sx, sy), Down(sx, sy), Up(sx, sy)});
  processmessages(), processmessages();
  DispatchWindowClick(images[id].window);
  ForgetButtonPresses();
  EXPECT_FALSE(ScriptOverran());
  FlushWindowRedraws();  // the main loop's, at the end of the frame
  const uint32_t picked = testsupport::PreviewPixel(id, 31, 7);
  ASSERT_NE(picked, 0u);
  EXPECT_EQ(uint32_t(ColorPanelValues[0]) << 16 | uint32_t(ColorPanelValues[1]) << 8 |
                uint32_t(ColorPanelValues[2]),
            picked);
  const trect c = ClientRect(ToolWindowId);
  EXPECT_EQ(ScreenPixel(c.x1 + 20, c.y1 + 365) & 0xFFFFFF, picked) << "the foreground square";
  const std::vector<uint32_t> panel = shown(ColorWindowId), palette = shown(ToolWindowId);
  DrawWindow(ColorWindowId);
  DrawWindow(ToolWindowId);
  EXPECT_TRUE(shown(ColorWindowId) == panel) << "the Colors panel showed the old colour";
  EXPECT_TRUE(shown(ToolWindowId) == palette);
  canvasclickhook = nullptr;
  paintcolorchangedhook = nullptr;
  CloseColorWindow();
}

TEST_F(Palette, ValuesOnlyTheConfigurationHoldsKeepTheirOwnIcons) {
  EXPECT_NE(ToolIcon(toolline, 4), nullptr);
  EXPECT_NE(ToolIcon(toolpolygon, 4), nullptr);
  EXPECT_NE(ToolIcon(toolline, 4), ToolIcon(toolline, 1));
  EXPECT_EQ(ToolIcon(toolselection, 3), nullptr);
  EXPECT_EQ(ToolIcon(toolmap, 99), nullptr);
  // BrushFX types without a picture of their own share the general one.
  EXPECT_EQ(ToolIcon(toolbrushfx, 9), ToolIcon(toolbrushfx, 30));
  EXPECT_NE(ToolIcon(toolbrushfx, 24), ToolIcon(toolbrushfx, 9));
}

// The about line names this system and machine: never a system or
// processor the program does not run on.
TEST_F(Palette, TheAboutLineNamesThisSystemAndMachine) {
  AboutVersion = "9.8.7";
  AboutBuild = "42";
  const std::string line = AboutLine();
  EXPECT_EQ(line.find("Windows"), std::string::npos) << line;
  EXPECT_EQ(line.find("(x86)"), std::string::npos) << line;
  EXPECT_EQ(line.rfind("Linux version 9.8.7 (", 0), 0u) << line;
  EXPECT_NE(line.find("build 42"), std::string::npos) << line;
}

// The palette as drawn, compared with the picture checked in beside this
// file (TOBRA_UPDATE_GOLDEN rewrites it after a person has looked).
TEST_F(Palette, ThePaletteLooksAsItsPicture) {
  SetPaintColorRGB(1, 200, 40, 40);
  SetPaintColorRGB(2, 40, 40, 200);
  ActiveTool = toolgradient;
  ToolGradient = 2;
  ShowSlices = 1;
  ShowMaps = 0;
  windowmemory[wmToolWindow].x1 = 20;
  windowmemory[wmToolWindow].y1 = 40;
  openicons();
  DrawWindow(ToolWindowId);
  const std::string path =
      (std::filesystem::path(TOBRA_TEST_SOURCE_DIR) / "golden" / "toolpalette.bmp").string();
  EXPECT_EQ(testsupport::CompareWindowWithPicture(ToolWindowId, path), "");
  ShowSlices = 0;
}

}  // namespace
}  // namespace tobra
