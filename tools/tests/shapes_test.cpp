// The shape tools: the plain line's band, the plain fills in every layout,
// the dab strokes and their checks, and whole drags and clicks through
// pushed events, each one undo step of its name.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/render.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "tools/brushes.h"
#include "tools/brushfx.h"
#include "tools/canvasclick.h"
#include "tools/paintcolor.h"
#include "tools/shapes.h"
#include "tools/stroke.h"
#include "tools/tests/tools_support.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

using toolstest::PushPress;

class Shapes : public toolstest::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    SDL_Surface* screen = SDL_SetVideoMode(160, 120, 32, 0);
    ASSERT_NE(screen, nullptr);
    // The readouts draw into this test's screen, whatever ran before.
    ASSERT_TRUE(InstallScreenSurface(screen));
    HistoryUnitInit();
    ResetInputState();
    toolmessagehook = [](const std::string& text) { said = text; };
    said.clear();
    SetPaintColorRGB(1, 10, 20, 30);
    ToolOpacity = 100;
    LineWidth = 5;
    SelectionFeather = 0;
    BrushSpacing = 0;
    ToolLine = ToolCircle = ToolRectangle = ToolPolygon = ToolBezier = 1;
    ToolBrushFX = 0;
    BrushTable.clear();
  }
  void TearDown() override {
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    BrushTable.clear();
    toolmessagehook = nullptr;
    freebrushhook = nullptr;
    ActiveTool = toolbrush;
    ToolLine = ToolCircle = ToolRectangle = ToolPolygon = ToolBezier = 1;
    LineWidth = 5;
    readoutmode = readoutpositionsize;
    readouttextvalue.clear();
    QuitVideo();
    ImageFixture::TearDown();
  }
  // A square brush of side size, the only one, active.
  static void OneBrush(int32_t size) {
    tbrush b;
    b.size = size;
    BrushTable = {b};
    RebuildBrushMask(1);
    ActiveBrush = 1;
  }
  // The tool's press at (x, y), then the script one step per pump, run
  // through the canvas press; false when the tool left steps unread.
  static bool Run(int32_t id, int32_t x, int32_t y,
                  const std::vector<toolstest::tpointerstep>& steps) {
    PushPress(x, y);
    toolstest::StartPointerScript(steps);
    ToolPressAt(id, x, y, float(x), float(y));
    ProcessPendingMessages();
    return toolstest::EndPointerScript();
  }
  // A drag from the press through (mx, my) to a release at (x, y).
  static std::vector<toolstest::tpointerstep> Drag(int32_t mx, int32_t my, int32_t x, int32_t y) {
    return {{mx, my, 0}, {x, y, 0}, {x, y, 2}};
  }
  // The press released, then a click at each point; right: a right click to end.
  static std::vector<toolstest::tpointerstep> Clicks(int32_t px, int32_t py,
                                                     std::vector<std::pair<int32_t, int32_t>> at,
                                                     bool right) {
    std::vector<toolstest::tpointerstep> steps{{px, py, 2}};
    for (const auto& [x, y] : at) {
      steps.push_back({x, y, 0});
      steps.push_back({x, y, 1});
      steps.push_back({x, y, 2});
    }
    if (right) {
      steps.push_back({at.back().first, at.back().second, 3});
      steps.push_back({at.back().first, at.back().second, 4});
    }
    return steps;
  }
  static std::string LastStep(int32_t id) {
    const thistory& h = histories[id];
    return h.count == 0 ? "" : h.snapshots[h.count - 1].name;
  }
  static std::string said;
};
std::string Shapes::said;

struct tlayoutcase {
  int32_t mode, channelsize;
};
constexpr tlayoutcase layoutcases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2},
                                       {2, 2}, {3, 2}, {4, 2}, {5, 4}};

TEST_F(Shapes, AFiveWideHorizontalLineCoversTwoRowsAboveAndTwoBelowItsRow) {
  int32_t xs[5], ys[5];
  PlainLineCorners(10, 20, 40, 20, 5, xs, ys);
  // Halves round up: the corners lie on rows 18 and 23, the ends square.
  EXPECT_EQ(std::vector<int32_t>(ys, ys + 5), (std::vector<int32_t>{18, 23, 23, 18, 18}));
  EXPECT_EQ(std::vector<int32_t>(xs, xs + 5), (std::vector<int32_t>{10, 10, 40, 40, 10}));

  const int32_t id = Make(60, 40, 1, 1);
  ActiveTool = toolline;
  EXPECT_TRUE(Run(id, 10, 20, Drag(25, 20, 40, 20)));
  EXPECT_EQ(LastStep(id), "line");
  // Rows 18 to 22 whole, the edge on row 23 in part; the square ends at
  // the two points, the end point's column included.
  for (int32_t y = 16; y <= 24; ++y) {
    const std::vector<uint8_t> row = Row(id, y);
    for (int32_t x : {10, 25, 40}) {
      const uint8_t v = row[size_t(x) * 4];
      if (y >= 18 && y <= 22) EXPECT_EQ(v, 10) << x << "," << y;
      else if (y == 23) EXPECT_TRUE(v > 10 && v < 255) << x << "," << y;
      else EXPECT_EQ(v, 255) << x << "," << y;
    }
    EXPECT_EQ(row[9 * 4], 255) << y;
    EXPECT_EQ(row[41 * 4], 255) << y;
  }
}

// The fill keeps to the pixels of the layout: inside the polygon the colour
// in the layout's own form, every byte outside as it was.
TEST_F(Shapes, PlainFillsLayTheColourInEveryLayout) {
  for (const tlayoutcase& c : layoutcases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.channelsize));
    const int32_t id = Make(12, 6, c.mode, c.channelsize, 200, 100, 50, 40);
    const timage& img = images[id];
    const int32_t ps = img.pixelsize,
                  t = pixellayouts[PixelLayoutIndex(c.mode, c.channelsize)].transparency;
    std::vector<std::vector<uint8_t>> before;
    for (int32_t y = 0; y < 6; ++y) before.push_back(Row(id, y));
    coloruniv colour{};
    GetPaintColorPixel(1, img.colormode, img.channelsize, colour);
    const int32_t xs[] = {2, 8, 8, 2, 2}, ys[] = {1, 1, 4, 4, 1};
    ASSERT_TRUE(FillShapePolygon(id, 5, xs, ys, "polygon"));
    EXPECT_EQ(LastStep(id), "polygon");
    for (int32_t y = 0; y < 6; ++y) {
      const std::vector<uint8_t> row = Row(id, y);
      for (int32_t x = 0; x < 12; ++x) {
        const uint8_t* p = &row[size_t(x) * ps];
        const uint8_t* was = &before[size_t(y)][size_t(x) * ps];
        // The box's far column and row are its anti-aliased edge.
        if (x == 8 || y == 4) continue;
        if (x >= 2 && x <= 7 && y >= 1 && y <= 3) {
          EXPECT_EQ(std::memcmp(p, colour.ch8, size_t(t)), 0) << x << "," << y;
          EXPECT_EQ(p[t], 0) << x << "," << y;
          EXPECT_EQ(std::memcmp(p + t + 1, was + t + 1, size_t(ps - t - 1)), 0) << "padding";
        } else {
          EXPECT_EQ(std::memcmp(p, was, size_t(ps)), 0) << x << "," << y;
        }
      }
    }
    EraseHistory(id);
    DestroyImage(id);
    // A rectangle fill in the same layout, its box exactly.
    const int32_t r = Make(12, 6, c.mode, c.channelsize, 200, 100, 50, 40);
    ActiveTool = toolrectangle;
    EXPECT_TRUE(Run(r, 3, 2, Drag(5, 3, 9, 4)));
    EXPECT_EQ(LastStep(r), "rectangle");
    for (int32_t y = 1; y <= 5; ++y) {
      const std::vector<uint8_t> row = Row(r, y);
      for (int32_t x = 2; x <= 10; ++x) {
        const bool inside = x >= 3 && x <= 9 && y >= 2 && y <= 4;
        EXPECT_EQ(std::memcmp(&row[size_t(x) * ps], colour.ch8, size_t(t)) == 0, inside)
            << x << "," << y;
      }
    }
    EraseHistory(r);
    DestroyImage(r);
  }
}

TEST_F(Shapes, PartialCoverageAndOpacityFollowTheCompositeRule) {
  const int32_t id = Make(4, 1, 1, 1, 200, 100, 50, 40);
  ToolOpacity = 50;  // 128 of 255
  const uint8_t coverage[4] = {0, 255, 128, 1};
  ASSERT_TRUE(LayCoverage(id, 0, 0, 4, 1, coverage));
  const std::vector<uint8_t> row = Row(id, 0);
  EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 4),
            (std::vector<uint8_t>{200, 100, 50, 40}));
  for (int32_t x = 1; x < 4; ++x) {
    const int32_t ts = 255 - (coverage[x] * 128 + 127) / 255;
    int32_t r, g, b, t;
    CompositeRGBT(200, 100, 50, 40, 10, 20, 30, ts, r, g, b, t);
    EXPECT_EQ(row[size_t(x) * 4 + 0], r) << x;
    EXPECT_EQ(row[size_t(x) * 4 + 1], g) << x;
    EXPECT_EQ(row[size_t(x) * 4 + 2], b) << x;
    EXPECT_EQ(row[size_t(x) * 4 + 3], t) << x;
  }
}

TEST_F(Shapes, FlatPolygonsAndLinesDrawNothingAndRecordNothing) {
  const int32_t id = Make(20, 20, 1, 1);
  const int32_t rx[] = {2, 9, 15, 2}, ry[] = {5, 5, 5, 5};
  EXPECT_FALSE(FillShapePolygon(id, 4, rx, ry, "polygon")) << "one row";
  const int32_t cx[] = {4, 4, 4}, cy[] = {1, 8, 12};
  EXPECT_FALSE(FillShapePolygon(id, 3, cx, cy, "polygon")) << "one column";
  EXPECT_EQ(histories[id].count, 0);
}

// Each drag or click sequence makes one step of its tool's name.
TEST_F(Shapes, EveryToolAndModeIsOneStepOfItsName) {
  struct tcase {
    int32_t tool, mode;
    const char* name;
    bool clicks;  // the polygon and Bezier points are clicked
  };
  const tcase cases[] = {
      {toolline, 1, "line", false},           {toolline, 2, "line", false},
      {toolline, 4, "line", false},           {toolcircle, 1, "circle", false},
      {toolcircle, 2, "circle", false},       {toolcircle, 4, "circle", false},
      {toolrectangle, 1, "rectangle", false}, {toolrectangle, 2, "rectangle", false},
      {toolrectangle, 4, "rectangle", false}, {toolpolygon, 1, "polygon", true},
      {toolpolygon, 2, "poly line", true},    {toolpolygon, 4, "poly line", true},
      {toolbezier, 1, "beziere", true},       {toolbezier, 2, "beziere", true},
  };
  OneBrush(3);
  for (const tcase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.mode));
    const int32_t id = Make(60, 40, 1, 1);
    ActiveTool = c.tool;
    *ToolRow(c.tool).submode = c.mode;
    std::vector<toolstest::tpointerstep> steps;
    if (!c.clicks) steps = Drag(20, 15, 30, 25);
    else if (c.tool == toolbezier) steps = Clicks(10, 10, {{30, 10}, {30, 25}, {45, 20}}, false);
    // Back at the first point closes the polygon; a poly line ends with the
    // right button.
    else if (c.mode == 1) steps = Clicks(10, 10, {{30, 10}, {30, 25}, {11, 11}}, false);
    else steps = Clicks(10, 10, {{30, 10}, {30, 25}}, true);
    EXPECT_TRUE(Run(id, 10, 10, steps));
    EXPECT_EQ(histories[id].count, 1);
    EXPECT_EQ(LastStep(id), c.name);
    EXPECT_EQ(images[id].modified, 1);
    if (c.mode == 4 && (c.tool == toolcircle || c.tool == toolrectangle)) {
      EXPECT_EQ(images[id].pathcount, 1) << "the shape went to the paths";
      EXPECT_EQ(Row(id, 10)[10 * 4 + 1], 255) << "no pixel changed";
    } else {
      bool changed = false;
      for (int32_t y = 0; y < 40 && !changed; ++y)
        for (int32_t x = 0; x < 60 && !changed; ++x) changed = Row(id, y)[size_t(x) * 4] != 255;
      EXPECT_TRUE(changed);
    }
    EXPECT_EQ(images[id].layercount, 1) << "no temporary layer left";
    EraseHistory(id);
    DestroyImage(id);
    *ToolRow(c.tool).submode = 1;
  }
}

TEST_F(Shapes, TheRightButtonCancelsADrag) {
  const int32_t id = Make(60, 40, 1, 1);
  for (int32_t tool : {toolcircle, toolrectangle}) {
    ActiveTool = tool;
    Run(id, 10, 10, {{30, 25, 0}, {30, 25, 3}, {30, 25, 4}, {30, 25, 2}});
    EXPECT_EQ(histories[id].count, 0) << tool;
  }
}

TEST_F(Shapes, ABrushedRectangleSavesTheRectangleGrownByTheBrush) {
  OneBrush(20);
  const int32_t id = Make(100, 100, 1, 1);
  ActiveTool = toolrectangle;
  ToolRectangle = 2;
  EXPECT_TRUE(Run(id, 30, 30, Drag(40, 40, 60, 50)));
  ASSERT_EQ(LastStep(id), "rectangle");
  const tlayer& saved = histories[id].snapshots[0].image->layers[0];
  EXPECT_EQ(saved.x, 10);
  EXPECT_EQ(saved.y, 10);
  EXPECT_EQ(saved.width, 31 + 40);
  EXPECT_EQ(saved.height, 21 + 40);
}

std::vector<std::pair<int32_t, int32_t>> dabs;
void RecordDab(int32_t x, int32_t y) { dabs.emplace_back(x, y); }

TEST_F(Shapes, ABezierCurveRunsFromTheFirstPointToADabOnTheFourth) {
  const int32_t id = Make(100, 100, 1, 1);
  PaintImage = id;
  dabs.clear();
  const int32_t p[4][2] = {{5, 5}, {90, 10}, {10, 90}, {77, 83}};
  StrokeBezierCurve(p, RecordDab);
  ASSERT_FALSE(dabs.empty());
  EXPECT_EQ(dabs.front(), std::make_pair(5, 5));
  EXPECT_EQ(dabs.back(), std::make_pair(77, 83));
  // Every piece joins the last: no step of more than one pixel.
  for (size_t k = 1; k < dabs.size(); ++k) {
    EXPECT_LE(std::abs(dabs[k].first - dabs[k - 1].first), 1) << k;
    EXPECT_LE(std::abs(dabs[k].second - dabs[k - 1].second), 1) << k;
  }
}

// Checks come before any change: no brushes, no BrushFX type; the BrushFX
// dab only in the BrushFX mode; the BrushFX library never kept.
TEST_F(Shapes, DabShapesAreCheckedBeforeTheirStepAndFreeTheLibrary) {
  const int32_t id = Make(60, 40, 1, 1);
  ActiveTool = toolpolygon;
  ToolPolygon = 2;
  Run(id, 10, 10, {{10, 10, 2}});
  EXPECT_EQ(said, "There are no brushes installed.");
  EXPECT_EQ(histories[id].count, 0) << "the poly line checks before its step";
  ResetInputState();

  OneBrush(3);
  ActiveTool = toolbezier;
  for (int32_t mode : {3, 2}) {
    said.clear();
    ToolBezier = mode;
    EXPECT_TRUE(Run(id, 10, 10, Clicks(10, 10, {{30, 10}, {30, 25}, {45, 20}}, false)));
    if (mode == 3) {
      EXPECT_EQ(said, "First you must select Brush FX type by clicking on its icon.");
      EXPECT_EQ(histories[id].count, 0);
    } else {
      EXPECT_EQ(said, "") << "mode 2 is no BrushFX mode";
      EXPECT_EQ(LastStep(id), "beziere");
    }
  }

  static void* freed = nullptr;
  static int32_t library = 0;
  freebrushhook = [](void* l) { freed = l; };
  BrushFxLibrary = &library;
  ASSERT_TRUE(prepare_brush_apply(2));
  EndBrushApply();
  EXPECT_EQ(freed, &library);
  EXPECT_EQ(BrushFxLibrary, nullptr);
}

}  // namespace
}  // namespace tobra
