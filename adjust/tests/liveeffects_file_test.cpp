// Live effects in the native format: every kind saved, opened again and
// drawn on open as it was drawn before the save.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "adjust/liveeffects.h"
#include "formats/formats.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "plugins/imageopen.h"
#include "plugins/imagesave.h"
#include "plugins/moduleoptions.h"
#include "plugins/registry.h"
#include "plugins/tests/host_support.h"
#include "system/config_keys.h"
#include "system/lookup_tables.h"
#include "system/resources.h"
#include "system/tob_sys.h"
#include "toolkit/filerequester.h"

namespace tobra {
namespace {

// Saving and opening go through global state, so the fixture registers formats and modules, sets
// the global switches and adds one pattern before a test runs, and undoes its own changes to the
// module options, unattended flag and pattern table afterwards.
class LiveEffectsFileTest : public testing::PluginHostFixture {
 protected:
  void SetUp() override {
    PluginHostFixture::SetUp();
    FormatsInit();
    add_static();
    ModuleOptionsInit(message);
    ColorManagement = 0;
    UnsupportedWarning = 0;
    unattendedsave = 1;
    PrecalcTables();
    LiveEffectsUnitInit();
    tpattern p;
    p.name = "checks";
    p.width = 2, p.height = 2;
    // Three bytes a pixel, row by row: white and black on top, (90, 20, 30) and (40, 200, 60)
    // below. Four different pixels make a shifted or mirrored tile show up in the comparison.
    p.pixels = {255, 255, 255, 0, 0, 0, 90, 20, 30, 40, 200, 60};
    PatternTable.push_back(p);
  }
  void TearDown() override {
    ModuleOptionsInit(nullptr);
    unattendedsave = 0;
    PatternTable.clear();
    PluginHostFixture::TearDown();
  }
  // The first differing pixel of two composites of an image, or "".
  std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                              int32_t width) {
    // The loop below indexes both buffers by the first one's length, so unequal sizes have to end
    // here.
    if (a.size() != b.size()) return "sizes differ";
    // A byte index is turned back into a position: with width 24, byte 101 belongs to pixel 25,
    // which is column 1 of row 1, and is that pixel's byte 1.
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i])
        return "pixel " + std::to_string(i / 4 % size_t(width)) + ", " +
               std::to_string(i / 4 / size_t(width)) + " byte " + std::to_string(i % 4) + ": " +
               std::to_string(a[i]) + " for " + std::to_string(b[i]);
    return "";
  }
  std::vector<uint8_t> Composite(int32_t image) {
    // The image is marked stale and the render waited for before its flattened plane is read, so
    // the bytes reflect the current effects and not an earlier render.
    InvalidateImage(image);
    waitwhilerender(image);
    const timage& img = images[image];
    std::vector<uint8_t> out(size_t(img.width) * img.height * 4);
    for (int32_t y = 0; y < img.height; ++y)
      MemoryRowRead(0, y, img.width * 4 - 1, img.flattened, &out[size_t(y) * img.width * 4]);
    return out;
  }
};

TEST_F(LiveEffectsFileTest, EveryKindIsDrawnWhenTheFileOpens) {
  // Kind numbers start at 1. A fresh image is built for each kind and destroyed at the end of the
  // round, so no effect meets another one's leftovers.
  for (int32_t kind = 1; kind <= livekindcount; ++kind) {
    const int32_t id = CreateImage(24, 20, "fx", 72.0f, 3, colormodergb);
    ASSERT_NE(id, 0);
    // A soft-edged square over a gradient background.
    std::vector<uint8_t> row(24 * 4);
    for (int32_t y = 0; y < 20; ++y) {
      for (int32_t x = 0; x < 24; ++x) {
        uint8_t* p = &row[size_t(x) * 4];
        // The largest values are 23 * 10 = 230 and 19 * 12 = 228, so neither ramp wraps. Byte 3 is
        // transparency: 0 is opaque and 255 is clear.
        p[0] = uint8_t(x * 10), p[1] = uint8_t(y * 12), p[2] = 90, p[3] = 0;
      }
      LayerPixelRowPut(id, 1, 0, y, 23, row.data());
    }
    ASSERT_EQ(CreateLayer(id, 16, 12, 255, 255, 255, 255), 2);
    tlayer& l = Layer(images[id], 2);
    l.x = 4, l.y = 4;
    images[id].currentlayer = 2;
    for (int32_t y = 0; y < 12; ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        uint8_t* p = &row[size_t(x) * 4];
        // The square covers columns 3 to 12 and rows 3 to 8 of the 16 x 12 layer. That leaves
        // three clear pixels on each side for effects that draw outside the shape; column 3 is
        // half transparent.
        const bool in = x >= 3 && x < 13 && y >= 3 && y < 9;
        p[0] = 200, p[1] = 40, p[2] = 10, p[3] = in ? uint8_t(x == 3 ? 128 : 0) : 255;
      }
      // The row goes in by image coordinates: the layer sits at (4, 4), so its 16 pixels run from
      // x 4 to 19 and its row y is image row y + 4.
      LayerPixelRowPut(id, 2, 4, y + 4, 19, row.data());
    }
    ASSERT_EQ(AppendLiveEffect(id, 2, kind), 1);
    if (kind == fxcolornoise)  // drawn anew on every render: amounts 0
      for (int32_t n = 1; n <= 4; ++n) SetLiveEffectParam(id, 2, 1, n, 0);
    if (kind == fxcolorfill) SetLiveEffectParam(id, 2, 1, 2, 99);
    // Parameter 263 is 64 by default, so 30 bends the curve and a file that lost the value would
    // draw differently.
    if (kind == fxcurves) SetLiveEffectParam(id, 2, 1, 263, 30);  // a red control point
    // A stroke's default size is 1; with 2 the reopened image matches only if the stored value is
    // used, not the default.
    if (kind == fxstroke) SetLiveEffectParam(id, 2, 1, 1, 2);
    int32_t x1, y1, x2, y2;
    // Called to prepare the effects' data from the pixels and parameters just set; the rectangle
    // it returns is not used.
    LiveEffectsReach(id, 2, x1, y1, x2, y2);
    const std::vector<uint8_t> before = Composite(id);
    const std::string file = "fx" + std::to_string(kind) + ".tb";
    SplitFileName(folder + "/" + file, currentdirectory, filemanagername);
    ASSERT_EQ(image_save_nrm(id, 0, 1), savewritten) << kind;
    // Neither the save nor the open call takes a path, so the name travels through these two
    // globals. It is set again here so that the open does not depend on what the save left in
    // them.
    SplitFileName(folder + "/" + file, currentdirectory, filemanagername);
    const int32_t again = ImageOpen(0, 0, 0, 0);
    ASSERT_TRUE(again != 0 && images[again].inuse) << kind;
    ASSERT_EQ(images[again].layercount, 2);
    const tlayer& lb = Layer(images[again], 2);
    ASSERT_EQ(lb.effectcount, 1);
    EXPECT_EQ(lb.effects[0].kind, kind);
    // The two gradient kinds have no renderer, so their processor stays null after loading. Their
    // kind number must still survive the file.
    const bool renders = kind != fxgradientfill && kind != fxgradientoverlay;
    EXPECT_EQ(lb.effects[0].processor != nullptr, renders) << kind;
    EXPECT_EQ(FirstDifference(Composite(again), before, 24), "") << LiveEffectName(kind);
    EraseHistory(id);
    EraseHistory(again);
    DestroyImage(again);
    DestroyImage(id);
  }
}

// A stack of effects on one layer and an adjustment layer above it come
// back in order and draw as before. With TOBRA_SCREENSHOT_DIR set the file
// is also left there, for a person to open in the program.
TEST_F(LiveEffectsFileTest, AStackOfEffectsAndAnAdjustmentLayerOpenAsSaved) {
  const int32_t id = CreateImage(320, 240, "stack", 72.0f, 3, colormodergb);
  ASSERT_NE(id, 0);
  std::vector<uint8_t> row(320 * 4);
  for (int32_t y = 0; y < 240; ++y) {
    for (int32_t x = 0; x < 320; ++x) {
      uint8_t* p = &row[size_t(x) * 4];
      const int32_t dx = x - 110, dy = y - 120;
      // The disc has radius 60 around (110, 120), so it spans columns 51 to 169 and leaves a clear
      // gap before the box at 190. Round and straight edges are thus both tested without touching.
      const bool disc = dx * dx + dy * dy < 60 * 60;
      const bool box = x >= 190 && x < 280 && y >= 60 && y < 180;
      p[0] = disc ? 230 : 40, p[1] = disc ? 160 : 120, p[2] = disc ? 20 : 220;
      p[3] = disc || box ? 0 : 255;
    }
    LayerPixelRowPut(id, 1, 0, y, 319, row.data());
  }
  const int32_t kinds[] = {fxdropshadow, fxstroke, fxbevel};
  for (int32_t kind : kinds) ASSERT_NE(AppendLiveEffect(id, 1, kind), 0);
  // The accessors count effects from 1, so 2 is the stroke, although it is kinds[1] in the array
  // above.
  SetLiveEffectParam(id, 1, 2, 1, 3);    // stroke size 3
  SetLiveEffectParam(id, 1, 2, 3, 255);  // red
  int32_t x1, y1, x2, y2;
  LiveEffectsReach(id, 1, x1, y1, x2, y2);  // prepared again after the change
  // The layer is created with pixels, which are then released because an adjustment layer has
  // none. At y 120 with height 120 it spans rows 120 to 239, so its saved position matters to the
  // picture.
  const int32_t adj = CreateLayer(id, 320, 120, 255, 255, 255, 255);
  ASSERT_EQ(adj, 2);
  DeallocateMemory(Layer(images[id], adj).pixels);
  Layer(images[id], adj).kind = layeradjustment;
  Layer(images[id], adj).y = 120;
  ASSERT_EQ(AppendLiveEffect(id, adj, fxinvert), 1);
  const std::vector<uint8_t> before = Composite(id);
  SplitFileName(folder + "/stack.tb", currentdirectory, filemanagername);
  ASSERT_EQ(image_save_nrm(id, 0, 1), savewritten);
  // Without overwrite_existing the copy would fail on a second run, when the target is already
  // there.
  if (const char* dir = std::getenv("TOBRA_SCREENSHOT_DIR"))
    std::filesystem::copy_file(folder + "/stack.tb", std::string(dir) + "/liveeffects.tb",
                               std::filesystem::copy_options::overwrite_existing);
  SplitFileName(folder + "/stack.tb", currentdirectory, filemanagername);
  const int32_t again = ImageOpen(0, 0, 0, 0);
  ASSERT_TRUE(again != 0 && images[again].inuse);
  // Asserted first because the next line indexes three effects, here from 0.
  ASSERT_EQ(Layer(images[again], 1).effectcount, 3);
  for (int32_t e = 0; e < 3; ++e) EXPECT_EQ(Layer(images[again], 1).effects[e].kind, kinds[e]);
  EXPECT_EQ(FirstDifference(Composite(again), before, 320), "");
  EraseHistory(id);
  EraseHistory(again);
  DestroyImage(again);
  DestroyImage(id);
}

}  // namespace
}  // namespace tobra
