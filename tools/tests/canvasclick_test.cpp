// The canvas press at an image point: each tool's row decides what the
// press does.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/compositor.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/tests/document_support.h"
#include "image/view.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/os_events.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/brushes.h"
#include "tools/canvasclick.h"
#include "tools/paintcolor.h"
#include "tools/stroke.h"
#include "tools/tests/tools_support.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

class CanvasPress : public toolstest::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    ASSERT_NE(SDL_SetVideoMode(64, 64, 32, 0), nullptr);
    toolmessagehook = [](const std::string& text) { said = text; };
    said.clear();
  }
  void TearDown() override {
    // The wand's presses leave undo steps.
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    toolmessagehook = nullptr;
    ActiveTool = toolbrush;
    SDL_Quit();
    ResetMouseCursors();  // SDL freed the cursors with its video
    ImageFixture::TearDown();
  }
  static std::string said;
};
std::string CanvasPress::said;

TEST_F(CanvasPress, ThePanToolsPickerTakesTheColourUnderThePress) {
  const int32_t id = Make(6, 6, 1, 1, 10, 20, 30, 0);
  CompositeImage(id);
  ActiveTool = toolpan;
  SetPaintColorRGB(1, 0, 0, 0);
  ToolPan = 1;  // panning picks nothing
  ToolPressAt(id, 2, 3, 2.0f, 3.0f);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.red, 0);
  ToolPan = 2;
  ToolPressAt(id, 2, 3, 2.0f, 3.0f);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.red, 10);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.green, 20);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.blue, 30);
}

// The shape tools, the gradient and the fill can refuse before their press;
// the painting tools refuse in the stroke engine.
TEST_F(CanvasPress, OnlyTheShapeToolsGradientAndFillRefuseALayerSetBeforeTheirPress) {
  const int32_t id = Make(6, 6, 1, 1);
  images[id].layers[0].kind = 6;
  const std::string refusal =
      "Cannot use this tool on this layer because content is not directly editable.";
  for (int32_t tool = 1; tool <= toolcount; ++tool) {
    ActiveTool = tool;
    said.clear();
    ToolPressAt(id, 2, 2, 2.0f, 2.0f);
    EXPECT_EQ(said == refusal, (tool >= toolbezier && tool <= toolpolygon) ||
                                   tool == toolgradient || tool == toolfill)
        << tool;
  }
  // A tool number from a damaged configuration does nothing.
  for (int32_t tool : {0, -3, toolcount + 1}) {
    ActiveTool = tool;
    said.clear();
    ToolPressAt(id, 2, 2, 2.0f, 2.0f);
    EXPECT_EQ(said, "") << tool;
  }
}

// Presses on a real document window, handed from the event pump to the
// window's own dispatch as the main loop does.
class CanvasDispatch : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ToolSettingsInit();
    ToolsUnitInit();
    BrushTable.clear();
    tbrush round;
    round.size = 9;
    BrushTable.push_back(round);
    SetActiveBrush(1);
    BrushPreview = 0;
  }
  void TearDown() override {
    pumphook = nullptr;
    keymodifiers = 0;
    for (int32_t id : made) EraseHistory(id);
    BrushTable.clear();
    ActiveTool = toolbrush;
    canvasclickhook = nullptr;
    canvastoolcursorhook = nullptr;
    DocumentFixture::TearDown();
  }
  // A click at image point (x, y), with the modifier keys pressed first.
  static void Click(int32_t id, int32_t x, int32_t y, std::vector<int32_t> modifiers) {
    int32_t sx, sy;
    ImageToScreen(id, x, y, sx, sy);
    std::vector<tstep> steps;
    for (int32_t key : modifiers) steps.push_back(Key(key));
    for (tstep step : {Move(sx, sy), Down(sx, sy), Up(sx, sy)}) steps.push_back(step);
    Script(steps);
    for (size_t i = 0; i + 1 < steps.size(); ++i) processmessages();
    DispatchWindowClick(images[id].window);
    ForgetButtonPresses();
    EXPECT_FALSE(ScriptOverran());
    keymodifiers = 0;
  }
};

// The tools whose status line says "Ctrl - pick color" (the eraser's "Ctrl -
// read color") take the colour under a Ctrl+click and paint nothing; without
// Ctrl they paint.
TEST_F(CanvasDispatch, CtrlClickWithAPaintingToolPicksTheColour) {
  for (const int32_t tool :
       {toolbrush, toolairbrush, toolbrushfx, toolline, toolfill, tooleraser}) {
    SCOPED_TRACE(tool);
    const int32_t id = OpenPatternImage(60, 40, 0);
    ActiveTool = tool;
    SetPaintColorRGB(1, 1, 2, 3);
    const int32_t steps = histories[id].count;
    Click(id, 17, 9, {SDLK_LCTRL});
    const uint32_t want = testsupport::PreviewPixel(id, 17, 9);
    EXPECT_EQ(uint32_t(ForegroundColor.rgb.rgb8.red) << 16 |
                  uint32_t(ForegroundColor.rgb.rgb8.green) << 8 | ForegroundColor.rgb.rgb8.blue,
              want);
    EXPECT_EQ(histories[id].count, steps) << "nothing painted";
    EXPECT_EQ(images[id].modified, 0);
  }
  // The brush without Ctrl paints its dab, one undo step.
  const int32_t id = OpenPatternImage(60, 40, 0);
  ActiveTool = toolbrush;
  SetPaintColorRGB(1, 1, 2, 3);
  Click(id, 17, 9, {});
  EXPECT_EQ(histories[id].count, 1);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.red, 1);
}

}  // namespace
}  // namespace tobra
