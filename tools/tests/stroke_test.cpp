// Strokes driven through the real event pump: pushed SDL mouse events under
// the dummy video driver, sampled by the stroke loop as a user's would be.
#include <SDL.h>
#include <gtest/gtest.h>

#include "app/system/config_keys.h"
#include "image/history.h"
#include "image/image.h"
#include "platform/screen/os_events.h"
#include "tools/brushes.h"
#include "tools/dabs.h"
#include "tools/paintcolor.h"
#include "tools/stroke.h"
#include "tools/tests/tools_support.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

class Strokes : public toolstest::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    ASSERT_NE(SDL_SetVideoMode(64, 64, 32, 0), nullptr);
    HistoryUnitInit();
    BrushTable.clear();
    tbrush dot;
    dot.size = 1;
    dot.spacing = 3;
    BrushTable.push_back(dot);
    RebuildBrushMask(1);
    ActiveBrush = 1;
    BrushSpacing = 3;
    ActiveTool = toolbrush;
    SetPaintColorRGB(1, 0, 0, 0);
  }
  void TearDown() override {
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    SDL_Quit();
    ImageFixture::TearDown();
  }
  static void Push(uint8_t type, int32_t x, int32_t y) {
    SDL_Event e{};
    if (type == SDL_MOUSEMOTION) {
      e.type = SDL_MOUSEMOTION;
      e.motion.x = uint16_t(x), e.motion.y = uint16_t(y);
      e.motion.state = SDL_BUTTON(1);
    } else {
      e.type = type;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = uint16_t(x), e.button.y = uint16_t(y);
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    }
    SDL_PushEvent(&e);
  }
  // Presses at (x, y) and pumps the press in, as the click dispatch finds it.
  static void Press(int32_t x, int32_t y) {
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = uint16_t(x), move.motion.y = uint16_t(y);
    SDL_PushEvent(&move);
    Push(SDL_MOUSEBUTTONDOWN, x, y);
    ProcessPendingMessages();
  }
  static std::vector<int32_t> BlackAt(const std::vector<uint8_t>& row) {
    std::vector<int32_t> xs;
    for (size_t x = 0; x < row.size() / 4; ++x)
      if (row[x * 4] == 0 && row[x * 4 + 3] == 0) xs.push_back(int32_t(x));
    return xs;
  }
};

TEST_F(Strokes, SpacingLaysDabsEveryFourthStepAndOneSnapshotIsTaken) {
  const int32_t id = Make(24, 10, 1, 1);
  Press(2, 5);
  Push(SDL_MOUSEMOTION, 14, 5);
  Push(SDL_MOUSEBUTTONUP, 14, 5);
  clickedimage_brush(id, 2, 5);
  EXPECT_EQ(BlackAt(Row(id, 5)), (std::vector<int32_t>{2, 6, 10, 14}));
  EXPECT_EQ(images[id].layercount, 1) << "the stroke layer is merged away";
  EXPECT_EQ(images[id].currentlayer, 1);
  EXPECT_EQ(histories[id].count, 1);
  EXPECT_EQ(StrokeActive, 0);
  EXPECT_EQ(strokerecording, 0);
  EXPECT_EQ(selectionblend, 1);
}

TEST_F(Strokes, AClickWithoutMovementPaintsOneDab) {
  const int32_t id = Make(10, 10, 1, 1);
  Press(4, 4);
  Push(SDL_MOUSEBUTTONUP, 4, 4);
  clickedimage_brush(id, 4, 4);
  EXPECT_EQ(BlackAt(Row(id, 4)), (std::vector<int32_t>{4}));
  for (int32_t y : {3, 5}) EXPECT_EQ(BlackAt(Row(id, y)), std::vector<int32_t>{}) << y;
}

TEST_F(Strokes, PressureGivesTheStrokeLayersOpacity) {
  const int32_t id = Make(10, 10, 1, 1);  // white, opaque
  BrushPressure = 50;
  Press(4, 4);
  Push(SDL_MOUSEBUTTONUP, 4, 4);
  clickedimage_brush(id, 4, 4);
  const auto row = Row(id, 4);
  // Black laid at transparency 127 over white: 255 - round(128 x 255 / 255).
  EXPECT_EQ(row[4 * 4], 127);
  EXPECT_EQ(row[4 * 4 + 3], 0);
  BrushPressure = 100;
}

TEST_F(Strokes, MaskTargetIsPaintedDirectlyAfterAWholeImageSnapshot) {
  const int32_t id = Make(8, 8, 1, 1);
  Select(id, 0);
  images[id].edittarget = 2;
  SetPaintColorRGB(1, 200, 10, 10);
  Press(3, 3);
  Push(SDL_MOUSEBUTTONUP, 3, 3);
  clickedimage_brush(id, 3, 3);
  EXPECT_EQ(images[id].layercount, 1);
  EXPECT_EQ(SelectionPixelGet(id, 3, 3), (200 + 10 + 10) / 3);
  EXPECT_EQ(histories[id].count, 1);
}

TEST_F(Strokes, RefusalsPaintNothing) {
  const int32_t id = Make(8, 8, 1, 1);
  images[id].layers[0].kind = 6;
  static std::string said;
  toolmessagehook = [](const std::string& text) { said = text; };
  clickedimage_brush(id, 3, 3);
  EXPECT_EQ(said,
            "Cannot use this tool on this layer because it's content is not directly editable.");
  images[id].layers[0].kind = 1;
  BrushTable.clear();
  clickedimage_brush(id, 3, 3);
  EXPECT_EQ(said, "There are no brushes installed.");
  toolmessagehook = nullptr;
  EXPECT_TRUE(BlackAt(Row(id, 3)).empty());
}

struct tdabcase {
  const char* name;
  int32_t mode, channelsize, transparency;
};

class DabsInEveryLayout : public toolstest::ImageFixture,
                          public ::testing::WithParamInterface<tdabcase> {};

TEST_P(DabsInEveryLayout, FullMaskGivesTheColourOpaqueAndTheAirbrushAFraction) {
  const tdabcase c = GetParam();
  const int32_t id = Make(5, 5, c.mode, c.channelsize, 0, 0, 0, 255);
  BrushTable.clear();
  tbrush b;
  b.size = 3;
  b.shape = brushshaperectangle;
  BrushTable.push_back(b);
  RebuildBrushMask(1);
  ActiveBrush = 1;
  SetPaintColorRGB(1, 255, 128, 0);
  tdabproc dab = nullptr;
  SetupBrushDab(dab);
  PaintImage = id;
  PrevDabX = PrevDabY = nodab;
  dab(2, 2);
  const int32_t ps = images[id].pixelsize;
  auto row = Row(id, 2);
  EXPECT_EQ(row[2 * ps + c.transparency], 0);
  EXPECT_EQ(row[4 * ps + c.transparency], 255) << "outside the 3 x 3 brush";
  dab(2, 2);  // a repeated point is skipped
  SetupAirbrushDab(dab);
  dab(2, 3);  // the airbrush below: only 32/255 of the paint
  row = Row(id, 4);
  EXPECT_EQ(row[2 * ps + c.transparency], 255 - 32);
  BrushTable.clear();
}

INSTANTIATE_TEST_SUITE_P(Layouts, DabsInEveryLayout,
                         ::testing::Values(tdabcase{"rgb8", 1, 1, 3}, tdabcase{"lab8", 2, 1, 3},
                                           tdabcase{"cmyk8", 3, 1, 4}, tdabcase{"grey8", 4, 1, 1},
                                           tdabcase{"rgb16", 1, 2, 6}, tdabcase{"lab16", 2, 2, 6},
                                           tdabcase{"cmyk16", 3, 2, 8}, tdabcase{"grey16", 4, 2, 2},
                                           tdabcase{"hdr", 5, 4, 12}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tobra
