// The move tool and the layer alignments: nudges of 1 or 10 pixels, drags
// with the real event pump under each modifier, the selection lifted first,
// locked layers refused, Shift+click marks, animation frames kept apart,
// and one undo step for each.
#include "commands/movelayer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/lift.h"
#include "commands/turns.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/docwindow.h"
#include "image/tests/document_support.h"
#include "platform/screen/os_events.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/canvasclick.h"
#include "tools/guides.h"
#include "tools/selectionhelpers.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

using tpoint = std::vector<int32_t>;

// Moves layers in small generated pictures and checks where their content lands, which layers
// exist and how many history steps remain. Commands go through RunCommand; mouse work is scripted
// first, pumped so the press is registered, then handed to the tool, which takes the rest of the
// script itself. Results are read back as layer offsets, content bounds or raw pixels, and an Undo
// must restore the earlier state. The hooks, the active image, the collected messages and
// keymodifiers are shared across tests, so SetUp resets them and TearDown clears them before the
// base fixture closes down.
class MoveLayer : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    proc1_init();
    TurnsCommandsInit();
    LiftCommandsInit();
    MoveLayerCommandsInit();
    active = 0;
    told.clear();
    layersactiveimagehook = [] { return active; };
    movemessagehook = [](const std::string& text) { told.push_back(text); };
    keymodifiers = 0;
  }
  void TearDown() override {
    keymodifiers = 0;
    for (int32_t id : made) EraseHistory(id);
    layersactiveimagehook = nullptr;
    movemessagehook = nullptr;
    // SetUp assigns neither of these two by name; they are cleared so that nothing installed
    // during a test outlives it.
    movelayerpresshook = nullptr;
    liftselectionhook = nullptr;
    proc1_done();
    DocumentFixture::TearDown();
  }
  // A 120 x 90 picture at 1:1 with an opaque 10 x 6 block at (20, 30) as
  // its current layer 2.
  int32_t Picture() {
    // Sets active as well as the returned id, because the hook from SetUp reports active as the
    // image the commands work on.
    const int32_t id = active = OpenPatternImage(120, 90, 0);
    // The block covers x 20 to 29 and y 30 to 35. The fourth colour byte is transparency, so 0 is
    // opaque and 255 is empty.
    const int32_t k = AddLayer(id, 10, 6, 20, 30, {200, 10, 10, 0});
    images[id].currentlayer = k;
    return id;
  }
  tpoint Offset(int32_t image, int32_t layer) {
    const tlayer& l = Layer(images[image], layer);
    return {l.x, l.y};
  }
  // Turns an image point into a screen point by adding the window's corner and the view's corner
  // inside it. No zoom or scroll enters the sum, so it holds only at 1:1 unscrolled.
  void ViewPoint(int32_t image, int32_t u, int32_t v, int32_t& x, int32_t& y) {
    const twinrecord& w = windows[images[image].window];
    x = w.x1 + w.viewx1 + u, y = w.y1 + w.viewy1 + v;
  }
  // A drag of the move tool from image point a to b (1:1, no scroll).
  void DragTool(int32_t image, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    int32_t x, y, x2, y2;
    ViewPoint(image, ax, ay, x, y);
    ViewPoint(image, bx, by, x2, y2);
    // The caller's modifiers are saved over the two pumps and put back before ToolPressAt, so the
    // tool starts under them whatever the pumps leave there.
    const int32_t keep = keymodifiers;
    // The halfway move makes the tool see motion before the end point: from (22, 32) to (60, 50)
    // it passes (41, 41).
    Script({Move(x, y), Down(x, y), Move((x + x2) / 2, (y + y2) / 2), Move(x2, y2), Up(x2, y2)});
    processmessages(), processmessages();
    keymodifiers = keep;  // held throughout
    ActiveTool = 1;
    ToolPressAt(image, ax, ay, float(ax), float(ay));
    // Fails if the tool went on asking for events after the release, the last scripted step.
    EXPECT_FALSE(ScriptOverran());
  }
  bool Undo(int32_t image) {
    int32_t a, b, c, d;
    return Back(image, a, b, c, d);
  }
  // The point is in image coordinates and must lie within the layer, since the offset is taken
  // from the layer's own corner. For (22, 32) in a layer at (20, 30) that is 10 wide, it is (2 *
  // 10 + 2) * 4 = 88 bytes.
  std::vector<uint8_t> Pixel(int32_t image, int32_t layer, int32_t x, int32_t y) {
    std::vector<uint8_t> p(4);
    const tlayer& l = Layer(images[image], layer);
    MemoryRead(l.pixels, (int64_t(y - l.y) * l.width + (x - l.x)) * 4, p.data(), 4);
    return p;
  }
  // Static so that the hook lambdas, which capture nothing, can reach them; they therefore keep
  // their values between tests until SetUp resets them.
  static inline int32_t active = 0;
  static inline std::vector<std::string> told;
};

TEST_F(MoveLayer, ArrowsNudgeByOneOrTenEachAnUndoStep) {
  const int32_t id = Picture();
  const struct {
    int32_t code;
    tpoint by;
  } cases[] = {{1, {1, 0}},   {-1, {-1, 0}},   {2, {0, 1}},   {-2, {0, -1}},
               {10, {10, 0}}, {-10, {-10, 0}}, {20, {0, 10}}, {-20, {0, -10}}};
  for (const auto& c : cases) {
    const int32_t steps = histories[id].count;
    ASSERT_TRUE(RunCommand("movelayer", c.code));
    EXPECT_EQ(Offset(id, 2), (tpoint{20 + c.by[0], 30 + c.by[1]})) << c.code;
    EXPECT_EQ(histories[id].count, steps + 1) << c.code;
    // Puts the block back at (20, 30), the start from which the next case computes its expected
    // offset.
    ASSERT_TRUE(Undo(id));
    EXPECT_EQ(Offset(id, 2), (tpoint{20, 30})) << c.code;
  }
}

TEST_F(MoveLayer, ALayerWithALockedPositionIsNotMoved) {
  const int32_t id = Picture();
  Layer(images[id], 2).flags = 4;
  const int32_t steps = histories[id].count;
  // A refused nudge still counts as a command that ran, so the refusal shows only in the offset,
  // the history and the message.
  ASSERT_TRUE(RunCommand("movelayer", 10));
  DragTool(id, 22, 32, 60, 50);
  keymodifiers = KMOD_LCTRL | KMOD_LALT;  // no copy is left behind either
  DragTool(id, 22, 32, 60, 50);
  keymodifiers = 0;
  EXPECT_EQ(Offset(id, 2), (tpoint{20, 30}));
  EXPECT_EQ(images[id].layercount, 2);
  EXPECT_EQ(histories[id].count, steps);
  // One message for each attempt: the nudge, the plain drag and the drag with both modifiers.
  EXPECT_EQ(told,
            std::vector<std::string>(3, "This layer cannot be moved as it has locked position."));
}

TEST_F(MoveLayer, DragsFollowThePointerCtrlVerticalAltHorizontalBothACopy) {
  // The drag below goes from (22, 32) to (52, 47), which is +30 and +15. Unrestricted, the block
  // goes from (20, 30) to (50, 45); Ctrl keeps x at 20 and Alt keeps y at 30.
  const struct {
    int32_t mods;
    tpoint moved;
    int32_t layers;
  } cases[] = {
      {0, {50, 45}, 2},
      {KMOD_LCTRL, {20, 45}, 2},
      {KMOD_LALT, {50, 30}, 2},
      {KMOD_LCTRL | KMOD_LALT, {50, 45}, 3},
  };
  for (const auto& c : cases) {
    const int32_t id = Picture();
    SaveStateSimple(id, 0, snapguides, "earlier");  // an Undo must stop before it
    const int32_t steps = histories[id].count;
    keymodifiers = c.mods;
    DragTool(id, 22, 32, 52, 47);
    keymodifiers = 0;
    const int32_t n = images[id].currentlayer;
    EXPECT_EQ(images[id].layercount, c.layers) << c.mods;
    EXPECT_EQ(n, c.layers) << "the moved layer is current";
    // The content stays where it was dragged (the layer may have grown).
    int32_t x1, y1, x2, y2;
    LayerContentBounds(id, n, x1, y1, x2, y2, false);
    // The bounds include their last pixel, so a 10 x 6 block at (50, 45) ends at (59, 50).
    EXPECT_EQ((tpoint{x1, y1, x2, y2}),
              (tpoint{c.moved[0], c.moved[1], c.moved[0] + 9, c.moved[1] + 5}))
        << c.mods;
    if (c.layers == 3) { EXPECT_EQ(Offset(id, 2), (tpoint{20, 30})) << "the original stays"; }
    EXPECT_NE(images[id].modified, 0);
    ASSERT_TRUE(Undo(id)) << c.mods;
    // If copying and moving were recorded separately, one Undo would leave the count at steps + 1.
    EXPECT_EQ(histories[id].count, steps) << "one step: " << c.mods;
    EXPECT_EQ(images[id].layercount, 2) << c.mods;
    LayerContentBounds(id, 2, x1, y1, x2, y2, false);
    EXPECT_EQ((tpoint{x1, y1}), (tpoint{20, 30})) << c.mods;
  }
}

TEST_F(MoveLayer, ADragInsideTheSelectionLiftsItAndOneUndoTakesBothBack) {
  const int32_t id = Picture();
  timage& img = images[id];
  // The mask has one byte per pixel, 4 x 3 in all, with 255 as fully selected.
  ASSERT_EQ(1, AllocateMemory(img.selection, 4 * 3, 4));
  const std::vector<uint8_t> full(4, 255);
  for (int32_t r = 0; r < 3; ++r) MemoryRowWrite(0, r, 3, img.selection, full.data());
  img.hasselection = 1;
  // Selects x 21 to 24 and y 31 to 33, wholly inside the block. The press at (22, 32) falls within
  // it and (20, 30) stays outside.
  img.selwidth = 4, img.selheight = 3, img.selx = 21, img.sely = 31;
  SaveStateSimple(id, 0, snapguides, "earlier");
  const int32_t steps = histories[id].count;
  DragTool(id, 22, 32, 42, 52);
  ASSERT_EQ(img.layercount, 3);
  EXPECT_EQ(img.currentlayer, 3);
  int32_t x1, y1, x2, y2;
  LayerContentBounds(id, 3, x1, y1, x2, y2, false);
  // The selection's corner (21, 31) moved by +20 and +20, with the size of the selection and not
  // of the block.
  EXPECT_EQ((tpoint{x1, y1, x2, y2}), (tpoint{41, 51, 44, 53}));
  EXPECT_EQ(Pixel(id, 2, 22, 32)[3], 255) << "lifted out of the block";
  EXPECT_EQ(Pixel(id, 2, 20, 30)[3], 0) << "the rest stays";
  ASSERT_TRUE(Undo(id));
  EXPECT_EQ(histories[id].count, steps);
  EXPECT_EQ(img.layercount, 2);
  EXPECT_EQ(Pixel(id, 2, 22, 32), (std::vector<uint8_t>{200, 10, 10, 0}));
}

// A frame moved whole stays its own frame; lifted pixels go back into the
// frame they came from, at their new place.
TEST_F(MoveLayer, AnAnimationFrameMovedIsNotMergedIntoThePreviousFrame) {
  const int32_t id = Picture();
  timage& img = images[id];
  img.animation = 1;
  // Must come before the first drag, because ViewPoint reads the view's corner from the window
  // record.
  DrawWindow(img.window);  // the view laid out for an animation
  const std::vector<uint8_t> first = Pixel(id, 1, 60, 60);
  DragTool(id, 22, 32, 52, 52);
  ASSERT_EQ(img.layercount, 2);
  EXPECT_EQ(Pixel(id, 1, 60, 60), first) << "frame 1 untouched";
  int32_t x1, y1, x2, y2;
  LayerContentBounds(id, 2, x1, y1, x2, y2, false);
  EXPECT_EQ((tpoint{x1, y1}), (tpoint{50, 50}));

  ASSERT_EQ(1, AllocateMemory(img.selection, 2 * 2, 2));
  const std::vector<uint8_t> full(2, 255);
  for (int32_t r = 0; r < 2; ++r) MemoryRowWrite(0, r, 1, img.selection, full.data());
  img.hasselection = 1;
  // The block now starts at (50, 50), so this selects its top left 2 x 2 pixels; the drag by -10
  // and -10 takes them to (40, 40).
  img.selwidth = 2, img.selheight = 2, img.selx = 50, img.sely = 50;
  const int32_t steps = histories[id].count;
  DragTool(id, 50, 50, 40, 40);
  // Unlike the lift in a still picture, which leaves a third layer, the lifted pixels end up in
  // the frame again. The single Undo below has to reverse lift, move and merge together.
  ASSERT_EQ(img.layercount, 2) << "merged back into frame 2";
  EXPECT_EQ(img.currentlayer, 2);
  EXPECT_EQ(Pixel(id, 2, 40, 40), (std::vector<uint8_t>{200, 10, 10, 0}));
  EXPECT_EQ(Pixel(id, 2, 50, 50)[3], 255);
  EXPECT_EQ(Pixel(id, 1, 60, 60), first);
  ASSERT_TRUE(Undo(id));
  EXPECT_EQ(histories[id].count, steps);
  EXPECT_EQ(Pixel(id, 2, 50, 50), (std::vector<uint8_t>{200, 10, 10, 0}));
}

TEST_F(MoveLayer, AlignmentsPlaceTheContentAndAreUndone) {
  // In a 120 x 90 picture the 10 x 6 block is centred at (120 - 10) / 2 = 55 and (90 - 6) / 2 =
  // 42, and touches the far edges at 110 and 84. Modes 2 to 7 change one coordinate and keep the
  // other.
  const struct {
    int32_t mode;
    tpoint at;
  } cases[] = {{1, {55, 42}},  {2, {55, 30}}, {3, {20, 42}}, {4, {0, 30}},
               {5, {110, 30}}, {6, {20, 0}},  {7, {20, 84}}};
  for (const auto& c : cases) {
    const int32_t id = Picture();
    // The second run must leave the block where it is, yet it records a step of its own, hence the
    // two Undos.
    for (int32_t twice = 0; twice < 2; ++twice) {
      ASSERT_TRUE(RunCommand("layer_align", c.mode));
      EXPECT_EQ(Offset(id, 2), c.at) << c.mode << (twice ? " again" : "");
    }
    EXPECT_EQ(histories[id].snapshots[histories[id].count - 1].name, std::string("align"));
    ASSERT_TRUE(Undo(id));
    ASSERT_TRUE(Undo(id));
    EXPECT_EQ(Offset(id, 2), (tpoint{20, 30})) << c.mode;
  }
}

TEST_F(MoveLayer, ShiftClickMarksTheTopmostLayerUnderThePoint) {
  const int32_t id = Picture();
  // The marks are those of layers 1 and 2. They carry over from click to click, so the order
  // matters: the third click unmarks the block while the picture stays marked.
  const struct {
    tpoint at;
    std::vector<int32_t> marks;
  } steps[] = {
      {{22, 32}, {0, 1}},  // the block is on top
      {{80, 80}, {1, 1}},  // only the picture is there
      {{22, 32}, {1, 0}},
  };
  keymodifiers = KMOD_LSHIFT;
  for (const auto& s : steps) {
    int32_t x, y;
    ViewPoint(id, s.at[0], s.at[1], x, y);
    Script({Move(x, y), Down(x, y), Up(x, y)});
    processmessages(), processmessages();
    ActiveTool = 1;
    ToolPressAt(id, s.at[0], s.at[1], float(s.at[0]), float(s.at[1]));
    EXPECT_EQ((std::vector<int32_t>{Layer(images[id], 1).marked, Layer(images[id], 2).marked}),
              s.marks);
  }
  EXPECT_EQ(Offset(id, 2), (tpoint{20, 30})) << "marking moves nothing";
}

// A layer that covers the image, dragged by the move tool or from inside
// the transformation tool's frame, grows to keep its content and the image
// covered; one Undo gives back the layer as it was, size, place and pixels.
TEST_F(MoveLayer, UndoOfADragThatGrewTheLayerRestoresItsSizeAndPlace) {
  // Here the press travels through DispatchWindowClick and this hook, not straight to ToolPressAt,
  // so both tools are reached by way of ActiveTool.
  canvasclickhook = ToolCanvasClick;
  SnapPrecision = 5;
  ToolTransform = 1;
  for (const int32_t tool : {toolmove, tooltransform})
    for (const tpoint& by : {tpoint{20, 15}, tpoint{-20, -15}}) {
      SCOPED_TRACE(std::to_string(tool) + ": " + std::to_string(by[0]));
      const int32_t id = active = OpenPatternImage(120, 90, 0);
      const std::vector<uint8_t> pixel = Pixel(id, 1, 60, 45);
      const int32_t steps = histories[id].count;
      int32_t x, y;
      ViewPoint(id, 60, 45, x, y);
      ActiveTool = tool;
      Script({Move(x, y), Down(x, y), Move(x + by[0] / 2, y + by[1] / 2),
              Move(x + by[0], y + by[1]), Up(x + by[0], y + by[1])});
      processmessages(), processmessages();
      DispatchWindowClick(images[id].window);
      // Each round presses at the same image point, so the recorded presses are dropped before the
      // next one.
      ForgetButtonPresses();
      EXPECT_FALSE(ScriptOverran());
      const tlayer& l = Layer(images[id], 1);
      // The layer becomes the union of the image and its moved self: 120 + 20 = 140 by 90 + 15 =
      // 105. Dragged right and down it keeps its corner at (0, 0); dragged left and up the corner
      // goes to (-20, -15).
      EXPECT_EQ((tpoint{l.x, l.y, l.width, l.height}),
                (tpoint{std::min(by[0], 0), std::min(by[1], 0), 140, 105}));
      EXPECT_EQ(Pixel(id, 1, 60 + by[0], 45 + by[1]), pixel) << "the content moved";
      ASSERT_TRUE(Undo(id));
      EXPECT_EQ(histories[id].count, steps) << "one step";
      // The layer is looked up again after the Undo instead of reading through the earlier
      // reference.
      const tlayer& back = Layer(images[id], 1);
      EXPECT_EQ((tpoint{back.x, back.y, back.width, back.height}), (tpoint{0, 0, 120, 90}));
      EXPECT_EQ(Pixel(id, 1, 60, 45), pixel);
    }
  // TearDown does not clear this hook, so the test does it itself.
  canvasclickhook = nullptr;
}

}  // namespace
}  // namespace tobra
