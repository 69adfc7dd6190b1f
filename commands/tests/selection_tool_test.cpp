// The selection tool driven as a user drives it: drags of each shape, the
// modifiers held at the release, a click alone, the right button, Space
// moving the shape, the lasso, and dragging the selection from inside.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "image/history.h"
#include "image/image.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/canvasclick.h"
#include "tools/selection.h"
#include "tools/selectionhelpers.h"
#include "tools/selectionoutline.h"
#include "tools/selectiontool.h"
#include "tools/stroke.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

class SelectionDrag : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ToolSettingsInit();
    ToolsUnitInit();
    ActiveTool = toolselection;
    ToolSelection = shaperectangle;
    SelectionMode = 1;
    SelectionStyle = 1;
    Script({});
    said.clear();
    toolmessagehook = [](const std::string& text) { said = text; };
  }
  void TearDown() override {
    SelectionFeather = 0;
    SelectionCornerRadius = 0;
    toolmessagehook = nullptr;
    keymodifiers = 0;
    FreeSelectionOutline();
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    DocumentFixture::TearDown();
  }
  // Screen point of the view point (u, v) at 1:1.
  int32_t X(int32_t u) const {
    return windows[images[image].window].x1 + windows[images[image].window].viewx1 + u;
  }
  int32_t Y(int32_t v) const {
    return windows[images[image].window].y1 + windows[images[image].window].viewy1 + v;
  }
  // Presses at (u1, v1) and runs the steps after it through the tool.
  void Drag(int32_t u1, int32_t v1, std::vector<tstep> after) {
    std::vector<tstep> steps = {Move(X(u1), Y(v1)), Down(X(u1), Y(v1))};
    steps.insert(steps.end(), after.begin(), after.end());
    Script(steps);
    processmessages(), processmessages();
    ToolPressAt(image, u1, v1, float(u1), float(v1));
    EXPECT_FALSE(ScriptOverran()) << "left " << StepsLeft();
  }
  static tstep Hold(int32_t mods) {
    return [mods] { keymodifiers = mods; };
  }
  int32_t Count() const {
    int32_t n = 0;
    for (int32_t y = 0; y < images[image].height; ++y)
      for (int32_t x = 0; x < images[image].width; ++x) n += SelectionPixelGet(image, x, y) != 0;
    return n;
  }
  int32_t image = 0;
  static std::string said;
};
std::string SelectionDrag::said;

TEST_F(SelectionDrag, EachShapeAndTheModifiersAtTheRelease) {
  image = OpenPatternImage(60, 40, 0);
  Drag(5, 5, {Move(X(10), Y(8)), Move(X(14), Y(9)), Up(X(14), Y(9))});
  EXPECT_EQ(Count(), 9 * 4);
  EXPECT_EQ(SelectionPixelGet(image, 5, 5), 255);
  EXPECT_EQ(SelectionPixelGet(image, 13, 8), 255);
  EXPECT_EQ(SelectionPixelGet(image, 14, 9), 0);
  EXPECT_STREQ(histories[image].snapshots[0].name, "selection");
  // Alt, left Shift and Ctrl all held at the release: the difference.
  Drag(12, 2, {Move(X(20), Y(6)), Hold(KMOD_LALT | KMOD_LSHIFT | KMOD_LCTRL), Up(X(20), Y(6))});
  keymodifiers = 0;
  EXPECT_EQ(SelectionPixelGet(image, 13, 5), 0);    // both: out again
  EXPECT_EQ(SelectionPixelGet(image, 16, 3), 255);  // only the new one
  EXPECT_EQ(SelectionPixelGet(image, 6, 6), 255);
  // Left Shift subtracts; a press inside with a modifier is no drag.
  keymodifiers = KMOD_LSHIFT;
  Drag(6, 6, {Move(X(7), Y(7)), Up(X(7), Y(7))});
  keymodifiers = 0;
  EXPECT_EQ(SelectionPixelGet(image, 6, 6), 0);
  EXPECT_EQ(SelectionPixelGet(image, 8, 8), 255);
  // A single row and a single column.
  ToolSelection = shaperow;
  Drag(30, 30, {Move(X(31), Y(33)), Up(X(31), Y(33))});
  EXPECT_EQ(Count(), 60);
  ToolSelection = shapecolumn;
  SelectionMode = 2;
  Drag(40, 1, {Move(X(42), Y(2)), Up(X(42), Y(2))});
  EXPECT_EQ(Count(), 60 + 40 - 1);
  // Subtract mode without a selection: the message, no step.
  Deselect(image);
  const int32_t steps = histories[image].count;
  SelectionMode = 3;
  Drag(5, 5, {Move(X(9), Y(9)), Up(X(9), Y(9))});
  EXPECT_EQ(said, "There is no selection you can subtract from.");
  EXPECT_EQ(histories[image].count, steps);
}

// The tool's Feather softens a dragged rectangle (square and rounded
// corners) and a lasso: the bytes ramp across every edge, symmetric about
// it, as the blurred ellipse's do; the inside stays whole.
TEST_F(SelectionDrag, TheToolsFeatherRampsEveryEdge) {
  image = OpenPatternImage(160, 120, 0);
  SelectionFeather = 40;
  for (const int32_t radius : {0, 12}) {
    SCOPED_TRACE(radius);
    SelectionCornerRadius = radius;
    Deselect(image);  // a press inside a selection would drag it
    Drag(40, 30, {Move(X(90), Y(60)), Move(X(120), Y(90)), Up(X(120), Y(90))});
    // The rectangle is 40..119 x 30..89.
    EXPECT_EQ(SelectionPixelGet(image, 80, 60), 255);
    EXPECT_EQ(SelectionPixelGet(image, 5, 60), 0);
    int32_t partial = 0, previous = 0;
    for (int32_t x = 20; x <= 60; ++x) {
      const int32_t v = SelectionPixelGet(image, x, 60);
      EXPECT_GE(v, previous) << x;  // rising into the rectangle
      previous = v;
      partial += v > 0 && v < 255;
    }
    EXPECT_GE(partial, 10);
    // Across the edge the two pixels beside it add up to the whole.
    EXPECT_NEAR(SelectionPixelGet(image, 40, 60) + SelectionPixelGet(image, 39, 60), 255, 2);
    EXPECT_NEAR(SelectionPixelGet(image, 80, 89) + SelectionPixelGet(image, 80, 90), 255, 2);
    EXPECT_NEAR(SelectionPixelGet(image, 119, 60) + SelectionPixelGet(image, 120, 60), 255, 2);
  }
  // A lasso's outline ramps the same way.
  ASSERT_TRUE(
      CommitSelectionPolygon(image, {40, 120, 120, 40, 40}, {30, 30, 90, 90, 30}, combinenew));
  EXPECT_EQ(SelectionPixelGet(image, 80, 60), 255);
  EXPECT_GT(SelectionPixelGet(image, 36, 60), 0);
  EXPECT_LT(SelectionPixelGet(image, 43, 60), 255);
  SelectionFeather = 0;
  ASSERT_TRUE(
      CommitSelectionPolygon(image, {40, 120, 120, 40, 40}, {30, 30, 90, 90, 30}, combinenew));
  EXPECT_EQ(SelectionPixelGet(image, 36, 60), 0);
}

// A drag through the window's press dispatch, as the pump delivers it: the
// pointer at the press and at the release are the rectangle's corners, so a
// 200 x 150 drag selects 200 x 150 pixels, whichever way it goes, at 1:1 and
// at 2:1, rectangle and ellipse alike; the readout says the same size.
TEST_F(SelectionDrag, ADragSelectsAsManyPixelsAsItSpans) {
  struct tcase {
    const char* name;
    int32_t zoom, shape, u1, v1, u2, v2;
  };
  const tcase cases[] = {{"down and right", 0, shaperectangle, 20, 10, 220, 160},
                         {"up and left", 0, shaperectangle, 250, 170, 50, 20},
                         {"magnified", 2, shaperectangle, 40, 20, 440, 320},
                         {"ellipse", 0, shapeellipse, 20, 10, 220, 160}};
  for (const tcase& t : cases) {
    SCOPED_TRACE(t.name);
    ToolSelection = t.shape;
    image = OpenPatternImage(300, 200, t.zoom);
    const int32_t win = images[image].window;
    ASSERT_GE(windows[win].viewx2 - windows[win].viewx1, 440 * (t.zoom != 0));
    Script({Move(X(t.u1), Y(t.v1)), Down(X(t.u1), Y(t.v1)), Move(X(t.u1 + 7), Y(t.v1 + 5)),
            Move(X(t.u2), Y(t.v2)), Up(X(t.u2), Y(t.v2))});
    processmessages(), processmessages();
    DispatchWindowClick(win);
    ForgetButtonPresses();
    EXPECT_FALSE(ScriptOverran()) << "left " << StepsLeft();
    int32_t x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
    for (int32_t y = 0; y < 200; ++y)
      for (int32_t x = 0; x < 300; ++x)
        if (SelectionPixelGet(image, x, y) != 0)
          x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
    const int32_t scale = t.zoom > 1 ? t.zoom : 1;
    EXPECT_EQ(std::min(t.u1, t.u2) / scale, x1);
    EXPECT_EQ(std::min(t.v1, t.v2) / scale, y1);
    EXPECT_EQ(200, x2 - x1 + 1);
    EXPECT_EQ(150, y2 - y1 + 1);
    EXPECT_EQ(200, readoutwidth);
    EXPECT_EQ(150, readoutheight);
    if (t.shape == shaperectangle) { EXPECT_EQ(200 * 150, Count()); }
  }
}

TEST_F(SelectionDrag, TheDragShowsItsCornerAndSizeInImagePixels) {
  image = OpenPatternImage(60, 40, 0);
  readoutx = readouty = -1, readoutwidth = readoutheight = 0;
  Drag(20, 15, {Move(X(12), Y(9)), Up(X(12), Y(9))});
  EXPECT_EQ(readoutmode, readoutpositionsize);
  EXPECT_EQ(readoutx, 12);
  EXPECT_EQ(readouty, 9);
  EXPECT_EQ(readoutwidth, 8);
  EXPECT_EQ(readoutheight, 6);
}

TEST_F(SelectionDrag, AClickAloneDeselectsAndTheRightButtonCancels) {
  image = OpenPatternImage(60, 40, 0);
  Drag(5, 5, {Move(X(10), Y(10)), Up(X(10), Y(10))});
  const int32_t steps = histories[image].count;
  // The right button during a drag: no change, no step.
  Drag(30, 30, {Move(X(40), Y(35)), Down(X(40), Y(35), 3), Up(X(40), Y(35), 3), Up(X(40), Y(35))});
  EXPECT_EQ(histories[image].count, steps);
  EXPECT_EQ(Count(), 25);
  // A click outside the selection without a move.
  Drag(30, 30, {Up(X(30), Y(30))});
  EXPECT_FALSE(images[image].hasselection);
  EXPECT_STREQ(histories[image].snapshots[histories[image].count - 1].name, "deselect");
  Reselect(image);
  EXPECT_EQ(Count(), 25);
}

TEST_F(SelectionDrag, SpaceMovesTheShapeAndAFixedSizeIsCentredOnTheRelease) {
  image = OpenPatternImage(60, 40, 0);
  // Dragged to (10, 10); Space held while the pointer goes 20 right; the
  // start moved with it.
  Drag(2, 2,
       {Move(X(10), Y(10)), Key(' ', ' '), Move(X(30), Y(10)),
        [] {
          SDL_Event e{};
          e.type = SDL_KEYUP;
          e.key.keysym.sym = SDLK_SPACE;
          SDL_PushEvent(&e);
        },
        Move(X(32), Y(12)), Up(X(32), Y(12))});
  EXPECT_EQ(SelectionPixelGet(image, 22, 2), 255);
  EXPECT_EQ(SelectionPixelGet(image, 31, 11), 255);
  EXPECT_EQ(SelectionPixelGet(image, 32, 12), 0);
  EXPECT_EQ(SelectionPixelGet(image, 21, 5), 0);
  SelectionStyle = 3;
  SelectionWidth = 10, SelectionHeight = 4;
  Drag(55, 38, {Up(X(55), Y(38))});
  EXPECT_EQ(Count(), 40);
  EXPECT_EQ(SelectionPixelGet(image, 59, 39), 255);  // kept inside
  SelectionWidth = 0;
  Drag(5, 5, {Up(X(5), Y(5))});
  EXPECT_EQ(Count(), 40) << "a fixed size below 1 changes nothing";
  EXPECT_EQ(said, "!Fixed selection size is too small, increase it in Tool options.");
  SelectionWidth = SelectionHeight = 100;
}

TEST_F(SelectionDrag, DraggingTheSelectionMovesItAndWidensTheMask) {
  image = OpenPatternImage(60, 40, 0);
  Drag(5, 5, {Move(X(10), Y(10)), Up(X(10), Y(10))});
  Drag(7, 7, {Move(X(3), Y(7)), Move(X(0), Y(7)), Up(X(0), Y(7))});
  timage& img = images[image];
  EXPECT_EQ(img.selx, -7);
  EXPECT_EQ(img.selwidth, 67);
  EXPECT_EQ(SelectionPixelGet(image, 0, 5), 255);
  EXPECT_EQ(SelectionPixelGet(image, 4, 5), 0);
  EXPECT_STREQ(histories[image].snapshots[histories[image].count - 1].name, "move selection");
  // Back again: the pixels dragged out return.
  Drag(1, 6, {Move(X(8), Y(6)), Up(X(8), Y(6))});
  EXPECT_EQ(Count(), 25);
  EXPECT_EQ(SelectionPixelGet(image, 5, 5), 255);
}

TEST_F(SelectionDrag, ALassoWithAModifierInsideTheSelectionIsDrawnInItsMode) {
  image = OpenPatternImage(60, 40, 0);
  Drag(5, 5, {Move(X(30), Y(30)), Up(X(30), Y(30))});
  const int32_t before = Count();
  ToolSelection = shapefreehand;
  // Subtracting a triangle from inside the selection.
  keymodifiers = KMOD_LSHIFT;
  Drag(10, 10,
       {Move(X(20), Y(10)), Move(X(20), Y(20)), Move(X(10), Y(20)), Move(X(9), Y(15)),
        Up(X(9), Y(15))});
  keymodifiers = 0;
  EXPECT_LT(Count(), before);
  EXPECT_EQ(SelectionPixelGet(image, 15, 15), 0);
  EXPECT_EQ(SelectionPixelGet(image, 25, 25), 255);
  // Without a modifier a press inside drags the selection instead.
  Drag(25, 25, {Move(X(27), Y(25)), Up(X(27), Y(25))});
  EXPECT_EQ(SelectionPixelGet(image, 31, 25), 255);
  EXPECT_EQ(SelectionPixelGet(image, 6, 25), 0);
}

TEST_F(SelectionDrag, APolygonLassoClosesOnItsFirstVertexAndTheRightButtonCancels) {
  image = OpenPatternImage(60, 40, 0);
  ToolSelection = shapepolygon;
  // Vertices fixed by presses; the last press within 3 pixels of the first
  // closes the outline.
  Drag(10, 10,
       {Up(X(10), Y(10)), Move(X(30), Y(10)), Down(X(30), Y(10)), Up(X(30), Y(10)),
        Move(X(30), Y(30)), Down(X(30), Y(30)), Up(X(30), Y(30)), Move(X(10), Y(30)),
        Down(X(10), Y(30)), Up(X(10), Y(30)), Move(X(11), Y(12)), Down(X(11), Y(12)),
        Up(X(11), Y(12))});
  EXPECT_EQ(SelectionPixelGet(image, 20, 20), 255);
  EXPECT_EQ(SelectionPixelGet(image, 35, 20), 0);
  const int32_t steps = histories[image].count;
  // The right button while following the pointer: nothing changes.
  Drag(40, 5, {Up(X(40), Y(5)), Move(X(50), Y(5)), Down(X(50), Y(5), 3), Up(X(50), Y(5), 3)});
  EXPECT_EQ(histories[image].count, steps);
  EXPECT_EQ(SelectionPixelGet(image, 20, 20), 255);
}

}  // namespace
}  // namespace tobra
