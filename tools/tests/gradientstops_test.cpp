// The gradient picker's stop edits on the active gradient: select, insert,
// drag, recolour, remove, and the bar's zoom.
#include <gtest/gtest.h>

#include <vector>

#include "system/config_keys.h"
#include "system/gradients.h"
#include "tools/paintcolor.h"
#include "tools/pickers.h"

namespace tobra {
namespace {

class GradientStops : public ::testing::Test {
 protected:
  void SetUp() override {
    GradientTable.assign(1, Make({0, 50, 100}));
    ActiveGradient = 1;
    GradientBarWidth = 200;
    GradientBarZoom = 1;
    GradientBarScroll = 0;
    StopSelected = false;
    SelectedStop = 0;
  }
  void TearDown() override { GradientTable.clear(); }
  static tgradient Make(std::vector<int32_t> positions) {
    tgradient g;
    g.count = uint8_t(positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
      g.stops[i] = {int8_t(positions[i]), uint8_t(i * 10), 0, 0, 0, gradsourcestored};
    return g;
  }
  static std::vector<int32_t> Positions() {
    std::vector<int32_t> p;
    const tgradient& g = GradientTable[0];
    for (int32_t k = 0; k < g.count; ++k) p.push_back(g.stops[k].position);
    return p;
  }
};

TEST_F(GradientStops, AClickNearAMarkerSelectsItAClickBetweenInsertsTheForeground) {
  SetPaintColorRGB(1, 9, 8, 7);
  // Stop 2 stands at x 100: 3 pixels right of it selects it.
  ClickGradientBar(103, 30);
  EXPECT_TRUE(StopSelected);
  EXPECT_EQ(SelectedStop, 2);
  EXPECT_EQ(StopRed, 10);
  EXPECT_EQ(StopOpacity, 100);
  EXPECT_EQ(Positions(), (std::vector<int32_t>{0, 50, 100}));
  // 20 pixels from stops 2 and 3's markers at 100 and 200 (x 150 is 75 %)
  // a new stop goes in between, coloured as the foreground, and is selected.
  ClickGradientBar(150, 30);
  EXPECT_EQ(Positions(), (std::vector<int32_t>{0, 50, 75, 100}));
  EXPECT_EQ(SelectedStop, 3);
  const tgradpoint& p = GradientTable[0].stops[2];
  EXPECT_EQ(p.red, 9);
  EXPECT_EQ(p.green, 8);
  EXPECT_EQ(p.blue, 7);
  EXPECT_EQ(p.transparency, 0);
  // With the bar zoomed the markers move with it.
  GradientBarZoom = 2;
  GradientBarScroll = 100;
  ClickGradientBar(0, 30);  // stop 2 at 50 % of 400, less the scroll
  EXPECT_EQ(SelectedStop, 2);
}

// The record holds 16 stops, and a point right of a last stop that lies
// before 100 % has no stop to go before: both inserts are refused instead
// of writing past the stop array.
TEST_F(GradientStops, InsertionIntoAFullGradientOrRightOfTheLastStopIsRefused) {
  std::vector<int32_t> full;
  for (int32_t k = 0; k < maxgradientstops; ++k) full.push_back(k * 6);
  GradientTable[0] = Make(full);
  ClickGradientBar(3 * 12 + 6, 30);
  EXPECT_EQ(GradientTable[0].count, maxgradientstops);
  EXPECT_EQ(InsertGradientStop(2, 7, 0, 0, 0), 0);
  GradientTable[0] = Make({0, 60});
  ClickGradientBar(180, 30);  // 90 %, right of the last stop at 60 %
  EXPECT_EQ(Positions(), (std::vector<int32_t>{0, 60}));
  EXPECT_EQ(InsertGradientStop(3, 90, 0, 0, 0), 0);
  EXPECT_EQ(InsertGradientStop(0, 0, 0, 0, 0), 0);
  // An insert keeps the stops in order whatever position it is given.
  EXPECT_EQ(InsertGradientStop(2, 99, 1, 2, 3), 2);
  EXPECT_EQ(Positions(), (std::vector<int32_t>{0, 60, 60}));
  ActiveGradient = 7;  // from a damaged configuration
  EXPECT_EQ(InsertGradientStop(1, 10, 0, 0, 0), 0);
  ClickGradientBar(10, 10);
  EXPECT_FALSE(RemoveGradientStop(2));
}

TEST_F(GradientStops, InnerStopsMoveBetweenTheirNeighboursAndAreRemovedEndsStay) {
  GradientTable[0] = Make({0, 30, 60, 100});
  struct {
    int32_t stop, to;
    std::vector<int32_t> after;
  } const moves[] = {{2, 45, {0, 45, 60, 100}}, {2, 80, {0, 60, 60, 100}},
                     {3, -5, {0, 60, 60, 100}}, {3, 70, {0, 60, 70, 100}},
                     {1, 20, {0, 60, 70, 100}}, {4, 50, {0, 60, 70, 100}}};
  for (const auto& m : moves) {
    MoveGradientStop(m.stop, m.to);
    EXPECT_EQ(Positions(), m.after) << m.stop << " to " << m.to;
  }
  EXPECT_FALSE(RemoveGradientStop(1));
  EXPECT_FALSE(RemoveGradientStop(4));
  // Removing through the picker needs an inner stop selected.
  ClickGradientBar(0, 30);
  RemoveSelectedStop();
  EXPECT_EQ(GradientTable[0].count, 4);
  ClickGradientBar(120, 30);  // stop 2 at 60 %
  ASSERT_EQ(SelectedStop, 2);
  RemoveSelectedStop();
  EXPECT_EQ(Positions(), (std::vector<int32_t>{0, 70, 100}));
  EXPECT_FALSE(StopSelected);
  EXPECT_TRUE(RemoveGradientStop(2));
  EXPECT_EQ(Positions(), (std::vector<int32_t>{0, 100}));
  EXPECT_FALSE(RemoveGradientStop(2));  // two stops stay
}

TEST_F(GradientStops, TheZoomStepsByQuartersBetweenOneAndTen) {
  ZoomGradientBar(0);
  for (int32_t i = 0; i < 3; ++i) ZoomGradientBar(1);
  EXPECT_EQ(GradientZoomText(), "175%");
  for (int32_t i = 0; i < 10; ++i) ZoomGradientBar(-1);
  EXPECT_EQ(GradientZoomText(), "100%");
  for (int32_t i = 0; i < 50; ++i) ZoomGradientBar(1);
  EXPECT_EQ(GradientZoomText(), "1000%");
  ZoomGradientBar(0);
  EXPECT_EQ(GradientBarZoom, 1.0f);
}

}  // namespace
}  // namespace tobra
