// Slices, image maps and notes: the slice tiling and its names, the map
// arrangement and hit rules, and the notes' drawn boxes at every zoom,
// through the real tools on a document window where the pointer matters.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/docwindow.h"
#include "image/history.h"
#include "image/render.h"
#include "image/image.h"
#include "image/tests/document_support.h"
#include "image/view.h"
#include "platform/core/os_memory.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/guides.h"
#include "tools/maps.h"
#include "tools/notes.h"
#include "tools/objecttexts.h"
#include "tools/overlays.h"
#include "tools/slices.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

// Corners are inclusive pixel positions, so (0,0)-(99,59) covers a whole 100 by 60 image and a
// width is x2 - x1 + 1.
struct trectcase {
  int32_t x1, y1, x2, y2;
};

// Copies the rectangles in list order, so a comparison also checks where a cut puts its pieces,
// and the copy stays valid when the image's list moves or shrinks.
std::vector<trectcase> Slices(int32_t id) {
  std::vector<trectcase> all;
  for (int32_t k = 0; k < images[id].slicecount; ++k) {
    const tslice& s = images[id].slices[k];
    all.push_back({s.x1, s.y1, s.x2, s.y2});
  }
  return all;
}

// Turns the list into one string, so a single comparison covers count, order and corners. A space
// follows each rectangle, the last one too, hence the trailing space in the expected texts; an
// empty list gives an empty string.
std::string Text(const std::vector<trectcase>& rects) {
  std::string t;
  for (const trectcase& r : rects)
    t += "(" + std::to_string(r.x1) + "," + std::to_string(r.y1) + ")-(" + std::to_string(r.x2) +
         "," + std::to_string(r.y2) + ") ";
  return t;
}

// Runs the slice, map and note tools on document windows with the overlays installed. The tool
// modes, the show flags and the hooks are globals, so they are set before a test and put back
// after it.
class DocObjects : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ResetInputState();
    // Read before OverlaysInit runs, so that TearDown puts back the hook that was there before
    // this fixture.
    savedcanvas = canvasoverlayhook;
    OverlaysInit();
    // Mode 1 is the starting point for each test; those that edit slices or draw polygons set
    // ToolSlice to 2 or ToolMap to 4 themselves.
    ToolSlice = 1, SliceStyle = 1, ToolMap = 1, MapStyle = 1;
  }
  void TearDown() override {
    canvasoverlayhook = savedcanvas;
    // One test's editor hook writes through a pointer to a string local to that test. If an
    // assertion ended the test early, a hook left in place would write to a dead string.
    noteeditorhook = nullptr;
    webformatnamehook = nullptr;
    ShowSlices = ShowMaps = ShowNotes = 1;
    ToolSlice = 1, ToolMap = 1;
    // The drags showed their readouts: the next test starts without them.
    readoutx = readouty = -1;
    readoutwidth = readoutheight = 0;
    pumphook = nullptr;
    DocumentFixture::TearDown();
  }
  // The screen point of image point (x, y).
  static void At(int32_t id, int32_t x, int32_t y, int32_t& sx, int32_t& sy) {
    // The result depends on the window's position and zoom, so tests convert image points here and
    // add drag distances in screen pixels.
    ImageToScreen(id, x, y, sx, sy);
  }
  // The left button goes down at screen point (x, y) before a tool's press.
  static void Press(int32_t x, int32_t y) {
    // The motion goes first so that the pointer is already at the spot when the button goes down.
    // Both events are taken in before the test calls the tool's click function directly; the rest
    // of a drag comes from the script.
    PushMotion(x, y);
    PushButton(true, x, y);
    ProcessPendingMessages();
  }
  void (*savedcanvas)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = nullptr;
};

TEST_F(DocObjects, TheObjectToolsHaveTheirPressesInTheToolRows) {
  for (const int32_t tool : {toolslice, toolmap, toolnotes, tooltransform, toolpan})
    EXPECT_NE(ToolRow(tool).press, nullptr) << tool;
}

// The pieces left of a cut slice are listed before the new slice, which goes last. In the first
// case they are a full-width band above, a left and a right part, and a strip below: 1000 + 500 +
// 4000 + 400 pixels, which with the new 100 make the image's 6000.
TEST_F(DocObjects, ANewSliceCutsTheOnesItOverlapsSoThatTheyStillTileTheImage) {
  struct tcase {
    const char* what;
    std::vector<trectcase> before;  // added in order; empty: none
    trectcase cut;
    std::string after;
  } cases[] = {
      {"first slice of an image",
       {},
       {10, 10, 19, 19},
       "(0,0)-(99,9) (0,10)-(9,59) (20,10)-(99,59) (10,20)-(19,59) (10,10)-(19,19) "},
      {"an exact cover replaces the slice", {{0, 0, 99, 59}}, {0, 0, 99, 59}, "(0,0)-(99,59) "},
      {"a band across two slices",
       {{0, 0, 49, 59}, {50, 0, 99, 59}},
       {0, 20, 99, 29},
       "(0,0)-(49,19) (0,30)-(49,59) (50,0)-(99,19) (50,30)-(99,59) (0,20)-(99,29) "},
  };
  for (const tcase& c : cases) {
    const int32_t id = NewImage(100, 60, 1);
    // A case without slices gets one over the whole image, so that the cut has something to
    // divide.
    if (c.before.empty()) AddSlice(id, 0, 0, 99, 59);
    for (const trectcase& r : c.before) AddSlice(id, r.x1, r.y1, r.x2, r.y2);
    CutSlice(id, c.cut.x1, c.cut.y1, c.cut.x2, c.cut.y2);
    EXPECT_EQ(Text(Slices(id)), c.after) << c.what;
    // Slices are numbered from 1, so being equal to the count means that the new slice, the last
    // in the list, is the current one.
    EXPECT_EQ(images[id].currentslice, images[id].slicecount) << c.what;
  }
}

TEST_F(DocObjects, AddSliceClampsAndIgnoresEmptyOutsideAndRepeatedRectangles) {
  const int32_t id = NewImage(100, 60, 1);
  EXPECT_TRUE(AddSlice(id, -5, -5, 200, 30));
  EXPECT_FALSE(AddSlice(id, 0, 0, 99, 30));  // the clamped rectangle again
  // The right edge lies left of the left edge, so the rectangle is empty.
  EXPECT_FALSE(AddSlice(id, 5, 5, 4, 9));
  // Column 100 is the first one past the image, whose last is 99; the next rectangle ends at
  // column -1, just left of it.
  EXPECT_FALSE(AddSlice(id, 100, 0, 120, 10));
  EXPECT_FALSE(AddSlice(id, -20, -20, -1, 5));
  EXPECT_EQ(Text(Slices(id)), "(0,0)-(99,30) ");
  const tslice& s = images[id].slices[0];
  EXPECT_EQ(RecordText(s.texts[0]), "slice1");
  // This is one byte of value 1, not the digit; the next text is three bytes of value 255.
  EXPECT_EQ(RecordText(s.texts[3]), std::string(1, char(1)));
  EXPECT_EQ(RecordText(s.texts[4]), std::string(3, char(255)));
  EXPECT_EQ(s.settings.transparentindex, 65535);
}

// A file of thousands of slices grows the list by doubling, not a move of
// the whole list for every slice.
TEST_F(DocObjects, TheSliceListGrowsGeometrically) {
  // The image is wider than 3000 so that each one-column slice lies inside it and differs from the
  // others; AddSlice refuses outside and repeated rectangles.
  const int32_t id = NewImage(4000, 10, 1);
  int32_t moves = 0;
  const tslice* last = nullptr;
  for (int32_t i = 0; i < 3000; ++i) {
    ASSERT_TRUE(AddSlice(id, i, 0, i, 9));
    // A changed address counts as a move, the first allocation included, since last starts as
    // null. Growth in place is not counted.
    if (images[id].slices != last) ++moves, last = images[id].slices;
  }
  // Doubling from 1 passes 3000 after 12 steps (4096), so 30 leaves ample room, while a move per
  // slice would give thousands.
  EXPECT_LT(moves, 30);
  EXPECT_EQ(images[id].slicecount, 3000);
  EXPECT_EQ(images[id].slices[2999].x1, 2999);
  // Takes away the slice on column 0, so adding that rectangle again is no repeat, and the new
  // slice lands at index 2999.
  RemoveSlice(id, 1);
  ASSERT_TRUE(AddSlice(id, 0, 0, 0, 9));  // after a shrink the room is what the heap holds
  EXPECT_EQ(images[id].slices[2999].x1, 0);
}

TEST_F(DocObjects, SlicesFromGuidesFollowTheBandsAndKeepExistingSlices) {
  const int32_t id = NewImage(300, 50, 1);
  EXPECT_FALSE(SlicesFromGuides(id)) << "no guides";
  // A guide's position is the first column of the band to its right: 100 and 200 split the 300
  // columns into 0-99, 100-199 and 200-299.
  ASSERT_TRUE(AppendGuide(id, guidevertical, 100));
  ASSERT_TRUE(AppendGuide(id, guidevertical, 200));
  // This is exactly the middle band, so it stays first in the list and is not added a second time.
  AddSlice(id, 100, 0, 199, 49);
  ASSERT_TRUE(SlicesFromGuides(id));
  EXPECT_EQ(Text(Slices(id)), "(100,0)-(199,49) (0,0)-(99,49) (200,0)-(299,49) ");
}

TEST_F(DocObjects, SliceFileNamesAndLabels) {
  // The name is the image's name without folder and last extension, then "s", the slice number and
  // the first extension of the list. archive.tar.gz therefore loses just .gz, and an empty list
  // gives no extension.
  struct tcase {
    const char* image;
    int32_t n;
    const char* extensions;
    const char* name;
  } cases[] = {
      {"banner.gif", 12, "*.png", "banners12.png"},
      {"photo.png", 3, "*.jpg,jpe,jpeg", "photos3.jpg"},
      {"archive.tar.gz", 1, "*.gif", "archive.tars1.gif"},
      {"noextension", 2, "*.png", "noextensions2.png"},
      {"/home/me/pic.bmp", 4, "", "pics4"},
  };
  for (const tcase& c : cases) EXPECT_EQ(SliceFileName(c.image, c.n, c.extensions), c.name);
  // A long image name is cut so that the whole result stays at 127 characters.
  EXPECT_EQ(SliceFileName(std::string(200, 'a'), 1, "*.png").size(), 127u);

  tslice s{};
  // Inclusive corners: 109 - 10 + 1 = 100 wide and 44 - 5 + 1 = 40 high.
  s.x1 = 10, s.y1 = 5, s.x2 = 109, s.y2 = 44;
  EXPECT_EQ(SliceLabel(s), "(100x40)");
  s.settings.webformat = 2;
  webformatnamehook = [](int32_t format) { return std::string(format == 2 ? "GIF" : "?"); };
  EXPECT_EQ(SliceLabel(s), "GIF (100x40)");
  // The estimate is in bytes and shown in units of 1024: 12800 / 1024 = 12.5.
  s.estimatedsize = 12800;
  EXPECT_EQ(SliceLabel(s), "GIF, 12.5kb (100x40)");
}

TEST_F(DocObjects, TheSliceToolsDragCutsTheImageAndIsOneUndoStep) {
  const int32_t id = OpenPatternImage(120, 80, 0);
  int32_t ax, ay, bx, by;
  At(id, 10, 10, ax, ay);
  At(id, 19, 19, bx, by);
  // The steps are queued before the press because SliceToolClick follows the drag to the button's
  // release before it returns.
  Script({Move(ax + 4, ay + 4), Move(bx, by), Up(bx, by)});
  Press(ax, ay);
  SliceToolClick(id, 10, 10);
  EXPECT_FALSE(ScriptOverran());
  // The image had no slices, yet the result tiles all of it: the tool covers the image before it
  // cuts, and both changes are undone together below.
  EXPECT_EQ(Text(Slices(id)),
            "(0,0)-(119,9) (0,10)-(9,79) (20,10)-(119,79) (10,20)-(19,79) (10,10)-(19,19) ");
  EXPECT_EQ(images[id].modified, 1);
  int32_t x1, y1, x2, y2;
  ASSERT_TRUE(Back(id, x1, y1, x2, y2));
  EXPECT_EQ(images[id].slicecount, 0) << "undo gives back the image without slices";
}

// A dragged edge stops one pixel short of the opposite edge and of the far
// side of a neighbour it pushes, and never leaves the image; the drag is
// one undo step.
TEST_F(DocObjects, ASliceResizeKeepsEveryEdgeOnItsSideAndInsideTheImage) {
  const int32_t id = OpenPatternImage(100, 60, 0);
  AddSlice(id, 0, 0, 49, 59);
  AddSlice(id, 50, 0, 99, 59);
  SelectSlice(id, 1, false);
  const int32_t before = histories[id].count;
  ToolSlice = 2;
  int32_t sx, sy, fx, fy, lx, ly;
  // The press must lie on the edge to be dragged; column 49 is the first slice's right edge.
  At(id, 49, 30, sx, sy);
  At(id, 99, 30, fx, fy);
  At(id, 0, 30, lx, ly);
  // At zoom 0 a screen pixel is an image pixel, so this pulls the edge 40 columns past the image's
  // right side.
  Script({Move(fx + 40, fy), Idle(), Up(fx + 40, fy)});
  Press(sx, sy);
  SliceToolClick(id, 49, 30);
  // The pushed neighbour keeps one column, 99, so the dragged edge stops at 98.
  EXPECT_EQ(Text(Slices(id)), "(0,0)-(98,59) (99,0)-(99,59) ");
  EXPECT_EQ(histories[id].count, before + 1);
  ASSERT_NE(NewestSnapshot(id), nullptr);
  EXPECT_EQ(NewestSnapshot(id)->kind, int32_t(snapslices));
  // The edge now lies at 98, so the second drag starts there and goes 30 columns past the left
  // side. The slice keeps column 0 and the neighbour's left edge follows to 1.
  At(id, 98, 30, sx, sy);
  Script({Move(lx - 30, ly), Idle(), Up(lx - 30, ly)});
  Press(sx, sy);
  SliceToolClick(id, 98, 30);
  EXPECT_EQ(Text(Slices(id)), "(0,0)-(0,59) (1,0)-(99,59) ");
  int32_t x1, y1, x2, y2;
  // One step back undoes the second drag alone.
  ASSERT_TRUE(Back(id, x1, y1, x2, y2));
  EXPECT_EQ(Text(Slices(id)), "(0,0)-(98,59) (99,0)-(99,59) ");
}

TEST_F(DocObjects, EditModeSelectsAnotherSliceAndLoadsItsSettings) {
  const int32_t id = NewImage(100, 60, 1);
  // AddSlice stores the current WebFormat in the new slice, so the two slices differ and the click
  // below can show whose settings were loaded.
  WebFormat = 3;
  AddSlice(id, 0, 0, 49, 59);
  WebFormat = 5;
  AddSlice(id, 50, 0, 99, 59);
  ToolSlice = 2;
  SliceToolClick(id, 20, 20);
  EXPECT_EQ(images[id].currentslice, 1);
  EXPECT_EQ(WebFormat, 3);
  // WebFormat is a global that TearDown leaves alone, so the test sets it itself.
  WebFormat = 1;
}

// Left and top edges count as inside, right and bottom ones as outside, so shapes that share an
// edge never both claim a pixel. On the triangle's row 19 the slanted edge is at x = 1, which
// leaves 5 outside. Fewer than three vertices contain nothing.
TEST_F(DocObjects, PointInPolygonIsHalfOpen) {
  const tcoord square[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  const tcoord triangle[] = {{0, 0}, {10, 10}, {0, 20}};
  struct tcase {
    const tcoord* points;
    int32_t count, x, y;
    bool inside;
  } cases[] = {
      {square, 4, 15, 15, true},   {square, 4, 10, 15, true},  {square, 4, 20, 15, false},
      {square, 4, 15, 10, true},   {square, 4, 15, 20, false}, {square, 4, 9, 15, false},
      {triangle, 3, 1, 10, true},  {triangle, 3, 9, 10, true}, {triangle, 3, 10, 10, false},
      {triangle, 3, 5, 19, false}, {square, 2, 15, 15, false}, {square, 1, 10, 10, false},
  };
  for (const tcase& c : cases)
    EXPECT_EQ(PointInPolygonPoints(c.x, c.y, c.points, c.count), c.inside)
        << c.count << " vertices at " << c.x << "," << c.y;
}

TEST_F(DocObjects, ArrangeCodesAlignEveryVertexAndRestackTheMaps) {
  // Codes 1 to 3 centre on both axes, across and down; 4 to 7 align left, right, top and bottom.
  // Code 5 moves columns 3-12 by 87 to 90-99. With an odd remainder, as for the 11 pixel square in
  // 100, the start rounds up from 44.5 to 45.
  struct tcase {
    int32_t kind;
    std::vector<tcoord> points;
    int32_t code;
    std::vector<tcoord> after;
  } cases[] = {
      {mapkindrectangle, {{3, 4}, {12, 8}}, 5, {{90, 4}, {99, 8}}},
      {mapkindrectangle, {{0, 0}, {10, 10}}, 1, {{45, 45}, {55, 55}}},
      {mapkindcircle, {{30, 30}, {39, 39}}, 2, {{45, 30}, {54, 39}}},
      {mapkindrectangle, {{30, 30}, {39, 39}}, 3, {{30, 45}, {39, 54}}},
      {mapkindrectangle, {{30, 30}, {39, 39}}, 4, {{0, 30}, {9, 39}}},
      {mapkindrectangle, {{30, 30}, {39, 39}}, 6, {{30, 0}, {39, 9}}},
      {mapkindrectangle, {{30, 30}, {39, 39}}, 7, {{30, 90}, {39, 99}}},
      // A polygon moves whole: its bounds are aligned, every vertex follows.
      {mapkindpolygon,
       {{20, 10}, {30, 20}, {25, 40}, {15, 25}},
       4,
       {{5, 10}, {15, 20}, {10, 40}, {0, 25}}},
      {mapkindpolygon, {{20, 10}, {30, 20}, {25, 40}}, 7, {{20, 69}, {30, 79}, {25, 99}}},
  };
  for (const tcase& c : cases) {
    const int32_t id = NewImage(100, 100, 1);
    const int32_t n = AddMap(id, c.kind, 0, 0);
    // AddMap returns a number counted from 1, the array starts at 0. The reference holds because
    // no map is added or removed before its last use.
    tmap& m = images[id].maps[n - 1];
    // The array is resized to the case's vertex count before the points are written. The old
    // pointcount gives the old size, so it is updated afterwards; a point takes 8 bytes.
    MemRealloc(m.points, int64_t(m.pointcount) * 8, int64_t(c.points.size()) * 8);
    m.pointcount = int32_t(c.points.size());
    for (size_t k = 0; k < c.points.size(); ++k) m.points[k] = c.points[k];
    ArrangeMap(id, c.code);
    for (size_t k = 0; k < c.after.size(); ++k) {
      EXPECT_EQ(m.points[k].x, c.after[k].x) << "code " << c.code << " point " << k;
      EXPECT_EQ(m.points[k].y, c.after[k].y) << "code " << c.code << " point " << k;
    }
  }
  const int32_t id = NewImage(100, 100, 1);
  for (int32_t k = 0; k < 4; ++k) AddMap(id, mapkindrectangle, k, k);
  // Lists the names from back to front with the active map's number, so that a restack which moves
  // the map but loses track of the active one also fails.
  auto order = [&] {
    std::string t;
    for (int32_t k = 0; k < images[id].mapcount; ++k)
      t += RecordText(images[id].maps[k].properties[0]) + " ";
    return t + "active " + std::to_string(images[id].currentmap);
  };
  // The codes are 8 to the front, 9 one forward, 10 one backward and 11 to the back. They act on
  // the active map, here map2 throughout, and each check builds on the order left by the one
  // before.
  images[id].currentmap = 2;
  ArrangeMap(id, 8);
  EXPECT_EQ(order(), "map1 map3 map4 map2 active 4");
  ArrangeMap(id, 9);
  EXPECT_EQ(order(), "map1 map3 map4 map2 active 4") << "forward on the last";
  ArrangeMap(id, 11);
  EXPECT_EQ(order(), "map2 map1 map3 map4 active 1");
  ArrangeMap(id, 10);
  EXPECT_EQ(order(), "map2 map1 map3 map4 active 1") << "backward on the first";
  ArrangeMap(id, 9);
  EXPECT_EQ(order(), "map1 map2 map3 map4 active 2");
  RemoveMap(id, 4);
  images[id].currentmap = 3;
  RemoveMap(id, 3);
  EXPECT_EQ(order(), "map1 map2 active 2") << "deleting the last activates the new last";
}

TEST_F(DocObjects, TheMapToolSelectsTheFrontMapAndMovesIt) {
  const int32_t id = OpenPatternImage(120, 80, 0);
  AddMap(id, mapkindrectangle, 0, 0);
  // The second corners are set by hand so that the maps overlap from 20 to 40, where the press at
  // (30, 30) hits both.
  images[id].maps[0].points[1] = {40, 40};
  AddMap(id, mapkindrectangle, 20, 20);
  images[id].maps[1].points[1] = {60, 60};
  images[id].currentmap = 0;
  int32_t sx, sy;
  At(id, 30, 30, sx, sy);
  Script({Move(sx + 5, sy + 3), Idle(), Up(sx + 5, sy + 3)});
  Press(sx, sy);
  MapToolClick(id, 30, 30);
  EXPECT_EQ(images[id].currentmap, 2) << "the later map lies in front";
  EXPECT_EQ(images[id].maps[1].points[0].x, 25);
  EXPECT_EQ(images[id].maps[1].points[1].y, 63);
  int32_t x1, y1, x2, y2;
  ASSERT_TRUE(Back(id, x1, y1, x2, y2));
  EXPECT_EQ(images[id].maps[1].points[0].x, 20) << "the move is one undo step";
}

TEST_F(DocObjects, ThePolygonModeAddsAVertexPerPressAndEndsOnTheRightButton) {
  const int32_t id = OpenPatternImage(120, 80, 0);
  ToolMap = 4;
  int32_t ax, ay, bx, by, cx, cy;
  At(id, 10, 10, ax, ay);
  At(id, 50, 10, bx, by);
  At(id, 30, 40, cx, cy);
  // The first release belongs to the press that set vertex one. Two more left presses add
  // vertices, and the press of button 3 ends the polygon without adding its own point, which
  // leaves three.
  Script({Up(ax, ay), Move(bx, by), Down(bx, by), Up(bx, by), Move(cx, cy), Down(cx, cy),
          Up(cx, cy), Move(cx + 9, cy), Down(cx + 9, cy, 3), Up(cx + 9, cy, 3)});
  Press(ax, ay);
  MapToolClick(id, 10, 10);
  const tmap& m = images[id].maps[0];
  EXPECT_EQ(m.kind, mapkindpolygon);
  ASSERT_EQ(m.pointcount, 3);
  EXPECT_EQ(m.points[1].x, 50);
  EXPECT_EQ(m.points[2].y, 40);
}

// ---- Notes ----

TEST_F(DocObjects, AClickAloneMakesANoteOf66By51ScreenPixelsAtEveryZoom) {
  for (const int32_t zoom : {0, 4, -2}) {
    const int32_t id = OpenPatternImage(200, 150, zoom);
    // A text no new note has, so an editor that was never called can be told from one that was
    // given an empty string.
    std::string seen = "not asked";
    // The hook's lambda captures nothing and reaches the local string through this static pointer,
    // which is set again for each zoom.
    static std::string* watch;
    watch = &seen;
    noteeditorhook = [](std::string& text) {
      *watch = text;
      text = "hello";
      return true;
    };
    int32_t sx, sy;
    At(id, 20, 16, sx, sy);
    // A release without movement: the box gets its default size, not one from a drag.
    Script({Up(sx, sy)});
    Press(sx, sy);
    NotesToolClick(id, 20, 16);
    ASSERT_EQ(images[id].notecount, 1) << zoom;
    const tnote& n = images[id].notes[0];
    EXPECT_EQ(n.x2 - n.x1 + 1, 66) << zoom;
    EXPECT_EQ(n.y2 - n.y1 + 1, 51) << zoom;
    EXPECT_EQ(n.x1, 20) << zoom;
    EXPECT_EQ(seen, "") << "the editor opens on the new note";
    EXPECT_EQ(std::string(n.text, size_t(n.textlength)), "hello");
    const trect r = NoteScreenRect(id, 1);
    EXPECT_EQ(r.x2 - r.x1, 65) << zoom;
    EXPECT_EQ(NoteAtScreen(id, r.x2, r.y2), 1) << "the drawn corner hits at zoom " << zoom;
    // Drawn corners are inclusive, so one pixel further right is already outside; 0 means no note.
    EXPECT_EQ(NoteAtScreen(id, r.x2 + 1, r.y1), 0) << zoom;
    // Cancelling the editor of a new note takes the note away again.
    noteeditorhook = [](std::string&) { return false; };
    At(id, 120, 100, sx, sy);
    Script({Up(sx, sy)});
    Press(sx, sy);
    NotesToolClick(id, 120, 100);
    EXPECT_EQ(images[id].notecount, 1) << zoom;
  }
}

// The stored box keeps its screen size, so at zoom 4 the corner, the title
// bar and the body are where they are drawn, not where the image pixels of
// the stored rectangle would lie.
TEST_F(DocObjects, NoteHitsFollowTheDrawnBoxWhenMagnified) {
  const int32_t id = OpenPatternImage(200, 150, 4);
  AddNote(id, 10, 10, 66, 51);
  const trect r = NoteScreenRect(id, 1);
  int32_t ox, oy;
  At(id, 10, 10, ox, oy);
  EXPECT_EQ(r.x1, ox);
  EXPECT_EQ(r.y1, oy);
  EXPECT_EQ(r.x2, ox + 65);
  // The corner drag resizes from the drawn corner.
  Script({Move(r.x2 + 20, r.y2 + 10), Idle(), Up(r.x2 + 20, r.y2 + 10)});
  Press(r.x2 - 1, r.y2 - 1);
  int32_t ix, iy;
  // The tool takes an image point, so the screen position of the press is converted back first.
  ScreenToImage(id, r.x2 - 1, r.y2 - 1, ix, iy);
  NotesToolClick(id, ix, iy);
  // The drag runs from r.x2 - 1 to r.x2 + 20, so the width grows by 21 screen pixels to 87, and
  // the height by 11 to 62. The growth is not divided by the zoom.
  EXPECT_EQ(images[id].notes[0].x2 - images[id].notes[0].x1 + 1, 87);
  EXPECT_EQ(images[id].notes[0].y2 - images[id].notes[0].y1 + 1, 62);
  // The title bar moves it by the pointer's movement in image pixels.
  Script({Move(r.x1 + 10 + 40, r.y1 + 5 + 20), Idle(), Up(r.x1 + 50, r.y1 + 25)});
  // The rectangle read before the resize still serves, since the top left corner has not moved.
  Press(r.x1 + 10, r.y1 + 5);
  ScreenToImage(id, r.x1 + 10, r.y1 + 5, ix, iy);
  NotesToolClick(id, ix, iy);
  // At zoom 4 the 40 by 20 screen pixels are 10 by 5 image pixels, so the note goes from (10, 10)
  // to (20, 15).
  EXPECT_EQ(images[id].notes[0].x1, 20);
  EXPECT_EQ(images[id].notes[0].y1, 15);
  EXPECT_EQ(images[id].notes[0].x2 - images[id].notes[0].x1 + 1, 87) << "the size stays";
}

// The "Annotation..." window opens with its text being edited: one click
// on Save (here a quick one, its release taken in with its press) ends the
// edit and saves, and so does one Return; Escape leaves the note as it was.
TEST_F(DocObjects, OneClickOnSaveOrOneReturnSavesTheAnnotation) {
  const int32_t id = OpenPatternImage(200, 150, 0);
  AddNote(id, 10, 10, 66, 51);
  const auto text = [id] {
    const tnote& n = images[id].notes[0];
    return std::string(n.text ? n.text : "", n.text ? size_t(n.textlength) : 0);
  };
  // The window does not exist yet when the script is built, so this step looks it up by title when
  // it runs and places the click relative to the bottom right corner.
  const tstep save = [] {
    for (int32_t w = 1; w <= maxwindows; ++w)
      if (windows[w].inuse && windows[w].title == "Annotation...") {
        const trect c = ClientRect(w);
        Down(c.x2 - 100, c.y2 - 14)();
        Up(c.x2 - 100, c.y2 - 14)();
      }
  };
  // The cases share one note and run in order: Escape expects "yo" because Return saved that just
  // before.
  struct tcase {
    const char* name;
    std::vector<tstep> steps;
    std::string text;
  } cases[] = {
      {"a click on Save", Then(Type("hi"), {save}), "hi"},
      {"Return", Then(Type("yo"), {Key(SDLK_RETURN, 13)}), "yo"},
      {"Escape", Then(Type("gone"), {Key(SDLK_ESCAPE, 27)}), "yo"},
  };
  for (tcase& c : cases) {
    SCOPED_TRACE(c.name);
    Script(std::move(c.steps));
    image_notes_edit(id, 1);
    EXPECT_FALSE(ScriptOverran());
    // Steps left over would mean that the window closed before it had taken all its input.
    EXPECT_EQ(StepsLeft(), 0);
    EXPECT_EQ(text(), c.text);
  }
}

TEST_F(DocObjects, TheCloseBoxAsksBeforeDeleting) {
  const int32_t id = OpenPatternImage(200, 150, 0);
  AddNote(id, 10, 10, 66, 51);
  const trect r = NoteScreenRect(id, 1);
  // The refusal comes first, because the second pass needs the note to be there still.
  for (const bool yes : {false, true}) {
    // Escape refuses, Left and then Return agrees. The release of the press on the box is queued
    // behind the answer.
    if (yes) Script({Idle(), Key(SDLK_LEFT), Key(SDLK_RETURN), Up(r.x2 - 8, r.y1 + 8)});
    else Script({Idle(), Key(SDLK_ESCAPE), Up(r.x2 - 8, r.y1 + 8)});
    Press(r.x2 - 8, r.y1 + 8);
    // The image point (0, 0) lies outside the note, so the hit on the close box has to come from
    // the pointer's screen position.
    NotesToolClick(id, 0, 0);
    EXPECT_EQ(images[id].notecount, yes ? 0 : 1);
  }
}

}  // namespace
}  // namespace tobra
