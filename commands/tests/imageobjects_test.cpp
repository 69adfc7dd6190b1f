// The Image menu's slice and map commands with their undo steps, and the
// transformation tool handing a press inside the layer to the layer move.
#include "commands/imageobjects.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/movelayer.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/tests/document_support.h"
#include "image/view.h"
#include "platform/core/os_memory.h"
#include "platform/screen/os_events.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/guides.h"
#include "tools/maps.h"
#include "tools/measure.h"
#include "tools/objecttexts.h"
#include "tools/selectionhelpers.h"
#include "tools/slices.h"

namespace tobra {
namespace {

// Fixture for the slice, map and transformation tool tests. The init calls run again for each test
// because TearDown sets the command hooks to nullptr; SnapPrecision is kept and put back since a
// test changes it.
class ImageObjects : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ResetInputState();
    ImageObjectCommandsInit();
    MoveLayerCommandsInit();
    keptprecision = SnapPrecision;
  }
  void TearDown() override {
    // Histories are erased before the base teardown, while the list still holds the ids the test
    // made.
    for (int32_t id : made) EraseHistory(id);
    SnapPrecision = keptprecision;
    movelayerpresshook = nullptr;
    layersactiveimagehook = nullptr;
    webformatextensionshook = nullptr;
    webformatnamehook = nullptr;
    webformatparamshook = nullptr;
    pumphook = nullptr;
    DocumentFixture::TearDown();
  }
  // Back wants four outputs that these tests have no use for; what counts is whether a step was
  // undone.
  static bool Undo(int32_t image) {
    int32_t a, b, c, d;
    return Back(image, a, b, c, d);
  }
  int32_t keptprecision = 0;
};

TEST_F(ImageObjects, SlicesFromGuidesAndClearSlicesAreEachOneUndoStep) {
  const int32_t id = NewImage(300, 50, 1);
  image_slice_fromguides(id);
  EXPECT_EQ(images[id].slicecount, 0) << "nothing without guides";
  EXPECT_EQ(histories[id].count, 0);
  ASSERT_TRUE(AppendGuide(id, guidevertical, 100));
  ASSERT_TRUE(AppendGuide(id, guidevertical, 200));
  // Switched off first, so the 1 below shows that the command itself turns the slices on.
  ShowSlices = 0;
  ASSERT_TRUE(RunCommand("image_slice_fromguides", id));
  EXPECT_EQ(ShowSlices, 1);
  // Guides at 100 and 200 cut the width of 300 into three slices. Edges are inclusive, so the last
  // one runs from 200 to 299 and down to row 49.
  ASSERT_EQ(images[id].slicecount, 3);
  EXPECT_EQ(images[id].slices[2].x1, 200);
  EXPECT_EQ(images[id].slices[2].x2, 299);
  EXPECT_EQ(images[id].slices[2].y2, 49);
  ASSERT_TRUE(RunCommand("image_slice_clear", id));
  EXPECT_EQ(images[id].slicecount, 0);
  EXPECT_EQ(images[id].currentslice, 0);
  ASSERT_TRUE(Undo(id));
  EXPECT_EQ(images[id].slicecount, 3);
  // The undo must bring back the slices' texts as well as their number.
  EXPECT_EQ(RecordText(images[id].slices[1].texts[0]), "slice2");
  ASSERT_TRUE(Undo(id));
  EXPECT_EQ(images[id].slicecount, 0);
}

TEST_F(ImageObjects, TheFormatHooksReadTheWebExportTable) {
  // No web formats are registered here: names stay empty, nothing breaks.
  ASSERT_NE(webformatextensionshook, nullptr);
  EXPECT_EQ(webformatextensionshook(1), "");
  EXPECT_EQ(webformatnamehook(0), "");
  // Starts at 7 so that the 0 below proves the hook writes the count even when it finds nothing.
  int32_t count = 7;
  EXPECT_EQ(webformatparamshook(99, count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(ImageObjects, ArrangeDeleteAndClearMapsAreUndoable) {
  const int32_t id = NewImage(100, 100, 1);
  int32_t n = AddMap(id, mapkindrectangle, 3, 4);
  images[id].maps[n - 1].points[1] = {12, 8};
  n = AddMap(id, mapkindpolygon, 20, 10);
  tmap& poly = images[id].maps[n - 1];
  // Grows the array from two points of 8 bytes to three; pointcount has to be raised along with
  // it.
  MemRealloc(poly.points, 16, 24);
  poly.pointcount = 3;
  poly.points[1] = {30, 20}, poly.points[2] = {25, 40};
  // currentmap counts from 1, with 0 for none, so this picks maps[0].
  images[id].currentmap = 1;
  image_map_arrange(id, 5);
  // The rectangle spans 3 to 12. Its right edge goes to the last column, 99, a shift of 87, which
  // takes 3 to 90.
  EXPECT_EQ(images[id].maps[0].points[0].x, 90);
  EXPECT_EQ(images[id].maps[0].points[1].x, 99);
  images[id].currentmap = 2;
  image_map_arrange(id, 7);
  // The lowest vertex goes from 40 to 99, a shift of 59, so the first goes from 10 to 69.
  EXPECT_EQ(images[id].maps[1].points[0].y, 69);
  EXPECT_EQ(images[id].maps[1].points[2].y, 99) << "the third vertex moves too";
  image_map_delete(id);
  EXPECT_EQ(images[id].mapcount, 1);
  EXPECT_EQ(images[id].currentmap, 1);
  image_map_clear(id);
  EXPECT_EQ(images[id].mapcount, 0);
  EXPECT_EQ(images[id].currentmap, 0);
  image_map_delete(id);  // nothing to delete: no step
  // Two arranges, one delete and one clear. The undos below take them back in reverse order.
  EXPECT_EQ(histories[id].count, 4);
  ASSERT_TRUE(Undo(id));
  EXPECT_EQ(images[id].mapcount, 1);
  ASSERT_TRUE(Undo(id));
  EXPECT_EQ(images[id].mapcount, 2);
  ASSERT_TRUE(Undo(id));
  EXPECT_EQ(images[id].maps[1].points[2].y, 40);
  ASSERT_TRUE(Undo(id));
  EXPECT_EQ(images[id].maps[0].points[0].x, 3);
}

// Pressed SnapPrecision pixels inside the layer's content the tool moves
// the layer; one pixel further out it shows the frame until Esc.
TEST_F(ImageObjects, TheTransformationToolMovesInsideAndFramesOutside) {
  const int32_t id = OpenPatternImage(120, 90, 0);
  // The content is 20 wide and 16 high with its corner at 20,30, so it covers 20,30 to 39,45.
  const int32_t k = AddLayer(id, 20, 16, 20, 30, {200, 10, 10, 0});
  images[id].currentlayer = k;
  static int32_t active;
  active = id;
  layersactiveimagehook = [] { return active; };
  SnapPrecision = 3;
  const twinrecord& w = windows[images[id].window];
  const int32_t ox = w.x1 + w.viewx1, oy = w.y1 + w.viewy1;
  // These steps are for the tool's own loop. The press is queued separately below and handled
  // first, so the button is already down when ObjectToolClick runs.
  Script({Move(ox + 23 + 5, oy + 33 + 4), Idle(), Up(ox + 28, oy + 37)});
  PushMotion(ox + 23, oy + 33);
  PushButton(true, ox + 23, oy + 33);
  ProcessPendingMessages();
  // 23,33 is 3 pixels in from the corner on both axes, just enough for a move. The release is 5,4
  // further on, which takes the content to 25,34.
  ObjectToolClick(id, 23, 33);
  // The content moved (the layer itself may have grown to the image).
  auto content = [&] {
    int32_t x1, y1, x2, y2;
    LayerContentBounds(id, images[id].currentlayer, x1, y1, x2, y2, false);
    return std::to_string(x1) + "," + std::to_string(y1) + "-" + std::to_string(x2) + "," +
           std::to_string(y2);
  };
  EXPECT_EQ(content(), "25,34-44,49");
  // Outside by one: the frame blinks until Esc, and nothing moves.
  const int32_t before = histories[id].count;
  Script({Up(ox + 27, oy + 36), Tick(), Idle(), Tick(), Key(SDLK_a, 'a'), Key(SDLK_ESCAPE, 27)});
  PushMotion(ox + 27, oy + 36);
  PushButton(true, ox + 27, oy + 36);
  ProcessPendingMessages();
  // The corner is now at 25,34, so 27,36 is 2 pixels in, one short of SnapPrecision.
  ObjectToolClick(id, 27, 36);
  EXPECT_FALSE(ScriptOverran());
  // With no step left over, the 'a' key did not end the frame; Esc, the last step, did.
  EXPECT_EQ(StepsLeft(), 0);
  EXPECT_EQ(content(), "25,34-44,49");
  EXPECT_EQ(histories[id].count, before);
  EXPECT_EQ(CompareView(id, ScreenPixel), "") << "the frame is taken away";
}

}  // namespace
}  // namespace tobra
