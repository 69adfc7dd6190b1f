// The "Select color range" dialog: OK applies the listed colours in the
// chosen mode, Cancel changes nothing, and the preview's reduction.
#include "commands/color_range_dialog.h"

#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include "image/history.h"
#include "image/image.h"
#include "image/view.h"
#include "image/tests/document_support.h"
#include "system/commandtable.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/colorrange.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"

namespace tobra {
namespace {

class RangeDialog : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ColorRangeDialogInit();
    colorrange = tcolorrange{};
    Script({});
  }
  void TearDown() override {
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    DocumentFixture::TearDown();
  }
  // A press and release at a client point of the dialog, found as it opens.
  static std::vector<tstep> ClickDialog(int32_t cx, int32_t cy) {
    auto at = [cx, cy](bool down) {
      return [cx, cy, down] {
        const trect c = ClientRect(activewindow);
        (down ? Down(c.x1 + cx, c.y1 + cy) : Up(c.x1 + cx, c.y1 + cy))();
      };
    };
    return {Idle(), at(true), at(false)};
  }
};

TEST_F(RangeDialog, OkAppliesTheListAndCancelLeavesTheImage) {
  const int32_t id = OpenPatternImage(40, 30, 0);
  ASSERT_TRUE(AddRangeColorAt(id, 3, 4));
  colorrange.fuzziness = 0;
  colorrange.mode = 3;            // set back to "Create new" as the dialog opens
  Script(ClickDialog(255, 113));  // Cancel
  ASSERT_TRUE(RunCommand("selectcolorrange", id));
  EXPECT_FALSE(ScriptOverran());
  EXPECT_FALSE(images[id].hasselection);
  EXPECT_EQ(colorrange.mode, 1);
  Script(ClickDialog(255, 90));  // OK
  ASSERT_TRUE(RunCommand("selectcolorrange", id));
  EXPECT_FALSE(ScriptOverran());
  ASSERT_TRUE(images[id].hasselection);
  EXPECT_EQ(SelectionPixelGet(id, 3, 4), 255);
  EXPECT_EQ(colorrange.count, 1) << "the list stays for the next opening";
}

// After "+" has picked a colour from the image, one click on OK ends the
// picking and answers OK; quick clicks (each release taken in by the same
// pump as its press) count as held ones. Escape does what Cancel does.
TEST_F(RangeDialog, OneClickOnOkEndsThePickingAndAnswers) {
  static int32_t id, ix, iy;
  id = OpenPatternImage(400, 300, 0);
  colorrange.fuzziness = 0;
  // A quick click on a pixel of the image that the dialog does not cover.
  const tstep onimage = [] {
    for (iy = 0; iy < 300; iy += 7)
      for (ix = 0; ix < 400; ix += 7) {
        int32_t sx = 0, sy = 0;
        ImageToScreen(id, ix, iy, sx, sy);
        if (WindowAtPoint(sx, sy) != images[id].window) continue;
        Down(sx, sy)();
        Up(sx, sy)();
        return;
      }
  };
  const auto quickdialog = [](int32_t cx, int32_t cy) -> tstep {
    return [cx, cy] {
      const trect c = ClientRect(activewindow);
      Down(c.x1 + cx, c.y1 + cy)();
      Up(c.x1 + cx, c.y1 + cy)();
    };
  };
  Script({Idle(), quickdialog(230, 29), onimage, Idle(), quickdialog(255, 90)});
  ASSERT_TRUE(RunCommand("selectcolorrange", id));
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(StepsLeft(), 0);
  EXPECT_EQ(colorrange.count, 1) << "the quick click on the image picked";
  ASSERT_TRUE(images[id].hasselection) << "the one click on OK answered";
  EXPECT_EQ(SelectionPixelGet(id, ix, iy), 255);

  Deselect(id);
  Script({Idle(), Key(SDLK_ESCAPE, 27)});
  ASSERT_TRUE(RunCommand("selectcolorrange", id));
  EXPECT_FALSE(ScriptOverran());
  EXPECT_FALSE(images[id].hasselection) << "Escape is Cancel";
}

TEST_F(RangeDialog, ThePreviewFitsTheImageIntoItsArea) {
  struct tcase {
    int32_t w, h, step;
  } cases[] = {{100, 100, 1}, {207, 132, 1}, {208, 10, 2}, {640, 480, 4}, {10, 1000, 8}};
  for (const tcase& c : cases) EXPECT_EQ(RangePreviewStep(c.w, c.h), c.step) << c.w << "x" << c.h;
}

}  // namespace
}  // namespace tobra
