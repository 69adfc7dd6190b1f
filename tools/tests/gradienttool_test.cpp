// The gradient tool's ramp, its four kinds in every layout, and a drag
// through pushed events.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/render.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "tools/dabs.h"
#include "tools/canvasclick.h"
#include "tools/gradienttool.h"
#include "tools/stroke.h"
#include "tools/textlayer.h"
#include "tools/tests/tools_support.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

// Builds a two-stop grey gradient: p0 and p1 are positions in percent, v0 and v1 fill red, green
// and blue alike, and t0 and t1 are transparencies. As the three colour channels are equal, the
// tests can read one channel and know the whole colour.
tgradient Ramp(int8_t p0, uint8_t v0, int8_t p1, uint8_t v1, uint8_t t0 = 0, uint8_t t1 = 0) {
  tgradient g;
  g.count = 2;
  g.stops[0] = {p0, v0, v0, v0, t0, gradsourcestored};
  g.stops[1] = {p1, v1, v1, v1, t1, gradsourcestored};
  return g;
}

// The table has 4096 entries whatever the repeat count, so a count that does not divide 4096
// leaves entries over. The two cycling modes fill that remainder differently, and both fills are
// pinned here.
TEST(GradientRamp, RepetitionsPingPongAndLeftOvers) {
  static tgradientramp r;
  const tgradient g = Ramp(0, 0, 100, 255);
  BuildGradientRamp(g, 1, 1, r);
  EXPECT_EQ(r[0][0], 0);
  EXPECT_EQ(r[4095][0], 255);
  // Entry 2048 lies 2048/4095 of the way along: 255 times that is 127.53, which rounds to 128.
  EXPECT_EQ(r[2048][0], 128);
  // Six repetitions of 682 entries and 4 left over.
  BuildGradientRamp(g, 6, 1, r);
  EXPECT_EQ(r[0][0], 0);
  EXPECT_EQ(r[681][0], 255);
  // In cycling mode 1 each repetition starts over at the first colour, so an entry depends only on
  // its place within its 682.
  for (int32_t j = 682; j < 4092; ++j) ASSERT_EQ(r[j][0], r[j % 682][0]) << j;
  for (int32_t j = 4092; j < 4096; ++j) EXPECT_EQ(r[j][0], r[681][0]) << "the last colour";
  BuildGradientRamp(g, 6, 2, r);
  for (int32_t j = 682; j < 4092; ++j) {
    const int32_t rep = j / 682, k = j % 682;
    // In cycling mode 2 odd repetitions run backwards: j 682 is repetition 1, k 0, and equals
    // entry 681, while j 1363 has k 681 and equals entry 0.
    ASSERT_EQ(r[j][0], r[rep % 2 ? 681 - k : k][0]) << j;
  }
  // The 4 entries left over belong to repetition 6, an even one, so they run forwards like entries
  // 0 to 3 instead of holding the last colour as in mode 1.
  for (int32_t j = 4092; j < 4096; ++j) EXPECT_EQ(r[j][0], r[j - 4092][0]) << "a seventh begins";
}

TEST(GradientRamp, EndsOutsideTheStopsAndStoredRepeatsOutOfRange) {
  static tgradientramp r, one;
  // Stops at 20 and 80 percent: the entries before and after hold the end
  // colours (not whatever was there).
  BuildGradientRamp(Ramp(20, 10, 80, 200, 5, 60), 1, 1, r);
  // 20 percent of 4095 is 819, so 818 is the last entry before the first stop. Channel 3 is the
  // transparency, which must be held outside the stops just as the colour is.
  for (int32_t j : {0, 400, 818}) {
    EXPECT_EQ(r[j][0], 10) << j;
    EXPECT_EQ(r[j][3], 5) << j;
  }
  // 80 percent of 4095 is 3276, so 3277 is the first entry past the last stop.
  for (int32_t j : {3277, 4000, 4095}) {
    EXPECT_EQ(r[j][0], 200) << j;
    EXPECT_EQ(r[j][3], 60) << j;
  }
  // A stored repeat of 0 (or below, or above 16) is clamped, not divided by.
  BuildGradientRamp(Ramp(0, 0, 100, 255), 1, 1, one);
  for (int32_t repeat : {0, -3}) {
    BuildGradientRamp(Ramp(0, 0, 100, 255), repeat, 1, r);
    // The static r still holds the 20 to 80 percent ramp when the first of these builds starts, so
    // equality over the whole table also shows that every entry is written anew.
    EXPECT_EQ(std::memcmp(r, one, sizeof r), 0) << repeat;
  }
  static tgradientramp sixteen;
  BuildGradientRamp(Ramp(0, 0, 100, 255), 16, 2, sixteen);
  // 40 comes down to 16, the highest repeat, so both tables must agree byte for byte.
  BuildGradientRamp(Ramp(0, 0, 100, 255), 40, 2, r);
  EXPECT_EQ(std::memcmp(r, sixteen, sizeof r), 0);
}

// The settings these tests change, put back afterwards (the options bar's
// pictures show them).
struct tsavedsettings {
  // Read when the object is constructed, so it must exist before a test changes a setting. The
  // order here has to match the pointer list in the destructor, entry for entry, or values would
  // be restored into the wrong variables.
  int32_t values[10] = {GradientDrawEnds, GradientSmooth, ToolOpacity,    PaintMode,
                        GradientPoints,   ToolGradient,   GradientRepeat, GradientCycling2,
                        ActiveGradient,   ActiveTool};
  // Restoring in the destructor also covers a test that a failed ASSERT leaves early.
  // GradientTable is not among the saved values, so tests that fill it clear it themselves.
  ~tsavedsettings() {
    int32_t* g[10] = {&GradientDrawEnds, &GradientSmooth, &ToolOpacity,    &PaintMode,
                      &GradientPoints,   &ToolGradient,   &GradientRepeat, &GradientCycling2,
                      &ActiveGradient,   &ActiveTool};
    for (int32_t i = 0; i < 10; ++i) *g[i] = values[i];
  }
};

TEST(GradientRamp, TheStepTableFollowsTheActiveGradient) {
  const tsavedsettings saved;
  // Two different gradients, with the second one active: step 0 is 40 only if the number is taken
  // as counting from 1, since the first gradient would give 0.
  GradientTable = {Ramp(0, 0, 100, 255), Ramp(25, 40, 75, 220, 0, 255)};
  ActiveGradient = 2;
  // With 101 points the steps fall on whole percents, so step 50 is 50 percent, halfway between
  // the stops at 25 and 75. Each step takes four bytes, the transparency last.
  GradientPoints = 101;
  BuildGradientTable();
  ASSERT_EQ(GradientSteps.size(), 101u * 4);
  EXPECT_EQ(GradientSteps[0], 40) << "before the first stop: its colour";
  EXPECT_EQ(GradientSteps[100 * 4], 220) << "past the last: its colour";
  EXPECT_EQ(GradientSteps[100 * 4 + 3], 255);
  EXPECT_GT(GradientSteps[50 * 4], 40);
  EXPECT_LT(GradientSteps[50 * 4], 220);
  GradientTable.clear();
  ActiveGradient = 1;
}

// The grey level of a pixel of any layout (8-bit units).
int32_t Level(const timage& img, const uint8_t* p) {
  // Only the channel at p is read, which is enough for the grey ramps. The float layout is tested
  // first and scaled from 0..1 to 0..255.
  const int32_t li = PixelLayoutIndex(img.colormode, img.channelsize);
  const tpixellayout& l = pixellayouts[li];
  if (img.colormode == 5) {
    float f;
    std::memcpy(&f, p, 4);
    return int32_t(std::lround(f * 255));
  }
  if (l.channelsize == 2) {
    // A full 16-bit level is 65535 = 255 * 257, so dividing by 257 with half of it added rounds to
    // the nearest 8-bit level: 65535 gives 255 and 32896 gives 128. The copy avoids an unaligned
    // read from the byte row.
    uint16_t v;
    std::memcpy(&v, p, 2);
    return (v + 128) / 257;
  }
  return p[0];
}
uint8_t Transparency(const timage& img, const uint8_t* p) {
  // Takes a single byte at the layout's transparency offset whatever the channel size; the linear
  // test, its one caller, compares it with 0.
  return p[pixellayouts[PixelLayoutIndex(img.colormode, img.channelsize)].transparency];
}

struct tlayoutcase {
  int32_t mode, channelsize;
};

// Runs each gradient kind on a red image in every layout listed at the instantiation below. The
// ramp is grey, so a pixel still red was not touched and any other pixel was.
class GradientKinds : public toolstest::ImageFixture,
                      public ::testing::WithParamInterface<tlayoutcase> {
 protected:
  // The fixture object is constructed before SetUp and destroyed after TearDown, so this holds the
  // values from before the changes below and puts them back last.
  const tsavedsettings saved;
  void SetUp() override {
    ImageFixture::SetUp();
    // With the ends off, pixels outside the gradient stay as they are. No smoothing and full
    // opacity let the pixels read back be compared directly with ramp entries.
    GradientDrawEnds = 0;
    GradientSmooth = 0;
    ToolOpacity = 100;
    PaintMode = 1;
    BuildGradientRamp(Ramp(0, 0, 100, 255), 1, 1, ramp);
  }
  int32_t MakeRed(int32_t w, int32_t h) {
    return Make(w, h, GetParam().mode, GetParam().channelsize, 255, 0, 0, 0);
  }
  // Unchanged red: first channel at full level and a second channel unlike it.
  bool Red(const timage& img, const uint8_t* p) {
    const int32_t ps = pixellayouts[PixelLayoutIndex(img.colormode, img.channelsize)].channelsize;
    // The ramp's last colour is white, whose first channel is 255 just as red's is, so the second
    // channel has to decide. It is copied out because Level reads the channel its pointer stands
    // on.
    std::vector<uint8_t> second(p + ps, p + 2 * ps);
    return Level(img, p) == 255 && Level(img, second.data()) == 0;
  }
  static inline tgradientramp ramp;
};

// Grey and CMYK have no red: the layouts whose first two channels differ for it.
TEST_P(GradientKinds, LinearRunsFromThePressToTheEndAndLeavesTheOutsideUnlessAsked) {
  const int32_t id = MakeRed(130, 3);
  const timage& img = images[id];
  const int32_t ps = img.pixelsize;
  ASSERT_TRUE(RenderGradient(id, gradientlinear, ramp, 10, 1, 110, 1, 0));
  std::vector<uint8_t> row = Row(id, 1);
  EXPECT_TRUE(Red(img, &row[0])) << "left of the press: unchanged";
  EXPECT_TRUE(Red(img, &row[size_t(9) * ps]));
  EXPECT_TRUE(Red(img, &row[size_t(111) * ps])) << "right of the end: unchanged";
  EXPECT_EQ(Level(img, &row[size_t(10) * ps]), 0);
  EXPECT_EQ(Level(img, &row[size_t(110) * ps]), 255);
  // The slow reference: entry 4095 - round((L/2 - dx) 4095 / L), dx from the middle.
  for (int32_t x = 10; x <= 110; ++x) {
    // At the press, x 10, dx is -50 and v is 4095, giving entry 0; at x 110 v is 0, giving entry
    // 4095. The tolerance of 1 allows for rounding differences between this formula and the
    // renderer.
    const double v = (50.0 - (x - 10 - 50)) * 4095.0 / 100.0;
    const int32_t want = ramp[4095 - int32_t(std::lround(v))][0];
    EXPECT_NEAR(Level(img, &row[size_t(x) * ps]), want, 1) << x;
    EXPECT_EQ(Transparency(img, &row[size_t(x) * ps]), 0) << x;
  }
  // The second render goes over the first one. Pixels 0 and 129 were left red by it, so their new
  // levels come from the ends setting alone.
  GradientDrawEnds = 1;
  ASSERT_TRUE(RenderGradient(id, gradientlinear, ramp, 10, 1, 110, 1, 0));
  row = Row(id, 1);
  EXPECT_EQ(Level(img, &row[0]), 0) << "the first colour before the press";
  EXPECT_EQ(Level(img, &row[size_t(129) * ps]), 255) << "the last after the end";
  EXPECT_FALSE(RenderGradient(id, gradientlinear, ramp, 5, 1, 5, 1, 0)) << "length 0";
}

TEST_P(GradientKinds, CircularGrowsWithTheSquareOfTheDistance) {
  const int32_t id = MakeRed(220, 3);
  const timage& img = images[id];
  const int32_t ps = img.pixelsize;
  // For this kind the centre is the first point and the radius, 100, is the last argument. Pixels
  // 5 and 205 lie on the circle, so 4 and 206 are the first ones outside it.
  ASSERT_TRUE(RenderGradient(id, gradientcircular, ramp, 105, 1, 0, 0, 100));
  const std::vector<uint8_t> row = Row(id, 1);
  EXPECT_EQ(Level(img, &row[size_t(105) * ps]), 0);
  // 50 pixels from the centre is 50² / 100² = 1/4 of the ramp, and 4095 / 4 rounds to entry 1024.
  EXPECT_EQ(Level(img, &row[size_t(155) * ps]), ramp[1024][0]) << "half the radius: a quarter";
  EXPECT_EQ(Level(img, &row[size_t(5) * ps]), 255);
  EXPECT_TRUE(Red(img, &row[size_t(4) * ps])) << "outside the circle: unchanged";
  EXPECT_TRUE(Red(img, &row[size_t(206) * ps]));
}

TEST_P(GradientKinds, RectangularRingsAndTheAngleLeavesNothingUnchanged) {
  const int32_t id = MakeRed(21, 21);
  const timage& img = images[id];
  const int32_t ps = img.pixelsize;
  ASSERT_TRUE(RenderGradient(id, gradientrectangular, ramp, 2, 2, 18, 18, 0));
  EXPECT_TRUE(Red(img, &Row(id, 1)[size_t(10) * ps])) << "outside the rectangle";
  EXPECT_EQ(Level(img, &Row(id, 2)[size_t(10) * ps]), 255) << "the outer ring: the last colour";
  EXPECT_EQ(Level(img, &Row(id, 10)[size_t(2) * ps]), 255);
  const int32_t centre = Level(img, &Row(id, 10)[size_t(10) * ps]);
  EXPECT_LT(centre, 40) << "the centre nears the first colour";
  EXPECT_LT(centre, Level(img, &Row(id, 5)[size_t(10) * ps]));
  // Drawn over the same image, whose border outside 2 to 18 is still red. An angle gradient has no
  // outside, so that border must be covered too even though the ends are off.
  ASSERT_TRUE(RenderGradient(id, gradientangle, ramp, 10, 10, 20, 10, 0));
  for (int32_t y = 0; y < 21; ++y) {
    const std::vector<uint8_t> row = Row(id, y);
    for (int32_t x = 0; x < 21; ++x) ASSERT_FALSE(Red(img, &row[size_t(x) * ps])) << x << "," << y;
  }
  // The first colour lies in the drag's direction, the ramp running clockwise.
  EXPECT_LT(Level(img, &Row(id, 10)[size_t(20) * ps]), 10);
  // Rows count downwards, so clockwise from the drag goes below its line first. The pixel one row
  // above it comes almost a full turn later, at about 354 of 360 degrees, near level 251.
  EXPECT_GT(Level(img, &Row(id, 9)[size_t(20) * ps]), 240);
}

INSTANTIATE_TEST_SUITE_P(Layouts, GradientKinds,
                         ::testing::Values(tlayoutcase{1, 1}, tlayoutcase{1, 2}, tlayoutcase{5, 4}),
                         [](const auto& info) {
                           // A test name may hold only letters, digits and underscores and must be
                           // unique within the suite: these come out as mode1x1, mode1x2 and
                           // mode5x4.
                           return "mode" + std::to_string(info.param.mode) + "x" +
                                  std::to_string(info.param.channelsize);
                         });

class GradientTargets : public toolstest::ImageFixture {
 protected:
  const tsavedsettings saved;
};

// Composited straight into the layer's rows the gradient gives what a layer
// of its own, merged down with the tool's opacity and blend mode, gives.
TEST_F(GradientTargets, StraightIntoTheRowsEqualsAMergedLayer) {
  static tgradientramp ramp;
  BuildGradientRamp(Ramp(0, 30, 100, 250, 0, 120), 2, 2, ramp);
  GradientDrawEnds = 0;
  GradientSmooth = 0;
  for (const tlayoutcase c : {tlayoutcase{1, 1}, tlayoutcase{1, 2}, tlayoutcase{5, 4}})
    for (int32_t mode : {1, 3}) {
      // Two identical images, partly transparent so that the compositing has to weigh the
      // transparency below: a gets the gradient directly, b by way of a layer.
      const int32_t a = Make(40, 4, c.mode, c.channelsize, 200, 100, 50, 40);
      const int32_t b = Make(40, 4, c.mode, c.channelsize, 200, 100, 50, 40);
      ToolOpacity = 60;
      PaintMode = mode;
      ASSERT_TRUE(RenderGradient(a, gradientlinear, ramp, 5, 0, 30, 3, 0));
      ASSERT_GT(CreateLayer(b, 40, 4, 255, 255, 255, 255), 0);
      // The new layer is filled at full opacity in paint mode 1. Opacity and blend mode belong to
      // the layer here, and leaving them set on the tool would apply them twice.
      ToolOpacity = 100;
      PaintMode = 1;
      ASSERT_TRUE(RenderGradient(b, gradientlinear, ramp, 5, 0, 30, 3, 0));
      tlayer& l = images[b].layers[images[b].currentlayer - 1];
      l.blendmode = mode;
      // 60 percent opacity is 153 of 255, so the layer's transparency becomes 102.
      l.transparency = 255 - RoundFloat(60 * 2.55f);
      MergeLayerIntoBelow(b, images[b].currentlayer, 0, 0, 39, 3);
      ASSERT_EQ(images[b].layercount, 1);
      // The rows must match exactly, without a tolerance, which holds the direct path to the same
      // rounding as the merge.
      for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(Row(a, y), Row(b, y)) << c.mode << "x" << c.channelsize << " mode " << mode;
    }
  ToolOpacity = 100;
  PaintMode = 1;
}

TEST_F(GradientTargets, TheSelectionTakesTheGreyAndNoLayerIsMade) {
  static tgradientramp ramp;
  BuildGradientRamp(Ramp(0, 0, 100, 255), 1, 1, ramp);
  const int32_t id = Make(101, 2, 1, 1);
  Select(id, 0);
  // With the selection as edit target the gradient's grey becomes the selection level. The drag
  // spans all 101 pixels, so pixel 0 takes the first entry, pixel 100 the last and pixel 50 about
  // the middle.
  images[id].edittarget = editselection;
  GradientDrawEnds = 1;
  ASSERT_TRUE(RenderGradient(id, gradientlinear, ramp, 0, 0, 100, 0, 0));
  GradientDrawEnds = 0;
  EXPECT_EQ(images[id].layercount, 1);
  const std::vector<uint8_t> sel = SelectionRow(id, 0);
  EXPECT_EQ(sel[0], 0);
  EXPECT_EQ(sel[100], 255);
  EXPECT_NEAR(sel[50], 128, 2);
}

// The drag itself, through the event pump.
class GradientDrag : public toolstest::ImageFixture {
 protected:
  const tsavedsettings saved;
  void SetUp() override {
    ImageFixture::SetUp();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    SDL_Surface* screen = SDL_SetVideoMode(160, 64, 32, 0);
    // The order matters: the surface must exist before it is installed as the screen, and the
    // input state is reset so that no button or position from an earlier test reaches the drag.
    ASSERT_NE(screen, nullptr);
    // The readout draws into this test's screen, whatever ran before.
    ASSERT_TRUE(InstallScreenSurface(screen));
    HistoryUnitInit();
    ResetInputState();
    GradientTable = {Ramp(0, 0, 100, 255)};
    ActiveGradient = 1;
    ToolGradient = 1;
    GradientRepeat = 1;
    GradientCycling2 = 1;
    GradientDrawEnds = 0;
  }
  void TearDown() override {
    // Histories are erased while their images are still in use, before the base fixture's TearDown
    // runs. Image numbers start at 1.
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    GradientTable.clear();
    // The bar's readout shows what the drag left.
    readoutmode = readoutpositionsize;
    readouttextvalue.clear();
    QuitVideo();
    ImageFixture::TearDown();
  }
  static void Button(uint8_t type, uint8_t button, int32_t x, int32_t y) {
    toolstest::PushButton(type, button, x, y);
  }
  static void Move(int32_t x, int32_t y, uint8_t state) { toolstest::PushMove(x, y, state); }
  static void Press(int32_t x, int32_t y) { toolstest::PushPress(x, y); }
};

TEST_F(GradientDrag, ADragMakesOneGradientStepWithItsReadout) {
  const int32_t id = Make(130, 30, 1, 1, 255, 0, 0, 0);
  // The whole drag is queued before the tool is called, because GradientPress takes its events
  // from the queue until the button is released and returns only then.
  Press(10, 20);
  Move(60, 20, SDL_BUTTON(1));
  Move(110, 20, SDL_BUTTON(1));
  Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 110, 20);
  ActiveTool = toolgradient;
  GradientPress(id, 10, 20, 10, 20, false);
  EXPECT_EQ(readouttextvalue, "10,20  110,20px  angle: 0 deg");
  // The two moves and the release together leave a single undo step, and the drawing stays in the
  // one layer.
  ASSERT_EQ(histories[id].count, 1);
  EXPECT_STREQ(histories[id].snapshots[0].name, "gradient");
  EXPECT_EQ(images[id].layercount, 1);
  const std::vector<uint8_t> row = Row(id, 20);
  EXPECT_EQ(row[10 * 4], 0);
  EXPECT_EQ(row[110 * 4], 255);
  EXPECT_EQ(row[5 * 4 + 1], 0) << "outside: still red";
  EXPECT_EQ(images[id].modified, 1);
}

// A move taken in before the tool looks (the press's way polls the
// buttons) does not shift the start: the drag runs from the press point.
TEST_F(GradientDrag, TheDragStartsAtThePressEvenWhenThePointerMovedOn) {
  const int32_t id = Make(130, 30, 1, 1, 255, 0, 0, 0);
  Press(10, 20);
  Move(40, 20, SDL_BUTTON(1));
  // This takes the press and the first move off the queue, so the pointer already stands at 40
  // when the tool starts. The start can then come only from the coordinates passed to
  // GradientPress.
  ProcessPendingMessages();
  Move(110, 20, SDL_BUTTON(1));
  Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 110, 20);
  ActiveTool = toolgradient;
  GradientPress(id, 10, 20, 10, 20, false);
  EXPECT_EQ(readouttextvalue, "10,20  110,20px  angle: 0 deg");
  const std::vector<uint8_t> row = Row(id, 20);
  // The first channel of the red image was 255 here. Had the drag begun at 40, this pixel would
  // lie outside the gradient and keep that value.
  EXPECT_EQ(row[10 * 4], 0);
  EXPECT_GT(row[25 * 4], 0) << "a quarter of the way lighter already";
  EXPECT_EQ(row[110 * 4], 255);
}

TEST_F(GradientDrag, TheRightButtonAndAReleaseOnThePressChangeNothing) {
  const int32_t id = Make(130, 30, 1, 1, 255, 0, 0, 0);
  const std::vector<uint8_t> before = Row(id, 20);
  Press(10, 20);
  Move(80, 20, SDL_BUTTON(1));
  // The right button goes down while the left is still held, which abandons the drag: no pixels
  // change and no history step is stored.
  Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 80, 20);
  Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 80, 20);
  Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 80, 20);
  render_gradient(id, 10, 20);
  // Drains whatever the abandoned drag left in the queue, so that its releases are not taken for
  // the end of the next one.
  ProcessPendingMessages();
  EXPECT_EQ(histories[id].count, 0);
  EXPECT_EQ(Row(id, 20), before);
  // Pressed and released on one point, the drag has length 0, which gives no direction for a ramp
  // and must not leave an empty undo step.
  Press(30, 20);
  Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 30, 20);
  render_gradient(id, 30, 20);
  EXPECT_EQ(histories[id].count, 0);
  EXPECT_EQ(Row(id, 20), before);
}

// Stands outside the test because the message hook's lambda captures nothing and needs somewhere
// to leave the text.
std::string gradientsaid;

// A text layer's pixels are its rendered text: the press refuses them, so
// the layer keeps its pixels and stays a text layer.
TEST_F(GradientDrag, ATextLayerIsRefused) {
  const int32_t id = Make(130, 30, 1, 1, 255, 0, 0, 0);
  tlayer& l = images[id].layers[0];
  // Only the marks of a text layer are set; the pixels stay the red ones from Make, so any drawing
  // would show in the row compared below.
  l.kind = layertext, l.flags = textlayerflags;
  const std::vector<uint8_t> before = Row(id, 20);
  gradientsaid.clear();
  toolmessagehook = [](const std::string& text) { gradientsaid = text; };
  ActiveTool = toolgradient;
  Press(10, 20);
  Move(110, 20, SDL_BUTTON(1));
  Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 110, 20);
  // Enters through ToolPressAt with ActiveTool set, not through GradientPress as the drags above
  // do, so the check made on the way to the tool is covered.
  ToolPressAt(id, 10, 20, 10.0f, 20.0f);
  EXPECT_EQ(gradientsaid,
            "Cannot use this tool on this layer because content is not directly editable.");
  EXPECT_EQ(histories[id].count, 0);
  EXPECT_EQ(Row(id, 20), before);
  EXPECT_EQ(l.kind, layertext);

  // The hook is global and would otherwise keep catching the messages of later tests.
  toolmessagehook = nullptr;
  EXPECT_EQ(images[id].layercount, 1);
}

}  // namespace
}  // namespace tobra
