// Brush dabs on the grey edit targets: a layer mask and the selection are
// shown as grey pixels in every layout, so the same dab writes the same
// bytes whatever the image's colour mode and depth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/memory.h"
#include "tools/brushes.h"
#include "tools/dabs.h"
#include "tools/paintcolor.h"
#include "tools/stroke.h"
#include "tools/tests/tools_support.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

class GreyTargetDabs : public toolstest::ImageFixture {
 protected:
  void TearDown() override {
    BrushTable.clear();
    ImageFixture::TearDown();
  }
  // The target's bytes after a hard and a soft dab of the paint colour
  // (200, 10, 10) on a layer of the layout whose mask or selection is 40.
  std::vector<uint8_t> Dabbed(int32_t mode, int32_t channelsize, int32_t target) {
    constexpr int32_t side = 24;
    const int32_t id = Make(side, side, mode, channelsize);
    timage& img = images[id];
    tlayer& l = Layer(img, 1);
    const uint8_t grey = 40;
    if (target == 1) {
      l.maskpresent = 1;
      EXPECT_EQ(AllocateMemory(l.mask, int64_t(side) * side, side), 1);
      SetMemoryPattern(l.mask, &grey, 1);
    } else {
      Select(id, grey);
    }
    img.edittarget = target;
    SetPaintColorRGB(1, 200, 10, 10);
    tdabproc dab = nullptr;
    PaintImage = id;
    for (const int32_t hardness : {255, 128}) {
      tbrush b;
      b.size = 9;
      b.hardness = hardness;
      BrushTable.assign(1, b);
      RebuildBrushMask(1);
      ActiveBrush = 1;
      SetupBrushDab(dab);
      PrevDabX = PrevDabY = nodab;
      dab(hardness == 255 ? 6 : 17, 12);
    }
    std::vector<uint8_t> bytes(size_t(side) * side);
    for (int32_t y = 0; y < side; ++y) {
      if (target == 1) LayerMaskRowGet(id, 1, 0, y, side - 1, &bytes[size_t(y) * side]);
      else SelectionRowGet(id, 0, y, side - 1, &bytes[size_t(y) * side]);
    }
    DestroyImage(id);
    return bytes;
  }
};

TEST_F(GreyTargetDabs, EveryLayoutWritesTheSameMaskAndSelection) {
  for (const int32_t target : {1, 2}) {
    const std::vector<uint8_t> rgb = Dabbed(colormodergb, 1, target);
    // The hard dab's centre is the colour's mean: (200 + 10 + 10) div 3.
    EXPECT_EQ(rgb[size_t(12) * 24 + 6], 73) << "target " << target;
    int32_t partial = 0;
    for (uint8_t v : rgb) partial += v > 40 && v < 73;
    EXPECT_GT(partial, 10) << "the soft dab mixes";
    for (int32_t li = 0; li < pixellayoutcount; ++li) {
      const tpixellayout& p = pixellayouts[li];
      EXPECT_EQ(Dabbed(p.colormode, p.channelsize, target), rgb)
          << p.modename << " " << p.channelsize << ", target " << target;
    }
  }
}

}  // namespace
}  // namespace tobra
