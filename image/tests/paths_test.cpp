// Paths: anchors added, removed and closing a segment, the ellipse and the
// rectangle as closed segments, their bounds, the coverage they rasterise
// to, and the undo of an edit.
#include "image/paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "image/history.h"
#include "image/image.h"
#include "image/tests/composite_support.h"
#include "platform/core/os_memory.h"

namespace tobra {
namespace {

class Paths : public testsupport::ImageFixture {
 protected:
  // Erases the history of each image still in use while images[id].inuse can still tell which; ids
  // run from 1, so slot 0 is passed over.
  void TearDown() override {
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    ImageFixture::TearDown();
  }
  // Path and segment numbers count from 1 while the arrays start at 0: Seg(id, 1, 2) is
  // paths[0].segments[1]. No index is checked, so the path must exist first.
  static tpathsegment& Seg(int32_t id, int32_t p, int32_t s) {
    return images[id].paths[p - 1].segments[s - 1];
  }
};

TEST_F(Paths, ClicksAddCompleteRemoveAndClose) {
  const int32_t id = NewImage(100, 100, 1);
  PathToolClick(id, 10, 10);
  ASSERT_EQ(images[id].pathcount, 1);
  EXPECT_STREQ(images[id].paths[0].name, "Path 1");
  EXPECT_EQ(images[id].paths[0].visible, 1);
  EXPECT_EQ(Seg(id, 1, 1).pointcount, 1);
  EXPECT_EQ(SegmentPieces(Seg(id, 1, 1))[0].complete, 0);
  // The second click gives the open piece its end instead of adding one; the third adds a piece
  // that starts where the last ended, so three anchors make two pieces.
  PathToolClick(id, 50, 10);
  EXPECT_EQ(SegmentPieces(Seg(id, 1, 1))[0].complete, 1);
  EXPECT_EQ(SegmentPieces(Seg(id, 1, 1))[0].endx, 50);
  PathToolClick(id, 50, 50);
  ASSERT_EQ(Seg(id, 1, 1).pointcount, 2);
  EXPECT_EQ(SegmentPieces(Seg(id, 1, 1))[1].startx, 50);
  EXPECT_EQ(SegmentPieces(Seg(id, 1, 1))[1].starty, 10);
  // Within 2 pixels of the last anchor: that piece goes.
  PathToolClick(id, 51.5f, 49);
  EXPECT_EQ(Seg(id, 1, 1).pointcount, 1);
  PathToolClick(id, 50, 50);
  PathToolClick(id, 11, 11.5f);  // the first anchor: closed
  ASSERT_EQ(Seg(id, 1, 1).pointcount, 3);
  EXPECT_EQ(SegmentPieces(Seg(id, 1, 1))[2].closes, 1);
  // The end takes the first anchor's own x of 10, not the clicked 11, so the outline meets itself
  // exactly.
  EXPECT_EQ(SegmentPieces(Seg(id, 1, 1))[2].endx, 10);
  // Closing also opens an empty second segment and makes it current, so the click at 70, 70 starts
  // there and leaves the closed one alone.
  ASSERT_EQ(images[id].paths[0].segmentcount, 2);
  EXPECT_EQ(images[id].paths[0].currentsegment, 2);
  PathToolClick(id, 70, 70);
  EXPECT_EQ(Seg(id, 1, 2).pointcount, 1);
  // Each click is one undo step of kind 18.
  EXPECT_EQ(histories[id].snapshots[0].kind, snappaths);
  EXPECT_STREQ(histories[id].snapshots[0].name, "Path");
  int32_t a, b, c, d;
  ASSERT_TRUE(Back(id, a, b, c, d));
  EXPECT_EQ(images[id].paths[0].segments[1].pointcount, 0);
}

TEST_F(Paths, EllipseHasFourSmoothPiecesAndIsClosed) {
  const int32_t id = NewImage(100, 100, 1);
  AddEllipseToPath(id, 10, 20, 50, 40);
  ASSERT_EQ(images[id].pathcount, 1);
  EXPECT_STREQ(images[id].paths[0].name, "Circle 1");
  const tpathsegment& s = Seg(id, 1, 1);
  ASSERT_EQ(s.pointcount, 4);
  const tanchor* a = SegmentPieces(const_cast<tpathsegment&>(s));
  // The corners 10, 20 and 50, 40 give centre 30, 30 and radii 20 and 10, so the control offsets
  // are about 11.05 and 5.52.
  const float kx = 20 * 0.5522847498f, ky = 10 * 0.5522847498f;
  EXPECT_FLOAT_EQ(a[0].startx, 30);
  EXPECT_FLOAT_EQ(a[0].starty, 20);
  EXPECT_FLOAT_EQ(a[0].control1x, 30 + kx);
  EXPECT_FLOAT_EQ(a[0].control2y, 30 - ky);
  EXPECT_FLOAT_EQ(a[2].control2x, 10);
  EXPECT_FLOAT_EQ(a[3].control2x, 30 - kx);
  EXPECT_EQ(a[3].closes, 1);
  float x, y, w, h;
  ASSERT_TRUE(PathSegmentBounds(id, 1, 1, x, y, w, h));
  EXPECT_FLOAT_EQ(x, 10);
  EXPECT_FLOAT_EQ(y, 20);
  // Bounds count both end pixels: 50 - 10 + 1 = 41 across and 40 - 20 + 1 = 21 down.
  EXPECT_FLOAT_EQ(w, 41);
  EXPECT_FLOAT_EQ(h, 21);
  int32_t rw, rh, left, top;
  // The caller owns the returned buffer, one coverage byte per pixel in rows of rw, and gives it
  // back with MemFree.
  uint8_t* cover = Rasterize(id, 1, 1, rw, rh, &left, &top);
  ASSERT_NE(cover, nullptr);
  EXPECT_NEAR(rw, 40, 1);
  EXPECT_EQ(cover[size_t(rh / 2) * rw + rw / 2], 255);  // the middle
  EXPECT_EQ(cover[0], 0);                               // a corner of the box
  MemFree(cover);
}

TEST_F(Paths, RectangleCoversItsInsideAndAnOpenLineGivesNothing) {
  const int32_t id = NewImage(100, 100, 1);
  AddRectangleToPath(id, 10, 10, 40, 30);
  int32_t w, h, left, top;
  uint8_t* cover = Rasterize(id, 1, 1, w, h, &left, &top);
  ASSERT_NE(cover, nullptr);
  EXPECT_EQ(left, 10);
  EXPECT_EQ(top, 10);
  int32_t full = 0;
  for (int32_t i = 0; i < w * h; ++i) full += cover[i] == 255;
  // The box is 30 by 20; asking for 29 * 19 = 551 full pixels lets one row and one column be
  // partly covered.
  EXPECT_GE(full, 29 * 19);
  MemFree(cover);
  // A straight two-anchor segment: fewer than 3 points.
  PathToolClick(id, 60, 60);
  PathToolClick(id, 90, 90);
  const int32_t seg = images[id].paths[0].currentsegment;
  EXPECT_EQ(Rasterize(id, 1, seg, w, h), nullptr);
  // A refusal also sets the width to 0, replacing the rectangle's.
  EXPECT_EQ(w, 0);
  // Bad indexes.
  EXPECT_EQ(Rasterize(id, 2, 1, w, h), nullptr);
  EXPECT_EQ(Rasterize(id, 1, 99, w, h), nullptr);
  EXPECT_EQ(Rasterize(0, 1, 1, w, h), nullptr);
}

}  // namespace
}  // namespace tobra
