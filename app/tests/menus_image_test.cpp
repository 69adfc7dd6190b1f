// The Image menu: the conditions of its rows by colour mode, layer kind,
// slices, maps and profile; the edit-target radio items, Texture mode,
// Manage colors, and the shortcut texts of the rows that have one.
#include "app/menus_image.h"
#include "app/menus_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "app/program.h"
#include "app/tests/app_support.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "platform/core/os_memory.h"
#include "system/commandtable.h"
#include "toolkit/menus.h"

namespace tobra {
namespace {

// Checks the Image menu against a fresh 4 by 4 image. A test sets fields of that image by hand,
// then asks one condition, or builds the menu tree and reads its items, or runs an item by id and
// reads back what it changed. The global activeimage ties these together: Make sets it, and the
// conditions and rows are judged against it. A built tree is freed after reading and built again
// once the state has changed, since its captions and flags are those of the moment it was built.
class ImageMenu : public testing::AppDesktop {
 protected:
  void SetUp() override {
    AppDesktop::SetUp();
    ImageMenuInit();
    // A global, not part of an image, so a new image does not reset it; the toggle test counts on
    // starting from 0.
    TextureMode = 0;
  }
  void TearDown() override {
    TextureMode = 0;
    activeimage = 0;
    AppDesktop::TearDown();
  }
  // Layers are chosen from 1 but stored from 0, so currentlayer 1 is the layers[0] that the cases
  // change. EXPECT is used because the ASSERT macros cannot return from a function that gives back
  // a value.
  int32_t Make(int32_t mode) {
    activeimage = CreateImage(4, 4, "t", 72.0f, 3, mode);
    EXPECT_NE(activeimage, 0);
    images[activeimage].currentlayer = 1;
    return activeimage;
  }
  // The item of an id in a built tree, nil when absent.
  static const tmenuitem* Find(const tmenu* m, int32_t id) {
    if (!m) return nullptr;
    for (const tmenuitem& item : m->items) {
      if (item.id == id) return &item;
      // Depth first, so one call reaches rows in submenus too; a null submenu ends the recursion.
      if (const tmenuitem* in = Find(item.submenu, id)) return in;
    }
    return nullptr;
  }
};

TEST_F(ImageMenu, ConditionsFollowTheImage) {
  const struct {
    const char* what;
    int32_t mode;
    // Edits the new image before the condition is asked; a nullptr here makes an empty function,
    // which tests false and is skipped.
    std::function<void(timage&)> change;
    tmenucondition condition;
    bool want;
  } cases[] = {
      {"raster RGB", colormodergb, nullptr, mcrasterrgb, true},
      {"raster HDR", colormodehdr, nullptr, mcrasterrgb, true},
      {"CMYK", colormodecmyk, nullptr, mcrasterrgb, false},
      {"text layer", colormodergb, [](timage& i) { i.layers[0].kind = layertext; }, mcraster,
       false},
      {"text layer in RGB", colormodergb, [](timage& i) { i.layers[0].kind = layertext; },
       mcrasterrgb, false},
      {"8-bit RGB", colormodergb, nullptr, mcrgb8, true},
      {"16-bit RGB", colormodergb, [](timage& i) { i.channelsize = 2; }, mcrgb8, false},
      {"grey", colormodegrey, nullptr, mcnotgrey, false},
      {"HDR", colormodehdr, nullptr, mcnothdr, false},
      {"HDR", colormodehdr, nullptr, mchdr, true},
      {"Lab", colormodelab, nullptr, mchdr, false},
      {"no maps", colormodergb, nullptr, mcmaps, false},
      {"a map, none chosen", colormodergb,
       [](timage& i) {
         // A map is present but currentmap stays 0, which means none chosen; the next case sets it
         // to 1, the first map.
         MemAlloc(i.maps, sizeof(tmap));
         std::memset(static_cast<void*>(i.maps), 0, sizeof(tmap));
         i.mapcount = 1;
       },
       mccurrentmap, false},
      {"a map chosen", colormodergb,
       [](timage& i) {
         MemAlloc(i.maps, sizeof(tmap));
         std::memset(static_cast<void*>(i.maps), 0, sizeof(tmap));
         i.mapcount = 1, i.currentmap = 1;
       },
       mccurrentmap, true},
      {"no profile", colormodergb, nullptr, mcprofile, false},
      {"no display transform", colormodergb, nullptr, mcdisplay, false},
  };
  for (const auto& c : cases) {
    const int32_t id = Make(c.mode);
    if (c.change) c.change(images[id]);
    EXPECT_EQ(MenuConditionHolds(c.condition), c.want) << c.what;
    // Each case gets an image of its own, so no change leaks into the next one.
    DestroyImage(id);
  }
  activeimage = 0;
  EXPECT_FALSE(MenuConditionHolds(mcraster)) << "no image";
}

TEST_F(ImageMenu, EditModeItemsSetTheTargetAndShowWhichIsSet) {
  const int32_t id = Make(colormodergb);
  tmenu* m = BuildMenuTable(imagemenu);
  ASSERT_NE(Find(m, 201), nullptr);
  // The escaped bytes in front mark the item that is set. The space after them also ends the last
  // hex escape, which would otherwise take in any hex digits that follow.
  EXPECT_EQ(Find(m, 201)->caption, "\xE2\x80\xA2 Image");
  EXPECT_EQ(Find(m, 203)->caption, "Selection");
  EXPECT_NE(Find(m, 202)->flags & midisabled, 0) << "no mask";
  EXPECT_NE(Find(m, 203)->flags & midisabled, 0) << "no selection";
  EXPECT_EQ(Find(m, 104)->shortcut, "Alt+Shift+Ctrl+L");
  EXPECT_EQ(Find(m, 8)->shortcut, "Alt+Ctrl+I");
  EXPECT_EQ(Find(m, 1401)->caption, "none");
  EXPECT_NE(Find(m, 1401)->flags & midisabled, 0);
  FreeMenuTree(m);
  // Item 203 was greyed above for want of a selection; with this flag set it can run.
  images[id].hasselection = 1;
  EXPECT_TRUE(RunMenuItem(imagemenu, 203));
  EXPECT_EQ(images[id].edittarget, editselection);
  EXPECT_TRUE(RunMenuItem(imagemenu, 205));
  EXPECT_EQ(TextureMode, 1);
  m = BuildMenuTable(imagemenu);
  // Texture mode is a switch beside the edit target, not one of its values: both items carry the
  // mark at once.
  EXPECT_EQ(Find(m, 203)->caption, "\xE2\x80\xA2 Selection");
  EXPECT_EQ(Find(m, 205)->caption, "\xE2\x80\xA2 Texture mode");
  FreeMenuTree(m);
  images[id].hasselection = 0;
  EXPECT_TRUE(RunMenuItem(imagemenu, 201));
  EXPECT_EQ(images[id].edittarget, editpixels);
}

TEST_F(ImageMenu, ManageColorsTogglesTheImagesState) {
  const int32_t id = Make(colormodergb);
  EXPECT_FALSE(RunMenuItem(imagemenu, 701)) << "no display transform";
  int32_t token = 0;
  images[id].displaytransform = &token;  // only looked at, never used
  images[id].cmsmode = 1;
  EXPECT_TRUE(RunMenuItem(imagemenu, 701));
  EXPECT_EQ(images[id].cmsmode, 0);
  EXPECT_TRUE(RunMenuItem(imagemenu, 701));
  EXPECT_EQ(images[id].cmsmode, 1);
  // The pointer refers to a local of this test, so it is taken out before the image can outlive
  // it.
  images[id].displaytransform = nullptr;
  images[id].cmsmode = 0;
}

}  // namespace
}  // namespace tobra
