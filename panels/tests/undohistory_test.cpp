// The "Undo history" window: its lines (time and name, a grouped step as
// one line), marking by a click, and undoing the marked steps at once.
#include "panels/undohistory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/tests/document_support.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "system/commandtable.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/interaction_support.h"

namespace tobra {
namespace {

int32_t shownimage = 0;

class UndoHistory : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    UndoHistoryUnitInit();
    layersactiveimagehook = [] { return shownimage; };
    tclockreading t;
    t.year = 2026, t.month = 3, t.day = 4, t.hour = 9, t.minute = 5, t.second = 8;
    SetFakeClock(t, 1000);
    Script({});
  }
  void TearDown() override {
    CloseUndoHistory();
    pumphook = nullptr;
    layersactiveimagehook = nullptr;
    for (int32_t id : made) EraseHistory(id);
    UseSystemClock();
    DocumentFixture::TearDown();
  }
  // An image whose layer moved right once per step, named "step 1"..
  int32_t WithSteps(int32_t steps) {
    const int32_t id = NewImage(8, 8, 1);
    AddLayer(id, 8, 8, 0, 0, {0, 0, 0, 0});
    for (int32_t k = 1; k <= steps; ++k) {
      SaveStateSimple(id, 1, snaplayerrecord, "step " + std::to_string(k));
      Layer(images[id], 1).x += 1;
    }
    shownimage = id;
    return id;
  }
};

TEST_F(UndoHistory, LinesShowTimeAndNameAndAGroupOnce) {
  const int32_t id = WithSteps(2);
  SaveStateSimple(id, 1, snapposition, "deselect");
  SaveStateSimple(id, 1, snapposition, "add mask");
  NewestSnapshot(id)->group = 2;  // the two undone together
  EXPECT_EQ(3, UndoStepCount(id));
  EXPECT_EQ(
      "09:05.08\t\x37"
      "Add mask",
      UndoLine(id, 1));
  EXPECT_EQ(
      "09:05.08\t\x37"
      "Step 2",
      UndoLine(id, 2));
  EXPECT_EQ(
      "09:05.08\t\x37"
      "Step 1",
      UndoLine(id, 3));
  EXPECT_EQ("", UndoLine(id, 4));
}

// A name too long for the list ends in "..." after its last whole word
// that fits: the line drawn is the one written so.
TEST_F(UndoHistory, ALongNameEndsInDotsAfterAWholeWord) {
  const int32_t id = WithSteps(1);
  SaveStateSimple(id, 1, snaplayerrecord, "layer properties");
  view_undo_history(id, false);
  const int32_t w = undohistory.window;
  ASSERT_NE(0, w);
  DrawWindow(w);
  const trect c = ClientRect(w);
  // The marked first line: (x1 + 2 .. x2 - 2) and 3 above to 11 below
  // its text, the list's area being (5, 6)-(156, 144).
  const int32_t x1 = c.x1 + 5, x2 = c.x1 + 156, y = c.y1 + 6 + 5;
  auto line = [&] {
    std::vector<uint32_t> px;
    for (int32_t yy = y - 3; yy <= y + 11; ++yy)
      for (int32_t xx = x1 + 2; xx <= x2 - 2; ++xx) px.push_back(ScreenPixel(xx, yy));
    return px;
  };
  const std::vector<uint32_t> shown = line();
  bar(x1 + 2, y - 3, x2 - 2, y + 11, EditSelected);
  DrawText(x1 + 6, y, "09:05.08\t\x37Layer...", rgbtocolor(255, 255, 255));
  EXPECT_EQ(shown, line());
}

TEST_F(UndoHistory, OpensOnlyWithStepsAndMarksTheNewest) {
  const int32_t empty = WithSteps(0);
  EXPECT_FALSE(CommandReady(CommandId("view_undo_history"), empty));
  view_undo_history(empty, false);
  EXPECT_EQ(0, undohistory.window);
  const int32_t id = WithSteps(3);
  ASSERT_TRUE(RunCommand("view_undo_history", 0));  // the active image
  ASSERT_NE(0, undohistory.window);
  EXPECT_EQ("Undo history", windows[undohistory.window].title);
  EXPECT_EQ(id, undohistory.image);
  EXPECT_EQ(1, undohistory.selected);
  ClickInWindow(undohistory.window, 178 + 20, 6 + 8);  // Undo
  EXPECT_EQ(0, undohistory.window);
  EXPECT_EQ(2, histories[id].count);
  EXPECT_EQ(2, Layer(images[id], 1).x);
}

TEST_F(UndoHistory, AClickOnTheThirdLineUndoesThreeStepsAtOnce) {
  const int32_t id = WithSteps(5);
  view_undo_history(id, false);
  const int32_t w = undohistory.window;
  ClickInWindow(w, 5 + 40, 6 + 5 + 2 * 15 + 4);
  EXPECT_EQ(3, undohistory.selected);
  ClickInWindow(w, 178 + 20, 26 + 8);  // Cancel undoes nothing
  EXPECT_EQ(5, histories[id].count);
  view_undo_history(id, false);
  ClickInWindow(undohistory.window, 5 + 40, 6 + 5 + 2 * 15 + 4);
  UndoHistoryUndo();
  EXPECT_EQ(2, histories[id].count);
  EXPECT_EQ(2, Layer(images[id], 1).x);
  view_undo_history(id, false);
  ClickInWindow(undohistory.window, 178 + 20, 56 + 8);  // Select all
  UndoHistoryUndo();
  EXPECT_EQ(0, histories[id].count);
  EXPECT_EQ(0, Layer(images[id], 1).x);
  EXPECT_FALSE(ScriptOverran());
}

}  // namespace
}  // namespace tobra
