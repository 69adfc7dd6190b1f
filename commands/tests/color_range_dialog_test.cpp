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
#include "platform/screen/caspeno_routines.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_hover.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/desktop_support.h"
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
    // A dialog a failed case left open goes with its test.
    if (ColorRangeWindow() != 0) windows[ColorRangeWindow()].closeproc();
    DocumentFixture::TearDown();
  }
};

// The dialog is a tool window: the command returns with it open, and its
// buttons, clicked as the main loop hands them over, apply or cancel.
TEST_F(RangeDialog, OkAppliesTheListAndCancelLeavesTheImage) {
  const int32_t id = OpenPatternImage(40, 30, 0);
  ASSERT_TRUE(AddRangeColorAt(id, 3, 4));
  colorrange.fuzziness = 0;
  colorrange.mode = 3;  // set back to "Create new" as the dialog opens
  ASSERT_TRUE(RunCommand("selectcolorrange", id));
  const int32_t win = ColorRangeWindow();
  ASSERT_NE(win, 0);
  EXPECT_EQ(windows[win].flags & wfmodal, 0);
  EXPECT_EQ(colorrange.mode, 1);
  ClickInWindow(win, 255, 125);  // Cancel
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(ColorRangeWindow(), 0);
  EXPECT_FALSE(windows[win].inuse);
  EXPECT_FALSE(images[id].hasselection);
  ASSERT_TRUE(RunCommand("selectcolorrange", id));
  ClickInWindow(ColorRangeWindow(), 255, 102);  // OK
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(ColorRangeWindow(), 0);
  ASSERT_TRUE(images[id].hasselection);
  EXPECT_EQ(SelectionPixelGet(id, 3, 4), 255);
  EXPECT_EQ(colorrange.count, 1) << "the list stays for the next opening";
  // The close box cancels too.
  ASSERT_TRUE(RunCommand("selectcolorrange", id));
  windows[ColorRangeWindow()].closeproc();
  EXPECT_EQ(ColorRangeWindow(), 0);
}

// Twelve colours: the strip shows the newest ten and its scroll bar reaches
// the first two; a click in a slot picks the colour shown there, raised; the
// "+" button tells what it does; Remove steps the strip back.
TEST_F(RangeDialog, TheStripScrollsOverEveryColour) {
  const int32_t id = OpenPatternImage(40, 30, 0);
  for (int32_t x = 0; x < 12; ++x) ASSERT_TRUE(AddRangeColorAt(id, x, 0));
  EXPECT_EQ(colorrange.scroll, 2);
  ASSERT_TRUE(RunCommand("selectcolorrange", id));
  const int32_t win = ColorRangeWindow();
  ASSERT_NE(win, 0);
  const trect c = ClientRect(win);
  ClickInWindow(win, 12 + 10, 30);  // the first slot
  EXPECT_EQ(colorrange.selected, 3);
  // The selected swatch is raised: a light edge where the others are grey.
  EXPECT_NE(ScreenPixel(c.x1 + 12, c.y1 + 20), ScreenPixel(c.x1 + 32, c.y1 + 20));
  ClickInWindow(win, 14, 48);  // the scroll bar's left arrow
  const int32_t scrolled = colorrange.scroll;
  EXPECT_LT(scrolled, 2);
  ClickInWindow(win, 12 + 10, 30);
  EXPECT_EQ(colorrange.selected, scrolled + 1);
  ClickInWindow(win, 12 + 20, 30);  // on the line between two slots: nothing
  EXPECT_EQ(colorrange.selected, scrolled + 1);
  bool fromhint = false;
  EXPECT_EQ(BubbleTextAt(c.x1 + 230, c.y1 + 28, fromhint), "Click here to load colors.");
  colorrange.scroll = 2;
  ClickInWindow(win, 250, 70);  // Remove
  EXPECT_EQ(colorrange.count, 11);
  EXPECT_EQ(colorrange.scroll, 1);
  ClickInWindow(win, 250, 70);
  EXPECT_EQ(colorrange.scroll, 0) << "fewer than offset + 10 colours remain";
  windows[win].closeproc();
}

// The readout names the selected colour's bytes; the preview marks in black
// the pixels the list takes, on the reduced image.
TEST_F(RangeDialog, TheReadoutAndThePreviewShowTheList) {
  const int32_t id = OpenPatternImage(40, 30, 0);
  ASSERT_TRUE(RunCommand("selectcolorrange", id));
  int32_t win = ColorRangeWindow();
  trect c = ClientRect(win);
  // Without colours: the preview area holds only its frame.
  const uint32_t empty = ScreenPixel(c.x1 + 5 + 105, c.y1 + 93 + 68);
  auto inked = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    int32_t n = 0;
    const uint32_t ground = ScreenPixel(c.x1 + x2, c.y1 + y2);
    for (int32_t y = y1; y <= y2; ++y)
      for (int32_t x = x1; x <= x2; ++x) n += ScreenPixel(c.x1 + x, c.y1 + y) != ground;
    return n;
  };
  const int32_t labels = inked(246, 18, 288, 60);
  EXPECT_GT(labels, 0) << "R:, G:, B:";
  windows[win].closeproc();
  ASSERT_TRUE(AddRangeColorAt(id, 3, 4));
  colorrange.fuzziness = 0;
  ASSERT_TRUE(RunCommand("selectcolorrange", id));
  win = ColorRangeWindow();
  c = ClientRect(win);
  EXPECT_GT(inked(246, 18, 288, 60), labels) << "the values follow the labels";
  // The 40 x 30 image sits 1:1 in the middle of the 211 x 136 area.
  const int32_t ox = c.x1 + 5 + 2 + (211 - 3 - 40) / 2, oy = c.y1 + 93 + 2 + (136 - 3 - 30) / 2;
  int32_t black = 0;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) black += ScreenPixel(ox + x, oy + y) == rgbtocolor(0, 0, 0);
  EXPECT_GT(black, 0);
  EXPECT_EQ(ScreenPixel(ox + 3, oy + 4), rgbtocolor(0, 0, 0));
  EXPECT_NE(ScreenPixel(ox + 20, oy + 20), empty);
  windows[win].closeproc();
}

// "+" picks colours from the document window while the dialog stays open,
// until a right click; the preview then marks the picked colour's pixels.
TEST_F(RangeDialog, PickedColoursShowInThePreview) {
  const int32_t id = OpenPatternImage(300, 200, 0);
  ASSERT_TRUE(RunCommand("selectcolorrange", id));
  const int32_t win = ColorRangeWindow();
  const trect c = ClientRect(win);
  // A pixel of the image the dialog leaves free (even, so that the
  // preview's reduction by 2 samples it).
  int32_t ix = -1, iy = -1, px = 0, py = 0;
  for (int32_t y = 198; y >= 0 && ix < 0; y -= 2)
    for (int32_t x = 298; x >= 0 && ix < 0; x -= 2) {
      ImageToScreen(id, x, y, px, py);
      if (WindowAtPoint(px, py) == images[id].window) ix = x, iy = y;
    }
  ASSERT_GE(ix, 0);
  ASSERT_EQ(RangePreviewStep(300, 200), 2);
  colorrange.fuzziness = 0;
  PressAt(c.x1 + 230, c.y1 + 28);
  Script({Up(c.x1 + 230, c.y1 + 28), Move(px, py), Down(px, py), Up(px, py), Down(px, py, 3),
          Up(px, py, 3)});
  DispatchWindowClick(win);
  EXPECT_FALSE(ScriptOverran());
  ASSERT_EQ(colorrange.count, 1);
  EXPECT_EQ(ColorRangeWindow(), win);
  const int32_t ox = c.x1 + 5 + 2 + (211 - 3 - 150) / 2, oy = c.y1 + 93 + 2 + (136 - 3 - 100) / 2;
  EXPECT_EQ(ScreenPixel(ox + ix / 2, oy + iy / 2), rgbtocolor(0, 0, 0));
  windows[win].closeproc();
}

// After "+" has picked a colour from the image, one click on OK ends the
// picking and answers OK; quick clicks (each release taken in by the same
// pump as its press) count as held ones. Return presses OK, Escape does
// what Cancel does.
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
  // The dialog stays open beside the image; a quick click on "+" starts
  // the picking, which takes the next clicks in its own loop.
  ASSERT_TRUE(RunCommand("selectcolorrange", id));
  const int32_t win = ColorRangeWindow();
  ASSERT_NE(win, 0);
  ActivateWindow(win);
  const trect c = ClientRect(win);
  PressAt(c.x1 + 230, c.y1 + 29);
  Script({Up(c.x1 + 230, c.y1 + 29), onimage, Idle(), quickdialog(255, 101)});
  DispatchWindowClick(win);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(StepsLeft(), 0);
  EXPECT_EQ(colorrange.count, 1) << "the quick click on the image picked";
  ASSERT_TRUE(images[id].hasselection) << "the one click on OK answered";
  EXPECT_EQ(SelectionPixelGet(id, ix, iy), 255);
  EXPECT_EQ(ColorRangeWindow(), 0);

  // Return presses OK, the default button, with the list kept.
  Deselect(id);
  ASSERT_TRUE(RunCommand("selectcolorrange", id));
  ASSERT_NE(ColorRangeWindow(), 0);
  EXPECT_TRUE(DispatchWindowKey(ColorRangeWindow(), SDLK_RETURN));
  EXPECT_EQ(ColorRangeWindow(), 0);
  EXPECT_TRUE(images[id].hasselection) << "Return is OK";

  Deselect(id);
  ASSERT_TRUE(RunCommand("selectcolorrange", id));
  ASSERT_NE(ColorRangeWindow(), 0);
  EXPECT_TRUE(DispatchWindowKey(ColorRangeWindow(), SDLK_ESCAPE));
  EXPECT_EQ(ColorRangeWindow(), 0);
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
