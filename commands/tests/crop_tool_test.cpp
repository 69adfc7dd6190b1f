// The crop tool: the frame's geometry, the crop against a slow bilinear
// reference in every layout, the colour at transparent edges, offset layers
// and masks, the undo step, and the tool itself driven through the event
// pump (drag, second press, Enter, Esc, the right button, the tool options'
// buttons, moving and turning the frame).
#include "commands/crop_tool.h"

#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "commands/tests/layouts_support.h"
#include "commands/turns.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/tests/document_support.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/canvasclick.h"
#include "tools/crop.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

using testsupport::Channel;
using testsupport::LayoutOf;
using testsupport::modes;
using testsupport::Pixel;
using testsupport::tmodecase;

// Equal transparency, and equal colour unless wholly transparent (whose
// colour the crop clears).
bool SamePixel(const uint8_t* a, const uint8_t* b, const tpixellayout& lay) {
  if (a[lay.transparency] != b[lay.transparency]) return false;
  return a[lay.transparency] == 255 ||
         std::memcmp(a, b, size_t(lay.colours * lay.channelsize)) == 0;
}

// A layer's pixels and mask as stored.
struct tpicture {
  int32_t x = 0, y = 0, w = 0, h = 0, ps = 0;
  std::vector<uint8_t> px, mask;
  const uint8_t* At(int32_t X, int32_t Y) const {
    return px.data() + (int64_t(Y - y) * w + (X - x)) * ps;
  }
  bool Covers(int32_t X, int32_t Y) const { return X >= x && Y >= y && X < x + w && Y < y + h; }
  int32_t MaskAt(int32_t X, int32_t Y) const {
    if (mask.empty() || !Covers(X, Y)) return 255;
    return mask[size_t(int64_t(Y - y) * w + (X - x))];
  }
};

tpicture Picture(int32_t image, int32_t k) {
  timage& img = images[image];
  const tlayer& l = Layer(img, k);
  tpicture p{l.x, l.y, l.width, l.height, img.pixelsize};
  p.px.resize(size_t(int64_t(l.width) * l.height * p.ps));
  for (int32_t y = 0; y < l.height; ++y)
    EXPECT_EQ(1, MemoryRowRead(0, y, l.width * p.ps - 1, l.pixels,
                               p.px.data() + int64_t(y) * l.width * p.ps));
  if (l.maskpresent && l.mask) {
    p.mask.resize(size_t(int64_t(l.width) * l.height));
    for (int32_t y = 0; y < l.height; ++y)
      EXPECT_EQ(1, MemoryRowRead(0, y, l.width - 1, l.mask, p.mask.data() + int64_t(y) * l.width));
  }
  return p;
}

// The crop from its definition, in double precision: result pixel (x, y)
// turned about the frame's middle onto the image; the four pixels around,
// clamped into the image, read from the layer where it lies (transparent
// where it does not); a wholly transparent one takes a neighbour's colour.
void Reference(const tpicture& s, const tpixellayout& lay, int32_t iw, int32_t ih,
               const tcropframe& f, int32_t x, int32_t y, double out[5], double& mask) {
  const double a = double(f.angle) * M_PI / 180.0;
  const double mx = f.x + (f.width - 1) / 2.0, my = f.y + (f.height - 1) / 2.0;
  const double dx = x - (f.width - 1) / 2.0, dy = y - (f.height - 1) / 2.0;
  const double sx = dx * std::cos(a) - dy * std::sin(a) + mx;
  const double sy = dx * std::sin(a) + dy * std::cos(a) + my;
  const int32_t ix = int32_t(std::floor(sx)), iy = int32_t(std::floor(sy));
  const double fx = sx - ix, fy = sy - iy;
  double colour[4][4] = {}, t[4], w[4];
  bool clear[4];
  mask = 0;
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t X = std::clamp(ix + (k & 1), 0, iw - 1), Y = std::clamp(iy + (k >> 1), 0, ih - 1);
    w[k] = ((k & 1) ? fx : 1 - fx) * ((k >> 1) ? fy : 1 - fy);
    mask += w[k] * s.MaskAt(X, Y);
    const bool covers = s.Covers(X, Y);
    t[k] = covers ? s.At(X, Y)[lay.transparency] : 255;
    clear[k] = t[k] == 255;
    for (int32_t c = 0; c < lay.colours && covers; ++c) colour[k][c] = Channel(s.At(X, Y), lay, c);
  }
  // k: 0 P00, 1 P10, 2 P01, 3 P11.
  const int32_t order[4][3] = {{2, 1, 3}, {0, 2, 3}, {0, 1, 3}, {0, 2, 1}};
  out[4] = 0;
  for (int32_t k = 0; k < 4; ++k) out[4] += w[k] * t[k];
  for (int32_t c = 0; c < 4; ++c) out[c] = 0;
  for (int32_t k = 0; k < 4; ++k) {
    int32_t from = k;
    for (int32_t n = 0; n < 3 && clear[from]; ++n)
      if (!clear[order[k][n]]) from = order[k][n];
    for (int32_t c = 0; c < lay.colours; ++c) out[c] += w[k] * colour[from][c];
  }
}

class CropTool : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ResetInputState();
    ToolSettingsInit();
    TurnsCommandsInit();
    CropToolCommandsInit();
    turnsmessagehook = [](const std::string&) {};
    keptstyle = SelectionStyle, kepttool = ActiveTool, keptmode = ToolTransform;
    SelectionStyle = 1;
  }
  void TearDown() override {
    pumphook = nullptr;
    SelectionStyle = keptstyle, ActiveTool = kepttool, ToolTransform = keptmode;
    turnsmessagehook = nullptr;
    cropapplyhook = nullptr;
    rotatelayershook = nullptr;
    for (int32_t id : made) EraseHistory(id);
    DocumentFixture::TearDown();
  }

  // Random colours and transparencies (some wholly transparent), and a
  // random mask when asked.
  int32_t RandomLayer(int32_t image, int32_t w, int32_t h, int32_t x, int32_t y, bool mask) {
    const int32_t k = AddLayer(image, w, h, x, y, std::vector<uint8_t>(16, 0));
    testsupport::FillRandomLayer(image, k, rng, true, mask);
    return k;
  }

  // "" when layer k of the image after the crop matches the reference over
  // the source picture, else the first difference.
  std::string MatchesReference(int32_t image, int32_t k, const tpicture& before, int32_t iw,
                               int32_t ih, const tcropframe& f) {
    const tpicture after = Picture(image, k);
    const tpixellayout& lay = LayoutOf(image);
    if (after.w != f.width || after.h != f.height || after.x != 0 || after.y != 0)
      return "size " + std::to_string(after.w) + " x " + std::to_string(after.h);
    const double tolerance = lay.channelsize == 4 ? 1e-4 : 1.0;
    for (int32_t y = 0; y < f.height; ++y)
      for (int32_t x = 0; x < f.width; ++x) {
        double want[5], mask;
        Reference(before, lay, iw, ih, f, x, y, want, mask);
        const uint8_t* got = after.At(x, y);
        const std::string at = "(" + std::to_string(x) + "," + std::to_string(y) + ")";
        if (std::abs(got[lay.transparency] - want[4]) > 1.0) return "transparency at " + at;
        if (!before.mask.empty() && std::abs(after.MaskAt(x, y) - mask) > 1.0)
          return "mask at " + at;
        if (got[lay.transparency] == 255) continue;
        for (int32_t c = 0; c < lay.colours; ++c)
          if (std::abs(Channel(got, lay, c) - want[c]) > tolerance)
            return "channel " + std::to_string(c) + " at " + at;
      }
    return "";
  }

  static void ViewPoint(int32_t image, int32_t u, int32_t v, int32_t& x, int32_t& y) {
    const twinrecord& w = windows[images[image].window];
    x = w.x1 + w.viewx1 + u, y = w.y1 + w.viewy1 + v;
  }
  // The tool started by a press at view point (u1, v1) dragged to (u2, v2),
  // then the steps.
  void RunTool(int32_t image, int32_t u1, int32_t v1, int32_t u2, int32_t v2,
               std::vector<tstep> then) {
    int32_t x1, y1, x2, y2;
    ViewPoint(image, u1, v1, x1, y1);
    ViewPoint(image, u2, v2, x2, y2);
    Script(Then({Move(x1, y1), Down(x1, y1), Move(x2, y2), Up(x2, y2)}, then));
    processmessages(), processmessages();
    CropToolClick(image, 0, 0);
    EXPECT_FALSE(ScriptOverran());
  }
  tstep ViewDown(int32_t image, int32_t u, int32_t v, int32_t button = 1) {
    int32_t x, y;
    ViewPoint(image, u, v, x, y);
    return Down(x, y, button);
  }
  tstep ViewUp(int32_t image, int32_t u, int32_t v, int32_t button = 1) {
    int32_t x, y;
    ViewPoint(image, u, v, x, y);
    return Up(x, y, button);
  }
  tstep ViewMove(int32_t image, int32_t u, int32_t v) {
    int32_t x, y;
    ViewPoint(image, u, v, x, y);
    return Move(x, y);
  }

  std::mt19937 rng{97};
  int32_t keptstyle = 1, kepttool = 1, keptmode = 1;
};

TEST_F(CropTool, EveryLayoutMatchesTheSlowReference) {
  const tcropframe frames[] = {{3, 2, 17, 11, 0}, {-4, 5, 20, 9, 30}, {6, -3, 12, 25, 227.5f}};
  for (const tmodecase& mc : modes)
    for (const tcropframe& f : frames) {
      SCOPED_TRACE("mode " + std::to_string(mc.mode) + "/" + std::to_string(mc.chsize) + " angle " +
                   std::to_string(f.angle));
      const int32_t id = NewImage(24, 18, mc.mode, mc.chsize);
      const int32_t k = RandomLayer(id, 24, 18, 0, 0, true);
      const tpicture before = Picture(id, k);
      ASSERT_TRUE(ApplyCropFrame(id, f));
      EXPECT_EQ(f.width, images[id].width);
      EXPECT_EQ(f.height, images[id].height);
      EXPECT_EQ("", MatchesReference(id, k, before, 24, 18, f));
    }
}

TEST_F(CropTool, AtAngleZeroTheFramedPixelsAreCopiedExactly) {
  // A 10 x 10 frame gives 10 x 10 (it gave 11 x 11), a 9 x 9 one 9 x 9.
  for (const int32_t side : {10, 9}) {
    const int32_t id = NewImage(30, 30, 1, 2);
    const int32_t k = RandomLayer(id, 30, 30, 0, 0, false);
    const tpicture before = Picture(id, k);
    ASSERT_TRUE(ApplyCropFrame(id, {7, 4, side, side, 0}));
    const tpicture after = Picture(id, k);
    ASSERT_EQ(side, after.w);
    ASSERT_EQ(side, after.h);
    for (int32_t y = 0; y < side; ++y)
      for (int32_t x = 0; x < side; ++x)
        ASSERT_TRUE(SamePixel(after.At(x, y), before.At(7 + x, 4 + y), LayoutOf(id)))
            << x << "," << y;
  }
}

TEST_F(CropTool, TransparentNeighboursGiveNoDarkFringe) {
  // An opaque red square on a transparent layer, cropped turned: every pixel
  // that is not wholly transparent is pure red; far outside, transparent.
  for (const tmodecase& mc : {modes[0], modes[4], modes[8]}) {
    const double red = mc.chsize == 4 ? 1.0 : mc.chsize == 2 ? 65535 : 255;
    const int32_t id = NewImage(40, 40, mc.mode, mc.chsize);
    const int32_t k = AddLayer(id, 40, 40, 0, 0, Pixel(mc.mode, mc.chsize, {0, 0, 0}, 255));
    const std::vector<uint8_t> r = Pixel(mc.mode, mc.chsize, {red, 0, 0}, 0);
    const int32_t ps = images[id].pixelsize;
    std::vector<uint8_t> row(size_t(40 * ps));
    for (int32_t y = 0; y < 40; ++y) {
      ASSERT_EQ(1, MemoryRowRead(0, y, 40 * ps - 1, Layer(images[id], k).pixels, row.data()));
      for (int32_t x = 12; x < 28 && y >= 12 && y < 28; ++x)
        std::memcpy(row.data() + x * ps, r.data(), size_t(ps));
      ASSERT_EQ(1, MemoryRowWrite(0, y, 40 * ps - 1, Layer(images[id], k).pixels, row.data()));
    }
    ASSERT_TRUE(ApplyCropFrame(id, {2, 2, 36, 36, 33}));
    const tpicture p = Picture(id, k);
    const tpixellayout& lay = LayoutOf(id);
    int32_t partial = 0;
    for (int32_t y = 0; y < p.h; ++y)
      for (int32_t x = 0; x < p.w; ++x) {
        const uint8_t* q = p.At(x, y);
        if (q[lay.transparency] == 255) continue;
        if (q[lay.transparency] > 0) ++partial;
        ASSERT_NEAR(Channel(q, lay, 0), red, mc.chsize == 4 ? 1e-5 : 0) << x << "," << y;
        ASSERT_EQ(Channel(q, lay, 1), 0) << x << "," << y;
      }
    EXPECT_GT(partial, 20);
    EXPECT_EQ(255, p.At(0, 0)[lay.transparency]) << "four transparent sources";
  }
}

TEST_F(CropTool, OffsetLayersAndMasksAreCroppedWhereTheyLie) {
  // The layer at (5, 3) was sampled as if it began at the image origin and
  // its mask kept its old size.
  const int32_t id = NewImage(40, 30, 1);
  RandomLayer(id, 40, 30, 0, 0, false);
  const int32_t k = RandomLayer(id, 12, 8, 5, 3, true);
  const tpicture before = Picture(id, k);
  const tcropframe f{2, 1, 20, 15, 0};
  ASSERT_TRUE(ApplyCropFrame(id, f));
  const tlayer& l = Layer(images[id], k);
  EXPECT_EQ(20, l.width);
  EXPECT_EQ(15, l.height);
  EXPECT_EQ("", MatchesReference(id, k, before, 40, 30, f));
  const tpicture after = Picture(id, k);
  ASSERT_EQ(size_t(20 * 15), after.mask.size());
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      ASSERT_TRUE(SamePixel(after.At(x + 3, y + 2), before.At(x + 5, y + 3), LayoutOf(id)));
      ASSERT_EQ(after.MaskAt(x + 3, y + 2), before.MaskAt(x + 5, y + 3));
    }
  EXPECT_EQ(255, after.At(0, 0)[3]) << "left of the layer";
}

TEST_F(CropTool, OneUndoStepRestoresTheImage) {
  const int32_t id = NewImage(30, 20, 1);
  const int32_t k = RandomLayer(id, 30, 20, 0, 0, true);
  const tpicture before = Picture(id, k);
  const int32_t steps = histories[id].count;
  ASSERT_TRUE(ApplyCropFrame(id, {4, 4, 10, 8, 12.5f}));
  EXPECT_EQ(steps + 1, histories[id].count);
  int32_t a, b, c, d;
  ASSERT_TRUE(Back(id, a, b, c, d));
  EXPECT_EQ(30, images[id].width);
  EXPECT_EQ(20, images[id].height);
  const tpicture back = Picture(id, k);
  EXPECT_EQ(before.px, back.px);
  EXPECT_EQ(before.mask, back.mask);
}

TEST_F(CropTool, TheFrameTurnsItsCornersAboutItsMiddle) {
  const int32_t id = OpenPatternImage(200, 150, 0);
  const tcropframe f{20, 10, 51, 31, 0};
  float cx[4], cy[4];
  CropFrameCorners(f, cx, cy);
  // The centres of the corner pixels.
  EXPECT_FLOAT_EQ(20.5f, cx[0]);
  EXPECT_FLOAT_EQ(10.5f, cy[0]);
  EXPECT_FLOAT_EQ(70.5f, cx[2]);
  EXPECT_FLOAT_EQ(40.5f, cy[2]);
  CropSizeLabel(f);
  EXPECT_EQ("51px x 31px", CropSizeText);
  float sx[4], sy[4];
  CropFrameScreenCorners(id, f, sx, sy);
  int32_t x, y;
  ViewPoint(id, 45, 25, x, y);
  EXPECT_TRUE(InsideCropFrame(sx, sy, float(x), float(y)));
  ViewPoint(id, 75, 25, x, y);
  EXPECT_FALSE(InsideCropFrame(sx, sy, float(x), float(y)));
  ViewPoint(id, 73, 43, x, y);
  EXPECT_EQ(3, CropCornerAt(sx, sy, x, y));
  ViewPoint(id, 76, 43, x, y);
  EXPECT_EQ(0, CropCornerAt(sx, sy, x, y));
  // The bottom-right corner brought to where the top-right one was a
  // quarter turn back: -90, as 270.
  // Each the step of 0.5 degrees nearest the exact turn.
  const tcropframe square{20, 10, 41, 41, 0};
  struct tturn {
    int32_t u, v;
    float angle;
  };
  for (const tturn& t : {tturn{60, 10, 270}, tturn{20, 50, 90}, tturn{20, 10, 180}}) {
    ViewPoint(id, t.u, t.v, x, y);
    const float got = CropAngleToward(id, square, 3, x, y);
    EXPECT_FLOAT_EQ(t.angle, got) << t.u << "," << t.v;
  }
}

TEST_F(CropTool, ASecondPressOnTheSameSpotOrEnterCrops) {
  struct tcase {
    const char* what;
    bool enter;
  };
  for (const tcase& c : {tcase{"second press", false}, tcase{"Enter", true}}) {
    SCOPED_TRACE(c.what);
    const int32_t id = OpenPatternImage(200, 150, 0);
    const int32_t steps = histories[id].count;
    std::vector<tstep> then = {Idle(), ViewDown(id, 30, 20), ViewUp(id, 30, 20), Advance(100)};
    if (c.enter) then.push_back(Key(SDLK_RETURN, 13));
    else then = Then(then, {ViewDown(id, 30, 20), ViewUp(id, 30, 20)});
    RunTool(id, 20, 10, 69, 39, then);
    EXPECT_EQ(0, CropActive);
    EXPECT_EQ(50, images[id].width);
    EXPECT_EQ(30, images[id].height);
    EXPECT_EQ(steps + 1, histories[id].count);
    // The pattern's pixel (20, 10) is now the origin.
    EXPECT_EQ(testsupport::PreviewPixel(id, 0, 0) & 0xff, uint32_t(10 * 11));
  }
}

TEST_F(CropTool, EscTheRightButtonAndCancelChangeNothing) {
  struct tcase {
    const char* what;
    std::function<std::vector<tstep>(int32_t)> steps;
  };
  const tcase cases[] = {
      {"Esc",
       [](int32_t) {
         return std::vector<tstep>{Idle(), Key(SDLK_ESCAPE, 27)};
       }},
      {"right button",
       [this](int32_t id) {
         return std::vector<tstep>{Idle(), ViewDown(id, 5, 5, 3), ViewUp(id, 5, 5, 3)};
       }},
      {"Cancel",
       [](int32_t) {
         return std::vector<tstep>{Idle(), [] { CropDecision = 2; }};
       }},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t id = OpenPatternImage(200, 150, 0);
    const int32_t steps = histories[id].count;
    RunTool(id, 20, 10, 69, 39, c.steps(id));
    EXPECT_EQ(0, CropActive);
    EXPECT_EQ(200, images[id].width);
    EXPECT_EQ(steps, histories[id].count);
  }
}

TEST_F(CropTool, TheFrameIsMovedByItsInsideAndTurnedByACorner) {
  const int32_t id = OpenPatternImage(200, 150, 0);
  static tcropframe seen;
  static int32_t applied = 0;
  applied = 0;
  cropapplyhook = [](int32_t, const tcropframe& f) {
    seen = f;
    ++applied;
    return true;
  };
  // Moved by (15, 7), then its top-left corner (the centre of pixel 35, 17)
  // dragged a quarter turn back about the middle (59.5, 31.5), to 45.5, 55.5,
  // then applied by the tool options' "Crop".
  RunTool(id, 20, 10, 68, 38,
          {Idle(), ViewDown(id, 40, 20), ViewMove(id, 50, 25), ViewMove(id, 55, 27),
           ViewUp(id, 55, 27), Idle(), ViewDown(id, 35, 17), ViewMove(id, 30, 30),
           ViewMove(id, 45, 55), ViewUp(id, 45, 55), Idle(), [] { CropDecision = 1; }});
  ASSERT_EQ(1, applied);
  EXPECT_EQ(35, seen.x);
  EXPECT_EQ(17, seen.y);
  EXPECT_EQ(49, seen.width);
  EXPECT_EQ(29, seen.height);
  EXPECT_FLOAT_EQ(270.0f, seen.angle);
  EXPECT_EQ(0, CropActive);
}

// The selection style shapes the first drag: free, a fixed aspect ratio
// (height over width exactly: 20 wide at 1:2 is 40 high, it was 41), a
// fixed size centred on the pointer.
TEST_F(CropTool, TheFirstDragFollowsTheSelectionStyle) {
  struct tcase {
    int32_t style, u2, v2;
    tcropframe want;
  };
  const tcase cases[] = {
      {1, 39, 50, {20, 10, 20, 41, 0}},
      {2, 39, 90, {20, 10, 20, 40, 0}},
      {2, 39, 2, {20, -29, 20, 40, 0}},
      {3, 60, 50, {45, 40, 30, 20, 0}},
  };
  const int32_t kept[4] = {SelectionAspectX, SelectionAspectY, SelectionWidth, SelectionHeight};
  SelectionAspectX = 1, SelectionAspectY = 2;
  SelectionWidth = 30, SelectionHeight = 20;
  for (const tcase& c : cases) {
    SCOPED_TRACE(std::to_string(c.style) + " to " + std::to_string(c.v2));
    SelectionStyle = c.style;
    const int32_t id = OpenPatternImage(200, 150, 0);
    RunTool(id, 20, 10, c.u2, c.v2, {Idle(), Key(SDLK_ESCAPE, 27)});
    EXPECT_EQ(c.want.x, cropframe.x);
    EXPECT_EQ(c.want.y, cropframe.y);
    EXPECT_EQ(c.want.width, cropframe.width);
    EXPECT_EQ(c.want.height, cropframe.height);
  }
  SelectionAspectX = kept[0], SelectionAspectY = kept[1];
  SelectionWidth = kept[2], SelectionHeight = kept[3];
}

// On the screen while the frame is up: the view outside the turned frame
// darkened, inside it the image as it is.
TEST_F(CropTool, TheOutsideOfTheTurnedFrameIsDarkened) {
  const int32_t id = OpenPatternImage(200, 150, 0);
  static int32_t image = 0;
  static std::string seen;
  image = id, seen = "not looked at";
  const tstep look = [this] {
    seen.clear();
    const SDL_Surface* s = screensurface;
    const twinrecord& w = windows[images[image].window];
    struct tpoint {
      int32_t u, v;
      bool dark;
    };
    // The 41 x 41 frame at 40, 40 turned by 45 degrees about 60.5, 60.5: its
    // unturned corner at 42, 42 now lies outside it.
    for (const tpoint& p : {tpoint{5, 5, true}, tpoint{42, 42, true}, tpoint{150, 60, true},
                            tpoint{60, 60, false}, tpoint{60, 35, false}, tpoint{52, 68, false}}) {
      const int32_t x = w.x1 + w.viewx1 + p.u, y = w.y1 + w.viewy1 + p.v;
      const uint32_t got =
          static_cast<const uint32_t*>(s->pixels)[y * (s->pitch / 4) + x] & 0xFFFFFF;
      const uint32_t want = Expected(image, p.u, p.v);
      auto sum = [](uint32_t c) { return (c >> 16 & 255) + (c >> 8 & 255) + (c & 255); };
      const bool dark = sum(got) < sum(want);
      if (dark != p.dark || (!p.dark && got != want))
        seen += "(" + std::to_string(p.u) + "," + std::to_string(p.v) + ") ";
    }
  };
  RunTool(id, 40, 40, 80, 80,
          {Idle(), [] { CropAngle = 45; }, Idle(), Idle(), look, Key(SDLK_ESCAPE, 27)});
  EXPECT_EQ("", seen);
  EXPECT_EQ(200, images[id].width);
}

TEST_F(CropTool, TheTransformToolsCropModeRunsTheTool) {
  const int32_t id = OpenPatternImage(100, 80, 0);
  ActiveTool = tooltransform;
  ToolTransform = 3;
  int32_t x1, y1, x2, y2;
  ViewPoint(id, 10, 10, x1, y1);
  ViewPoint(id, 29, 19, x2, y2);
  Script({Move(x1, y1), Down(x1, y1), Move(x2, y2), Up(x2, y2), Idle(), Key(SDLK_RETURN, 13)});
  processmessages(), processmessages();
  ToolPressAt(id, 10, 10, 10, 10);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(20, images[id].width);
  EXPECT_EQ(10, images[id].height);
}

}  // namespace
}  // namespace tobra
