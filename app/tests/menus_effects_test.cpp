// The Effects drop-down: grouping and sorting of the effect table, items
// enabled by what the image needs, a run from the menu and its repeat with
// Ctrl+F through the main loop.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/effectexplorer.h"
#include "app/mainloop.h"
#include "app/menus_effects.h"
#include "app/menus_file.h"
#include "app/menus_table.h"
#include "app/program.h"
#include "app/tests/app_support.h"
#include "app/tests/effect_menu_support.h"
#include "effects/effects.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"
#include "plugins/effectdialog.h"
#include "plugins/effecthost.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "system/config_keys.h"
#include "system/commandtable.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"
#include "toolkit/menus.h"

namespace tobra {
namespace {

using testing::CategoryEffects;
using testing::CategoryPlace;
using testing::EffectIdOf;
using testing::FillNoise;
using testing::FinishRun;
using testing::MenuIdOf;
using testing::Pixels;
using testing::RunAtDefaults;

class EffectsMenu : public testing::AppDesktop {
 protected:
  int32_t (*previousimagehook)() = nullptr;
  void SetUp() override {
    AppDesktop::SetUp();
    HistoryUnitInit();
    ClearModuleTables();
    compiledmodules.clear();
    EffectsInit();
    add_static();
    lastusedeffect = 0;
    EffectsMenuInit();  // over the test's own condition hook
    previousimagehook = layersactiveimagehook;
    layersactiveimagehook = [] { return activeimage; };
  }
  void TearDown() override {
    FreePluginParams(lastusedinfo);
    lastusedeffect = 0;
    layersactiveimagehook = previousimagehook;
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) images[id].modified = 0;
    testing::CloseAllWindows();
    ClearModuleTables();
    compiledmodules.clear();
    AppDesktop::TearDown();
  }
};

TEST_F(EffectsMenu, CategoriesMatchWithoutCaseAndSortByName) {
  // Extra rows of another module: a category written in other cases, one
  // of its own.
  const struct {
    const char* name;
    const char* category;
  } extra[] = {{"Zoom", "blur"}, {"Alpha", "BLUR"}, {"Wave", "Artistic"}};
  for (const auto& x : extra) {
    teffect* e = new teffect();
    e->name = x.name;
    e->category = x.category;
    effects[++effectcount] = e;
  }
  const std::vector<teffectcategory> c = GroupEffects();
  for (size_t i = 1; i < c.size(); ++i) EXPECT_LT(c[i - 1].name, c[i].name);
  const int32_t artistic = CategoryPlace("Artistic"), blurs = CategoryPlace("Blur"),
                others = CategoryPlace("Other");
  ASSERT_TRUE(artistic && blurs && others);
  EXPECT_EQ(
      std::count_if(c.begin(), c.end(), [](const teffectcategory& k) { return k.name == "Blur"; }),
      1);
  std::vector<std::string> blur, other;
  bool wave = false;
  for (int32_t e : c[size_t(blurs - 1)].effects) blur.push_back(effects[e]->name);
  for (int32_t e : c[size_t(others - 1)].effects) other.push_back(effects[e]->name);
  for (int32_t e : c[size_t(artistic - 1)].effects) wave = wave || effects[e]->name == "Wave";
  EXPECT_TRUE(wave);
  EXPECT_EQ(blur,
            (std::vector<std::string>{"Alpha", "Area blur", "Blur", "Cross blur", "Depth of field",
                                      "Diagonal blur", "Fire blur", "Gaussian blur", "Motion blur",
                                      "Radial blur", "Smart blur", "Zoom", "Zoom blur"}));
  EXPECT_EQ(other, (std::vector<std::string>{"Add noise", "Custom filter 3x3", "Custom filter 5x5",
                                             "Detect edges", "Diffusion", "Edge strokes",
                                             "Enhance edges", "Remove noise", "Sharpen", "Soften",
                                             "Trace contours", "Unsharp mask"}));
}

TEST_F(EffectsMenu, ItemsFollowTheImageAndRunAndRepeat) {
  FileNewImage();
  OuterTurn();
  const int32_t image = activeimage;
  ASSERT_NE(image, 0);
  // Something to blur: a black bar on the white layer.
  std::vector<uint8_t> bar(size_t(images[image].width) * 4, 0);
  for (int32_t y = 10; y < 20; ++y)
    LayerRowPut(image, 1, 0, y, images[image].width - 1, bar.data());
  const std::vector<uint8_t> before = Pixels(image);
  tmenutable table = EffectsMenuTable();
  tmenu* menu = BuildMenuTable(table);
  // Repeat, separator, the categories, separator, Effect explorer.
  const std::vector<teffectcategory> categories = GroupEffects();
  ASSERT_EQ(menu->items.size(), categories.size() + 4);
  EXPECT_NE(menu->items[0].flags & midisabled, 0) << "nothing to repeat yet";
  EXPECT_EQ(menu->items[0].shortcut, "Ctrl+F");
  EXPECT_EQ(menu->items[1 + size_t(CategoryPlace("Blur"))].caption, "Blur");
  EXPECT_EQ(menu->items.back().shortcut, "F6");
  FreeMenuTree(menu);
  const int32_t gauss = MenuIdOf(table, FindEffectById(EffectIdOf("Gaussian blur")));
  const int32_t soften = MenuIdOf(table, FindEffectById(EffectIdOf("Soften")));
  ASSERT_TRUE(gauss && soften);
  // Blur > Gaussian blur: its dialog, then OK runs it.
  EXPECT_TRUE(RunMenuItem(table, gauss));
  ASSERT_NE(effectdialog, 0);
  applyconfiguredeffect();
  EXPECT_EQ(effectdialog, 0);
  FinishRun(image);
  const std::vector<uint8_t> once = Pixels(image);
  EXPECT_FALSE(once == before);
  EXPECT_EQ(histories[image].count, 1);
  // Ctrl+F through the main loop runs it again.
  testing::PressKey('f', KMOD_LCTRL);
  FinishRun(image);
  EXPECT_EQ(histories[image].count, 2);
  EXPECT_FALSE(Pixels(image) == once);
  // A greyscale image is offered neither Gaussian blur nor Soften.
  images[image].colormode = colormodegrey;
  table = EffectsMenuTable();
  EXPECT_FALSE(RunMenuItem(table, gauss));
  EXPECT_FALSE(RunMenuItem(table, soften));
  images[image].colormode = colormodergb;
}

// The dialog of an image with two layers: the layers page steps the Meter
// items; Cancel keeps the values in the list and leaves nothing to repeat.
TEST_F(EffectsMenu, TheDialogOffersALayerRunAndCancelForgetsTheRepeat) {
  FileNewImage();
  OuterTurn();
  const int32_t image = activeimage;
  ASSERT_NE(image, 0);
  CreateLayer(image, images[image].width, images[image].height, 0, 0, 0, 0);
  const int32_t unsharp = FindEffectById(EffectIdOf("Unsharp mask"));
  ASSERT_NE(unsharp, 0);
  RunEffectCommand(unsharp);
  ASSERT_NE(effectdialog, 0);
  teffect& fx = *effects[unsharp];
  EXPECT_EQ(fx.animcount, 2) << "Amount and Radius";
  EXPECT_EQ(fx.lastframe, 2);
  EXPECT_EQ(fx.info.params[0].values[0].i, 50);
  fx.info.params[0].values[0].i = 70;
  lastusedeffect = unsharp;
  CloseEffectDialog();
  EXPECT_EQ(effectdialog, 0);
  EXPECT_EQ(lastusedeffect, 0);
  EXPECT_EQ(fx.inuse, 0);
  EXPECT_EQ(fx.info.params[0].values[0].i, 70);
  EXPECT_EQ(histories[image].count, 0) << "nothing ran";
}

// The rows that open the explorer (each category's "Explore" and the
// top level's "Effect explorer") are enabled only on a raster layer.
TEST_F(EffectsMenu, ExploreRowsNeedARasterLayer) {
  FileNewImage();
  OuterTurn();
  const int32_t image = activeimage;
  ASSERT_NE(image, 0);
  const struct {
    int32_t kind;
    bool enabled;
  } cases[] = {{layerraster, true}, {layertext, false}, {layeradjustment, false}};
  for (const auto& c : cases) {
    images[image].layers[images[image].currentlayer - 1].kind = c.kind;
    const tmenutable table = EffectsMenuTable();
    int32_t explorerows = 0;
    for (size_t i = 0; i < table.rowcount; ++i) {
      const tmenurow& row = table.rows[i];
      if (row.command == nullptr || std::string(row.command) != "tobra_effect_explorer") continue;
      ++explorerows;
      EXPECT_EQ(MenuRowEnabled(row), c.enabled) << row.caption << " on kind " << c.kind;
    }
    EXPECT_EQ(explorerows, int32_t(GroupEffects().size()) + 1)
        << "each category's Explore and the Effect explorer";
  }
  images[image].layers[images[image].currentlayer - 1].kind = layerraster;
}

// An effect chosen in a category opens its dialog with "Explore", which
// closes the dialog and opens the explorer at that category; a dialog
// opened while the explorer is open has no such button.
TEST_F(EffectsMenu, TheDialogsExploreButtonOpensTheExplorerAtTheMenusCategory) {
  FileNewImage();
  OuterTurn();
  const int32_t image = activeimage;
  ASSERT_NE(image, 0);
  const int32_t unsharp = FindEffectById(EffectIdOf("Unsharp mask"));
  ASSERT_NE(unsharp, 0);
  const tmenutable table = EffectsMenuTable();
  const int32_t id = MenuIdOf(table, unsharp), other = CategoryPlace("Other");
  ASSERT_EQ(id / 100, other) << "a row's id counts its category";
  effectmenucategory = 0;
  EXPECT_TRUE(RunEffectsMenuItem(table, id));
  EXPECT_EQ(effectmenucategory, other);
  ASSERT_NE(effectdialog, 0);
  auto clickexplore = [] {
    const trect c = ClientRect(effectdialog);
    for (const bool down : {true, false}) PushButton(down, c.x2 - 78, c.y1 + 11);
    testing::RunPendingSteps();
  };
  // The main loop's turn finds the modal dialog active and no image.
  OuterTurn();
  ASSERT_EQ(activeimage, 0);
  testing::actions.clear();
  clickexplore();
  EXPECT_EQ(effectdialog, 0);
  EXPECT_EQ(effects[unsharp]->inuse, 0);
  ASSERT_NE(explorer.window, 0);
  EXPECT_EQ(explorer.chosen, other);
  EXPECT_EQ(explorer.source, image);
  EXPECT_NE(std::find(testing::actions.begin(), testing::actions.end(),
                      "tobra_effect_explorer(" + std::to_string(other) + ")"),
            testing::actions.end());
  // From the explorer, the dialog has no Explore button: the click there
  // leaves it open.
  EXPECT_FALSE(CommandReady(CommandId("tobra_effect_explorer"), other));
  activeimage = image;
  RunEffectCommand(unsharp);
  ASSERT_NE(effectdialog, 0);
  clickexplore();
  EXPECT_NE(effectdialog, 0);
  CloseEffectDialog();
  CloseExplorer();
}

// Every item of Artistic and Deformation from the menu at its defaults on
// a 640 x 480 picture: the dialog's OK (or the run at once), the result
// equal to the test host's run where the rule draws no random numbers, and
// Undo giving the picture back byte for byte.
TEST_F(EffectsMenu, EveryArtisticAndDeformationItemRunsFromTheMenu) {
  static uint8_t patternpixels[7 * 5 * 3];
  for (size_t i = 0; i < sizeof patternpixels; ++i) patternpixels[i] = uint8_t(i * 37);
  static tplgpattern pattern{7, 5, patternpixels};
  currentpatternhook = [] { return static_cast<void*>(&pattern); };
  ImageX = 640, ImageY = 480;
  FileNewImage();
  OuterTurn();
  const int32_t image = activeimage;
  ASSERT_NE(image, 0);
  ASSERT_EQ(images[image].width, 640);
  FillNoise(image);
  const std::vector<uint8_t> before = Pixels(image);
  const int32_t twin = CreateImage(640, 480, "twin", 72.0f, 2, colormodergb);
  const std::vector<std::string> random = {"Broken painting", "Chalk",       "Sponge",
                                           "Paintbrush",      "Graphic pen", "Toxic rain",
                                           "Water painting",  "Wind",        "Glass"};
  const tmenutable table = EffectsMenuTable();
  const std::vector<teffectcategory> categories = GroupEffects();
  int32_t ran = 0;
  for (const char* category : {"Artistic", "Deformation"}) {
    const int32_t place = CategoryPlace(category);
    ASSERT_NE(place, 0) << category;
    for (const int32_t e : categories[size_t(place - 1)].effects) {
      const std::string& name = effects[e]->name;
      ASSERT_TRUE(RunMenuItem(table, MenuIdOf(table, e))) << name;
      if (effects[e]->flags & 0x1) {
        ASSERT_NE(effectdialog, 0) << name;
        applyconfiguredeffect();
      }
      FinishRun(image);
      const std::vector<uint8_t> after = Pixels(image);
      EXPECT_FALSE(after == before) << name;
      if (std::find(random.begin(), random.end(), name) == random.end()) {
        FillNoise(twin);
        RunAtDefaults(e, twin);
        EXPECT_TRUE(Pixels(twin) == after) << name << " from the menu and from a test host";
      }
      UndoLastStep(image);
      EXPECT_TRUE(Pixels(image) == before) << name << " after Undo";
      ++ran;
    }
  }
  EXPECT_EQ(ran, 20);
  DestroyImage(twin);
  currentpatternhook = nullptr;
}

// The picture a run shows and a save writes: the screen composite of the
// document window and the flattened image.
std::vector<uint8_t> Shown(int32_t image) {
  const timage& img = images[image];
  std::vector<uint8_t> bytes(size_t(img.width) * size_t(img.height) * 4, 0);
  EXPECT_EQ(MemoryRead(img.preview, 0, bytes.data(), int64_t(bytes.size())), 1);
  return bytes;
}
std::vector<uint8_t> Saved(int32_t image) {
  const timage& img = images[image];
  std::vector<uint8_t> bytes(size_t(img.width) * size_t(img.height) * size_t(img.pixelsize));
  ImageMergedRead(image, 0, bytes.data(), int64_t(bytes.size()));
  return bytes;
}

// Cancel or Esc in an effect's dialog, after its preview ran: every pixel
// as it was, in the layer, on the screen and in what a save writes, and
// the image neither modified nor given an undo step. The artistic effects
// paint dabs and report their finished rows while the preview runs, on a
// picture larger than the preview box and on one it covers whole.
TEST_F(EffectsMenu, CancelAndEscLeaveThePictureAsItWas) {
  AutoEffectPreview = 1;
  const int32_t sizex = ImageX, sizey = ImageY;
  const tmenutable table = EffectsMenuTable();
  std::vector<int32_t> dialogs;
  for (const int32_t e : CategoryEffects("Artistic"))
    if (effects[e]->flags & 0x1) dialogs.push_back(e);
  ASSERT_EQ(dialogs.size(), 5u) << "Broken painting, Chalk, Halftone pixelate, Sponge, Toxic rain";
  for (const char* other : {"Lens flare", "Gaussian blur"})
    dialogs.push_back(FindEffectById(EffectIdOf(other)));
  for (const auto& [w, h] : {std::pair{300, 240}, std::pair{96, 64}}) {
    ImageX = w, ImageY = h;
    FileNewImage();
    OuterTurn();
    const int32_t image = activeimage;
    ASSERT_NE(image, 0);
    FillNoise(image);
    InvalidateImage(image);
    waitwhilerender(image);
    images[image].modified = 0;
    const std::vector<uint8_t> layer = Pixels(image), shown = Shown(image), saved = Saved(image);
    const int32_t steps = histories[image].count;
    for (const int32_t e : dialogs) {
      ASSERT_NE(e, 0);
      const std::string& name = effects[e]->name;
      for (const bool esc : {false, true}) {
        ASSERT_TRUE(RunEffectsMenuItem(table, MenuIdOf(table, e))) << name;
        ASSERT_NE(effectdialog, 0) << name;
        if (esc) {
          testing::PressKey(SDLK_ESCAPE, 0);
        } else {
          const trect c = ClientRect(effectdialog);
          for (const bool down : {true, false}) PushButton(down, c.x2 - 34, c.y2 - 13);
        }
        testing::RunPendingSteps();
        OuterTurn();
        const std::string how = name + (esc ? " Esc " : " Cancel ") + std::to_string(w);
        ASSERT_EQ(effectdialog, 0) << how;
        EXPECT_TRUE(Pixels(image) == layer) << how;
        EXPECT_TRUE(Shown(image) == shown) << how << ": the screen";
        EXPECT_TRUE(Saved(image) == saved) << how << ": what a save writes";
        EXPECT_EQ(images[image].modified, 0) << how;
        EXPECT_EQ(histories[image].count, steps) << how;
      }
    }
    DestroyImage(image);
  }
  ImageX = sizex, ImageY = sizey;
}

}  // namespace
}  // namespace tobra
