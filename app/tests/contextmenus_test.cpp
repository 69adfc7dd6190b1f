// The Layers row menu and the canvas menu: their rows and conditions, the
// colour labels, the Go to range, the guide items, deleting a guide with an
// undo step, and the guide dialog's OK against Escape and the close box.
#include "app/contextmenus.h"

#include <gtest/gtest.h>

#include <string>

#include "app/program.h"
#include "app/tests/app_support.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "panels/layerwindow.h"
#include "tools/canvasclick.h"
#include "tools/guides.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"

namespace tobra {
namespace {

class ContextMenus : public testing::AppDesktop {
 protected:
  // Searches depth first, an item before its submenu; the null check ends the descent at items
  // without one. The result points into the menu tree, so it is valid only until FreeMenuTree.
  static const tmenuitem* Find(const tmenu* m, int32_t id) {
    if (!m) return nullptr;
    for (const tmenuitem& item : m->items) {
      if (item.id == id) return &item;
      if (const tmenuitem* in = Find(item.submenu, id)) return in;
    }
    return nullptr;
  }
  // The image becomes the active one, as the menus expect, and is destroyed by the fixture's
  // TearDown.
  int32_t Make() {
    activeimage = CreateImage(40, 30, "ctx", 72.0f, 3, colormodergb);
    EXPECT_NE(activeimage, 0);
    images[activeimage].currentlayer = 1;
    return activeimage;
  }
};

TEST_F(ContextMenus, HooksAreAssigned) {
  EXPECT_EQ(layercontextmenuhook, &layer_popupmenu);
  EXPECT_EQ(canvasmenuhook, &layer_popupmenu2);
}

TEST_F(ContextMenus, GoToListsUpToSevenLayersAroundTheCurrentOne) {
  const struct {
    int32_t current, count, first, last;
  } cases[] = {{3, 40, 1, 10}, {38, 40, 31, 40}, {1, 1, 1, 1}, {20, 40, 13, 27}};
  for (const auto& c : cases) {
    int32_t first = 0, last = 0;
    // Seven layers either way, cut to 1 and the count: 3 of 40 gives 1 to 10, 38 of 40 gives 31 to
    // 40, and 20 gives the full 13 to 27.
    GoToRange(c.current, c.count, first, last);
    EXPECT_EQ(first, c.first) << c.current;
    EXPECT_EQ(last, c.last) << c.current;
  }
}

TEST_F(ContextMenus, LayerRowsFollowTheLayerAndLabelsAreSwatches) {
  Make();
  tmenu* m = BuildMenuTable(layerpopupmenu);
  ASSERT_NE(Find(m, 3), nullptr);
  EXPECT_EQ(Find(m, 3)->caption, "Delete layer");
  EXPECT_NE(Find(m, 3)->flags & midisabled, 0);  // one layer
  EXPECT_EQ(Find(m, 8)->flags & midisabled, 0);  // no mask yet: Add layer mask
  EXPECT_NE(Find(m, 10)->flags & midisabled, 0);
  // A swatch caption is the byte 0x0a, then red, green and blue as one byte each, then the label's
  // text.
  EXPECT_EQ(Find(m, 201)->caption, std::string("\x0a\xff\xff\xff") + "none");
  EXPECT_EQ(Find(m, 203)->caption, std::string("\x0a\xff\x80\x80") + "Red");
  EXPECT_EQ(Find(m, 209)->caption, std::string("\x0a\xc0\xc0\xc0") + "Gray");
  FreeMenuTree(m);
  layer_popupmenu(0, 1);  // no image: nothing opens
  // The label lands on the layer, number 1 being layers[0], but neither marks the image as
  // modified nor records an undo step.
  SetColourLabel(activeimage, 1, 5);
  EXPECT_EQ(images[activeimage].layers[0].colortag, 5);
  EXPECT_EQ(images[activeimage].modified, 0);
  EXPECT_EQ(histories[activeimage].count, 0);
}

TEST_F(ContextMenus, CanvasRowsGuideItemsOnlyOverAGuide) {
  const int32_t image = Make();
  tmenutable t = CanvasMenuTable(image, 0);
  tmenu* m = BuildMenuTable(t);
  EXPECT_EQ(Find(m, 1)->caption, "Undo");
  EXPECT_NE(Find(m, 1)->flags & midisabled, 0);
  EXPECT_EQ(Find(m, 13)->caption, "Go to layer");
  // Without a guide the item is absent altogether, not merely disabled.
  EXPECT_EQ(Find(m, 16), nullptr);
  // Ids belong to their own menu: 201 is a layer here but a colour label in the Layers row menu.
  EXPECT_NE(Find(m, 201), nullptr);  // the one layer, checked
  EXPECT_NE(Find(m, 201)->checked, 0);
  FreeMenuTree(m);
  ASSERT_TRUE(AppendGuide(image, guidehorizontal, 10));
  // The rows depend on the guide, so the table is made again; guides count from 1, and 0 above
  // meant none.
  t = CanvasMenuTable(image, 1);
  m = BuildMenuTable(t);
  ASSERT_NE(Find(m, 16), nullptr);
  EXPECT_EQ(Find(m, 16)->caption, "Delete guideline");
  EXPECT_EQ(Find(m, 17)->caption, "Guideline properties");
  FreeMenuTree(m);
}

TEST_F(ContextMenus, DeletingAGuideRecordsAnUndoStep) {
  const int32_t image = Make();
  ASSERT_TRUE(AppendGuide(image, guidehorizontal, 10));
  ASSERT_TRUE(AppendGuide(image, guidevertical, 20));
  EXPECT_TRUE(DeleteGuide(image, 1));
  ASSERT_EQ(images[image].guidecount, 1);
  // The second guide has moved up to the first place, so deleting number 1 again below removes the
  // vertical one.
  EXPECT_EQ(images[image].guides[0].kind, guidevertical);
  EXPECT_EQ(histories[image].count, 1);
  EXPECT_TRUE(DeleteGuide(image, 1));
  EXPECT_EQ(images[image].guidecount, 0);
  EXPECT_EQ(images[image].guides, nullptr);
  EXPECT_FALSE(DeleteGuide(image, 1));
  // The refused third deletion recorded nothing, so the count stays at two steps.
  EXPECT_EQ(histories[image].count, 2);
}

TEST_F(ContextMenus, GuideDialogAppliesOnOkOnlyAndKeepsToTheImage) {
  const int32_t image = Make();
  ASSERT_TRUE(AppendGuide(image, guidevertical, 7));
  // Cancelling has to come first: it leaves the guide at 7, which the second pass expects to find
  // when the dialog opens again.
  for (bool ok : {false, true}) {
    OpenGuideDialog(image, 1);
    ASSERT_NE(guidedialog.window, 0);
    EXPECT_EQ(windows[guidedialog.window].title, "Guideline properties...");
    EXPECT_EQ(guidedialog.position, 7);
    // Changes the dialog's own copy; the guide in the image follows only through
    // GuidePropertiesDone(true).
    guidedialog.position = 12;
    if (ok) {
      GuidePropertiesDone(true);
      EXPECT_EQ(images[image].guides[0].position, 12);
    } else {
      // The close box and Escape run the window's close procedure.
      windows[guidedialog.window].closeproc();
      EXPECT_EQ(images[image].guides[0].position, 7);
    }
    EXPECT_EQ(guidedialog.window, 0);
  }
}

}  // namespace
}  // namespace tobra
