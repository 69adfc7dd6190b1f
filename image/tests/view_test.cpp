// View geometry: the crossings between screen and image at every zoom,
// auto-scroll, snapping, the edit target, zoom labels and window titles.
#include <gtest/gtest.h>

#include <string>

#include "image/image.h"
#include "image/tests/composite_support.h"
#include "image/view.h"
#include "toolkit/desktop.h"

namespace tobra {
namespace {

class View : public testsupport::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    ResetWindowTable();
    SetDesktopGeometry(1024, 768);
    image = NewImage(100, 80, 1);
    twinrecord& w = windows[1];
    w.inuse = 1;
    w.hidden = 1;  // geometry only: nothing is drawn
    w.x1 = 100, w.y1 = 50, w.x2 = 500, w.y2 = 400;
    w.viewx1 = 10, w.viewy1 = 30, w.viewx2 = 300, w.viewy2 = 250;
    w.image = image;
    images[image].window = 1;
    ox = w.x1 + w.viewx1, oy = w.y1 + w.viewy1;
  }
  void TearDown() override {
    ResetWindowTable();
    ImageFixture::TearDown();
  }
  int32_t image = 0, ox = 0, oy = 0;
};

TEST_F(View, CrossingsAtEveryZoom) {
  struct Case {
    int32_t zoom, scroll, a;  // a: view-relative screen x
    int32_t ix;               // image x at a
    int32_t back;             // view-relative x of the image x given next
    int32_t image;
  } cases[] = {
      {0, 7, 5, 12, -7, 0},   // zoom 0: a + scroll and back exactly
      {4, 6, 0, 1, -2, 1},    // half a pixel scrolled: image x 1 starts left of the view
      {4, 6, 2, 2, 2, 2},     //
      {-4, 0, 3, 12, 3, 13},  // block's first pixel; 13 maps into block 3
      {2, 0, -1, 0, 0, 0},    // left of the view: truncation toward zero
      {-2, 5, -1, 8, -5, 0},  // a negative image x stays where it is
      {8, 3, 13, 2, -3, 0},
  };
  for (const Case& c : cases) {
    timage& img = images[image];
    img.zoom = c.zoom;
    img.scrollx = img.scrolly = c.scroll;
    int32_t ix = 0, iy = 0, x = 0, y = 0;
    ScreenToImage(image, ox + c.a, oy + c.a, ix, iy);
    EXPECT_EQ(ix, c.ix) << "zoom " << c.zoom << " a " << c.a;
    EXPECT_EQ(iy, c.ix);
    ImageToScreen(image, c.image, c.image, x, y);
    EXPECT_EQ(x - ox, c.back) << "zoom " << c.zoom << " image " << c.image;
    EXPECT_EQ(y - oy, c.back);
  }
}

TEST_F(View, ReducedRectangleCoversWholeBlocks) {
  timage& img = images[image];
  img.zoom = -4;
  img.scrollx = 2, img.scrolly = 1;
  int32_t x1, y1, x2, y2;
  ScreenToImageRect(image, ox + 3, oy + 0, ox + 5, oy + 2, x1, y1, x2, y2);
  EXPECT_EQ(x1, 4 * 3 - 3 + 8);
  EXPECT_EQ(y1, 0 + 4);
  EXPECT_EQ(x2, 4 * 5 + 1 + 8);
  EXPECT_EQ(y2, 4 * 2 + 2 + 4);
}

TEST_F(View, AutoScrollNearTheEdges) {
  timage& img = images[image];
  img.maxscrollx = 100, img.maxscrolly = 100;
  const int32_t right = windows[1].x1 + windows[1].viewx2;
  AutoScrollView(image, right - 10, oy + 100);
  EXPECT_EQ(img.scrollx, 20);
  EXPECT_EQ(img.scrolly, 0);
  img.scrollx = 100;
  AutoScrollView(image, right - 10, oy + 100);
  EXPECT_EQ(img.scrollx, 100) << "already at the maximum";
  AutoScrollView(image, ox - 50, oy - 5);
  EXPECT_EQ(img.scrollx, 20);
  EXPECT_EQ(img.scrolly, 0) << "clamped at 0";
}

TEST_F(View, GridSnapOfOneCoordinate) {
  struct Case {
    int32_t i, out;
  } cases[] = {{12, 10}, {18, 19}, {15, 15}, {10, 10}, {19, 19}, {22, 20}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(GridSnap(c.i, 10, 2), c.out) << c.i;
}

TEST_F(View, SnapPointAndRect) {
  timage& img = images[image];
  ShowGrid = SnapToGrid = 1;
  GridXsize = GridYsize = 10;
  SnapPrecision = 2;
  img.zoom = 8;
  int32_t x = ox + 8 * 12 + 3, y = oy + 8 * 31;  // image (12, 31)
  SnapPoint(image, x, y);
  EXPECT_EQ(x, ox + 8 * 10 + 4) << "snapped pixel's top left plus zoom / 2";
  EXPECT_EQ(y, oy + 8 * 30 + 4);
  // Guides and slice edges win over the grid, the last in range wins.
  img.zoom = 0;
  tguide guides[2] = {{2, 33}, {3, 60}};
  tslice slice{};
  slice.x1 = 40, slice.y1 = 5, slice.x2 = 61, slice.y2 = 70;
  img.guides = guides, img.guidecount = 2;
  img.slices = &slice, img.slicecount = 1;
  SnapToGuides = SnapToSlices = 1;
  int32_t x1 = ox + 41, y1 = oy + 34, x2 = ox + 59, y2 = oy + 69;
  SnapRect(image, x1, y1, x2, y2);
  EXPECT_EQ(x1 - ox, 40);
  EXPECT_EQ(y1 - oy, 33);
  EXPECT_EQ(x2 - ox, 60) << "the guide after the slice's x2 wins";
  EXPECT_EQ(y2 - oy, 70);
  img.guides = nullptr, img.guidecount = 0;
  img.slices = nullptr, img.slicecount = 0;
  ShowGrid = SnapToGrid = SnapToGuides = SnapToSlices = 0;
}

TEST_F(View, EditTargetRules) {
  timage& img = images[image];
  AddLayer(image, 10, 10, 0, 0, {1, 2, 3, 0});
  int32_t model = -1;
  static int32_t* seen;
  seen = &model;
  colormodelhook = [](int32_t m) { *seen = m; };
  SetEditTarget(image, 2);
  EXPECT_EQ(img.edittarget, 0) << "no selection";
  SetEditTarget(image, 1);
  EXPECT_EQ(img.edittarget, 1);
  EXPECT_EQ(model, 4);
  SetEditTarget(image, 0);
  EXPECT_EQ(model, 1);
  Layer(img, 1).kind = 4;
  Layer(img, 1).maskpresent = 1;
  SetEditTarget(image, 0);
  EXPECT_EQ(img.edittarget, 1) << "a text layer with a mask is edited through it";
  Layer(img, 1).maskpresent = 0;
  colormodelhook = nullptr;
}

TEST_F(View, ZoomLabelsAndTitles) {
  const std::pair<int32_t, const char*> labels[] = {
      {-8, "12.5"}, {-7, "14.3"}, {-6, "16.7"}, {-4, "25"}, {-3, "33.3"}, {-2, "50"},
      {-1, "100"},  {0, "100"},   {1, "100"},   {2, "200"}, {16, "1600"}, {64, "6400"}};
  // Each says the scale drawn: one screen pixel for |z| image pixels.
  for (auto [z, text] : labels) EXPECT_EQ(ZoomLabel(z), text) << z;

  timage& img = images[image];
  SetRecordName(img.name, sizeof img.name, "photo");
  struct Case {
    int32_t mode, channelsize, zoom, target, cms;
    const char* title;
  } cases[] = {
      {1, 2, 2, 1, 0, "photo @ 200% (RGB 16bit/Mask)"},
      {4, 1, -6, 2, 0, "photo @ 16.7% (Grayscale/Selection)"},
      {5, 4, 0, 0, 0, "photo 100x80 @ 100% (HDR 32bit)"},
      {1, 1, 0, 0, 1, "photo @ 100% (RGB/sRGB)"},
      {1, 1, 0, 0, 2, "photo @ 100% (RGB/sRGB/?)"},
      {6, 1, 4, 0, 0, "photo @ 400%"},
      {0, 1, 0, 0, 0, "photo @ 100%"},
  };
  char profile[256] = "sRGB";
  for (const Case& c : cases) {
    img.colormode = c.mode, img.channelsize = c.channelsize, img.zoom = c.zoom;
    img.edittarget = c.target, img.cmsmode = c.cms;
    img.profilename = c.cms ? profile : nullptr;
    std::string title;
    DocWindowTitle(1, title);
    std::string plain;
    for (char ch : title)
      if (ch != 6 && ch != 7) plain += ch;
    EXPECT_EQ(plain, c.title);
  }
  img.profilename = nullptr;
  img.colormode = 1, img.channelsize = 1, img.cmsmode = 0, img.edittarget = 0;
  std::string title;
  DocWindowTitle(1, title);
  EXPECT_EQ(title, "\x07photo\x06 \x07@ 100%\x06 (RGB)\x06");
  // Names from files carry no codes into the title: a line feed would draw
  // a swatch, a 3 change the colour.
  SetRecordName(img.name, sizeof img.name, "nl\nna\x03me");
  char foreign[256] = "pro?file";
  foreign[3] = 7;  // the bold face
  img.profilename = foreign;
  img.cmsmode = 1;
  DocWindowTitle(1, title);
  EXPECT_EQ(title, "\x07nl?na?me\x06 \x07@ 100%\x06 (RGB/pro?file)\x06");
  img.profilename = nullptr;
  img.cmsmode = 0;
}

}  // namespace
}  // namespace tobra
