// The render module through the host, against literal references: the
// module's rows, the gradient the host hands it, the gradient palette, the
// plasma generator, the hue conversions and every routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "effects/effectmodule.h"
#include "effects/gradientpalette.h"
#include "effects/modulehsv.h"
#include "effects/plasma.h"
#include "effects/render.h"
#include "effects/tests/effect_support.h"
#include "image/image.h"
#include "image/memory.h"
#include "panels/gradienteditor.h"
#include "plugins/effecthost.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/tests/host_support.h"
#include "system/config_keys.h"
#include "system/gradients.h"
#include "tools/paintcolor.h"

namespace tobra {
namespace {

using namespace testing;
using testing::trect;  // not the toolkit's

// Inside the layer, at its border, one pixel wide, one pixel high.
constexpr int32_t layerw = 24, layerh = 18;
// Corners are inclusive here as well: the first rectangle is 18 x 13 pixels. The thin ones matter
// because several references divide by a side's length or smooth only interior pixels.
constexpr trect rects[] = {
    {3, 2, 20, 14}, {0, 0, layerw - 1, layerh - 1}, {5, 1, 5, 12}, {2, 7, 19, 7}};

tgradient Gradient(std::initializer_list<tgradpoint> stops) {
  tgradient g;
  g.name = "Test";
  for (const tgradpoint& p : stops) g.stops[g.count++] = p;
  return g;
}

// The module's generator starts from 1234567 in every run.
class RenderTest : public testing::EffectModuleFixture {
 protected:
  RenderTest() : EffectModuleFixture(layerw, layerh, 99, effectmodulerender, 1234567) {}
  // Every test starts from a black to white gradient, the paint colours that fg and bg repeat
  // below, and the default thread setting, since some tests leave effectthreads changed.
  // ActiveGradient counts from 1, so 1 stands for GradientTable[0].
  void SetUp() override {
    EffectModuleFixture::SetUp();
    GradientTable = {Gradient({{0, 0, 0, 0, 0, 0}, {100, 255, 255, 255, 0, 0}})};
    ActiveGradient = 1;
    SetPaintColorRGB(1, 200, 30, 40);
    SetPaintColorRGB(2, 10, 220, 90);
    effectthreads = 0;
  }
  // The gradient table and paint colours are globals that outlive the fixture. They go back to an
  // empty table and black on white before the base class finishes.
  void TearDown() override {
    GradientTable.clear();
    ActiveGradient = 1;
    SetPaintColorRGB(1, 0, 0, 0);
    SetPaintColorRGB(2, 255, 255, 255);
    EffectModuleFixture::TearDown();
  }
};

TEST_F(RenderTest, ElevenEffectsInOrderWithTheirFlagsAndCategories) {
  ExpectEffectRows(
      {"Chessboard", "Clouds", "Disco fractal", "Julia fractal", "Mandelbrot fractal",
       "Mosaic tiles", "Tiles", "Feedback", "Glated tiles", "Super Nova", "Sine plasma"},
      {0x21, 0x9, 0x21, 0x29, 0x29, 0x1, 0x21, 0x21, 0x1, 0x21, 0x1},
      {"Render", "Render", "Render", "Render", "Render", "Render", "Render", "Render", "Render",
       "Lighting effects", "Render"});
  EXPECT_EQ(effectmodulerows[effectmodulerender].library,
            std::string("Library: render.dll, Created: 2007/09/03 10:17:03"));
}

// The host hands the active gradient: foreground and background stops in
// the current colours, a reversed gradient reversed; the effects that need
// one are offered only while one is loaded.
TEST_F(RenderTest, TheHostHandsTheActiveGradient) {
  GradientTable = {Gradient({{0, 1, 2, 3, 0, gradsourceforeground},
                             {40, 50, 60, 70, 128, gradsourcestored},
                             {100, 9, 9, 9, 255, gradsourcebackground}})};
  // This call makes the host fill plugininfo anew from the gradient table and paint colours. A
  // change to either is visible only after it, so the test repeats it each time.
  ClearPluginParameters();
  const auto* g = static_cast<const tplggradient*>(plugininfo.gradient);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->count, 3);
  // The stored 1, 2, 3 and 9, 9, 9 must not survive: the first stop takes paint colour 1 and the
  // last paint colour 2. Positions and transparencies pass through, and the middle stop keeps its
  // own colour.
  const tplggradpoint want[3] = {{0, 200, 30, 40, 0, plggradforeground},
                                 {40, 50, 60, 70, 128, plggradfixed},
                                 {100, 10, 220, 90, 255, plggradbackground}};
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(std::memcmp(&g->stops[k], &want[k], sizeof want[k]), 0) << "stop " << k;
  }
  EXPECT_EQ(std::string(g->name, g->namelength), "Test");
  // Reversing mirrors the positions, so the stop at 40 moves to 60, and the order of the stops
  // turns round with them. The pointer is fetched again below because the host has rebuilt the
  // record.
  ReverseGradient(GradientTable[0]);
  ClearPluginParameters();
  g = static_cast<const tplggradient*>(plugininfo.gradient);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->stops[0].position, 0);
  EXPECT_EQ(g->stops[0].red, 10);  // the background stop, first now
  EXPECT_EQ(g->stops[1].position, 60);
  EXPECT_EQ(g->stops[2].red, 200);

  // FindEffectById gets the id without its first character, unlike RunEffect, which is handed the
  // whole string.
  const int32_t e = FindEffectById(EffectId("Clouds").substr(1));
  const int32_t id = NoiseImage(8, 8, 1, 1);
  EXPECT_TRUE(EffectOffered(e, id));
  // The effect's record carries the paint colours too.
  PrepareEffectRecord(e, id);
  // Red and blue are checked in one number: 200 x 1000 + 40 = 200040.
  EXPECT_EQ(effects[e]->info.color1[0] * 1000 + effects[e]->info.color1[2], 200040);
  EXPECT_EQ(effects[e]->info.color2[1], 220);
  ASSERT_NE(effects[e]->info.gradient, nullptr);
  // PrepareEffectRecord was called by hand here, without a run around it, so what it put into the
  // record is released by hand too, before the gradient table is emptied.
  FreePluginParams(effects[e]->info);
  GradientTable.clear();
  EXPECT_FALSE(EffectOffered(e, id));
  ClearPluginParameters();
  EXPECT_EQ(plugininfo.gradient, nullptr);
}

// ---- The gradient palette ----------------------------------------------------

tplggradient Record(std::initializer_list<tplggradpoint> stops) {
  tplggradient g{};
  for (const tplggradpoint& p : stops) g.stops[g.count++] = p;
  return g;
}

TEST(GradientPalette, SegmentsEndOneStepShortAndUncoveredEntriesTakeTheNearestStop) {
  tgradientpalette p;
  tplggradient bw = Record({{0, 0, 0, 0, 0, 0}, {100, 255, 255, 255, 0, 0}});
  ASSERT_TRUE(BuildGradientPalette(&bw, p));
  // The segment covers entries 0 to 255 and its step is divided by their count, 256, not by 255.
  // The last entry is therefore 255 x 255 / 256 = 254.004, hence 254, and never reaches the end
  // colour.
  for (int32_t i = 0; i < 256; ++i)
    ASSERT_EQ(p[i][0], int32_t(std::nearbyint(i * 255 / 256.0))) << i;
  EXPECT_EQ(p[255][0], 254);
  EXPECT_EQ(p[255][3], 0);

  // 20 % to 80 %: entries 51 and 204; the ends continue in the stop colours.
  tplggradient inner = Record({{20, 100, 0, 0, 10, 0}, {80, 0, 200, 0, 90, 0}});
  // Filling the table with 7 first exposes any entry the builder fails to write: none of the
  // colours expected below could come from it.
  std::memset(p, 7, sizeof p);
  ASSERT_TRUE(BuildGradientPalette(&inner, p));
  // Two channels are packed into one number: 100000 means red 100 with green 0, and 200090 below
  // means green 200 with transparency 90.
  for (int32_t i = 0; i < 51; ++i) EXPECT_EQ(p[i][0] * 1000 + p[i][1], 100000) << i;
  for (int32_t i = 205; i < 256; ++i) EXPECT_EQ(p[i][1] * 1000 + p[i][3], 200090) << i;
  EXPECT_EQ(p[51][0], 100);
  // One step short of the end colour at 204: 100 - 153 x 100 / 154.
  EXPECT_EQ(p[204][0], int32_t(std::nearbyint(100.0 - 153 * (100.0 / 154))));

  // Positions outside 0..100 are limited: no entry outside the table.
  tplggradient wild = Record({{-20, 5, 5, 5, 0, 0}, {127, 9, 9, 9, 0, 0}});
  // The positions -20 and 127 count as 0 and 100. The last entry is 5 + 255 x 4 / 256 = 8.98,
  // hence 9.
  ASSERT_TRUE(BuildGradientPalette(&wild, p));
  EXPECT_EQ(p[0][0], 5);
  EXPECT_EQ(p[255][0], 9);  // one step short of 9 rounds to 9

  // A stop count outside 2..16 is refused and leaves the palette.
  std::memset(p, 7, sizeof p);
  tplggradient one = Record({{0, 1, 1, 1, 0, 0}});
  EXPECT_FALSE(BuildGradientPalette(&one, p));
  tplggradient many = one;
  // Only the count is raised to 17 and the stops stay as they are, so the refusal must come from
  // the count alone.
  many.count = 17;
  EXPECT_FALSE(BuildGradientPalette(&many, p));
  EXPECT_FALSE(BuildGradientPalette(nullptr, p));
  EXPECT_EQ(p[0][0], 7);
}

// ---- The plasma generator ------------------------------------------------------

// The generator as it reads, recursively, on a map of its own.
struct treference {
  // A zero marks a point not computed yet, so the map must start zeroed. Every value stored later
  // is at least 1, which keeps the mark unambiguous.
  std::vector<uint8_t> map;
  int32_t w, h, ceiling;
  tdraws draw;
  int32_t roughness = 100;
  uint8_t& at(int32_t x, int32_t y) { return map[size_t(y) * w + x]; }
  // The shift by len - r is added before the division, so a midpoint between two corners moves by
  // half of it: a sum of 200 with len 10 and r 4 gives 206 / 2 = 103. The lower limit of 1 keeps a
  // computed point from looking empty.
  int32_t displace(int32_t len, int32_t sum, int32_t divisor) {
    const int32_t r = int32_t(draw(uint32_t(2 * len)));
    return std::clamp((sum + len - r) / divisor, 1, ceiling);
  }
  void subdivide(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Both sides must be shorter than 2 to stop. If just one is, its midpoint falls on its first
    // corner, which is already set, and the recursion goes on halving the other side.
    if (x2 - x1 < 2 && y2 - y1 < 2) return;
    const int32_t xm = x1 + (x2 - x1) / 2, ym = y1 + (y2 - y1) / 2;
    // Integer arithmetic from left to right, so the order counts. For 16 by 8, 24 x 5 / 3 = 40; a
    // roughness of 37 then gives 1480 / 100 = 14.
    const int32_t len = ((x2 - x1) + (y2 - y1)) * 5 / 3 * roughness / 100;
    // A neighbouring part may have set this point already, since parts share their edges.
    // Computing it again would change the value and also use up a draw, which would shift every
    // later point.
    if (!at(xm, y1)) at(xm, y1) = uint8_t(displace(len, at(x1, y1) + at(x2, y1), 2));
    if (!at(xm, y2)) at(xm, y2) = uint8_t(displace(len, at(x1, y2) + at(x2, y2), 2));
    if (!at(x1, ym)) at(x1, ym) = uint8_t(displace(len, at(x1, y1) + at(x1, y2), 2));
    if (!at(x2, ym)) at(x2, ym) = uint8_t(displace(len, at(x2, y1) + at(x2, y2), 2));
    if (!at(xm, ym))
      at(xm, ym) = uint8_t(displace(len, at(x1, y1) + at(x2, y2) + at(x1, y2) + at(x2, y1), 4));
    // The quarters are finished one after another, each to its full depth: upper left, upper
    // right, lower left, lower right. The order decides which draw reaches which point, so it has
    // to match the generator's.
    subdivide(x1, y1, xm, ym);
    subdivide(xm, y1, x2, ym);
    subdivide(x1, ym, xm, y2);
    subdivide(xm, ym, x2, y2);
  }
  void generate() {
    // The corners are drawn in this order and are not limited by ceiling, so with a low ceiling
    // they may be brighter than the points between them. In a map one pixel wide or high, a later
    // corner overwrites an earlier one.
    at(0, 0) = uint8_t(draw(192) + 1);
    at(0, h - 1) = uint8_t(draw(192) + 1);
    at(w - 1, 0) = uint8_t(draw(192) + 1);
    at(w - 1, h - 1) = uint8_t(draw(192) + 1);
    subdivide(0, 0, w - 1, h - 1);
  }
};

std::vector<uint8_t> ReferencePlasma(int32_t w, int32_t h, int32_t ceiling, uint32_t seed,
                                     int32_t roughness = 100) {
  treference r{std::vector<uint8_t>(size_t(w) * h), w, h, ceiling, {seed}, roughness};
  r.generate();
  return r.map;
}

TEST(Plasma, TheGeneratorMatchesTheRecursiveReference) {
  struct tcase {
    int32_t w, h, ceiling;
  };
  // The list includes a single point, one column, one row, the smallest map with a middle, and
  // sizes that do not halve evenly. The ceiling of 3 forces many points onto the limits.
  for (const tcase c : {tcase{1, 1, 255}, tcase{1, 13, 255}, tcase{9, 1, 3}, tcase{3, 3, 255},
                        tcase{17, 9, 128}, tcase{64, 40, 3}}) {
    for (uint32_t seed : {1u, 987654321u}) {
      // The vector's zeros are needed: PlasmaGenerate, like the reference, treats a zero as a
      // point still to be computed.
      std::vector<uint8_t> map(size_t(c.w) * c.h);
      tplgsdk sdk{};
      sdk.seed = seed;
      tplasmamap m{map.data(), c.w, c.h, c.ceiling, &sdk};
      PlasmaGenerate(m);
      const std::vector<uint8_t> want = ReferencePlasma(c.w, c.h, c.ceiling, seed);
      EXPECT_EQ(map, want) << c.w << " x " << c.h;
      EXPECT_EQ(std::count(map.begin(), map.end(), 0), 0) << "every point computed";
    }
  }
  // The fog's roughness scales the displacement: at 0 every point is the
  // mean of its corners, so a map with four equal corners is flat.
  for (int32_t roughness : {0, 37, 100}) {
    std::vector<uint8_t> map(size_t(17) * 9);
    tplgsdk sdk{};
    sdk.seed = 77;
    tplasmamap m{map.data(), 17, 9, 255, &sdk, roughness};
    PlasmaGenerate(m);
    EXPECT_EQ(map, ReferencePlasma(17, 9, 255, 77, roughness)) << roughness;
  }
  {
    std::vector<uint8_t> map(size_t(17) * 9);
    // The four indices are the corners of a 17 by 9 map: 0, 16, 8 x 17 = 136 and 152. With
    // roughness 0 the draws shift nothing, so each midpoint is 180 / 2 and each centre 360 / 4,
    // both 90.
    map[0] = map[16] = map[8 * 17] = map[8 * 17 + 16] = 90;
    tplgsdk sdk{};
    sdk.seed = 77;
    tplasmamap m{map.data(), 17, 9, 255, &sdk, 0};
    PlasmaSubdivide(m, 0, 0, 16, 8);
    EXPECT_EQ(std::count(map.begin(), map.end(), 90), 17 * 9);
  }
  // 1 x 1: the last of the four corner draws wins.
  tdraws d{5};
  // Three draws are thrown away to bring this sequence to the fourth, which the expectation below
  // takes. All four corners of a one-pixel map are the same point.
  d(192), d(192), d(192);
  uint8_t one = 0;
  tplgsdk sdk{};
  sdk.seed = 5;
  tplasmamap m{&one, 1, 1, 255, &sdk};
  PlasmaGenerate(m);
  EXPECT_EQ(one, d(192) + 1);
  // Percentages are scaled by 2.55 and rounded: 1 gives 2.55, hence 3, and 50 gives 127.5, hence
  // 128.
  EXPECT_EQ(PercentToByte(1), 3);
  EXPECT_EQ(PercentToByte(50), 128);
  EXPECT_EQ(PercentToByte(100), 255);
}

// ---- Hue conversions, falloff, the Mandelbrot window ---------------------------

TEST(ModuleHSV, ConversionsOnATableOfColours) {
  struct tcase {
    int32_t r, g, b, h, s, v;
  };
  const tcase cases[] = {{255, 0, 0, 0, 255, 255},     {0, 255, 0, 85, 255, 255},
                         {0, 0, 255, 171, 255, 255},   {255, 255, 0, 43, 255, 255},
                         {255, 0, 255, 213, 255, 255}, {100, 50, 25, 14, 192, 100},
                         {128, 128, 128, 77, 0, 128},  {0, 0, 0, 77, 0, 0}};
  for (const tcase& c : cases) {
    // The start values tell the outputs apart: a grey has no hue, so 77 must survive, while the -1
    // in s and v must always be replaced. SuperNova depends on this and sets its hue to 0 before
    // the call.
    int32_t h = 77, s = -1, v = -1;  // a grey leaves the hue
    ModuleRGBToHSV(c.r, c.g, c.b, h, s, v);
    EXPECT_EQ(h, c.h) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(s, c.s) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(v, c.v) << c.r << " " << c.g << " " << c.b;
  }
  // Here r, g, b are the expected results and h, s, v the inputs. The way back is not exact: pure
  // red becomes (0, 255, 255) in the table above and returns as (255, 1, 0).
  const tcase back[] = {{255, 1, 0, 0, 255, 255},
                        {2, 255, 0, 85, 255, 255},
                        {200, 200, 200, 9, 0, 200},
                        {99, 199, 200, 128, 128, 200}};
  for (const tcase& c : back) {
    int32_t r, g, b;
    ModuleHSVToRGB(c.h, c.s, c.v, r, g, b);
    EXPECT_EQ(r * 1000000 + g * 1000 + b, c.r * 1000000 + c.g * 1000 + c.b) << c.h;
  }
}

TEST(SuperNova, FalloffCurveEntries) {
  uint8_t t[256];
  render::BuildFalloffCurve(t);
  // The Super Nova reference uses this curve as a transparency and limits its index to 220, so 252
  // is the highest value it applies. The rise checked below means that a ray never gets stronger
  // further out.
  const int32_t at[] = {0, 10, 50, 100, 200, 220, 255};
  const int32_t want[] = {18, 82, 161, 207, 248, 252, 255};
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(t[at[i]], want[i]) << "entry " << at[i];
  for (int32_t i = 1; i < 256; ++i) EXPECT_GE(t[i], t[i - 1]) << i;
}

TEST(Mandelbrot, WindowAfterZoomZeroAndTwoHundred) {
  double w[4];
  // Widened 101 times to about -0.906..-0.164 and -1.063..-0.321, then
  // moved one sixteenth in X and in Y by the offsets' defaults.
  render::MandelbrotWindow(0, 100, 100, w);
  // The window is stored as left, top, right, bottom. Taking one sixteenth of the final width off
  // each edge undoes the shift and leaves the plain widened window for comparison.
  const double step = (w[2] - w[0]) / 16;
  EXPECT_NEAR(w[2] - w[0], 0.742, 0.001);
  EXPECT_NEAR(w[0] - step, -0.906, 0.001);
  EXPECT_NEAR(w[2] - step, -0.164, 0.001);
  EXPECT_NEAR(w[1] - step, -1.063, 0.001);
  EXPECT_NEAR(w[3] - step, -0.321, 0.001);
  render::MandelbrotWindow(200, 100, 100, w);
  EXPECT_GT(w[2] - w[0], 6e-12);
  EXPECT_LT(w[2] - w[0], 8e-12);
  // The defaults: narrowed once, then one step in X and one in Y.
  render::MandelbrotWindow(100, 100, 100, w);
  // Narrowing takes a sixteenth of the old side off each edge, which leaves 7/8. Measured in the
  // new side that sixteenth is side / 14, and the shift by the offsets adds side / 16.
  const double side = (-0.5351505448567087 + 0.5351556020919936) * 7 / 8;
  EXPECT_NEAR(w[2] - w[0], side, 1e-15);
  EXPECT_NEAR(w[0], -0.5351556020919936 + side / 14 + side / 16, 1e-15);
}

// ---- The pattern effects ---------------------------------------------------------

const uint8_t fg[3] = {200, 30, 40}, bg[3] = {10, 220, 90};
// Writes the same colours the references read directly from fg and bg. The two must agree, or
// every pattern test would differ.
void PaintColours(tplginfo& r) {
  std::memcpy(r.color1, fg, 3);
  std::memcpy(r.color2, bg, 3);
}

tpixels Chessboard(tpixels l, const trect& r, int32_t xs, int32_t ys, int32_t opacity,
                   int32_t scale) {
  // A preview divides the tile size by its scale but keeps at least one pixel: 5 / 40 is 0 and
  // becomes 1, which also protects the divisions below.
  const int32_t tw = std::max(1, xs / scale), th = std::max(1, ys / scale);
  const int32_t inv = 255 - ToByte(opacity);
  const int32_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
  int32_t row = 1;
  // One tile more than fit whole covers the remainder: 18 columns in tiles of 5 give u = 0 to 3,
  // the last one 3 wide. When the size divides evenly, the extra tile starts outside and the test
  // on a1 and b1 drops it.
  for (int32_t t = 0; t <= H / th; ++t) {
    int32_t c = row;
    for (int32_t u = 0; u <= W / tw; ++u) {
      const int32_t a1 = r.x1 + u * tw, b1 = r.y1 + t * th;
      const int32_t a2 = std::min(a1 + tw - 1, r.x2), b2 = std::min(b1 + th - 1, r.y2);
      const uint8_t* k = c == 1 ? fg : bg;
      if (a1 <= r.x2 && b1 <= r.y2)
        for (int32_t y = b1; y <= b2; ++y)
          for (int32_t x = a1; x <= a2; ++x) {
            uint8_t* p = At(l, layerw, x, y);
            // A fully transparent pixel has no colour worth mixing, so it takes the tile's colour
            // whole and becomes opaque, whatever the opacity.
            if (p[3] == 255) p[0] = k[0], p[1] = k[1], p[2] = k[2], p[3] = 0;
            else Blend(p, k[0], k[1], k[2], inv);
          }
      c = 3 - c;
    }
    row = 3 - row;
  }
  return l;
}

TEST_F(RenderTest, ChessboardMatchesTheReference) {
  for (const trect& r : rects)
    for (int32_t scale : {1, 3, 40}) {
      const tpixels got = Run("Chessboard", r, [&](tplginfo& i) {
        PaintColours(i);
        SetValue(i, 0, 5);
        SetValue(i, 1, 4);
        SetValue(i, 2, 60);
        i.scale = scale;
      });
      EXPECT_LAYER(got, Chessboard(before, r, 5, 4, 60, scale), layerw,
                   r.x1 << "," << r.y2 << " / " << scale);
    }
  // Fully transparent pixels take the tiles whole, even at opacity 1.
  image = NoiseImage(layerw, layerh, 1, 3);
  std::vector<uint8_t> clear(layerw * 4, 255);
  for (int32_t y = 0; y < layerh; ++y) LayerRowPut(image, 1, 0, y, layerw - 1, clear.data());
  RunEffect(info, EffectId("Chessboard"), image, 0, 0, layerw - 1, layerh - 1, [](tplginfo& i) {
    PaintColours(i);
    SetValue(i, 2, 1);
  });
  const tpixels got = LayerBytes(image);
  EXPECT_EQ(got[0] * 1000 + got[3], 200000);
  // Byte 21 is the green of pixel 5 in the top row, still in the first tile: 30 from the
  // foreground, where the background would give 220.
  EXPECT_EQ(got[(32 - 32) * 4 + 4 * 5 + 1], 30);
}

tpixels Disco(tpixels l, const trect& r, const int32_t (&v)[9]) {
  for (int32_t y = r.y1; y <= r.y2; ++y)
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      uint8_t* p = At(l, layerw, x, y);
      for (int32_t c = 0; c < 3; ++c) {
        // Each channel has three options: two offsets, for which 180 means none, and a ring width.
        // The distance is measured from the layer's origin, not the rectangle's, so a smaller
        // rectangle shows a cut-out of the same pattern.
        const int32_t ox = v[3 * c] - 180, oy = v[3 * c + 1] - 180;
        const float d = float(v[3 * c + 2] + 1) / 5.0f;
        const int32_t s = (x + ox) * (x + ox) + (y + oy) * (y + oy);
        // The quotient is wrapped at 256 and folded, so brightness climbs to 254 and falls again.
        // With a width option of 40 the divisor is 8.2: a square of 1000 gives 122, hence 244,
        // while 1230 gives 150, folded to 105, hence 210.
        int32_t k = int32_t(std::nearbyint(float(s) / d)) % 256;
        if (k > 127) k = 255 - k;
        p[c] = uint8_t(2 * k);
      }
      p[3] = 0;
    }
  return l;
}

tpixels Sine(tpixels l, const trect& r, int32_t amplitude, int32_t sx, int32_t sy) {
  const float k = float(amplitude) / 256.0f;
  for (int32_t y = r.y1; y <= r.y2; ++y) {
    // The row's share is narrowed to float before the column's share is added in double. Keeping
    // it in double could change the truncated result by one.
    const float row = float(63.5 * std::sin(double((y - r.y1) * sy)) + 127.0);
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      // The two waves add up to 0..254 before scaling, and the cast cuts the fraction off. At the
      // rectangle's corner both sines are 0, so an amplitude of 200 gives 127 x 200 / 256 = 99.2,
      // hence 99.
      const int32_t v = int32_t((63.5 * std::sin(double((x - r.x1) * sx)) + row) * double(k));
      uint8_t* p = At(l, layerw, x, y);
      p[0] = p[1] = p[2] = uint8_t(v);
      p[3] = 0;
    }
  }
  return l;
}

TEST_F(RenderTest, DiscoFractalAndSinePlasmaMatchTheReferences) {
  const int32_t disco[9] = {180, 180, 1, 170, 185, 40, 359, 0, 192};
  for (const trect& r : rects) {
    for (int32_t threads : {1, 3}) {
      effectthreads = threads;
      const tpixels got = Run("Disco fractal", r, [&](tplginfo& i) {
        for (int32_t k = 0; k < 9; ++k) SetValue(i, k, disco[k]);
      });
      EXPECT_LAYER(got, Disco(before, r, disco), layerw, "disco " << r.x1 << "," << r.y2);
    }
    const tpixels sine = Run("Sine plasma", r, [](tplginfo& i) {
      SetValue(i, 0, 200);
      SetValue(i, 1, 3);
      SetValue(i, 2, 74);
    });
    EXPECT_LAYER(sine, Sine(before, r, 200, 3, 74), layerw, "sine " << r.x1 << "," << r.y2);
  }
  // At the defaults the values stay within 0..254.
  const tpixels full = Run("Sine plasma", rects[1], nullptr);
  EXPECT_LAYER(full, Sine(before, rects[1], 256, 74, 74), layerw, "defaults");
  EXPECT_LE(*std::max_element(full.begin(), full.end()), 254);
}

// ---- Clouds ---------------------------------------------------------------------

tpixels Clouds(tpixels l, const trect& r, const tgradientpalette& pal, int32_t density,
               int32_t opacity, int32_t method, uint32_t seed) {
  const int32_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
  treference m{std::vector<uint8_t>(size_t(W) * H), W, H, ToByte(density), {seed}};
  m.generate();
  // The smoothing works in place, so the neighbours above and to the left are already smoothed and
  // the scan order matters. The outermost points are left alone, and a rectangle under three
  // pixels in either direction is not smoothed at all.
  for (int32_t y = 1; y <= H - 2; ++y)
    for (int32_t x = 1; x <= W - 2; ++x)
      m.at(x, y) = uint8_t(
          (m.at(x, y) + m.at(x, y + 1) + m.at(x, y - 1) + m.at(x + 1, y) + m.at(x - 1, y)) / 5);
  const int32_t inv = 255 - ToByte(opacity);
  for (int32_t y = r.y1; y <= r.y2; ++y)
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      uint8_t c[4];
      // The map is read backwards: a high plasma value picks an entry near the gradient's start.
      std::memcpy(c, pal[255 - m.at(x - r.x1, y - r.y1)], 4);
      uint8_t* p = At(l, layerw, x, y);
      // Method 2 adds the palette colour to the pixel and method 3 subtracts it, each limited to a
      // byte. This comes before the opacity, which then mixes the limited result.
      for (int32_t k = 0; k < 3; ++k) {
        if (method == 2) c[k] = uint8_t(std::min(255, p[k] + c[k]));
        if (method == 3) c[k] = uint8_t(std::max(0, p[k] - c[k]));
      }
      // At full opacity the four bytes are copied, so the palette's transparency replaces the
      // pixel's. The blend below is given only the palette's three colour bytes.
      if (inv == 0) std::memcpy(p, c, 4);
      else Blend(p, c[0], c[1], c[2], inv);
    }
  return l;
}

TEST_F(RenderTest, CloudsMatchTheReference) {
  // Foreground to a half-transparent stored colour, stopping short of 100.
  GradientTable = {Gradient({{0, 0, 0, 0, 0, gradsourceforeground}, {90, 250, 240, 10, 128, 0}})};
  tgradientpalette pal;
  // The reference palette is built from a record with the foreground already resolved to 200, 30,
  // 40, as the host should hand it over. If the host passed the stored black instead, the layers
  // would differ.
  const tplggradient g = Record({{0, 200, 30, 40, 0, 1}, {90, 250, 240, 10, 128, 0}});
  ASSERT_TRUE(BuildGradientPalette(&g, pal));
  struct tcase {
    int32_t density, opacity, method;
  };
  for (const trect& r : rects)
    for (const tcase c : {tcase{100, 100, 1}, tcase{30, 100, 2}, tcase{1, 60, 3}, tcase{70, 45, 1},
                          tcase{100, 100, 9}}) {
      const tpixels got = Run("Clouds", r, [&](tplginfo& i) {
        SetValue(i, 0, c.density);
        SetValue(i, 1, c.opacity);
        SetValue(i, 2, c.method);
      });
      // A method outside 1..3 acts as 1, which the case with method 9 checks.
      const int32_t method = c.method >= 1 && c.method <= 3 ? c.method : 1;
      EXPECT_LAYER(got, Clouds(before, r, pal, c.density, c.opacity, method, 1234567), layerw,
                   r.x1 << "," << r.y2 << " " << c.density << "/" << c.opacity << "/" << c.method);
    }
  // One pixel: the last corner draw, no smoothing.
  const trect dot{7, 7, 7, 7};
  EXPECT_LAYER(Run("Clouds", dot, nullptr), Clouds(before, dot, pal, 100, 100, 1, 1234567), layerw,
               "1 x 1");
  // The threads give the one-thread bytes.
  effectthreads = 1;
  const tpixels one = Run("Clouds", rects[1], nullptr);
  effectthreads = 4;
  EXPECT_LAYER(Run("Clouds", rects[1], nullptr), one, layerw, "threads");
}

TEST_F(RenderTest, CloudsCancelledLeaveTheLayerAndARefusedMapChangesNothing) {
  image = NoiseImage(layerw, layerh, 1, 5);
  const tpixels old = LayerBytes(image);
  // The cancel flag is raised while the options are being set, before any pixel work, so the
  // effect must notice it before writing to the layer.
  RunEffect(info, EffectId("Clouds"), image, 0, 0, layerw - 1, layerh - 1,
            [](tplginfo& i) { PluginStoreShared(&i.cancel, 1); });
  EXPECT_LAYER(LayerBytes(image), old, layerw, "cancelled in the smoothing");
  // Without a gradient nothing is drawn.
  GradientTable.clear();
  RunEffect(info, EffectId("Clouds"), image, 0, 0, layerw - 1, layerh - 1, nullptr);
  EXPECT_LAYER(LayerBytes(image), old, layerw, "no gradient");
}

// ---- Fractals ---------------------------------------------------------------------

tpixels Julia(tpixels l, const trect& r, const tgradientpalette& pal, int32_t real, int32_t imag,
              int32_t zoom, int32_t colors) {
  // The options are shifted and scaled to the constant: 40 and 60 give -0.6 and 0.6. Single
  // precision is kept throughout, because rounding decides the step at which points near the edge
  // escape.
  const float cr = float(real - 100) / 100.0f, ci = float(imag) / 100.0f;
  const float s = 255.0f / float(colors), Z = float(zoom);
  const int32_t W1 = r.x2 - r.x1, H1 = r.y2 - r.y1;
  for (int32_t j = 0; j <= H1; ++j)
    for (int32_t i = 0; i <= W1; ++i) {
      // A side of one pixel divides by nothing: the window's left edge or
      // top row.
      const float fi = W1 ? float(i) * Z / float(W1) : 0.0f, fj = H1 ? float(j) * Z / float(H1) : 0;
      // Zoom is the side of a window centred on 0, so 5 covers -2.5 to 2.5. Zoom 0 would collapse
      // it to a point, and the unit square from 0 to 1 across and 0 to -1 down is used instead.
      float zr = zoom ? -Z / 2.0f + fi : (W1 ? float(i) / float(W1) : 0.0f);
      float zi = zoom ? Z / 2.0f - fj : -(H1 ? float(j) / float(H1) : 0.0f);
      int32_t k = 0;
      // At least one step is taken, so k starts at 1. Both a and b are computed from the old zr
      // and zi before either is replaced.
      do {
        const float a = zr * zr - zi * zi + cr, b = 2.0f * zr * zi + ci;
        zr = a, zi = b;
        ++k;
      } while (k != colors && !(zr * zr + zi * zi > 4.0f));
      // Points that last for all steps share entry 0, and so does one that escapes exactly on the
      // last step. With 2 colours the scale is 127.5, so k = 1 rounds to entry 128 and nothing but
      // 0 and 128 can occur.
      const int32_t e = k < colors ? k : 0;
      std::memcpy(At(l, layerw, r.x1 + i, r.y1 + j), pal[int32_t(std::nearbyint(float(e) * s))], 4);
    }
  return l;
}

tpixels Mandelbrot(tpixels l, const trect& r, const tgradientpalette& pal, int32_t xo, int32_t yo,
                   int32_t zoom, int32_t colors, int32_t limit) {
  double w[4];
  render::MandelbrotWindow(zoom, xo, yo, w);
  // Here the sides are counted in pixels, so the window's right and bottom edges are never quite
  // reached, unlike in Julia. One pixel divides by 1 and needs no special case.
  const int32_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
  for (int32_t j = 0; j < H; ++j)
    for (int32_t i = 0; i < W; ++i) {
      const double ci = double(j) / H * (w[3] - w[1]) + w[1],
                   cr = double(i) / W * (w[2] - w[0]) + w[0];
      double zr = 0, zi = 0, qr, qi;
      int32_t count = 0;
      // The squares are saved first because zi is replaced before zr. The count can end at colors
      // + 1, so count - 1 runs from 0 to colors and the index stays within 0..255. The limit is in
      // tenths: 40 stops at a squared length of 4.
      do {
        qr = zr * zr, qi = zi * zi;
        zi = 2 * zr * zi + ci;
        zr = qr - qi + cr;
        ++count;
      } while (count <= colors && qr + qi < limit / 10.0);
      std::memcpy(At(l, layerw, r.x1 + i, r.y1 + j),
                  pal[int32_t(std::nearbyint((count - 1) * (255.0 / colors)))], 4);
    }
  return l;
}

TEST_F(RenderTest, FractalsMatchTheReferences) {
  GradientTable = {
      Gradient({{0, 255, 0, 0, 0, 0}, {50, 0, 0, 255, 30, 0}, {100, 0, 255, 0, 0, 0}})};
  tgradientpalette pal;
  const tplggradient g =
      Record({{0, 255, 0, 0, 0, 0}, {50, 0, 0, 255, 30, 0}, {100, 0, 255, 0, 0, 0}});
  ASSERT_TRUE(BuildGradientPalette(&g, pal));
  for (const trect& r : rects) {
    for (int32_t zoom : {0, 2, 5}) {
      const tpixels got = Run("Julia fractal", r, [&](tplginfo& i) {
        SetValue(i, 0, 40);
        SetValue(i, 1, 60);
        SetValue(i, 2, zoom);
        SetValue(i, 3, 24);
      });
      EXPECT_LAYER(got, Julia(before, r, pal, 40, 60, zoom, 24), layerw,
                   "julia " << r.x1 << "," << r.y2 << " zoom " << zoom);
    }
    // The three values take different ways through the window's calculation: 0 widens it, 100 is
    // the default, and 120 narrows it further.
    for (int32_t zoom : {0, 100, 120}) {
      const tpixels got = Run("Mandelbrot fractal", r, [&](tplginfo& i) {
        SetValue(i, 0, 90);
        SetValue(i, 1, 104);
        SetValue(i, 2, zoom);
        SetValue(i, 3, 128);
        SetValue(i, 4, 40);
      });
      EXPECT_LAYER(got, Mandelbrot(before, r, pal, 90, 104, zoom, 128, 40), layerw,
                   "mandelbrot " << r.x1 << "," << r.y2 << " zoom " << zoom);
    }
  }
  // Colors 2: only the palette's entries 0 and 128.
  const tpixels two = Run("Julia fractal", rects[1], [](tplginfo& i) { SetValue(i, 3, 2); });
  for (size_t p = 0; p < two.size(); p += 4) {
    const bool first = std::memcmp(&two[p], pal[0], 4) == 0,
               middle = std::memcmp(&two[p], pal[128], 4) == 0;
    ASSERT_TRUE(first || middle) << p / 4;
  }
  // The threads give the one-thread bytes.
  effectthreads = 1;
  const tpixels one = Run("Mandelbrot fractal", rects[1], nullptr);
  effectthreads = 4;
  EXPECT_LAYER(Run("Mandelbrot fractal", rects[1], nullptr), one, layerw, "threads");
}

// ---- Tile effects ---------------------------------------------------------------

bool Inside(const trect& r, int32_t x, int32_t y) {
  return x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2;
}

// How a reference reads and writes: straight into a copy of the layer, or
// through the host's pixel reader and writer and row writer on an image,
// which mix every write by the selection.
struct tio {
  std::function<void(int32_t, int32_t, uint8_t*)> get;                 // four bytes
  std::function<void(int32_t, int32_t, const uint8_t*)> put;           // one pixel
  std::function<void(int32_t, int32_t, int32_t, const uint8_t*)> row;  // x1..x2 of y
};
// The three functions hold a reference to l, so the tio must not outlive it. Reads and writes are
// not checked against the layer, which is why the callers clip first and choose rectangles whose
// tile centres lie on it.
tio Direct(tpixels& l) {
  return {[&l](int32_t x, int32_t y, uint8_t* p) { std::memcpy(p, At(l, layerw, x, y), 4); },
          [&l](int32_t x, int32_t y, const uint8_t* p) { std::memcpy(At(l, layerw, x, y), p, 4); },
          [&l](int32_t x1, int32_t y, int32_t x2, const uint8_t* p) {
            std::memcpy(At(l, layerw, x1, y), p, size_t(x2 - x1 + 1) * 4);
          }};
}
// The pixels come in as const, so the row is copied into a buffer of its own before it goes to the
// host's writer.
tio Host(int32_t image) {
  return {[image](int32_t x, int32_t y, uint8_t* p) {
            coloruniv c{};
            LayerPixelGetPlain(image, 1, x, y, c);
            std::memcpy(p, &c, 4);
          },
          [image](int32_t x, int32_t y, const uint8_t* p) {
            coloruniv c{};
            std::memcpy(&c, p, 4);
            TargetPixelPut(image, 1, x, y, c);
          },
          [image](int32_t x1, int32_t y, int32_t x2, const uint8_t* p) {
            std::vector<uint8_t> row(p, p + size_t(x2 - x1 + 1) * 4);
            LayerRowPut(image, 1, x1, y, x2, row.data());
          }};
}

void FillRect(const tio& io, const trect& r, int32_t a1, int32_t b1, int32_t a2, int32_t b2,
              const uint8_t* c) {
  // The columns are clipped before the buffer is made: a tile wholly to the right would otherwise
  // give a negative width. An empty range of rows needs no test, since the loop below does not
  // start.
  a1 = std::max(a1, r.x1), a2 = std::min(a2, r.x2);
  if (a1 > a2) return;
  std::vector<uint8_t> row(size_t(a2 - a1 + 1) * 4);
  for (size_t i = 0; i < row.size(); i += 4) std::memcpy(&row[i], c, 4);
  for (int32_t y = std::max(b1, r.y1); y <= std::min(b2, r.y2); ++y) io.row(a1, y, a2, row.data());
}

void MosaicInto(const tio& io, const trect& r, int32_t tw, int32_t th, int32_t I, int32_t type) {
  // Reads the pixel back as it stands now, after the fill and any earlier edge, and writes it
  // again. Under a selection each call is therefore a mix of its own.
  auto adjust = [&](int32_t x, int32_t y, int32_t d) {
    if (!Inside(r, x, y)) return;
    uint8_t p[4];
    io.get(x, y, p);
    for (int32_t c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(p[c] + d, 0, 255));
    io.put(x, y, p);
  };
  const int32_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
  for (int32_t t = 0; t <= H / th; ++t)
    for (int32_t u = 0; u <= W / tw; ++u) {
      const int32_t x = r.x1 + u * tw, y = r.y1 + t * th;
      // The tile's middle is read before the fill covers it. The other type leaves the picture in
      // place and draws just the bevel.
      if (type == 2) {
        uint8_t c[4];
        io.get(x + tw / 2, y + th / 2, c);
        FillRect(io, r, x, y, x + tw - 1, y + th - 1, c);
      }
      // Corner pixels are changed twice, and the clamp makes the order count. With a top right
      // pixel of 230 and I = 40, the right edge gives 190 and the top edge 230 again; the other
      // way round it would be 255, then 215.
      for (int32_t k = y; k < y + th; ++k) adjust(x, k, I), adjust(x + tw - 1, k, -I);
      for (int32_t k = x; k < x + tw; ++k) adjust(k, y, I), adjust(k, y + th - 1, -I);
    }
}
tpixels Mosaic(tpixels l, const trect& r, int32_t tw, int32_t th, int32_t I, int32_t type) {
  MosaicInto(Direct(l), r, tw, th, I, type);
  return l;
}

void TilesInto(const tio& io, const tpixels& copy, const trect& r, int32_t tw, int32_t th,
               int32_t M, int32_t light, int32_t type, const uint8_t border[3], uint32_t seed) {
  const int32_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
  // The whole rectangle first becomes background colour with its old transparency, written row by
  // row. Whatever the shifted tiles leave uncovered keeps this look.
  for (int32_t y = r.y1; y <= r.y2; ++y) {
    std::vector<uint8_t> row(size_t(W) * 4);
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      std::memcpy(&row[size_t(x - r.x1) * 4], &copy[(size_t(y) * layerw + x) * 4], 4);
      std::memcpy(&row[size_t(x - r.x1) * 4], bg, 3);
    }
    io.row(r.x1, y, r.x2, row.data());
  }
  tdraws draw{seed};
  for (int32_t t = 0; t <= H / th; ++t)
    for (int32_t u = 0; u <= W / tw; ++u) {
      // Each tile takes two draws, across and then down, even if it lies wholly outside the
      // rectangle. Skipping them there would move all the tiles that follow.
      const int32_t dx = int32_t(draw(2 * M + 1)) - M, dy = int32_t(draw(2 * M + 1)) - M;
      // Stopping at side - 2 leaves a gap of one pixel at the right and bottom of every tile. A
      // tile of side 1 copies nothing at all, the case the scaled preview checks.
      for (int32_t j = 0; j <= th - 2; ++j)
        for (int32_t i = 0; i <= tw - 2; ++i) {
          const int32_t sx = u * tw + i, sy = t * th + j;
          if (sx >= W || sy >= H) continue;
          uint8_t P[4];
          // Tiles are taken from the copy made before the background fill, so overlapping or
          // shifted tiles never pick up pixels already written.
          std::memcpy(P, &copy[(size_t(r.y1 + sy) * layerw + r.x1 + sx) * 4], 4);
          const int32_t x = r.x1 + sx + dx, y = r.y1 + sy + dy;
          if (!Inside(r, x, y)) continue;
          // Both can be true, as at the top right corner. Type 2 then lightens and darkens in
          // turn, and the limit at 255 between them can leave the pixel darker than it began.
          const bool start = i == 0 || j == 0, end = i == tw - 2 || j == th - 2;
          if (type == 2) {
            if (start)
              for (int32_t c = 0; c < 3; ++c) P[c] = uint8_t(std::min(255, P[c] + light));
            if (end)
              for (int32_t c = 0; c < 3; ++c) P[c] = uint8_t(std::max(0, P[c] - light));
          } else if (type == 3) {
            // Type 3 mixes the tile into what stands there now, the background or an earlier tile
            // that overlaps, so the order of the tiles shows in the result.
            uint8_t D[4];
            io.get(x, y, D);
            Blend(D, P[0], P[1], P[2], ToByte(light));
            std::memcpy(P, D, 4);
          } else if (type == 4 && (start || end)) {
            std::memcpy(P, border, 3);
          }
          io.put(x, y, P);
        }
    }
}
tpixels Tiles(tpixels l, const trect& r, int32_t tw, int32_t th, int32_t M, int32_t light,
              int32_t type, const uint8_t border[3], uint32_t seed) {
  const tpixels copy = l;
  TilesInto(Direct(l), copy, r, tw, th, M, light, type, border, seed);
  return l;
}

void GlatedInto(const tio& io, const trect& r, int32_t tw, int32_t th, int32_t S, int32_t light,
                int32_t bordered, const uint8_t border[3]) {
  const uint8_t B[4] = {border[0], border[1], border[2], 0};
  const int32_t Lv = ToByte(light), W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
  // Clips, reads a whole row, darkens its colour bytes and writes it back in one go. Every pixel
  // is so written once per call, which matters when a selection mixes each write.
  auto darken = [&](int32_t a1, int32_t b1, int32_t a2, int32_t b2) {
    a1 = std::max(a1, r.x1), a2 = std::min(a2, r.x2);
    for (int32_t y = std::max(b1, r.y1); a1 <= a2 && y <= std::min(b2, r.y2); ++y) {
      std::vector<uint8_t> row(size_t(a2 - a1 + 1) * 4);
      for (int32_t x = a1; x <= a2; ++x) io.get(x, y, &row[size_t(x - a1) * 4]);
      for (size_t i = 0; i < row.size(); ++i)
        if (i % 4 != 3) row[i] = uint8_t(std::max(0, row[i] - Lv));
      io.row(a1, y, a2, row.data());
    }
  };
  for (int32_t t = 0; t <= H / th; ++t)
    for (int32_t u = 0; u <= W / tw; ++u) {
      // The right and bottom edges are x + tw and y + th, one past the tile, so neighbours share a
      // column and a row. The later tile overwrites the shared line, which fixes the drawing
      // order.
      const int32_t x = r.x1 + u * tw, y = r.y1 + t * th, xr = x + tw, yb = y + th;
      uint8_t c[4];
      io.get(x + tw / 2, y + th / 2, c);
      // The horizontal border lines include the corners and the vertical ones leave them out, so
      // no pixel is written twice within one tile's border and fill.
      if (bordered) {
        FillRect(io, r, x + 1, y + 1, xr - 1, yb - 1, c);
        FillRect(io, r, x, y, xr, y, B);
        FillRect(io, r, x, yb, xr, yb, B);
        FillRect(io, r, x, y + 1, x, yb - 1, B);
        FillRect(io, r, xr, y + 1, xr, yb - 1, B);
      } else {
        FillRect(io, r, x, y, xr, yb, c);
      }
      // Tiles alternate like a chessboard in having a band. A band higher than its tile runs into
      // the next row: with S = 7 and th = 4 it covers y to y + 6, and the tile below then reads
      // its middle, at y + 6, already darkened. The left band is empty in that case.
      if (S && (u + t) % 2 == 0) darken(x, y, xr, y + S - 1), darken(x, y + S, x + S - 1, yb);
    }
}
tpixels Glated(tpixels l, const trect& r, int32_t tw, int32_t th, int32_t S, int32_t light,
               int32_t bordered, const uint8_t border[3]) {
  GlatedInto(Direct(l), r, tw, th, S, light, bordered, border);
  return l;
}

// Tile centres outside the layer read as transparent background: the
// rectangles keep the partial tiles' centres on the layer.
constexpr trect tilerects[] = {{1, 1, 20, 15}, {0, 0, 15, 11}, {4, 2, 4, 9}, {0, 5, 13, 5}};

TEST_F(RenderTest, TileEffectsMatchTheReferences) {
  const uint8_t border[3] = {12, 34, 56};
  for (const trect& r : tilerects) {
    for (int32_t type : {1, 2}) {
      const tpixels got = Run("Mosaic tiles", r, [&](tplginfo& i) {
        SetValue(i, 0, 5);
        SetValue(i, 1, 3);
        SetValue(i, 2, 40);
        SetValue(i, 3, type);
      });
      EXPECT_LAYER(got, Mosaic(before, r, 5, 3, 40, type), layerw,
                   "mosaic " << r.x1 << "," << r.y2 << " type " << type);
    }
    for (int32_t type : {1, 2, 3, 4}) {
      const tpixels got = Run("Tiles", r, [&](tplginfo& i) {
        PaintColours(i);
        SetValue(i, 0, 6);
        SetValue(i, 1, 5);
        SetValue(i, 2, 2);
        SetValue(i, 3, 70);
        SetValue(i, 4, type);
        for (int32_t c = 0; c < 3; ++c) i.params[5].values[c].i = border[c];
      });
      EXPECT_LAYER(got, Tiles(before, r, 6, 5, 2, 70, type, border, 1234567), layerw,
                   "tiles " << r.x1 << "," << r.y2 << " type " << type);
    }
    for (int32_t bordered : {0, 1}) {
      const tpixels got = Run("Glated tiles", r, [&](tplginfo& i) {
        SetValue(i, 0, 5);
        SetValue(i, 1, 4);
        SetValue(i, 2, 7);
        SetValue(i, 3, 30);
        SetValue(i, 4, bordered);
        for (int32_t c = 0; c < 3; ++c) i.params[5].values[c].i = border[c];
      });
      EXPECT_LAYER(got, Glated(before, r, 5, 4, 7, 30, bordered, border), layerw,
                   "glated " << r.x1 << "," << r.y2 << " border " << bordered);
    }
  }
  // A preview scaled past the tile size copies nothing: the background
  // colour everywhere, the old transparency kept.
  const tpixels got = Run("Tiles", rects[1], [](tplginfo& i) {
    PaintColours(i);
    i.scale = 30;
  });
  for (size_t p = 0; p < got.size(); p += 4) {
    ASSERT_EQ(std::memcmp(&got[p], bg, 3), 0) << p / 4;
    ASSERT_EQ(got[p + 3], before[p + 3]) << p / 4;
  }
}

// Under a soft selection every write of a tile effect is mixed by the
// selection byte as the host's writers mix it, a pixel written twice (a
// fill, then its bevel or band) twice: the same bytes as the references
// written through the host's reader and writers on a twin image.
TEST_F(RenderTest, TileEffectsUnderASoftSelectionMixEveryWrite) {
  const uint8_t border[3] = {12, 34, 56};
  // The selection bytes run from 40 to 239 and differ between neighbours. As neither 0 nor 255
  // occurs, no write is skipped or taken whole, and a missing or doubled write shows.
  auto select = [](int32_t id) {
    ASSERT_TRUE(SelectEveryPixel(
        id, [](int32_t x, int32_t y) { return uint8_t(40 + (x * 7 + y * 13) % 200); }));
  };
  const struct {
    const char* name;
    std::function<void(tplginfo&)> change;
    std::function<void(const tio&, const tpixels&)> reference;
  } cases[] = {
      {"Mosaic tiles",
       [](tplginfo& i) {
         SetValue(i, 0, 5), SetValue(i, 1, 3), SetValue(i, 2, 40), SetValue(i, 3, 2);
       },
       [](const tio& io, const tpixels&) { MosaicInto(io, rects[0], 5, 3, 40, 2); }},
      {"Glated tiles",
       [&](tplginfo& i) {
         SetValue(i, 0, 5), SetValue(i, 1, 4), SetValue(i, 2, 7), SetValue(i, 3, 30);
         SetValue(i, 4, 1);
         for (int32_t c = 0; c < 3; ++c) i.params[5].values[c].i = border[c];
       },
       [&](const tio& io, const tpixels&) { GlatedInto(io, rects[0], 5, 4, 7, 30, 1, border); }},
      {"Tiles",
       [&](tplginfo& i) {
         PaintColours(i);
         SetValue(i, 0, 6), SetValue(i, 1, 5), SetValue(i, 2, 2), SetValue(i, 3, 70);
         SetValue(i, 4, 3);
       },
       [&](const tio& io, const tpixels& copy) {
         TilesInto(io, copy, rects[0], 6, 5, 2, 70, 3, border, 1234567);
       }},
  };
  for (const auto& c : cases) {
    const int32_t twin = NoiseImage(layerw, layerh, 1, 99);
    select(twin);
    // The copy of the layer is an argument, so it is taken before the reference writes its first
    // pixel. Both images must carry the selection by the time anything is written.
    c.reference(Host(twin), LayerBytes(twin));
    const tpixels want = LayerBytes(twin);
    DestroyImage(twin);
    image = NoiseImage(layerw, layerh, 1, 99);
    select(image);
    // RunEffect is called directly here, so the seed is set by hand. The Tiles reference draws
    // from 1234567, and an earlier run would have moved the module's sequence on.
    effectstates[effectmodulerender].sdk.seed = 1234567;
    RunEffect(info, EffectId(c.name), image, rects[0].x1, rects[0].y1, rects[0].x2, rects[0].y2,
              c.change);
    const tpixels got = LayerBytes(image);
    DestroyImage(image);
    EXPECT_LAYER(got, want, layerw, c.name);
  }
}

// ---- Super Nova and Feedback ---------------------------------------------------------

tpixels SuperNova(tpixels l, const trect& r, int32_t cxp, int32_t cyp, int32_t rays, int32_t radius,
                  const int32_t (&colour)[3], int32_t randomhue, int32_t scale, uint32_t seed) {
  // A percentage of the distance between the first and last column: 75 on columns 3 to 20 is
  // 12.75, hence 13, and column 16.
  const int32_t cx = r.x1 + int32_t(std::nearbyint(double(r.x2 - r.x1) / 100.0 * cxp));
  const int32_t cy = r.y1 + int32_t(std::nearbyint(double(r.y2 - r.y1) / 100.0 * cyp));
  uint8_t falloff[256];
  render::BuildFalloffCurve(falloff);
  std::vector<std::array<uint8_t, 3>> table(4096);
  tdraws draw{seed};
  // Rays are placed at whole entries by the rounded stride. 10 rays give 410, so the last starts
  // at 3690 and has a longer stretch to fill; 350 give 12, so those from the 343rd on, at 4104 and
  // above, fall past the table.
  const float step = 4096.0f / float(rays);
  const int32_t stride = int32_t(std::nearbyint(step));
  int32_t H = 0, S, V;
  ModuleRGBToHSV(colour[0], colour[1], colour[2], H, S, V);
  for (int32_t k = 1, pos = 0; k <= rays; ++k, pos += stride) {
    int32_t h = H;
    if (randomhue) {
      // The hue moves around the chosen one and wraps at 256, as on a circle. This draw happens
      // only when a random hue is asked for; the draws for saturation and value always follow, in
      // that order.
      h = H - randomhue / 2 + int32_t(draw(uint32_t(randomhue)));
      if (h < 0) h += 256;
      if (h > 255) h -= 256;
    }
    const int32_t s = std::clamp(S - 25 + int32_t(draw(50)), 0, 255);
    const int32_t v = std::clamp(V - 25 + int32_t(draw(50)), 0, 255);
    int32_t rr, gg, bb;
    ModuleHSVToRGB(h, s, v, rr, gg, bb);
    if (pos <= 4095) table[size_t(pos)] = {uint8_t(rr), uint8_t(gg), uint8_t(bb)};
  }
  for (int32_t k = 1, pos = 0; k <= rays && pos <= 4095; ++k) {
    const int32_t next = k == rays ? 4095 : pos + stride;
    const std::array<uint8_t, 3> A = table[size_t(pos)];
    // The last ray, or one whose successor lies past the table, fades towards entry 0, which
    // closes the circle without a seam.
    const std::array<uint8_t, 3> B = k == rays || next > 4095 ? table[0] : table[size_t(next)];
    float st[3], val[3];
    for (int32_t c = 0; c < 3; ++c)
      st[c] = float(B[c] - A[c]) / float(next - pos + 1), val[c] = A[c];
    // The step is divided by one more than the distance, so the entry at next ends one step short
    // of B: from 0 to 100 over 32 entries it is 97. The following segment starts from this
    // overwritten value, not from its ray's own colour, so the segments must be filled in order.
    for (int32_t i = pos; i <= std::min(next, 4095); ++i)
      for (int32_t c = 0; c < 3; ++c)
        table[size_t(i)][c] = uint8_t(std::nearbyint(val[c])), val[c] += st[c];
    pos = next;
  }
  // A scaled preview may bring the radius to 0, as 50 / 64 does. The limit of 1 keeps the
  // divisions by k1 and k2 valid.
  const int32_t R = std::max(radius / scale, 1);
  const float k1 = float(R * R) / 128.0f, k2 = float(R * R) / 512.0f;
  for (int32_t y = r.y1; y <= r.y2; ++y)
    for (int32_t x = r.x1; x <= r.x2; ++x) {
      float dx = float(x - cx), dy = float(y - cy);
      // A pixel in line with the centre would divide by zero or have no quadrant. The offset of
      // 0.1 avoids both and also puts the centre pixel itself on a definite ray.
      if (dx == 0) dx = 0.1f;
      if (dy == 0) dy = 0.1f;
      const float a = std::atan(dy / dx) * 57.29577951308232f;
      // The arc tangent covers half a circle only, so the signs of dx and dy choose the quadrant
      // and theta runs from 0 to 360.
      const float theta = dx > 0 ? (dy > 0 ? a : 360.0f - std::fabs(a))
                                 : (dy > 0 ? 180.0f - std::fabs(a) : 180.0f + a);
      // Degrees are turned into table entries at 2.8444 x 4 = 11.3776 each: 90 gives 1023.98,
      // hence 1024. The clamp holds angles close to 360 on the last entry.
      const int32_t idx = std::min(
          4095, int32_t(std::nearbyint(std::clamp(theta * 2.8444f * 4.0f, 0.0f, 4095.0f))));
      const float d2 = dx * dx + dy * dy;
      // The limit of 220 is applied to the float, before the conversion to an integer, so a
      // distant pixel with a small radius cannot overflow it. With R = 10, k1 is 0.78125, and a
      // pixel 3 across and 4 down gives 25 / 0.78125 = 32.
      const int32_t Z = std::min(220.0f, std::nearbyint(d2 / k1)) == 220.0f
                            ? 220
                            : int32_t(std::nearbyint(d2 / k1));
      int32_t h = 0, s, v;
      ModuleRGBToHSV(table[size_t(idx)][0], table[size_t(idx)][1], table[size_t(idx)][2], h, s, v);
      int32_t rr, gg, bb;
      ModuleHSVToRGB(h, std::max(0, s - Z), v, rr, gg, bb);
      uint8_t C[4] = {uint8_t(rr), uint8_t(gg), uint8_t(bb), 0};
      // White is mixed in around the centre with a transparency that grows with the squared
      // distance. For R = 10 and an offset of 3 and 4 it is 128, about half; beyond a distance of
      // 7 the glow is gone and the test skips it.
      if (d2 / k2 < 255.5f) Blend(C, 255, 255, 255, int32_t(std::nearbyint(d2 / k2)));
      Blend(At(l, layerw, x, y), C[0], C[1], C[2], falloff[Z]);
    }
  return l;
}

TEST_F(RenderTest, SuperNovaMatchesTheReference) {
  struct tcase {
    int32_t cx, cy, rays, radius, colour[3], randomhue, scale;
  };
  const tcase cases[] = {
      {75, 25, 128, 10, {132, 172, 192}, 0, 1},  // the defaults but a small radius
      {0, 0, 10, 20, {255, 0, 0}, 40, 1},        // a corner centre, a pure colour
      {50, 60, 350, 12, {90, 90, 90}, 100, 1},   // rays past the table, a grey
      {30, 70, 200, 50, {10, 200, 30}, 5, 64},   // a preview scaled past the radius
  };
  for (const trect& r : rects)
    for (const tcase& c : cases) {
      const tpixels got = Run("Super Nova", r, [&](tplginfo& i) {
        SetValue(i, 0, c.cx);
        SetValue(i, 1, c.cy);
        SetValue(i, 2, c.rays);
        SetValue(i, 3, c.radius);
        for (int32_t k = 0; k < 3; ++k) i.params[4].values[k].i = c.colour[k];
        SetValue(i, 5, c.randomhue);
        i.scale = c.scale;
      });
      EXPECT_LAYER(got,
                   SuperNova(before, r, c.cx, c.cy, c.rays, c.radius, c.colour, c.randomhue,
                             c.scale, 1234567),
                   layerw, r.x1 << "," << r.y2 << " rays " << c.rays);
    }
  effectthreads = 1;
  const tpixels one = Run("Super Nova", rects[1], nullptr);
  effectthreads = 4;
  EXPECT_LAYER(Run("Super Nova", rects[1], nullptr), one, layerw, "threads");
}

tpixels Feedback(tpixels l, const trect& r, int32_t finalsize, int32_t count, int32_t fadeout) {
  const tpixels copy = l;
  const int32_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
  // The final size is a percentage of the rectangle, and the difference is shared among the
  // copies. Each step is taken off both sides, so a copy shrinks by twice sx and may vanish before
  // the last one.
  const int32_t fw = int32_t(std::nearbyint(double(W) / 100.0 * finalsize));
  const int32_t fh = int32_t(std::nearbyint(double(H) / 100.0 * finalsize));
  const int32_t sx = int32_t(std::nearbyint(double(W - fw) / count));
  const int32_t sy = int32_t(std::nearbyint(double(H - fh) / count));
  int32_t L = r.x1 + sx, T = r.y1 + sy, R = r.x2 - sx, B = r.y2 - sy;
  const int32_t fade = ToByte(fadeout);
  int32_t h = fade;
  for (int32_t k = 1; k <= count; ++k) {
    // Copies whose sides have met are skipped, which also avoids dividing by zero. On the full
    // layer with size 25 and 10 copies sx is 2, so the left edge is 2k and the right 23 - 2k: at k
    // = 5 they are 10 and 13, at k = 6 they have crossed.
    if (L < R && T < B) {
      const float fx = float(W) / float(R - L), fy = float(H) / float(B - T);
      for (int32_t y = T; y <= B; ++y)
        for (int32_t i = 0; i <= R - L; ++i) {
          // The scale divides by R - L, so the last column maps to W itself and is dropped by the
          // range test: with R - L = 19 and W = 24, offset 19 gives 24, while 18 gives 23. The
          // rows behave alike.
          const int32_t u = int32_t(std::nearbyint(float(i) * fx));
          const int32_t v = int32_t(std::nearbyint(float(y - T) * fy));
          if (u < 0 || u >= W || v < 0 || v >= H) continue;
          // Every copy is a reduced image of the original rectangle, not of the copies drawn
          // before it.
          const uint8_t* c = &copy[(size_t(r.y1 + v) * layerw + r.x1 + u) * 4];
          Blend(At(l, layerw, L + i, y), c[0], c[1], c[2], h);
        }
      // Each copy drawn is more transparent than the one before, up to 255. Skipped copies do not
      // advance the fading.
      h = std::min(255, h + fade);
    }
    L += sx, T += sy, R -= sx, B -= sy;
  }
  return l;
}

TEST_F(RenderTest, FeedbackMatchesTheReference) {
  struct tcase {
    int32_t finalsize, count, fadeout;
  };
  for (const trect& r : rects)
    for (const tcase c :
         {tcase{25, 10, 25}, tcase{100, 3, 40}, tcase{60, 1, 100}, tcase{10, 32, 1}}) {
      const tpixels got = Run("Feedback", r, [&](tplginfo& i) {
        SetValue(i, 0, c.finalsize);
        SetValue(i, 1, c.count);
        SetValue(i, 2, c.fadeout);
      });
      EXPECT_LAYER(got, Feedback(before, r, c.finalsize, c.count, c.fadeout), layerw,
                   r.x1 << "," << r.y2 << " " << c.finalsize << "/" << c.count);
    }
}

}  // namespace
}  // namespace tobra
