// The canvas press at an image point: each tool's row decides what the
// press does.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "image/compositor.h"
#include "image/history.h"
#include "image/image.h"
#include "platform/screen/caspeno_cursors.h"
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

// The shape tools and the gradient refuse before their press; the painting
// tools refuse in the stroke engine.
TEST_F(CanvasPress, OnlyTheShapeToolsAndTheGradientRefuseALayerSetBeforeTheirPress) {
  const int32_t id = Make(6, 6, 1, 1);
  images[id].layers[0].kind = 6;
  const std::string refusal =
      "Cannot use this tool on this layer because content is not directly editable.";
  for (int32_t tool = 1; tool <= toolcount; ++tool) {
    ActiveTool = tool;
    said.clear();
    ToolPressAt(id, 2, 2, 2.0f, 2.0f);
    EXPECT_EQ(said == refusal, (tool >= toolbezier && tool <= toolpolygon) || tool == toolgradient)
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

}  // namespace
}  // namespace tobra
