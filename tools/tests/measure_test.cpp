// The colour sampler's averages, the ruler's angles and text, and the
// colour readout of every pixel layout.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "image/view.h"
#include "platform/screen/os_events.h"
#include "system/commandtable.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/colorsamples.h"
#include "tools/infobar.h"
#include "tools/measure.h"

namespace tobra {
namespace {

using testsupport::Pixel;

// Checks the measuring tools with exact numbers and texts on small images of known pixels. The
// arithmetic is tried by direct calls for averages, rounding, angles and colour texts; the ruler
// drag and the pointer readout run on an open window fed with pushed input. Corner makes an image
// with one odd pixel, so that an average tells how often that pixel was counted. The readout mode
// and text are globals that a test leaves set, so the fixture clears them after each test.
class Measure : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ResetInputState();
    MeasureCommandsInit();
  }
  // The readout state and the hook are globals and outlive the test object, so they are put back
  // here, before the base fixture takes its own part down.
  void TearDown() override {
    ClearToolReadouts();
    readouttextvalue.clear();
    readoutmode = readoutpositionsize;
    pumphook = nullptr;
    DocumentFixture::TearDown();
  }
  // A one-layer image whose pixels are all `pixel` except (0, 0) = `corner`.
  int32_t Corner(int32_t w, int32_t h, int32_t mode, int32_t chsize,
                 const std::vector<uint8_t>& pixel, const std::vector<uint8_t>& corner) {
    const int32_t id = NewImage(w, h, mode, chsize);
    AddLayer(id, w, h, 0, 0, pixel);
    // Written at offset 0, the corner replaces exactly its own number of bytes. It must therefore
    // be one whole pixel of this mode and depth, such as four bytes for 8-bit RGB with
    // transparency.
    MemoryWrite(corner.data(), int64_t(corner.size()), Layer(images[id], 1).pixels, 0);
    return id;
  }
};

TEST_F(Measure, SamplesCountEveryPositionOfTheSquareClampedToTheEdge) {
  // 49 at the corner and 0 elsewhere: 16 of the 49 positions of a 7 x 7
  // square at (0, 0) fall on the corner, so the average is exactly 16.
  const int32_t id = Corner(10, 10, 1, 1, {0, 0, 0, 0}, {49, 98, 147, 0});
  // A size n stands for a square of 2n - 1 positions a side. At (0, 0) n of them clamp to 0 on
  // each axis, so n * n positions hit the corner: 16, 9, 4 and 1. From (9, 9) size 4 reaches back
  // to 6 only and never meets it.
  struct tcase {
    int32_t size, x, y;
    std::vector<int32_t> rgb;
  } cases[] = {
      {4, 0, 0, {16, 32, 48}},     // 784 / 49, 1568 / 49, 2352 / 49
      {3, 0, 0, {18, 35, 53}},     // 9 of 25: 17.64, 35.28, 52.92
      {2, 0, 0, {22, 44, 65}},     // 4 of 9: 21.8, 43.6, 65.3
      {1, 0, 0, {49, 98, 147}},    // the point itself
      {4, -3, -3, {49, 98, 147}},  // all 49 positions clamp to the corner
      {4, 9, 9, {0, 0, 0}},
  };
  for (const tcase& c : cases) {
    tcolorsample s;
    ASSERT_TRUE(AverageColorSample(id, c.x, c.y, c.size, s));
    EXPECT_EQ(s.x, c.x) << "the point is kept as clicked";
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(s.value[k], c.rgb[size_t(k)]) << c.size << " " << k;
  }
}

TEST_F(Measure, AveragesRoundHalvesToEvenAndLabIsUnsigned) {
  // 5 / 2 tells this rounding from the common one: 2.5 goes to the even 2, not up to 3, while 3.5
  // goes to 4.
  struct tcase {
    int64_t sum, count, result;
  } cases[] = {{3, 2, 2}, {5, 2, 2}, {7, 2, 4}, {1, 3, 0}, {2, 3, 1}, {784, 49, 16}};
  for (const tcase& c : cases) EXPECT_EQ(RoundHalfEven(c.sum, c.count), c.result);
  // a and b of 128 are zero: the average stays 128 (signed sums gave -128).
  const int32_t lab = Corner(4, 4, 2, 1, {200, 128, 128, 0}, {200, 130, 126, 0});
  tcolorsample s;
  // The 3 x 3 square at (1, 1) takes in the corner once: a is 1154 / 9 = 128.2 and b is 1150 / 9 =
  // 127.8, both rounded to 128. The text subtracts 128 from each.
  ASSERT_TRUE(AverageColorSample(lab, 1, 1, 2, s));
  EXPECT_EQ(s.value[1], 128);
  EXPECT_EQ(s.value[2], 128);
  EXPECT_EQ(ColorSampleText(s), "200,0,0");
  const int32_t lab16 = Corner(4, 4, 2, 2, Pixel(2, 2, {50 * 257, 128 * 257, 118 * 257}, 0),
                               Pixel(2, 2, {50 * 257, 128 * 257, 118 * 257}, 0));
  ASSERT_TRUE(AverageColorSample(lab16, 0, 0, 4, s));
  EXPECT_EQ(ColorSampleText(s), "50,0,-10");
}

TEST_F(Measure, TheRulerAngleIsCounterClockwiseInWholeDegrees) {
  // Screen y grows downwards, so a negative dy points up and gives 90. The pair (0, 0) has length
  // 0 and no direction, and must give 0.
  struct tcase {
    int32_t dx, dy, angle;
  } cases[] = {{100, 0, 0}, {0, -100, 90}, {-100, 0, 180}, {0, 100, 270},
               {0, 0, 0},   {70, -70, 45}, {-50, 50, 225}, {1, 0, 0}};
  for (const tcase& c : cases) {
    const double len = std::sqrt(double(c.dx * c.dx + c.dy * c.dy));
    EXPECT_EQ(RulerAngle(300, 200, 300 + c.dx, 200 + c.dy, len), c.angle) << c.dx << "," << c.dy;
  }
  EXPECT_EQ(RulerText(10, 20, 110, 20, 100.0, 0), "10,20 110,20  len: 100.0px  ang: 0.0 deg");
  EXPECT_EQ(RulerText(5, 5, 5, 5, 0.0, 0), "5,5 5,5  len: 0.0px  ang: 0.0 deg");
}

TEST_F(Measure, TheRulerDragShowsItsEndsLengthAndAngle) {
  const int32_t id = OpenPatternImage(200, 120, 0);
  int32_t sx, sy;
  ImageToScreen(id, 10, 20, sx, sy);
  // The script has to be in place before image_ruler is called, since that one call lives through
  // both moves and the release.
  Script({Move(sx + 50, sy), Idle(), Move(sx + 100, sy), Idle(), Up(sx + 100, sy)});
  PushMotion(sx, sy);
  PushButton(true, sx, sy);
  ProcessPendingMessages();
  // Taken after the press but before the ruler draws: the 101 pixels from sx to sx + 100 that the
  // line will cover.
  const std::vector<uint32_t> before = [&] {
    std::vector<uint32_t> v;
    for (int32_t x = sx; x <= sx + 100; ++x) v.push_back(ScreenPixel(x, sy));
    return v;
  }();
  image_ruler(id);
  EXPECT_EQ(readoutmode, readouttext);
  EXPECT_EQ(readouttextvalue, "10,20 110,20  len: 100.0px  ang: 0.0 deg");
  std::vector<uint32_t> after;
  for (int32_t x = sx; x <= sx + 100; ++x) after.push_back(ScreenPixel(x, sy));
  EXPECT_EQ(after, before) << "the line is taken away on release";
}

TEST_F(Measure, TheColourReadoutOfEveryLayout) {
  // Transparency is shown as opacity, (255 - 64) / 255 = 75%, and left out at 0 and at 255. 8-bit
  // Lab scales L to 100, 100 / 255 giving 39, and takes 128 off a and b. 16-bit values are divided
  // by 257: 32768 gives 127, where dropping the low byte would give 128.
  struct tcase {
    int32_t mode, chsize;
    std::vector<double> channels;
    uint8_t transparency;
    std::string text;
  } cases[] = {
      {1, 1, {10, 20, 30}, 0, "10,20,30"},
      {1, 1, {10, 20, 30}, 128, "10,20,30,50%"},
      {1, 1, {10, 20, 30}, 255, "10,20,30"},
      {1, 1, {10, 20, 30}, 64, "10,20,30,75%"},
      {2, 1, {255, 128, 108}, 0, "100,0,-20"},
      {2, 1, {100, 236, 128}, 0, "39,108,0"},
      {3, 1, {255, 0, 128, 51}, 0, "100,0,50,20"},
      {4, 1, {77}, 0, "77"},
      {1, 2, {65535, 32768, 0}, 0, "255,127,0"},
      {2, 2, {255 * 257, 128 * 257, 118 * 257}, 128, "100,0,-10,50%"},
      {3, 2, {65535, 0, 257 * 128, 257}, 0, "255,0,128,1"},
      {4, 2, {257 * 9}, 0, "9"},
      {5, 4, {0.5, 0.25, 1.0}, 0, "0.50,0.25,1.00"},
  };
  for (const tcase& c : cases) {
    // The image only supplies the mode and depth; the pixel is passed by pointer and never stored
    // in it.
    const int32_t id = NewImage(1, 1, c.mode, c.chsize);
    const std::vector<uint8_t> p = Pixel(c.mode, c.chsize, c.channels, c.transparency);
    int32_t r, g, b, t;
    EXPECT_EQ(PointerColorText(id, p.data(), r, g, b, t), c.text) << c.mode << "/" << c.chsize;
    EXPECT_EQ(t, c.transparency);
  }
}

TEST_F(Measure, TheReadoutFollowsThePointerAndClearsOutsideTheView) {
  const int32_t id = OpenPatternImage(100, 80, 0);
  const twinrecord& w = windows[images[id].window];
  int32_t sx, sy;
  ImageToScreen(id, 3, 2, sx, sy);
  PushMotion(sx, sy);
  ProcessPendingMessages();
  ASSERT_TRUE(RunCommand("UpdatePointerColorInfo", id));
  EXPECT_EQ(readoutx, 3);
  EXPECT_EQ(readouty, 2);
  EXPECT_EQ(ColorReadoutShown, 1);
  // The pattern: red x * 7 + y * 3, green x * 5 + 100, blue y * 11.
  EXPECT_EQ(ColorReadoutText, "27,115,22");
  // At x = 3, y = 2 the formula gives 21 + 6 = 27, 15 + 100 = 115 and 2 * 11 = 22.
  EXPECT_EQ(ColorReadout[0], 27);
  // Only x leaves the view, by 20 pixels; y stays 5 rows inside, so one axis outside must be
  // enough to clear the readout.
  PushMotion(w.x1 + w.viewx2 + 20, w.y1 + w.viewy1 + 5);
  ProcessPendingMessages();
  ASSERT_TRUE(RunCommand("UpdatePointerColorInfo", id));
  EXPECT_EQ(ColorReadoutShown, 0);
  EXPECT_EQ(readoutx, -1);
  EXPECT_EQ(readoutflags, 0);
}

}  // namespace
}  // namespace tobra
