// The size dialog on a desktop: opened by its commands, its buttons and
// the anchor grid clicked with real mouse events, OK applying it to the
// image in its document window.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <string>
#include <vector>

#include "commands/geometry_size.h"
#include "commands/units.h"
#include "image/image.h"
#include "image/tests/document_support.h"
#include "platform/screen/os_events.h"
#include "system/commandtable.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/interaction_support.h"

namespace tobra {
namespace {

class SizeDialog : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    GeometrySizeInit();
    clickedcontrol = 0;
    Script({});
  }
  void TearDown() override {
    pumphook = nullptr;
    imagesizestate.window = 0;
    DocumentFixture::TearDown();
  }
  // A press and release at a point of the dialog's client area.
  static void Click(int32_t cx, int32_t cy) { ClickInWindow(imagesizestate.window, cx, cy); }
};

TEST_F(SizeDialog, TwoToOneThenOkDoublesTheImage) {
  const int32_t id = OpenPatternImage(40, 30, 0);
  ASSERT_TRUE(RunCommand("image_size", id));
  const int32_t w = imagesizestate.window;
  ASSERT_NE(0, w);
  EXPECT_EQ("Image size", windows[w].title);
  EXPECT_EQ(40, imagesizestate.width);
  Click(190, 57);  // "2:1"
  EXPECT_EQ(80, imagesizestate.width);
  EXPECT_EQ(60, imagesizestate.height);
  Click(200, 16);  // "OK"
  EXPECT_EQ(0, windows[w].inuse);
  EXPECT_EQ(80, images[id].width);
  EXPECT_EQ(60, images[id].height);
  EXPECT_EQ(80, Layer(images[id], 1).width);
  EXPECT_FALSE(ScriptOverran());
}

TEST_F(SizeDialog, CanvasDialogTakesTheClickedAnchorAndCancelChangesNothing) {
  const int32_t id = OpenPatternImage(40, 30, 0);
  ASSERT_TRUE(RunCommand("image_size canvas", id));
  EXPECT_EQ("Canvas size", windows[imagesizestate.window].title);
  EXPECT_EQ(0, imagesizestate.stretch);
  Click(5 + 40, 74 + 40);  // the bottom-right cell
  EXPECT_EQ(9, imagesizestate.anchor);
  Click(200, 36);  // "Cancel"
  EXPECT_EQ(0, imagesizestate.window);
  EXPECT_EQ(40, images[id].width);

  ASSERT_TRUE(RunCommand("image_size canvas", id));
  EXPECT_EQ(9, imagesizestate.anchor) << "the anchor stays for the run";
  imagesizestate.constrain = 0;
  imagesizestate.width = 50, imagesizestate.height = 31;
  Click(200, 16);
  EXPECT_EQ(50, images[id].width);
  EXPECT_EQ(31, images[id].height);
  // The old content sits at the bottom right: its top-left pixel at (10, 1).
  uint8_t p[4];
  MemoryRead(Layer(images[id], 1).pixels, (1 * 50 + 10) * 4, p, 4);
  EXPECT_EQ(0, p[0]);
  EXPECT_EQ(100, p[1]);
  imagesizestate.anchor = 5;
  EXPECT_FALSE(ScriptOverran());
}

TEST_F(SizeDialog, LayerFormResizesTheCurrentLayerOnly) {
  const int32_t id = OpenPatternImage(40, 30, 0);
  ASSERT_TRUE(RunCommand("image_size layer", id));
  EXPECT_EQ("Layer size", windows[imagesizestate.window].title);
  imagesizestate.constrain = 0;
  imagesizestate.width = 10;
  Click(200, 16);
  EXPECT_EQ(40, images[id].width);
  EXPECT_EQ(10, Layer(images[id], 1).width);
  EXPECT_EQ(30, Layer(images[id], 1).height);
  imagesizestate.constrain = 1;
}

TEST_F(SizeDialog, TheUnitListIsTheUnitsTable) {
  // Pixels, then every unit of the table by its short sign, each at its
  // own factor and digits: not a fixed list of four.
  const std::vector<tunit> kept = unitlist;
  tunit mm{"Millimeters", 25.4f, "millimeter", "millimeters", "mm", "mm", 1};
  tunit pt{"Points", 72.0f, "point", "points", "pt", "pt", 0};
  tunit pc{"Picas", 6.0f, "pica", "picas", "pc", "pc", 2};
  unitlist = {mm, pt, pc};
  const int32_t id = OpenPatternImage(40, 30, 0);
  images[id].resolutionx = images[id].resolutiony = 144;
  ASSERT_TRUE(RunCommand("image_size", id));
  timagesizestate& s = imagesizestate;
  ASSERT_EQ(3u, s.units.size());
  ASSERT_EQ(3u, s.widthin.size());
  EXPECT_FLOAT_EQ(40 * 72.0f / 144, s.widthin[1]) << "points";
  EXPECT_FLOAT_EQ(30 * 25.4f / 144, s.heightin[0]) << "millimetres";
  // The width typed in picas: 5 pc at 144 DPI are 120 pixels; the
  // constrained height follows.
  s.constrain = 1;
  s.widthunit = 4;
  s.widthin[2] = 5;
  ImageSizeRecalculate();
  EXPECT_EQ(120, s.width);
  EXPECT_EQ(90, s.height);
  Click(200, 16);  // "OK"
  unitlist = kept;
  EXPECT_EQ(120, images[id].width);
  EXPECT_FALSE(ScriptOverran());
}

}  // namespace
}  // namespace tobra
