// The free-angle layer rotation against a slow bilinear reference in every
// pixel layout, the quarter turn it must equal at 90 degrees, the colour of
// half-covered edges, and its undo step.
#include "commands/rotate_angle.h"

#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "commands/turns.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/tests/document_support.h"
#include "system/commandtable.h"
#include "platform/screen/os_events.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/interaction_support.h"
#include "commands/tests/layouts_support.h"

namespace tobra {
namespace {

using testsupport::Pixel;

using testsupport::Channel;
using testsupport::LayoutOf;
using testsupport::modes;
using testsupport::tmodecase;

// A layer copied out of the store, read at image coordinates; outside it
// every byte 0 and the transparency byte 255.
struct tpicture {
  // The layer's rectangle in image coordinates and the bytes per pixel; px and mask hold rows
  // without gaps, and an empty mask means the layer had none.
  int32_t x = 0, y = 0, w = 0, h = 0, ps = 0;
  std::vector<uint8_t> px, mask, outside;
  // With x = 5 and w = 13 the image columns 5 to 17 lie inside. Any other point yields the shared
  // outside pixel, so callers may read beyond the layer without a bounds check.
  const uint8_t* At(int32_t X, int32_t Y) const {
    X -= x, Y -= y;
    if (X < 0 || Y < 0 || X >= w || Y >= h) return outside.data();
    return px.data() + (int64_t(Y) * w + X) * ps;
  }
  // A missing mask reads as 255, just like a point outside, so a layer without a mask compares
  // equal to one whose mask is 255 throughout.
  int32_t MaskAt(int32_t X, int32_t Y) const {
    X -= x, Y -= y;
    if (mask.empty() || X < 0 || Y < 0 || X >= w || Y >= h) return 255;
    return mask[size_t(int64_t(Y) * w + X)];
  }
};

// Takes a full copy, so the result stays valid after the layer is rotated, resized or undone and
// can be compared with a later copy.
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
  p.outside.assign(16, 0);
  // The transparency byte sits at a different offset in each layout, so the outside pixel is built
  // for this image's layout.
  p.outside[size_t(LayoutOf(image).transparency)] = 255;
  return p;
}

// "" when both pictures agree in the colour channels and transparency of
// every pixel in the rectangle (padding bytes are not pixels' content).
std::string Compare(const tpicture& a, const tpicture& b, const tpixellayout& lay, int32_t x1,
                    int32_t y1, int32_t x2, int32_t y2, double tolerance, bool masks) {
  for (int32_t Y = y1; Y <= y2; ++Y)
    for (int32_t X = x1; X <= x2; ++X) {
      const uint8_t *p = a.At(X, Y), *q = b.At(X, Y);
      const std::string at = "(" + std::to_string(X) + "," + std::to_string(Y) + ")";
      // The transparency may differ by 1 when any tolerance is given; with tolerance 0 it must be
      // equal.
      if (std::abs(p[lay.transparency] - q[lay.transparency]) > (tolerance > 0 ? 1 : 0))
        return "transparency at " + at;
      // The colour and mask under a fully transparent pixel are not compared, as they do not show.
      if (p[lay.transparency] == 255) continue;
      for (int32_t c = 0; c < lay.colours; ++c)
        if (std::abs(Channel(p, lay, c) - Channel(q, lay, c)) > tolerance)
          return "channel " + std::to_string(c) + " at " + at;
      if (masks && a.MaskAt(X, Y) != b.MaskAt(X, Y)) return "mask at " + at;
    }
  return "";
}

class RotateAngleTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    TurnsCommandsInit();
    RotateAngleCommandsInit();
    active = 0;
    // The quarter turns take no image argument and ask this hook instead, so a test must set
    // active before it calls them. The member is static, which lets the lambda read it without a
    // capture.
    layersactiveimagehook = [] { return active; };
    turnsmessagehook = [](const std::string&) {};
  }
  void TearDown() override {
    for (int32_t id : made) EraseHistory(id);
    // The hooks are globals that outlive the fixture, so they are cleared here and the next test
    // does not run with this one's lambdas.
    layersactiveimagehook = nullptr;
    turnsmessagehook = nullptr;
    rotatelayershook = nullptr;
    DocumentFixture::TearDown();
  }

  // Random colours and a transparency below 255 (HDR: floats 0..1), and a
  // random mask when asked.
  int32_t RandomLayer(int32_t image, int32_t w, int32_t h, int32_t x, int32_t y, bool mask) {
    const int32_t k = AddLayer(image, w, h, x, y, std::vector<uint8_t>(16, 0));
    testsupport::FillRandomLayer(image, k, rng, false, mask);
    return k;
  }

  bool Undo(int32_t image) {
    int32_t a, b, c, d;
    return Back(image, a, b, c, d);
  }

  // A fixed seed gives the same random layers on each run, so a failing pixel can be reproduced.
  std::mt19937 rng{4321};
  static inline int32_t active = 0;
};

// Bilinear from the definition: the point (X, Y) turned back about the
// centre; the colour of the covered pixels over their weight sum.
void ReferencePixel(const tpicture& s, const tpixellayout& lay, double cx, double cy,
                    double degrees, int32_t X, int32_t Y, double out[5], int32_t& mask) {
  // The angle is negated because the point is a target pixel traced back to its source. With y
  // pointing down, positive degrees turn clockwise: at 90 degrees about (0, 0) the target (0, 1)
  // reads the source (1, 0), so what was on the right ends up below.
  const double a = -degrees * M_PI / 180.0;
  const double u = X - cx, v = Y - cy;
  const double sx = cx + u * std::cos(a) - v * std::sin(a);
  const double sy = cy + u * std::sin(a) + v * std::cos(a);
  // Floor and not a plain cast, which would round towards zero: -0.5 must give cell -1 with
  // fraction 0.5, or the pixels left of and above the origin would get wrong weights.
  const int32_t ix = int32_t(std::floor(sx)), iy = int32_t(std::floor(sy));
  const double fx = sx - ix, fy = sy - iy;
  double t = 0, covered = 0, colour[4] = {0, 0, 0, 0};
  for (int32_t dy = 0; dy < 2; ++dy)
    for (int32_t dx = 0; dx < 2; ++dx) {
      const double w = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
      const uint8_t* p = s.At(ix + dx, iy + dy);
      // The transparency takes all four neighbours, with 255 for those outside, while the colour
      // takes only those not fully transparent. Halfway over an edge, two opaque neighbours of
      // colour 200 and weight 0.25 each give transparency 127.5 and colour 100 / 0.5 = 200, not
      // 100.
      t += w * p[lay.transparency];
      if (p[lay.transparency] == 255) continue;
      covered += w;
      for (int32_t c = 0; c < lay.colours; ++c) colour[c] += w * Channel(p, lay, c);
    }
  for (int32_t c = 0; c < lay.colours; ++c) out[c] = covered > 0 ? colour[c] / covered : 0;
  out[4] = t;
  // The mask is not blended: it takes the one byte at the upper left neighbour.
  mask = s.MaskAt(ix, iy);
}

TEST_F(RotateAngleTest, EveryLayoutMatchesTheSlowReference) {
  for (const tmodecase& mc : modes)
    for (const double degrees : {30.0, -137.5}) {
      SCOPED_TRACE("mode " + std::to_string(mc.mode) + "/" + std::to_string(mc.chsize) + " " +
                   std::to_string(degrees));
      const int32_t id = active = NewImage(40, 30, mc.mode, mc.chsize);
      const int32_t k = RandomLayer(id, 13, 9, 5, 4, true);
      const tpicture before = Picture(id, k);
      ASSERT_TRUE(RotateLayerByAngle(id, float(degrees)));
      const tpicture after = Picture(id, k);
      const tpixellayout& lay = LayoutOf(id);
      // The centre of the content: 5 + 13 div 2, 4 + 9 div 2.
      const double cx = 11, cy = 8;
      // Holds the first mismatch and ends both loops, so a broken layout reports one place instead
      // of thousands.
      std::string first;
      // The scan reaches beyond the 40 by 30 image on each side, so content turned past the border
      // is checked, and so is the empty space around the new rectangle.
      for (int32_t Y = -20; Y < 40 && first.empty(); ++Y)
        for (int32_t X = -20; X < 50 && first.empty(); ++X) {
          double want[5];
          int32_t wantmask;
          ReferencePixel(before, lay, cx, cy, degrees, X, Y, want, wantmask);
          const uint8_t* got = after.At(X, Y);
          const std::string at = "(" + std::to_string(X) + "," + std::to_string(Y) + ")";
          // Rounding to a whole number may be off by 0.5 from the exact value; the extra 0.01
          // absorbs floating point error. Float channels are not rounded and must agree within
          // 1e-4.
          if (std::abs(got[lay.transparency] - want[4]) > 0.51) first = "transparency " + at;
          else if (got[lay.transparency] != 255) {
            for (int32_t c = 0; c < lay.colours; ++c)
              if (std::abs(Channel(got, lay, c) - want[c]) > (lay.channelsize == 4 ? 1e-4 : 0.51))
                first = "channel " + std::to_string(c) + " " + at;
            if (after.MaskAt(X, Y) != wantmask) first = "mask " + at;
          }
        }
      EXPECT_EQ("", first);
    }
}

TEST_F(RotateAngleTest, NinetyDegreesEqualTheQuarterTurns) {
  // Odd sides: both turn about the same centre pixel.
  for (const tmodecase& mc : modes)
    for (const bool right : {true, false}) {
      SCOPED_TRACE("mode " + std::to_string(mc.mode) + "/" + std::to_string(mc.chsize));
      const int32_t a = NewImage(20, 20, mc.mode, mc.chsize);
      const int32_t ka = RandomLayer(a, 7, 5, 3, 2, true);
      const int32_t b = NewImage(20, 20, mc.mode, mc.chsize);
      const int32_t kb = AddLayer(b, 7, 5, 3, 2, std::vector<uint8_t>(16, 0));
      const tpicture src = Picture(a, ka);
      tlayer& lb = Layer(images[b], kb);
      // The mask needs 7 * 5 = 35 bytes in rows of 7. Layer b then gets the pixels and mask of
      // layer a, so the two turns start from the same content.
      ASSERT_EQ(1, AllocateMemory(lb.mask, 35, 7));
      lb.maskpresent = lb.maskenabled = 1;
      for (int32_t y = 0; y < 5; ++y) {
        MemoryRowWrite(0, y, 7 * src.ps - 1, lb.pixels, src.px.data() + y * 7 * src.ps);
        MemoryRowWrite(0, y, 6, lb.mask, src.mask.data() + y * 7);
      }
      // The free rotation is told its image, while the quarter turn works on the active one, hence
      // active = b just before it. Positive 90 must match the turn to the right.
      ASSERT_TRUE(RotateLayerByAngle(a, right ? 90.0f : -90.0f));
      active = b;
      if (right) image_rotate_right(false, true);
      else image_rotate_left(false, true);
      const tlayer& turned = Layer(images[b], kb);
      EXPECT_EQ(5, turned.width);
      // Tolerance 0 with masks: at 90 degrees no blending may show, so colours, transparency and
      // mask must all be equal.
      EXPECT_EQ("",
                Compare(Picture(a, ka), Picture(b, kb), LayoutOf(a), -10, -10, 30, 30, 0, true));
    }
}

TEST_F(RotateAngleTest, HalfCoveredEdgesKeepTheColourOfTheContent) {
  // The unnormalised weights made every edge pixel darker than the layer.
  for (const tmodecase& mc : modes) {
    SCOPED_TRACE("mode " + std::to_string(mc.mode) + "/" + std::to_string(mc.chsize));
    // One value that fits the channel size: 0.75 for floats, 50000 for 16 bits, 200 for bytes. The
    // layer is a single opaque colour, so any other colour after the turn can only come from wrong
    // weighting.
    const double value = mc.chsize == 4 ? 0.75 : mc.chsize == 2 ? 50000 : 200;
    const int32_t id = NewImage(30, 30, mc.mode, mc.chsize);
    const int32_t k =
        AddLayer(id, 12, 10, 8, 9, Pixel(mc.mode, mc.chsize, {value, value, value, value}, 0));
    ASSERT_TRUE(RotateLayerByAngle(id, 30));
    const tpicture p = Picture(id, k);
    const tpixellayout& lay = LayoutOf(id);
    int32_t edges = 0;
    std::string first;
    for (int32_t Y = p.y; Y < p.y + p.h; ++Y)
      for (int32_t X = p.x; X < p.x + p.w; ++X) {
        const uint8_t* q = p.At(X, Y);
        if (q[lay.transparency] == 255) continue;
        if (q[lay.transparency] > 0) ++edges;
        for (int32_t c = 0; c < lay.colours; ++c)
          if (std::abs(Channel(q, lay, c) - value) > 1e-4 && first.empty())
            first = "(" + std::to_string(X) + "," + std::to_string(Y) + ")";
      }
    // Without enough partly transparent pixels the colour check would pass without having tested
    // an edge.
    EXPECT_GT(edges, 10);
    EXPECT_EQ("", first);
  }
}

TEST_F(RotateAngleTest, ZeroDegreesKeepTheContentWhereItWas) {
  const int32_t id = NewImage(30, 30, 1);
  const int32_t k = RandomLayer(id, 12, 10, 8, 9, false);
  const tpicture before = Picture(id, k);
  ASSERT_TRUE(RotateLayerByAngle(id, 0));
  // The comparison goes by image coordinates, not by layer size, so a result with a wider but
  // fully transparent border would pass as well; a shift by one pixel would not.
  EXPECT_EQ("", Compare(before, Picture(id, k), LayoutOf(id), -5, -5, 40, 40, 0, false));
}

TEST_F(RotateAngleTest, OneUndoStepRestoresTheLayer) {
  for (const tmodecase& mc : {modes[0], modes[6], modes[8]}) {
    const int32_t id = NewImage(40, 30, mc.mode, mc.chsize);
    const int32_t k = RandomLayer(id, 13, 9, 5, 4, true);
    const tpicture before = Picture(id, k);
    ASSERT_TRUE(RotateLayerByAngle(id, 45));
    EXPECT_EQ(1, histories[id].count);
    // Shows that the turn really changed the layer, so the equality after the undo means
    // something.
    EXPECT_NE(13, Layer(images[id], k).width);
    ASSERT_TRUE(Undo(id));
    const tlayer& l = Layer(images[id], k);
    EXPECT_EQ(5, l.x);
    EXPECT_EQ(4, l.y);
    EXPECT_EQ(13, l.width);
    EXPECT_EQ(9, l.height);
    const tpicture back = Picture(id, k);
    // Stricter than Compare: every stored byte must return, padding and the colours under
    // transparent pixels included.
    EXPECT_EQ(before.px, back.px);
    EXPECT_EQ(before.mask, back.mask);
  }
}

TEST_F(RotateAngleTest, AFailedAllocationTellsAndLeavesTheLayerWhole) {
  static int32_t outofmemory = 0;
  outofmemory = 0;
  outofmemorymessagehook = [] { ++outofmemory; };
  const int32_t id = NewImage(30, 20, 1);
  // The mask is essential here: it makes the rotation need a second handle, and only one will be
  // free.
  const int32_t k = RandomLayer(id, 10, 6, 2, 3, true);
  const tpicture before = Picture(id, k);
  // Every handle but one taken: the new pixels get it, the new mask fails.
  std::vector<int32_t> taken;
  for (;;) {
    int32_t h = 0;
    if (!AllocateMemory(h, 16, 16)) break;
    taken.push_back(h);
  }
  ASSERT_FALSE(taken.empty());
  // Frees exactly one handle. The new pixels take it and the new mask then fails, so the rotation
  // stops halfway and has to give up what it already allocated.
  DeallocateMemory(taken.back());
  taken.pop_back();
  EXPECT_FALSE(RotateLayerByAngle(id, 30));
  // The handles go back before the checks, so the tests that follow can allocate again.
  for (int32_t& h : taken) DeallocateMemory(h);
  outofmemorymessagehook = nullptr;
  // One message for the whole failure, no undo step, and the old pixels and mask untouched.
  EXPECT_EQ(1, outofmemory);
  EXPECT_EQ(0, histories[id].count);
  const tpicture after = Picture(id, k);
  EXPECT_EQ(10, after.w);
  EXPECT_EQ(before.px, after.px);
  EXPECT_EQ(before.mask, after.mask);
}

TEST_F(RotateAngleTest, TheCommandRowNeedsARasterLayer) {
  const int32_t id = NewImage(30, 30, 1);
  // A new image has no layer yet, so the command is not ready and a direct call is refused too.
  EXPECT_FALSE(CommandReady(CommandId("image_rotate"), id));
  EXPECT_FALSE(RotateLayerByAngle(id, 10));
  RandomLayer(id, 5, 5, 0, 0, false);
  EXPECT_TRUE(CommandReady(CommandId("image_rotate"), id));
}

// The window on a desktop, its buttons pressed with real mouse events.
class RotateDialog : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    TurnsCommandsInit();
    RotateAngleCommandsInit();
    clickedcontrol = 0;
    Script({});
  }
  void TearDown() override {
    pumphook = nullptr;
    // The window number is global; with 0 the next test starts as if no dialog were open.
    rotatewindow = 0;
    rotatelayershook = nullptr;
    for (int32_t id : made) EraseHistory(id);
    DocumentFixture::TearDown();
  }
  static void Click(int32_t cx, int32_t cy) { ClickInWindow(rotatewindow, cx, cy); }
};

TEST_F(RotateDialog, StepsStopAtTheBoundsCancelKeepsAndOkTurns) {
  const int32_t id = OpenPatternImage(40, 30, 0);
  const int32_t width = Layer(images[id], 1).width;
  ASSERT_TRUE(RunCommand("image_rotate", id));
  ASSERT_NE(0, rotatewindow);
  EXPECT_EQ("Rotate", windows[rotatewindow].title);
  EXPECT_TRUE(windows[rotatewindow].flags & wfrightclose) << "a right press anywhere closes it";
  EXPECT_EQ(0.0f, rotateangle);
  // A step is 10 degrees: 355 + 10 = 365 is held at 359, and -355 - 10 at -359.
  rotateangle = 355;
  Click(150, 13);  // ">"
  EXPECT_EQ(359.0f, rotateangle);
  rotateangle = -355;
  Click(130, 13);  // "<"
  EXPECT_EQ(-359.0f, rotateangle);
  // Kept because rotatewindow no longer names the window once it has closed.
  const int32_t w = rotatewindow;
  Click(233, 13);  // "Cancel"
  EXPECT_EQ(0, windows[w].inuse);
  EXPECT_EQ(0, histories[id].count);
  EXPECT_EQ(width, Layer(images[id], 1).width);

  ASSERT_TRUE(RunCommand("image_rotate", id));
  // Three steps of 10 reach 30, which also shows that the reopened dialog starts at 0 and not at
  // the cancelled -359.
  for (int32_t n = 0; n < 3; ++n) Click(150, 13);
  EXPECT_EQ(30.0f, rotateangle);
  Click(190, 13);  // "OK"
  EXPECT_EQ(0, rotatewindow);
  EXPECT_EQ(1, histories[id].count);
  EXPECT_NE(width, Layer(images[id], 1).width);
  EXPECT_FALSE(ScriptOverran());
}

TEST_F(RotateDialog, EscapeClosesWithoutTurning) {
  const int32_t id = OpenPatternImage(40, 30, 0);
  ASSERT_TRUE(RunCommand("image_rotate", id));
  const int32_t w = rotatewindow;
  // Sets the angle to 10 first, so an Escape that applied the rotation would show up as an undo
  // step.
  Click(150, 13);
  EXPECT_TRUE(DispatchWindowKey(w, SDLK_ESCAPE));
  EXPECT_EQ(0, windows[w].inuse);
  EXPECT_EQ(0, rotatewindow);
  EXPECT_EQ(0, histories[id].count);
}

}  // namespace
}  // namespace tobra
