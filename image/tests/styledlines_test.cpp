// The styled overlay lines and the guides drawn with them: each style's
// pixels against its pattern on a 32-bit screen, the clip, and the guide
// style setting's five values.
#include "image/styledlines.h"

#include <gtest/gtest.h>

#include <string>

#include "image/docwindow.h"
#include "image/image.h"
#include "image/tests/document_support.h"
#include "image/view.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_routines.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"

namespace tobra {
namespace {

using StyledLines = testsupport::DocumentFixture;

constexpr uint32_t paper = 0x404040, ink = 0xFF0000;

// Row y from x1 to x2 as a string: '#' ink, '.' paper, '~' inverted paper.
std::string Row(int32_t x1, int32_t x2, int32_t y) {
  std::string s;
  for (int32_t x = x1; x <= x2; ++x) {
    const uint32_t p = ScreenPixel(x, y) & 0xFFFFFF;
    s += p == ink ? '#' : p == paper ? '.' : p == 0xBFBFBF ? '~' : '?';
  }
  return s;
}
std::string Column(int32_t x, int32_t y1, int32_t y2) {
  std::string s;
  for (int32_t y = y1; y <= y2; ++y) {
    const uint32_t p = ScreenPixel(x, y) & 0xFFFFFF;
    s += p == ink ? '#' : p == paper ? '.' : p == 0xBFBFBF ? '~' : '?';
  }
  return s;
}

void Paper() { bar(0, 0, 200, 200, rgbtocolor(0x40, 0x40, 0x40)); }

TEST_F(StyledLines, EachStyleDrawsItsPatternAlongBothAxes) {
  struct tcase {
    int32_t style;
    const char* row;    // x = 2..13 at y = 10
    const char* below;  // x = 2..13 at y = 11 (the zig-zag's other row)
  };
  const tcase cases[] = {
      {linesolid, "############", "............"},
      // 4 on, 4 off, aligned to the screen: 2, 3 drawn, 4..7 skipped, 8..11 drawn.
      {linedashed, "##....####..", "............"},
      {linedotted, "#.#.#.#.#.#.", "............"},
      {linezigzag, "#.#.#.#.#.#.", ".#.#.#.#.#.#"},
      {lineinverse, "~~....~~~~..", "............"},
      {0, "............", "............"},
      {6, "............", "............"},
  };
  const uint32_t colour = rgbtocolor(255, 0, 0);
  for (const tcase& c : cases) {
    Paper();
    DrawStyledHLine(2, 13, 10, colour, c.style);
    EXPECT_EQ(Row(2, 13, 10), c.row) << c.style;
    EXPECT_EQ(Row(2, 13, 11), c.below) << c.style;
    Paper();
    // The same along y, the ends given the other way round.
    DrawStyledVLine(10, 13, 2, colour, c.style);
    EXPECT_EQ(Column(10, 2, 13), c.row) << c.style;
    EXPECT_EQ(Column(11, 2, 13), c.below) << c.style;
  }
}

TEST_F(StyledLines, ALineOutsideTheClipDrawsNothingAndOneAcrossItIsCut) {
  const uint32_t colour = rgbtocolor(255, 0, 0);
  Paper();
  PushClip(5, 5, 20, 20);
  DrawStyledHLine(0, 30, 4, colour, linesolid);
  DrawStyledVLine(21, 0, 30, colour, lineinverse);
  DrawStyledHLine(0, 30, 8, colour, linedotted);
  PopClip();
  EXPECT_EQ(Row(0, 30, 4), std::string(31, '.'));
  EXPECT_EQ(Column(21, 0, 30), std::string(31, '.'));
  EXPECT_EQ(Row(0, 30, 8), "......#.#.#.#.#.#.#.#..........");
}

// The setting's 1 to 5 are the five styles: 1 is a solid line (it once
// drew dots), 3 the dotted one.
TEST_F(StyledLines, GuidesAreDrawnInTheGuideStyle) {
  const int32_t id = OpenPatternImage(200, 150, 0);
  tguide guides[2] = {{guidehorizontal, 40}, {guidevertical, 70}};
  images[id].guides = guides, images[id].guidecount = 2;
  const int32_t keptstyle = GuideStyle,
                keptcolour[3] = {GuideColor[0], GuideColor[1], GuideColor[2]};
  GuideColor[0] = 255, GuideColor[1] = 0, GuideColor[2] = 0;
  const twinrecord& w = windows[images[id].window];
  const int32_t vx = w.x1 + w.viewx1, vy = w.y1 + w.viewy1;
  struct tcase {
    int32_t style;
    const char* row;  // view x = 0..11 on the guide's row
  };
  const tcase cases[] = {{1, "############"}, {2, "####....####"}, {3, "#.#.#.#.#.#."}};
  for (const tcase& c : cases) {
    GuideStyle = c.style;
    DrawWindow(images[id].window);
    std::string row, column;
    for (int32_t i = 0; i < 12; ++i) {
      const int32_t x = vx + i - (vx & 7) + 8, y = vy + i - (vy & 7) + 8;  // aligned to 8
      row += (ScreenPixel(x, vy + 40) & 0xFFFFFF) == ink ? '#' : '.';
      column += (ScreenPixel(vx + 70, y) & 0xFFFFFF) == ink ? '#' : '.';
    }
    EXPECT_EQ(row, c.row) << "style " << c.style;
    EXPECT_EQ(column, c.row) << "style " << c.style;
  }
  // Reduced views show guides too, at the view pixel that holds them.
  GuideStyle = 1;
  images[id].zoom = -2;
  DrawWindow(images[id].window);
  const int32_t rx = w.x1 + w.viewx1, ry = w.y1 + w.viewy1;
  EXPECT_EQ(ScreenPixel(rx + 5, ry + 20) & 0xFFFFFF, ink);
  EXPECT_EQ(ScreenPixel(rx + 35, ry + 5) & 0xFFFFFF, ink);
  images[id].guides = nullptr, images[id].guidecount = 0;
  GuideStyle = keptstyle;
  for (int32_t k = 0; k < 3; ++k) GuideColor[k] = keptcolour[k];
}

}  // namespace
}  // namespace tobra
