// The fill can and the magic wand in every pixel layout against a slow
// reference fill, the fill that must end when its colour is within the
// tolerance, the wand's merged-image seed, the modes and the selection.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/compositor.h"
#include "image/history.h"
#include "image/image.h"
#include "image/render.h"
#include "system/config_keys.h"
#include "tools/canvasclick.h"
#include "tools/floodfill.h"
#include "tools/paintcolor.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"
#include "tools/selectiontool.h"
#include "tools/stroke.h"
#include "tools/tests/tools_support.h"
#include "tools/textlayer.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

class Flood : public toolstest::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    FillFuzziness = 0, FillIgnoreAlpha = 0, SelectionMode = 1;
  }
  void TearDown() override {
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    ImageFixture::TearDown();
  }
  // A pixel of the image's layout from 8-bit values (v for every colour
  // channel but the first, which is r).
  static std::vector<uint8_t> Pixel(int32_t id, int32_t r, int32_t v, int32_t t) {
    const timage& img = images[id];
    const tpixellayout& lay = pixellayouts[PixelLayoutIndex(img.colormode, img.channelsize)];
    std::vector<uint8_t> p(size_t(lay.pixelsize), 0);
    for (int32_t c = 0; c < lay.colours; ++c) {
      const int32_t x = c == 0 ? r : v;
      if (lay.channelsize == 1) p[size_t(c)] = uint8_t(x);
      if (lay.channelsize == 2) {
        const uint16_t w = uint16_t(x * 257);
        std::memcpy(&p[size_t(2 * c)], &w, 2);
      }
      if (lay.channelsize == 4) {
        const float f = float(x) / 255.0f;
        std::memcpy(&p[size_t(4 * c)], &f, 4);
      }
    }
    p[size_t(lay.transparency)] = uint8_t(t);
    return p;
  }
  static void Put(int32_t id, int32_t x, int32_t y, const std::vector<uint8_t>& p,
                  int32_t layer = 1) {
    std::vector<uint8_t> q = p;
    LayerTargetRowPut(id, layer, editpixels, 0, x, y, x, q.data());
  }
  static std::vector<uint8_t> Get(int32_t id, int32_t x, int32_t y, int32_t layer = 1) {
    std::vector<uint8_t> p(size_t(images[id].pixelsize));
    LayerTargetRowGet(id, layer, editpixels, x, y, x, p.data());
    return p;
  }
  // Which pixels a plain 4-connected search reaches from (sx, sy).
  static std::vector<uint8_t> Reference(int32_t id, int32_t sx, int32_t sy, bool wand,
                                        int32_t layer = 1) {
    const timage& img = images[id];
    const int32_t w = img.width, h = img.height;
    std::vector<std::vector<uint8_t>> px(size_t(w) * h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) px[size_t(y) * w + x] = Get(id, x, y, layer);
    std::vector<uint8_t> seen(size_t(w) * h, 0);
    const std::vector<uint8_t> seed = px[size_t(sy) * w + sx];
    std::deque<std::pair<int32_t, int32_t>> q{{sx, sy}};
    while (!q.empty()) {
      auto [x, y] = q.front();
      q.pop_front();
      if (x < 0 || y < 0 || x >= w || y >= h || seen[size_t(y) * w + x]) continue;
      if (!wand && ImageHasSelection(id) && SelectionPixelGet(id, x, y) == 0) continue;
      if (PixelDifference(px[size_t(y) * w + x].data(), seed.data(), img.colormode, img.channelsize,
                          FillIgnoreAlpha != 0) > FillFuzziness)
        continue;
      seen[size_t(y) * w + x] = 1;
      q.insert(q.end(), {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}});
    }
    return seen;
  }
  // A 24 x 16 field of three near colours in a fixed scatter.
  int32_t Field(int32_t mode, int32_t csize) {
    const int32_t id = Make(24, 16, mode, csize);
    Scatter(id, 1, 24, 16, false);
    return id;
  }
  // The scatter over w x h image pixels of a layer, with corridors of the
  // first colour on every third row when asked.
  static void Scatter(int32_t id, int32_t layer, int32_t w, int32_t h, bool corridors) {
    uint32_t s = 12345;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        s = s * 1664525u + 1013904223u;
        const int32_t k = corridors && y % 3 == 0 ? 0 : int32_t(s >> 28) % 3;
        Put(id, x, y, Pixel(id, 100 + 6 * k, 50, k == 2 ? 40 : 0), layer);
      }
  }
};

struct tlayoutcase {
  int32_t mode, csize;
};
const tlayoutcase layouts[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2}, {3, 2}, {4, 2}, {5, 4}};

TEST_F(Flood, FillAndWandReachWhatTheReferenceReachesInEveryLayout) {
  for (const tlayoutcase& L : layouts)
    for (const int32_t tol : {0, 6, 50}) {
      SCOPED_TRACE(std::to_string(L.mode) + "/" + std::to_string(L.csize) + " tol " +
                   std::to_string(tol));
      FillFuzziness = tol;
      const int32_t id = Field(L.mode, L.csize);
      CompositeImage(id);
      const std::vector<uint8_t> want = Reference(id, 5, 7, false);
      // The wand first (it leaves the pixels alone).
      ASSERT_TRUE(FloodFillAt(id, 1, 5, 7, floodwand));
      int32_t diff = 0;
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x)
          diff += (SelectionPixelGet(id, x, y) == 255) != (want[size_t(y) * 24 + x] != 0);
      EXPECT_EQ(diff, 0);
      Deselect(id);
      SetPaintColorRGB(1, 0, 200, 0);
      coloruniv fill;
      GetPaintColorPixel(1, L.mode, L.csize, fill);
      const std::vector<uint8_t> before = Get(id, 0, 0);
      ASSERT_TRUE(FloodFillAt(id, 1, 5, 7, floodfillcan));
      diff = 0;
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x) {
          const bool painted =
              std::memcmp(Get(id, x, y).data(), &fill, size_t(images[id].pixelsize)) == 0;
          diff += painted != (want[size_t(y) * 24 + x] != 0);
        }
      EXPECT_EQ(diff, 0);
      EXPECT_STREQ(histories[id].snapshots[histories[id].count - 1].name, "fill");
      EraseHistory(id);
      DestroyImage(id);
    }
}

// Rows wider than the store's page strips: over a layer that starts left
// of and above the image, so the strips split the fill's rows off their
// word grid, and over a layer the fill reaches from edge to edge, whose
// undo step shares its pages. The fill paints what the reference reaches
// and nothing else, its undo gives every byte back, and the wand over wide
// rows selects what the reference reaches.
TEST_F(Flood, WideRowsFillAndUndoLikeTheReference) {
  constexpr int32_t w = 300, h = 10;
  auto fillandundo = [&](int32_t id, int32_t layer) {
    const std::vector<uint8_t> want = Reference(id, 250, 3, false, layer);
    std::vector<std::vector<uint8_t>> before;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) before.push_back(Get(id, x, y, layer));
    SetPaintColorRGB(1, 0, 200, 0);
    coloruniv fill;
    GetPaintColorPixel(1, images[id].colormode, images[id].channelsize, fill);
    ASSERT_TRUE(FloodFillAt(id, layer, 250, 3, floodfillcan));
    int32_t diff = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const std::vector<uint8_t> p = Get(id, x, y, layer);
        const bool painted = std::memcmp(p.data(), &fill, p.size()) == 0;
        diff += painted != (want[size_t(y) * w + x] != 0);
        if (!painted) diff += p != before[size_t(y) * w + x];
      }
    EXPECT_EQ(diff, 0);
    int32_t a, b, c, d;
    ASSERT_TRUE(Back(id, a, b, c, d));
    diff = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) diff += Get(id, x, y, layer) != before[size_t(y) * w + x];
    EXPECT_EQ(diff, 0) << "undo";
  };
  for (const tlayoutcase& L : layouts)
    for (const int32_t tol : {0, 6}) {
      SCOPED_TRACE(std::to_string(L.mode) + "/" + std::to_string(L.csize) + " tol " +
                   std::to_string(tol));
      FillFuzziness = tol;
      const int32_t id = Make(w, h, L.mode, L.csize);
      ASSERT_EQ(CreateLayer(id, w + 60, h + 4, 0, 0, 0, 0), 2);
      images[id].layers[1].x = -37, images[id].layers[1].y = -2;
      Scatter(id, 2, w, h, true);
      fillandundo(id, 2);
      EraseHistory(id);
      DestroyImage(id);

      // The corridors run from edge to edge on the first and last rows.
      const int32_t one = Make(w, h, L.mode, L.csize);
      Scatter(one, 1, w, h, true);
      fillandundo(one, 1);
      InvalidateImage(one);
      waitwhilerender(one);
      const std::vector<uint8_t> reach = Reference(one, 250, 3, true);
      ASSERT_TRUE(FloodFillAt(one, 1, 250, 3, floodwand));
      int32_t diff = 0;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          diff += (SelectionPixelGet(one, x, y) == 255) != (reach[size_t(y) * w + x] != 0);
      EXPECT_EQ(diff, 0) << "wand";
      EraseHistory(one);
      DestroyImage(one);
    }
}

// Every layout lays the fill over by the four-byte rule: grey pixels of
// value v and transparency tr under a grey fill of 200 come out, at 8-bit
// scale, as (v, v, v, tr) does in 8-bit RGB (the transparency's difference
// counted only where the mean is over as many channels).
TEST_F(Flood, AntialiasedFillFollowsTheFourByteRuleInEveryLayout) {
  const int32_t cases[][2] = {{190, 0}, {0, 0}, {196, 255}, {190, 100}, {200, 0}, {170, 40}};
  for (const tlayoutcase& L : layouts) {
    const int32_t id = Make(2, 1, L.mode, L.csize);
    const timage& img = images[id];
    const tpixellayout& lay = pixellayouts[PixelLayoutIndex(img.colormode, img.channelsize)];
    const std::vector<uint8_t> fill = Pixel(id, 200, 200, 0);
    for (const bool ignore : {true, false}) {
      if (!ignore && lay.colours != 3) continue;
      for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(L.mode) + "/" + std::to_string(L.csize) + " v " +
                     std::to_string(c[0]) + " tr " + std::to_string(c[1]) +
                     (ignore ? " ignore" : ""));
        std::vector<uint8_t> p = Pixel(id, c[0], c[0], c[1]);
        FillSoftlyPixel(p.data(), fill.data(), L.mode, L.csize, ignore);
        uint8_t want[4] = {uint8_t(c[0]), uint8_t(c[0]), uint8_t(c[0]), uint8_t(c[1])};
        const uint8_t grey[4] = {200, 200, 200, 0};
        FillSoftly(want, grey, ignore);
        for (int32_t k = 0; k < lay.colours; ++k)
          EXPECT_NEAR(Channel8(p.data(), k, lay.channelsize), want[0], 1) << "channel " << k;
        EXPECT_EQ(p[size_t(lay.transparency)], want[3]);
      }
    }
    DestroyImage(id);
  }
  // The fill can takes it on a 16-bit layer too, at that precision.
  const int32_t id = Make(6, 4, 1, 2, 100, 50, 50);
  FillFuzziness = 0, FillAntialiasing = 1;
  SetPaintColorRGB(1, 104, 50, 50);
  std::vector<uint8_t> want = Get(id, 3, 2);
  coloruniv colour;
  GetPaintColorPixel(1, 1, 2, colour);
  FillSoftlyPixel(want.data(), reinterpret_cast<const uint8_t*>(&colour), 1, 2, false);
  ASSERT_TRUE(FloodFillAt(id, 1, 0, 0, floodfillcan));
  FillAntialiasing = 0;
  EXPECT_EQ(Get(id, 3, 2), want);
  EXPECT_NE(std::memcmp(want.data(), &colour, want.size()), 0) << "softened, not the plain fill";
}

// The fill colour within the tolerance of the seed: every pixel is filled
// once and the fill ends.
TEST_F(Flood, FillEndsWhenItsColourIsWithinTheTolerance) {
  const int32_t id = Make(40, 30, 1, 1, 100, 100, 100, 0);
  FillFuzziness = 64;
  SetPaintColorRGB(1, 110, 100, 100);
  ASSERT_TRUE(FloodFillAt(id, 1, 3, 3, floodfillcan));
  EXPECT_EQ(Get(id, 39, 29)[0], 110);
  // Undo gives the old pixels back.
  int32_t a, b, c, d;
  ASSERT_TRUE(Back(id, a, b, c, d));
  EXPECT_EQ(Get(id, 39, 29)[0], 100);
  // The seed already the fill colour: nothing, no step.
  SetPaintColorRGB(1, 100, 100, 100);
  EXPECT_FALSE(FloodFillAt(id, 1, 3, 3, floodfillcan));
  EXPECT_EQ(histories[id].count, 0);
}

TEST_F(Flood, WandSeedsFromTheMergedImage) {
  const int32_t id = Make(10, 4, 1, 1, 200, 0, 0, 0);
  // An opaque top layer over the left half; the bottom layer is current.
  ASSERT_EQ(CreateLayer(id, 5, 4, 0, 0, 255, 0), 2);
  images[id].layers[1].x = images[id].layers[1].y = 0;
  images[id].currentlayer = 1;
  InvalidateImage(id);
  waitwhilerender(id);
  ASSERT_NE(images[id].flattened, 0);
  ASSERT_TRUE(FloodFillAt(id, 1, 1, 1, floodwand));
  EXPECT_EQ(SelectionPixelGet(id, 4, 3), 255);
  EXPECT_EQ(SelectionPixelGet(id, 5, 0), 0);
}

TEST_F(Flood, WandNewModeReplacesOthersAddAndSelectedPixelsStopIt) {
  const int32_t id = Make(9, 3, 1, 1, 10, 10, 10, 0);
  for (int32_t y = 0; y < 3; ++y) Put(id, 4, y, Pixel(id, 250, 250, 0));  // a wall
  CompositeImage(id);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 8, 0, 8, 0, combinenew));
  SelectionMode = 1;
  ASSERT_TRUE(FloodFillAt(id, 1, 0, 0, floodwand));
  EXPECT_EQ(SelectionPixelGet(id, 8, 0), 0);  // replaced
  EXPECT_EQ(SelectionPixelGet(id, 3, 2), 255);
  EXPECT_EQ(SelectionPixelGet(id, 4, 0), 0);
  SelectionMode = 3;  // any mode but new adds
  ASSERT_TRUE(FloodFillAt(id, 1, 6, 1, floodwand));
  EXPECT_EQ(SelectionPixelGet(id, 3, 2), 255);
  EXPECT_EQ(SelectionPixelGet(id, 8, 2), 255);
  EXPECT_STREQ(histories[id].snapshots[histories[id].count - 1].name, "fill");
  // A column selected in the middle of an open field stops the spread.
  const int32_t open = Make(9, 3, 1, 1, 10, 10, 10, 0);
  CompositeImage(open);
  ASSERT_TRUE(CommitSelectionShape(open, shapecolumn, 4, 0, 4, 0, combinenew));
  SelectionMode = 2;
  ASSERT_TRUE(FloodFillAt(open, 1, 0, 1, floodwand));
  EXPECT_EQ(SelectionPixelGet(open, 3, 1), 255);
  EXPECT_EQ(SelectionPixelGet(open, 5, 1), 0);
}

TEST_F(Flood, FillStaysInsideTheSelectionAndIgnoresTransparencyWhenAsked) {
  const int32_t id = Make(8, 2, 1, 1, 10, 10, 10, 0);
  ASSERT_TRUE(CommitSelectionShape(id, shaperectangle, 0, 0, 3, 1, combinenew));
  SetPaintColorRGB(1, 0, 0, 255);
  EXPECT_FALSE(FloodFillAt(id, 1, 6, 0, floodfillcan));  // unselected press
  EXPECT_EQ(histories[id].count, 1);
  ASSERT_TRUE(FloodFillAt(id, 1, 1, 0, floodfillcan));
  EXPECT_EQ(Get(id, 3, 1)[2], 255);
  EXPECT_EQ(Get(id, 4, 1)[2], 10);
  Deselect(id);
  // Equal colours with another transparency on the right.
  for (int32_t x = 4; x < 8; ++x)
    Put(id, x, 0, Pixel(id, 0, 0, 200)), Put(id, x, 1, Pixel(id, 0, 0, 200));
  Put(id, 4, 0, Pixel(id, 0, 0, 200));
  std::vector<uint8_t> blue = Pixel(id, 0, 0, 200);
  blue[2] = 255;
  for (int32_t x = 4; x < 8; ++x) Put(id, x, 0, blue), Put(id, x, 1, blue);
  SetPaintColorRGB(1, 9, 9, 9);
  FillIgnoreAlpha = 0;
  ASSERT_TRUE(FloodFillAt(id, 1, 0, 0, floodfillcan));
  EXPECT_EQ(Get(id, 5, 0)[0], 0);
  FillIgnoreAlpha = 1;
  SetPaintColorRGB(1, 0, 0, 255);
  ASSERT_TRUE(FloodFillAt(id, 1, 0, 0, floodfillcan));
  SetPaintColorRGB(1, 77, 0, 255);
  ASSERT_TRUE(FloodFillAt(id, 1, 0, 0, floodfillcan));
  EXPECT_EQ(Get(id, 7, 1)[0], 77);
}

// A text layer's pixels are its rendered text: the fill can's press refuses
// it as the brushes do, and the same press on a raster layer fills.
TEST_F(Flood, TheFillCanRefusesATextLayer) {
  const int32_t id = Make(8, 4, 1, 1, 10, 10, 10, 0);
  static std::string said;
  said.clear();
  toolmessagehook = [](const std::string& text) { said = text; };
  ActiveTool = toolfill;
  SetPaintColorRGB(1, 0, 0, 255);
  tlayer& l = images[id].layers[0];
  l.kind = layertext, l.flags = textlayerflags;
  ToolPressAt(id, 2, 2, 2.0f, 2.0f);
  EXPECT_EQ(said, "Cannot use this tool on this layer because content is not directly editable.");
  EXPECT_EQ(Get(id, 2, 2)[2], 10);
  EXPECT_EQ(histories[id].count, 0);
  EXPECT_EQ(images[id].modified, 0);

  said.clear();
  l.kind = layerraster, l.flags = 1;
  ToolPressAt(id, 2, 2, 2.0f, 2.0f);
  EXPECT_EQ(said, "");
  EXPECT_EQ(Get(id, 7, 3)[2], 255);
  EXPECT_EQ(histories[id].count, 1);
  toolmessagehook = nullptr;
  ActiveTool = toolbrush;
}

}  // namespace
}  // namespace tobra

namespace tobra {
namespace {

// The anti-aliased paint by the pixel's difference to the fill colour.
TEST(FillSoftly, LaysTheFillOverByTheDifference) {
  const uint8_t fill[4] = {200, 100, 0, 0};
  struct tcase {
    uint8_t p[4];
    bool ignore;
    uint8_t want[4];
  } cases[] = {
      {{200, 100, 0, 0}, false, {200, 100, 0, 0}},     // u 0: t 255, left as it is
      {{0, 0, 255, 0}, false, {200, 100, 0, 0}},       // far: t 0, the fill, opaque
      {{190, 100, 0, 0}, false, {191, 100, 0, 0}},     // u 2: t 225 over opaque
      {{190, 100, 0, 255}, true, {200, 100, 0, 210}},  // u 3: the fill at t 210
      {{190, 100, 0, 255}, false, {200, 100, 0, 0}},   // the transparency counts: far
      {{190, 100, 0, 100}, true, {193, 100, 0, 82}},   // over a partly transparent pixel
  };
  for (const tcase& c : cases) {
    uint8_t p[4];
    std::memcpy(p, c.p, 4);
    FillSoftly(p, fill, c.ignore);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), std::vector<uint8_t>(c.want, c.want + 4))
        << int(c.p[0]) << "," << int(c.p[3]);
  }
}

}  // namespace
}  // namespace tobra
