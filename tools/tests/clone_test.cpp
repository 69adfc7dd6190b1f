// The stamp's dab: source pixels copied by the mask and their own opacity
// in every layout, and the sources it must refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "tools/brushes.h"
#include "tools/canvasclick.h"
#include "tools/clone.h"
#include "tools/dabs.h"
#include "tools/stroke.h"
#include "tools/tests/tools_support.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

class CloneDabs : public toolstest::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    toolmessagehook = [](const std::string& text) { said = text; };
    said.clear();
    CloneAllLayers = 0;
    BrushFadeout = 0;
    BrushSpacing = 0;
  }
  void TearDown() override {
    toolmessagehook = nullptr;
    BrushTable.clear();
    CloneSourceState = CloneSourceImage = CloneSourceLayer = 0;
    CloneOffsetX = CloneOffsetY = 0;
    BrushFadeout = 0;
    ImageFixture::TearDown();
  }
  static void Brush(int32_t w, uint8_t v) {
    tbrush b;
    b.width = w, b.height = 1;
    b.mask.assign(size_t(w), v);
    b.hasmask = true;
    BrushTable.assign(1, b);
    ActiveBrush = 1;
  }
  // An image of layout li, width w, with layer 1 (painted) set to paint and
  // layer 2 (the source, pixels shifted 2 to the right) to source.
  int32_t TwoLayers(int32_t li, int32_t w, const std::vector<uint8_t>& paint,
                    const std::vector<uint8_t>& source) {
    const tpixellayout& p = pixellayouts[li];
    const int32_t id = Make(w, 1, p.colormode, p.channelsize);
    EXPECT_EQ(CreateLayer(id, w, 1, 255, 255, 255, 255), 2);
    for (int32_t x = 0; x < w; ++x) {
      std::vector<uint8_t> a = paint, b = source;
      a.resize(size_t(p.pixelsize)), b.resize(size_t(p.pixelsize));
      LayerRowPut(id, 1, x, 0, x, a.data());
      LayerRowPut(id, 2, x, 0, x, b.data());
    }
    images[id].currentlayer = 1;
    CloneSourceState = 2;
    CloneSourceImage = id, CloneSourceLayer = 2;
    CloneOffsetX = 2, CloneOffsetY = 0;
    PaintImage = id;
    PrevDabX = PrevDabY = nodab;
    DabCount = 0;
    return id;
  }
  std::vector<uint8_t> Pixel(int32_t id, int32_t x) {
    const tpixellayout& p =
        pixellayouts[PixelLayoutIndex(images[id].colormode, images[id].channelsize)];
    const std::vector<uint8_t> row = Row(id, 0);
    return {row.begin() + x * p.pixelsize, row.begin() + x * p.pixelsize + p.transparency + 1};
  }
  static std::vector<uint8_t> Colour(int32_t li, uint8_t base, uint8_t t) {
    std::vector<uint8_t> b(size_t(pixellayouts[li].pixelsize), 0);
    for (int32_t k = 0; k < pixellayouts[li].transparency; ++k) b[size_t(k)] = uint8_t(base + k);
    b[size_t(pixellayouts[li].transparency)] = t;
    return b;
  }
  static std::string said;
};
std::string CloneDabs::said;

TEST_F(CloneDabs, AnOpaqueSourceIsCopiedAndAClearOneCopiesNothingInEveryLayout) {
  for (int32_t li = 0; li < pixellayoutcount; ++li) {
    const std::string what =
        std::string(pixellayouts[li].modename) + " " + std::to_string(pixellayouts[li].channelsize);
    const int32_t tp = pixellayouts[li].transparency;
    // A wide brush: the source row is as wide as the brush, in the layout.
    Brush(41, 255);
    int32_t id = TwoLayers(li, 60, Colour(li, 20, 0), Colour(li, 90, 0));
    CloneDab(30, 0);
    std::vector<uint8_t> want = Colour(li, 90, 0);
    want.resize(size_t(tp + 1));
    EXPECT_EQ(Pixel(id, 30), want) << what;
    EXPECT_EQ(Pixel(id, 10), want) << what;
    DestroyImage(id);
    id = TwoLayers(li, 60, Colour(li, 20, 0), Colour(li, 90, 255));
    CloneDab(30, 0);
    want = Colour(li, 20, 0);
    want.resize(size_t(tp + 1));
    EXPECT_EQ(Pixel(id, 30), want) << what << ": a clear source";
    DestroyImage(id);
  }
}

TEST_F(CloneDabs, TheSourcesOpacityTheMaskAndTheFadeWeighTheCopy) {
  struct tcase {
    uint8_t sourcet, v;
    int32_t fadeout, dabcount;
    std::vector<uint8_t> expected;
  };
  // Painted (200, 200, 200) opaque, source (10, 20, 30): opacity
  // round(v (255 - s) / 255) laid over the pixel.
  const tcase cases[] = {
      {128, 255, 0, 0, {105, 110, 115, 0}},  // transparency 128
      {0, 128, 0, 0, {105, 110, 115, 0}},
      {0, 255, 10, 0, {10, 20, 30, 0}},       // the first dab has no fade
      {0, 255, 10, 255, {200, 200, 200, 0}},  // the fade has reached 255
      {255, 255, 0, 0, {200, 200, 200, 0}},
  };
  Brush(1, 0);
  for (const tcase& c : cases) {
    BrushTable[0].mask = {c.v};
    const int32_t id = TwoLayers(layoutrgb8, 8, {200, 200, 200, 0}, {10, 20, 30, c.sourcet});
    BrushFadeout = c.fadeout;
    DabCount = c.dabcount;
    CloneDab(4, 0);
    EXPECT_EQ(Pixel(id, 4), c.expected) << int(c.sourcet) << " " << int(c.v) << " " << c.fadeout;
    DestroyImage(id);
  }
}

TEST_F(CloneDabs, AllLayersOfItsOwnImageCloneTheCopyTakenAtTheStrokesStart) {
  // One layer: the merged read is the painted layer itself, so without the
  // copy the second dab clones the first one's paint.
  Brush(1, 255);
  for (const bool copy : {false, true}) {
    const int32_t id = Make(8, 1, colormodergb, 1);
    ASSERT_EQ(images[id].flattened, 0);
    for (int32_t x = 0; x < 8; ++x) {
      uint8_t p[4] = {uint8_t(x * 30), 7, 9, 0};
      LayerRowPut(id, 1, x, 0, x, p);
    }
    CloneSourceState = 2;
    CloneSourceImage = id, CloneSourceLayer = 1;
    CloneOffsetX = 2, CloneOffsetY = 0;
    PaintImage = id;
    PrevDabX = PrevDabY = nodab;
    CloneAllLayers = 1;
    if (copy) TakeCloneMergedCopy(id);
    EXPECT_EQ(CloneMergedCopy != 0, copy);
    CloneDab(4, 0);
    CloneDab(6, 0);
    EXPECT_EQ(Pixel(id, 4), (std::vector<uint8_t>{60, 7, 9, 0}));
    EXPECT_EQ(Pixel(id, 6)[0], copy ? 120 : 60) << (copy ? "the copy" : "the live layer");
    ReleaseCloneMergedCopy();
    EXPECT_EQ(CloneMergedCopy, 0);
    DestroyImage(id);
  }
  // Another image's source, or one layer cloned: no copy.
  const int32_t a = TwoLayers(layoutrgb8, 4, {0, 0, 0, 0}, {0, 0, 0, 0});
  const int32_t b = Make(4, 1, colormodergb, 1);
  CloneAllLayers = 1;
  TakeCloneMergedCopy(b);
  EXPECT_EQ(CloneMergedCopy, 0);
  CloneAllLayers = 0;
  TakeCloneMergedCopy(a);
  EXPECT_EQ(CloneMergedCopy, 0);
  CloneAllLayers = 0;
}

TEST_F(CloneDabs, AGoneOrForeignSourceIsRefusedAndPaintsNothing) {
  Brush(3, 255);
  const int32_t id = TwoLayers(layoutrgb8, 8, {200, 200, 200, 0}, {10, 20, 30, 0});
  const int32_t hdr = Make(8, 1, colormodehdr, 4);
  tdabproc dab = nullptr;
  // Another layout: its 16-byte pixels must not be read as 4-byte ones.
  CloneSourceImage = hdr, CloneSourceLayer = 1;
  EXPECT_FALSE(CloneSourceUsable(id));
  assign_clonetool(dab);
  EXPECT_EQ(dab, nullptr);
  EXPECT_FALSE(said.empty());
  CloneDab(4, 0);
  EXPECT_EQ(Pixel(id, 4), (std::vector<uint8_t>{200, 200, 200, 0}));
  // The source layer deleted since it was chosen.
  CloneSourceImage = id, CloneSourceLayer = 3;
  said.clear();
  assign_clonetool(dab);
  EXPECT_EQ(dab, nullptr);
  EXPECT_EQ(said, "!First select clone source by right clicking in image.");
  PrevDabX = nodab;
  CloneDab(4, 0);
  EXPECT_EQ(Pixel(id, 4), (std::vector<uint8_t>{200, 200, 200, 0}));
  // The source image closed.
  CloneSourceState = 2, CloneSourceLayer = 2, CloneSourceImage = hdr;
  DestroyImage(hdr);
  EXPECT_FALSE(CloneSourceUsable(id));
  // A usable source sets the dab.
  CloneSourceState = 2, CloneSourceImage = id, CloneSourceLayer = 2;
  assign_clonetool(dab);
  EXPECT_EQ(dab, CloneDab);
}

}  // namespace
}  // namespace tobra
