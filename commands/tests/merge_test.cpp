// Layers made one: the merge of one layer onto the one below per pixel
// layout against the over rule written out here, the upper layer's mask,
// content outside the lower layer, the single undo step; Merge visible and
// Flatten layers against the composite, their questions and refusal.
#include "commands/merge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "commands/tests/layouts_support.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "system/commandtable.h"

namespace tobra {
namespace {

using testsupport::modes;
using testsupport::Pixel;
using testsupport::tmodecase;

double Channel(const tpixellayout& lay, const uint8_t* p, int32_t k) {
  if (lay.channelsize == 1) return p[k];
  if (lay.channelsize == 2) {
    uint16_t v;
    std::memcpy(&v, p + 2 * k, 2);
    return v;
  }
  float f;
  std::memcpy(&f, p + 4 * k, 4);
  return f;
}

std::vector<double> Colours(const tpixellayout& lay, int32_t seed) {
  std::vector<double> c;
  for (int32_t k = 0; k < lay.colours; ++k) {
    const int32_t v = (41 * (k + 1) + 67 * seed) % 251;
    c.push_back(lay.channelsize == 1 ? v : lay.channelsize == 2 ? v * 257 + k : v / 250.0);
  }
  return c;
}

class MergeTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    MergeCommandsInit();
    active = 0;
    asked = 0;
    answer = true;
    told.clear();
    layersactiveimagehook = [] { return active; };
    mergequestionhook = [](const std::string&) {
      ++asked;
      return answer;
    };
    mergemessagehook = [](const std::string& text) { told = text; };
  }
  void TearDown() override {
    for (int32_t id : made) EraseHistory(id);
    layersactiveimagehook = nullptr;
    mergequestionhook = nullptr;
    mergemessagehook = nullptr;
    DocumentFixture::TearDown();
  }
  std::vector<uint8_t> At(int32_t image, int32_t layer, int32_t x, int32_t y) {
    std::vector<uint8_t> p(size_t(images[image].pixelsize));
    LayerTargetRowGet(image, layer, editpixels, x, y, x, p.data());
    return p;
  }
  void Undo(int32_t image) {
    int32_t x1, y1, x2, y2;
    ASSERT_TRUE(Back(image, x1, y1, x2, y2));
  }
  static int32_t active, asked;
  static bool answer;
  static std::string told;
};
int32_t MergeTest::active = 0, MergeTest::asked = 0;
bool MergeTest::answer = true;
std::string MergeTest::told;

// Upper pixels of transparency 0, 128 and 255 at layer transparency 0 over
// an opaque lower layer, and one at 128 over a transparent lower pixel, in
// every layout: opaque replaces, 128 moves each channel by 127/255 of the
// difference (rounded in the integer layouts), 255 leaves the pixel, and
// over nothing the colour comes with the transparency.
TEST_F(MergeTest, UpperPixelsOverTheLowerLayerInEveryLayout) {
  const uint8_t tvals[] = {0, 128, 255};
  for (const tmodecase& m : modes) {
    SCOPED_TRACE(std::to_string(m.mode) + "/" + std::to_string(m.chsize));
    const tpixellayout& lay = pixellayouts[PixelLayoutIndex(m.mode, m.chsize)];
    const int32_t id = NewImage(4, 1, m.mode, m.chsize);
    const std::vector<double> lc = Colours(lay, 2), uc = Colours(lay, 5);
    AddLayer(id, 4, 1, 0, 0, Pixel(m.mode, m.chsize, lc, 0));
    LayerPixelRowPut(id, 1, 3, 0, 3, Pixel(m.mode, m.chsize, lc, 255).data());
    const int32_t up = AddLayer(id, 4, 1, 0, 0, Pixel(m.mode, m.chsize, uc, 0));
    for (int32_t x = 0; x < 4; ++x)
      LayerPixelRowPut(id, up, x, 0, x, Pixel(m.mode, m.chsize, uc, x < 3 ? tvals[x] : 128).data());
    active = id;
    ASSERT_TRUE(RunCommand("mergedown", 0));
    ASSERT_EQ(images[id].layercount, 1);
    EXPECT_EQ(images[id].currentlayer, 1);
    for (int32_t x = 0; x < 4; ++x) {
      SCOPED_TRACE(x);
      const std::vector<uint8_t> p = At(id, 1, x, 0);
      const uint8_t t = p[size_t(lay.transparency)];
      EXPECT_EQ(t, x == 3 ? 128 : 0);
      for (int32_t k = 0; k < lay.colours; ++k) {
        double want = x == 0 || x == 3 ? uc[size_t(k)] : x == 2 ? lc[size_t(k)] : 0;
        if (x == 1) {
          const double move = (uc[size_t(k)] - lc[size_t(k)]) * 127.0 / 255.0;
          want = lc[size_t(k)] + (lay.channelsize == 4 ? move : std::round(move));
        }
        EXPECT_NEAR(Channel(lay, p.data(), k), want, lay.channelsize == 4 ? 1e-5 : 0.5) << k;
      }
    }
  }
}

// The upper layer's mask weighs its pixels as in the composite: hidden
// pixels leave the lower layer, shown ones replace it.
TEST_F(MergeTest, UpperMaskHidesWhatItHides) {
  const int32_t id = NewImage(4, 1, colormodergb);
  AddLayer(id, 4, 1, 0, 0, {10, 20, 30, 0});
  const int32_t up = AddLayer(id, 4, 1, 0, 0, {200, 100, 50, 0});
  tlayer& l = Layer(images[id], up);
  ASSERT_EQ(1, AllocateMemory(l.mask, 4, 4));
  l.maskpresent = l.maskenabled = 1;
  const uint8_t mask[4] = {0, 255, 0, 255};
  ASSERT_EQ(1, MemoryRowWrite(0, 0, 3, l.mask, mask));
  active = id;
  ASSERT_TRUE(RunCommand("mergedown", 0));
  EXPECT_EQ(At(id, 1, 0, 0), (std::vector<uint8_t>{10, 20, 30, 0}));
  EXPECT_EQ(At(id, 1, 1, 0), (std::vector<uint8_t>{200, 100, 50, 0}));
  EXPECT_EQ(At(id, 1, 2, 0), (std::vector<uint8_t>{10, 20, 30, 0}));
}

// An upper layer beside the lower one: the lower layer grows to hold it
// instead of losing the pixels, and keeps its own where they were.
TEST_F(MergeTest, LowerLayerGrowsToHoldTheUpperPixels) {
  const int32_t id = NewImage(8, 4, colormodergb);
  AddLayer(id, 8, 4, 0, 0, {1, 2, 3, 0});
  const int32_t low = AddLayer(id, 3, 2, 1, 1, {10, 20, 30, 0});
  AddLayer(id, 3, 3, 4, 0, {200, 100, 50, 0});
  ASSERT_EQ(low, 2);
  active = id;
  ASSERT_TRUE(RunCommand("mergedown", 0));
  ASSERT_EQ(images[id].layercount, 2);
  const tlayer& l = Layer(images[id], 2);
  EXPECT_EQ(l.x, 1);
  EXPECT_EQ(l.y, 0);
  EXPECT_EQ(l.width, 6);
  EXPECT_EQ(l.height, 3);
  EXPECT_EQ(At(id, 2, 6, 0), (std::vector<uint8_t>{200, 100, 50, 0}));
  EXPECT_EQ(At(id, 2, 2, 1), (std::vector<uint8_t>{10, 20, 30, 0}));
  EXPECT_EQ(At(id, 2, 1, 0)[3], 255);  // grown, nothing there
  waitwhilerender(id);
  EXPECT_EQ(FlatRow(id, 0)[6 * 4], 200);
}

// The key's merge and the menu's are one undo step that gives both layers
// back as they were, the lower one at its old size.
TEST_F(MergeTest, MergeIsUndoneInOneStep) {
  for (const char* name : {"MergeLayerIntoBelow", "mergedown"}) {
    SCOPED_TRACE(name);
    const int32_t id = NewImage(6, 2, colormodergb);
    AddLayer(id, 2, 2, 0, 0, {10, 20, 30, 0});
    AddLayer(id, 2, 2, 4, 0, {200, 100, 50, 64});
    active = id;
    const int32_t before = histories[id].count;
    ASSERT_TRUE(RunCommand(name, id));
    ASSERT_EQ(images[id].layercount, 1);
    ASSERT_GT(histories[id].count, before);
    Undo(id);
    EXPECT_EQ(histories[id].count, before);
    ASSERT_EQ(images[id].layercount, 2);
    EXPECT_EQ(Layer(images[id], 1).width, 2);
    EXPECT_EQ(Layer(images[id], 1).x, 0);
    EXPECT_EQ(At(id, 1, 0, 0), (std::vector<uint8_t>{10, 20, 30, 0}));
    EXPECT_EQ(Layer(images[id], 2).x, 4);
    EXPECT_EQ(At(id, 2, 5, 1), (std::vector<uint8_t>{200, 100, 50, 64}));
  }
}

TEST_F(MergeTest, BottomLayerMergesNothing) {
  const int32_t id = NewImage(2, 2, colormodergb);
  AddLayer(id, 2, 2, 0, 0, {10, 20, 30, 0});
  images[id].currentlayer = 1;
  active = id;
  const int32_t before = histories[id].count;
  EXPECT_FALSE(RunCommand("mergedown", 0));
  EXPECT_EQ(images[id].layercount, 1);
  EXPECT_EQ(histories[id].count, before);
}

// Flatten and Merge visible copy the composite of the last change, with
// the questions they ask; hidden layers stay below "Merged" in order or
// go with the flatten; one undo gives every layer back.
TEST_F(MergeTest, FlattenCopiesTheRenderedComposite) {
  struct tcase {
    int32_t visibleonly;
    bool hidemiddle;
    int32_t questions, layers;
    const char* name;
  } cases[] = {
      {0, false, 0, 1, "Background"},
      {0, true, 1, 1, "Background"},
      {1, false, 1, 1, "Merged"},
      {1, true, 1, 2, "Merged"},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(std::to_string(c.visibleonly) + (c.hidemiddle ? " hidden" : ""));
    const int32_t id = NewImage(5, 3, colormodergb);
    AddLayer(id, 5, 3, 0, 0, {10, 20, 30, 0});
    const int32_t mid = AddLayer(id, 3, 3, 1, 0, {90, 90, 90, 0});
    const int32_t top = AddLayer(id, 7, 1, -1, 1, {200, 100, 50, 128});
    Layer(images[id], mid).visible = c.hidemiddle ? 0 : 1;
    waitwhilerender(id);
    // A change the composite does not show yet.
    LayerPixelRowPut(id, top, 2, 1, 2, std::vector<uint8_t>{0, 255, 0, 0}.data());
    InvalidateImage(id);
    active = id;
    asked = 0;
    ASSERT_TRUE(RunCommand("flattenlayers", c.visibleonly));
    EXPECT_EQ(asked, c.questions);
    const int32_t rows[] = {0, 1, 2};
    std::vector<std::vector<uint8_t>> want;
    for (int32_t y : rows) want.push_back(FlatRow(id, y));
    ASSERT_EQ(images[id].layercount, c.layers);
    EXPECT_EQ(images[id].currentlayer, c.layers);
    const tlayer& l = Layer(images[id], c.layers);
    EXPECT_STREQ(l.name, c.name);
    EXPECT_EQ(l.x, 0);
    EXPECT_EQ(l.width, 5);
    EXPECT_EQ(l.height, 3);
    EXPECT_EQ(l.transparency, 0);
    EXPECT_EQ(l.visible, 1);
    if (c.layers == 2) { EXPECT_EQ(Layer(images[id], 1).visible, 0); }
    EXPECT_EQ(At(id, c.layers, 2, 1), (std::vector<uint8_t>{0, 255, 0, 0}));
    std::vector<uint8_t> row(5 * 4);
    for (int32_t y : rows) {
      LayerTargetRowGet(id, c.layers, editpixels, 0, y, 4, row.data());
      EXPECT_EQ(row, want[size_t(y)]) << y;
    }
    Undo(id);
    ASSERT_EQ(images[id].layercount, 3);
    EXPECT_EQ(Layer(images[id], 3).x, -1);
    EXPECT_EQ(At(id, 3, 2, 1), (std::vector<uint8_t>{0, 255, 0, 0}));
  }
}

TEST_F(MergeTest, FlattenRefusalsAndNo) {
  const int32_t id = NewImage(2, 2, colormodergb);
  AddLayer(id, 2, 2, 0, 0, {10, 20, 30, 0});
  AddLayer(id, 2, 2, 0, 0, {10, 20, 30, 0});
  Layer(images[id], 1).visible = Layer(images[id], 2).visible = 0;
  active = id;
  const int32_t before = histories[id].count;
  EXPECT_FALSE(flattenlayers(id, true));
  EXPECT_EQ(told, "Atleast one layer must be visible.");
  EXPECT_EQ(asked, 0);
  answer = false;
  EXPECT_FALSE(flattenlayers(id, false));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(images[id].layercount, 2);
  EXPECT_EQ(histories[id].count, before);
}

}  // namespace
}  // namespace tobra
