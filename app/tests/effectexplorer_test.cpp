// The effect explorer: the thumbnail shrink per pixel layout, a category's
// effects run on the thumbnail (the source untouched), the pictures only
// of effects the image's layout allows, a click running the effect on the
// source, and closing back to the source.
#include "app/effectexplorer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "app/menus_effects.h"
#include "app/program.h"
#include "app/tests/app_support.h"
#include "effects/effects.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "plugins/effectdialog.h"
#include "plugins/effecthost.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "system/commandtable.h"

namespace tobra {
namespace {

// An image of a layout whose one layer holds pixel(x, y).
template <typename F>
int32_t MakeImage(int32_t w, int32_t h, int32_t mode, int32_t chsize, F pixel) {
  const int32_t id = CreateImage(w, h, "source", 72, 0, mode);
  EXPECT_NE(id, 0);
  timage& img = images[id];
  // The wider layout is set before the layer is created, so that its rows have room for it. RGB
  // goes from 4 to 8 bytes a pixel: three words, the transparency byte at offset 6 and one spare
  // byte.
  if (chsize == 2) {
    img.channelsize = 2;
    img.pixelsize = (img.channels + img.pixelpad) * 2;
  }
  EXPECT_NE(CreateLayer(id, w, h, 255, 255, 255, 0), 0);
  std::vector<uint8_t> row(size_t(w) * img.pixelsize);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) pixel(x, y, &row[size_t(x) * img.pixelsize]);
    // The third argument is the last byte's index, not a length: 240 pixels of 8 bytes give 1919.
    MemoryRowWrite(0, y, w * img.pixelsize - 1, Layer(img, 1).pixels, row.data());
  }
  return id;
}

// Reads the first layer's memory as it is stored, spare bytes included, so that comparing two
// results shows a change in any byte.
std::vector<uint8_t> LayerBytes(int32_t image) {
  const timage& img = images[image];
  const tlayer& l = Layer(const_cast<timage&>(img), 1);
  const size_t row = size_t(l.width) * img.pixelsize;
  std::vector<uint8_t> out(row * l.height);
  for (int32_t y = 0; y < l.height; ++y)
    MemoryRowRead(0, y, int32_t(row) - 1, l.pixels, &out[row * y]);
  return out;
}

// Places count from 1, as the explorer's command takes them, which leaves 0 free for a name that
// is not found.
int32_t CategoryOf(const char* name) {
  const std::vector<teffectcategory> c = GroupEffects();
  for (size_t k = 0; k < c.size(); ++k)
    if (c[k].name == name) return int32_t(k + 1);
  return 0;
}

int32_t EffectNamed(const char* name) {
  for (int32_t i = 1; i <= effectcount; ++i)
    if (effects[i]->name == name) return i;
  return 0;
}

class Explorer : public testing::AppDesktop {
 protected:
  void SetUp() override {
    AppDesktop::SetUp();
    HistoryUnitInit();
    // The module tables outlive a test, so they are emptied before the effects are registered
    // again.
    ClearModuleTables();
    compiledmodules.clear();
    EffectsInit();
    add_static();
    lastusedeffect = 0;
    previousimagehook = layersactiveimagehook;
    // With no Layers panel in the test, the hook answers with the active image; TearDown puts the
    // earlier one back.
    layersactiveimagehook = [] { return activeimage; };
  }
  void TearDown() override {
    // The hook goes first, so that no test's checks run during the teardown.
    explorerloophook = nullptr;
    CloseExplorer();
    // The freed parameters and the effect number go together, so the next test finds no last used
    // effect without its values.
    FreePluginParams(lastusedinfo);
    lastusedeffect = 0;
    layersactiveimagehook = previousimagehook;
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) {
        EraseHistory(id);
        images[id].modified = 0;
        DestroyImage(id);
      }
    activeimage = 0;
    testing::CloseAllWindows();
    ClearModuleTables();
    compiledmodules.clear();
    AppDesktop::TearDown();
  }
  int32_t (*previousimagehook)() = nullptr;
};

TEST_F(Explorer, TheShrinkAveragesEachChannelOfTheLayout) {
  // 16-bit RGB, 240 x 200: two source pixels across and down per thumbnail
  // pixel; every word and the transparency byte keep their own value.
  const int32_t rgb16 = MakeImage(240, 200, colormodergb, 2, [](int32_t x, int32_t, uint8_t* p) {
    // Columns alternate between 1000 and 1100, so each block of two averages to 1050, stored low
    // byte first as 1A 04. Averaging the bytes separately would give 922, which shows up a shrink
    // that ignores the word size.
    const uint16_t w[3] = {uint16_t(1000 + 100 * (x % 2)), 40000, 65535};
    std::memcpy(p, w, 6);
    p[6] = uint8_t(x % 2 ? 100 : 50);
  });
  // 8-bit grey, smaller than the thumbnail: repeated, not averaged.
  const int32_t grey = MakeImage(60, 50, colormodegrey, 1, [](int32_t x, int32_t y, uint8_t* p) {
    // The value tells which source pixel was taken: thumbnail pixel (9, 5) is halved and rounded
    // down to (4, 2), giving 6.
    p[0] = uint8_t(x + y);
    p[1] = 0;
  });
  const struct {
    int32_t source, x, y;
    std::vector<uint8_t> want;
  } cases[] = {
      {rgb16, 3, 7, {0x1A, 0x04, 0x40, 0x9C, 0xFF, 0xFF, 75, 0}},  // 1050, 40000, 65535
      {grey, 9, 5, {uint8_t(4 + 2), 0}},                           // source (4, 2)
  };
  for (const auto& c : cases) {
    const timage& src = images[c.source];
    const int32_t thumb = CreateImage(explorerwidth, explorerheight, "", 72, 0, src.colormode);
    // The thumbnail must have the source's pixel layout before its layer is created, as in
    // MakeImage.
    images[thumb].channelsize = src.channelsize;
    images[thumb].pixelsize = src.pixelsize;
    ASSERT_NE(CreateLayer(thumb, explorerwidth, explorerheight, 255, 255, 255, 255), 0);
    ShrinkIntoThumbnail(c.source, thumb);
    const std::vector<uint8_t> got = LayerBytes(thumb);
    // Byte offset of the pixel: for the 16-bit case at (3, 7), (7 * 120 + 3) * 8 = 6744.
    const size_t at = (size_t(c.y) * explorerwidth + c.x) * size_t(src.pixelsize);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + at, got.begin() + at + c.want.size()), c.want)
        << src.colormode;
  }
}

TEST_F(Explorer, ACategoryRunsOnTheThumbnailAndAClickOnTheSource) {
  // White with a black bar: blurring it changes the picture.
  const int32_t source = MakeImage(240, 200, colormodergb, 1, [](int32_t, int32_t y, uint8_t* p) {
    // Source rows 80 to 119 are black, which become rows 40 to 59 of the half-size thumbnail.
    const uint8_t v = y >= 80 && y < 120 ? 0 : 255;
    p[0] = p[1] = p[2] = v;
    p[3] = 0;
  });
  activeimage = source;
  const std::vector<uint8_t> before = LayerBytes(source);
  const int32_t blur = CategoryOf("Blur"), gaussian = EffectNamed("Gaussian blur");
  ASSERT_NE(blur, 0);
  ASSERT_NE(gaussian, 0);
  // These checks run inside RunCommand, while the explorer has the thumbnail as the active image.
  // An ASSERT here leaves only the lambda, so the window is checked again after the command. The
  // empty history means each effect started from the same plain thumbnail.
  explorerloophook = [](int32_t window) {
    ASSERT_EQ(window, explorer.window);
    ASSERT_NE(explorer.thumb, 0);
    EXPECT_EQ(activeimage, explorer.thumb);
    EXPECT_EQ(histories[explorer.thumb].count, 0) << "every run undone";
  };
  RunCommand("tobra_effect_explorer", blur);
  ASSERT_NE(explorer.window, 0);
  // Pictures are indexed by effect number, not by the effect's place in the category, and hold
  // three bytes a pixel.
  const std::vector<uint8_t>& pic = explorer.pictures[size_t(gaussian)];
  ASSERT_EQ(pic.size(), size_t(explorerwidth) * explorerheight * 3);
  // Across the bar's lower edge the blur leaves greys between black and white.
  bool between = false;
  // The bar ends at thumbnail row 60, so rows 55 to 64 straddle its edge. Unblurred, they would
  // hold only 0 and 255.
  for (int32_t y = 55; y < 65; ++y) {
    const uint8_t v = pic[(size_t(y) * explorerwidth + 10) * 3];
    between = between || (v > 10 && v < 245);
  }
  EXPECT_TRUE(between);
  EXPECT_EQ(LayerBytes(source), before);
  EXPECT_EQ(histories[source].count, 0);
  // Gaussian blur's cell (three a row, 128 x 116 apart): its effect with
  // its dialog on the source.
  const std::vector<int32_t> order = GroupEffects()[size_t(blur - 1)].effects;
  const int32_t cell = int32_t(std::find(order.begin(), order.end(), gaussian) - order.begin());
  ASSERT_LT(cell, int32_t(order.size()));
  // The point lies about the middle of the cell's picture. Cell 4, for example, is column 1, row
  // 1, so the click goes to (193, 171).
  ExplorerClick(5 + (cell % 3) * 128 + 60, 5 + (cell / 3) * 116 + 50);
  ASSERT_EQ(dialogeffect, gaussian);
  ASSERT_NE(effectdialog, 0);
  applyconfiguredeffect();
  // No main loop runs here, so the test gives the effect its turns itself, up to a bound that
  // keeps a stuck run from hanging it.
  for (int32_t turn = 0; turn < 100000 && runningeffects[source].running; ++turn) {
    ThreadEffects();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_EQ(histories[source].count, 1);
  EXPECT_NE(LayerBytes(source), before);
  // The thumbnail's number is taken before closing, to check afterwards that its image is gone.
  const int32_t thumb = explorer.thumb;
  CloseExplorer();
  EXPECT_EQ(activeimage, source);
  EXPECT_FALSE(images[thumb].inuse && thumb != source);
  EXPECT_EQ(lastusedeffect, 0);
}

TEST_F(Explorer, EffectsTheLayoutLacksGetNoPicture) {
  const int32_t grey = MakeImage(120, 100, colormodegrey, 1, [](int32_t x, int32_t, uint8_t* p) {
    p[0] = uint8_t(x);
    p[1] = 0;
  });
  activeimage = grey;
  explorerloophook = [](int32_t) {};
  RunCommand("tobra_effect_explorer", CategoryOf("Blur"));
  ASSERT_NE(explorer.window, 0);
  EXPECT_TRUE(explorer.pictures[size_t(EffectNamed("Gaussian blur"))].empty());
  // Counted after the explorer has opened, so the comparison below covers the click alone.
  const int32_t before = histories[grey].count;
  // A click in the first cell, whose effect grey does not allow either, must open no dialog and
  // add no history step.
  ExplorerClick(5 + 60, 5 + 50);
  EXPECT_EQ(effectdialog, 0);
  EXPECT_EQ(histories[grey].count, before);
}

}  // namespace
}  // namespace tobra
