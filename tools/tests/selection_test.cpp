// Rectangles and ellipses combined into the selection, single selection
// bytes, the edit area and the cached layer content bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "system/config_keys.h"
#include "image/image.h"
#include "image/memory.h"
#include "tools/ellipse.h"
#include "tools/paintcolor.h"
#include "tools/selectionhelpers.h"
#include "tools/tests/tools_support.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

using Selection = toolstest::ImageFixture;

TEST_F(Selection, RoundedRectangleLowersItsRadiusToFit) {
  const int32_t id = Make(20, 10, 1, 1);
  Select(id, 0);
  SelectionCombineRect(id, 2, 2, 11, 7, 255, 1, 5);  // 10 x 6: radius 3
  const auto top = SelectionRow(id, 2), middle = SelectionRow(id, 5);
  EXPECT_EQ(top[5], 255);  // the top band starts at column 2 + 3
  EXPECT_LT(top[4], 255);  // still the corner's disc at radius 3
  EXPECT_LT(top[2], 255);
  EXPECT_EQ(top[1], 0);
  EXPECT_EQ(middle[12], 0);
  EXPECT_EQ(middle[6], 255);
  SelectionCombineRect(id, 0, 0, 19, 9, 0, 1, 0);
  EXPECT_EQ(SelectionRow(id, 5)[6], 0);
}

TEST_F(Selection, InvertAndSubtract) {
  const int32_t id = Make(8, 4, 1, 1);
  Select(id, 100);
  SelectionCombineRect(id, 0, 0, 3, 3, 0, 2, 0);
  EXPECT_EQ(SelectionRow(id, 0)[0], 155);
  EXPECT_EQ(SelectionRow(id, 0)[4], 100);
  SelectionCombineRect(id, 4, 0, 7, 3, 0, 3, 0);
  EXPECT_EQ(SelectionRow(id, 0)[5], 0);
  SelectionCombineRect(id, 100, 100, 200, 200, 255, 1, 0);  // wholly outside
}

TEST_F(Selection, PixelPutAddsSaturatingExceptForTheEnds) {
  const int32_t id = Make(4, 4, 1, 1);
  Select(id, 200);
  SelectionPixelPut(id, 1, 1, 128);
  EXPECT_EQ(SelectionPixelGet(id, 1, 1), 255);
  SelectionPixelPut(id, 1, 1, 0);
  EXPECT_EQ(SelectionPixelGet(id, 1, 1), 0);
  SelectionPixelPut(id, 9, 9, 7);  // outside: ignored
}

TEST_F(Selection, EditAreaAndExtent) {
  const int32_t id = Make(10, 8, 1, 1);
  int32_t x1, y1, x2, y2;
  GetEditArea(id, x1, y1, x2, y2);
  EXPECT_EQ(x2, 9);
  EXPECT_EQ(y2, 7);
  Select(id, 0);
  GetEditArea(id, x1, y1, x2, y2);
  EXPECT_GT(x1, x2);  // nothing selected
  SelectionExtent(id, x1, y1, x2, y2);
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(x2, 9);
  SelectionPixelPut(id, 3, 2, 255);
  SelectionPixelPut(id, 6, 5, 255);
  SelectionExtent(id, x1, y1, x2, y2);
  EXPECT_EQ(x1, 3);
  EXPECT_EQ(y1, 2);
  EXPECT_EQ(x2, 6);
  EXPECT_EQ(y2, 5);
}

// The extent is the box of the nonzero bytes wherever they fall against
// the words and page strips the rows are searched by, in a selection box
// that lies off the image's corner.
TEST_F(Selection, ExtentFindsTheOuterBytesAnywhereInTheRow) {
  struct tdot {
    int32_t x, y;
    uint8_t v;
  };
  const int32_t w = 1100, h = 5, selx = 40, sely = 2;
  const std::vector<std::vector<tdot>> cases = {
      {{0, 0, 255}},
      {{w - 1, h - 1, 1}},
      {{7, 1, 9}, {8, 3, 200}},
      {{1093, 2, 128}, {3, 4, 255}},
      {{1024, 0, 17}},
      {{1023, 2, 1}, {1031, 2, 1}, {500, 3, 255}},
  };
  for (const auto& dots : cases) {
    const int32_t id = Make(1200, 8, 1, 1);
    timage& img = images[id];
    ASSERT_EQ(AllocateMemory(img.selection, int64_t(w) * h, w), 1);
    img.hasselection = 1;
    img.selx = selx, img.sely = sely, img.selwidth = w, img.selheight = h;
    int32_t bx1 = w, by1 = h, bx2 = -1, by2 = -1;
    for (const tdot& d : dots) {
      ASSERT_EQ(MemoryRowWrite(d.x, d.y, d.x, img.selection, &d.v), 1);
      bx1 = std::min(bx1, d.x), bx2 = std::max(bx2, d.x);
      by1 = std::min(by1, d.y), by2 = std::max(by2, d.y);
    }
    int32_t x1, y1, x2, y2;
    SelectionExtent(id, x1, y1, x2, y2);
    SCOPED_TRACE("first dot " + std::to_string(dots[0].x) + "," + std::to_string(dots[0].y));
    EXPECT_EQ(bx1 + selx, x1);
    EXPECT_EQ(by1 + sely, y1);
    EXPECT_EQ(bx2 + selx, x2);
    EXPECT_EQ(by2 + sely, y2);
  }
}

TEST_F(Selection, ContentBoundsAreCachedUntilTheImageChanges) {
  const int32_t id = Make(6, 5, 1, 1, 0, 0, 0, 255);  // fully transparent
  timage& img = images[id];
  img.layers[0].x = 10, img.layers[0].y = 20;
  // A stamp the new layer's bounds were not taken at (they carry the
  // creation's millisecond stamp, which may be 5 early in a run).
  img.changestamp = img.layers[0].boundsstamp == 5 ? 7 : 5;
  int32_t x1, y1, x2, y2;
  const int64_t scans = contentboundsscans;
  LayerContentBounds(id, 1, x1, y1, x2, y2, false);
  EXPECT_EQ(x1, 10);
  EXPECT_EQ(x2, 15);
  EXPECT_EQ(y2, 24);
  const uint8_t opaque[4] = {1, 2, 3, 0};
  LayerRowPut(id, 1, 15, 24, 15, const_cast<uint8_t*>(opaque));
  LayerContentBounds(id, 1, x1, y1, x2, y2, false);
  EXPECT_EQ(contentboundsscans, scans + 1);  // cached: the stamp did not move
  img.changestamp = 6;
  LayerContentBounds(id, 1, x1, y1, x2, y2, false);
  EXPECT_EQ(contentboundsscans, scans + 2);
  EXPECT_EQ(x1, 15);
  EXPECT_EQ(x2, 15);
  EXPECT_EQ(y1, 24);
  EXPECT_EQ(y2, 24);
}

TEST_F(Selection, EllipseIntoTheSelection) {
  const int32_t id = Make(12, 12, 1, 1);
  Select(id, 0);
  SelectionAntialiasing = 0;
  SelectionFeather = 0;
  EXPECT_EQ(Ellipse(id, 4, 4, 4, 4, ellipseadd), 0);
  EXPECT_EQ(SelectionPixelGet(id, 4, 4), 255);
  SelectionAntialiasing = 1;
  EXPECT_EQ(Ellipse(id, 6, 6, 6, 6, ellipseadd), 0);
  EXPECT_EQ(SelectionPixelGet(id, 6, 6), 255);
  SelectionAntialiasing = 0;
  Ellipse(id, 0, 8, 9, 8, ellipseadd);  // one row high: the whole row
  for (int32_t x = 0; x <= 9; ++x) EXPECT_EQ(SelectionPixelGet(id, x, 8), 255) << x;
  EXPECT_EQ(SelectionPixelGet(id, 10, 8), 0);
  Ellipse(id, 0, 8, 9, 8, ellipseinvert);  // punched out again
  EXPECT_EQ(SelectionPixelGet(id, 5, 8), 0);
  SelectionFeather = 20;
  const int32_t r = Ellipse(id, 5, 5, 6, 6, ellipseadd);
  EXPECT_GT(r, 0);
  SelectionFeather = 0;
}

TEST_F(Selection, EllipsePaintsAtTheToolOpacityInEveryLayout) {
  struct {
    int32_t mode, size, transparency;
  } const layouts[] = {{1, 1, 3}, {2, 1, 3}, {3, 1, 4}, {4, 1, 1}, {1, 2, 6},
                       {2, 2, 6}, {3, 2, 8}, {4, 2, 2}, {5, 4, 12}};
  SetPaintColorRGB(1, 200, 10, 10);
  for (const auto& l : layouts) {
    const int32_t id = Make(9, 9, l.mode, l.size, 0, 0, 0, 255);  // transparent
    SelectionAntialiasing = 0;
    ToolOpacity = 50;
    Ellipse(id, 0, 0, 8, 8, ellipsepaint);
    const auto row = Row(id, 4);
    const int32_t ps = images[id].pixelsize;
    EXPECT_EQ(row[4 * ps + l.transparency], 127) << l.mode << "/" << l.size;
    EXPECT_EQ(Row(id, 0)[0 * ps + l.transparency], 255) << l.mode << "/" << l.size;  // corner
    DestroyImage(id);
  }
  ToolOpacity = 100;
}

}  // namespace
}  // namespace tobra
