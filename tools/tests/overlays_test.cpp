// The canvas overlays in their order over a document view, against golden
// pictures, and the partial redraws of tools drawing what the full drawing
// draws (1:1 and magnified) or nothing (reduced).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/canvas.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "image/view.h"
#include "platform/core/os_memory.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"
#include "tools/maps.h"
#include "tools/notes.h"
#include "tools/objecttexts.h"
#include "tools/overlays.h"
#include "tools/selectionhelpers.h"
#include "tools/slices.h"
#include "tools/tests/window_golden_support.h"

namespace tobra {
namespace {

// Draws furnished image windows and compares their screen pixels with stored pictures or with an
// earlier capture of the same view. Furnish adds the objects, DrawWindow or DrawImageArea paints
// them, and View copies the result for comparison. The overlay hooks, colours and show switches
// are globals: the fixture fixes the colours, which end up in the stored pictures, and puts the
// hooks and switches back after each test.
class Overlays : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    // Both hooks are saved before OverlaysInit runs, so that TearDown restores what stood there
    // earlier.
    savedcanvas = canvasoverlayhook;
    savedarea = imageareaoverlayhook;
    OverlaysInit();
    SliceColor[0] = 255, SliceColor[1] = 80, SliceColor[2] = 0;
    SliceAutoColor[0] = 60, SliceAutoColor[1] = 120, SliceAutoColor[2] = 255;
    MapColor[0] = 0, MapColor[1] = 200, MapColor[2] = 0;
    MapAutoColor[0] = 200, MapAutoColor[1] = 0, MapAutoColor[2] = 200;
    SliceHilight = 40, MapHilight = 40;
  }
  void TearDown() override {
    canvasoverlayhook = savedcanvas;
    imageareaoverlayhook = savedarea;
    ShowLayerBoundaries = 0;
    // Tests switch slices and maps off and may stop halfway, so the switches are turned on again
    // here.
    ShowSlices = ShowMaps = ShowNotes = 1;
    DocumentFixture::TearDown();
  }
  // Slices, three maps, a note and a framed, marked second layer.
  void Furnish(int32_t id, bool withnote) {
    // Corners are inclusive: 0 to 159 and 0 to 119 cover a 160 x 120 image exactly. On the 120 x
    // 90 image of another test the same slice runs past the edges.
    AddSlice(id, 0, 0, 159, 119);
    CutSlice(id, 20, 20, 79, 59);
    int32_t n = AddMap(id, mapkindrectangle, 90, 10);
    images[id].maps[n - 1].points[1] = {150, 50};
    SetRecordText(images[id].maps[n - 1].properties[2], "_top");
    n = AddMap(id, mapkindcircle, 100, 60);
    images[id].maps[n - 1].points[1] = {130, 90};
    n = AddMap(id, mapkindpolygon, 10, 80);
    tmap& m = images[id].maps[n - 1];
    // A point takes 8 bytes, so 16 to 24 makes room for a third. The array must grow before
    // points[2] is written.
    MemRealloc(m.points, 16, 24);
    m.pointcount = 3;
    m.points[1] = {60, 110}, m.points[2] = {5, 115};
    images[id].currentmap = 1;
    if (withnote) {
      n = AddNote(id, 30, 70, 70, 45);
      tnote& t = images[id].notes[n - 1];
      SetRecordText(t.author, "Ann");
      // The nine characters are stored without a terminator; textlength alone says where the text
      // ends.
      MemAlloc(t.text, 9);
      std::memcpy(t.text, "Note text", 9);
      t.textlength = 9;
      AddLayer(id, 40, 30, 110, 80, {250, 250, 250, 0});
      images[id].currentlayer = 2;
      // The new layer changes the picture, so the rendering must be finished before a caller draws
      // the window.
      InvalidateImage(id);
      waitwhilerender(id);
      Layer(images[id], 2).marked = 1;
      ShowLayerBoundaries = 1;
    }
  }
  std::vector<uint32_t> View(int32_t id) {
    const twinrecord& w = windows[images[id].window];
    std::vector<uint32_t> all;
    // The bounds are inclusive and relative to the window, hence the added w.x1 and w.y1. Only the
    // view is read, so the rest of the window cannot affect a comparison.
    for (int32_t y = w.y1 + w.viewy1; y <= w.y1 + w.viewy2; ++y)
      for (int32_t x = w.x1 + w.viewx1; x <= w.x1 + w.viewx2; ++x) all.push_back(ScreenPixel(x, y));
    return all;
  }
  void (*savedcanvas)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = nullptr;
  void (*savedarea)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = nullptr;
};

TEST_F(Overlays, EveryOverlayInItsOrderMatchesItsPicture) {
  // Zoom 0 is 1:1, 4 is magnified and -2 is reduced.
  for (const int32_t zoom : {0, 4, -2}) {
    const int32_t id = OpenPatternImage(160, 120, zoom);
    Furnish(id, true);
    DrawWindow(images[id].window);
    const std::string name = "overlays_zoom" + std::to_string(zoom) + ".bmp";
    const std::string path = (std::filesystem::path(TOBRA_TEST_SOURCE_DIR) / "golden" / name);
    // An empty result means that the pictures match; otherwise the returned text appears in the
    // failure.
    EXPECT_EQ(testsupport::CompareWindowWithPicture(images[id].window, path), "") << name;
    DestroyImage(id);
  }
}

TEST_F(Overlays, TheBottomLayerAndHiddenObjectsGetNoOverlay) {
  const int32_t id = OpenPatternImage(120, 90, 0);
  // Taken before any object exists, this is the reference for the whole test. The transparent
  // layer added later does not change the picture, so it stays valid.
  const std::vector<uint32_t> plain = View(id);
  ShowLayerBoundaries = 1;
  DrawWindow(images[id].window);
  EXPECT_EQ(View(id), plain) << "layer 1 has no frame";
  // Nor has a layer whose pixels are all transparent, marked or not.
  AddLayer(id, 40, 30, 20, 20, {0, 0, 0, 255});
  images[id].currentlayer = 2;
  Layer(images[id], 2).marked = 1;
  InvalidateImage(id);
  waitwhilerender(id);
  DrawWindow(images[id].window);
  EXPECT_EQ(View(id), plain) << "a transparent layer has no frame";
  RemoveLayerRecord(id, 2);
  // The current layer must not go on naming layer 2 once its record is gone.
  images[id].currentlayer = 1;
  // Furnished without the note, because only slices and maps are switched off below and a note
  // would still be drawn.
  Furnish(id, false);
  ShowSlices = ShowMaps = 0;
  DrawWindow(images[id].window);
  EXPECT_EQ(View(id), plain);
  ShowSlices = 1;
  DrawWindow(images[id].window);
  // Shows that the objects were really there, so the equality above came from the switches and not
  // from an empty image.
  EXPECT_NE(View(id), plain);
}

TEST_F(Overlays, PartialRedrawsDrawWhatTheFullDrawingDrawsAtEachZoom) {
  for (const int32_t zoom : {0, 3}) {
    const int32_t id = OpenPatternImage(160, 120, zoom, 7);
    Furnish(id, false);
    DrawWindow(images[id].window);
    const std::vector<uint32_t> full = View(id);
    // A tool repaints an area cutting through slices and maps.
    DrawImageArea(id, 15, 12, 125, 70);
    // The area holds the cut slice whole but ends at x = 125, inside the rectangle map from 90 to
    // 150. An overlay not redrawn, or drawn differently at the border of the area, would break the
    // equality.
    EXPECT_EQ(View(id), full) << "zoom " << zoom;
    DestroyImage(id);
  }
  // Reduced: the partial redraw shows the image alone.
  const int32_t id = OpenPatternImage(160, 120, -2);
  Furnish(id, false);
  DrawWindow(images[id].window);
  const std::vector<uint32_t> full = View(id);
  DrawImageArea(id, 0, 0, 159, 119);
  const std::vector<uint32_t> partial = View(id);
  // A difference alone only shows that something went missing. Repeating the redraw with slices
  // and maps off and getting the same pixels shows that none of them was drawn.
  EXPECT_NE(partial, full);
  ShowSlices = ShowMaps = 0;
  DrawImageArea(id, 0, 0, 159, 119);
  EXPECT_EQ(View(id), partial) << "the partial redraw drew no overlay";
}

// Objects from a file are not trusted: rectangles beyond the image, counts
// beyond their arrays' sense and texts without terminators draw safely.
TEST_F(Overlays, HostileObjectsDrawWithinTheirBounds) {
  const int32_t id = OpenPatternImage(120, 90, 0);
  AddSlice(id, 0, 0, 119, 89);
  // The values are written straight into the record after AddSlice, so the drawing itself has to
  // cope with them.
  images[id].slices[0].x2 = 100000, images[id].slices[0].y1 = -50000;
  int32_t n = AddMap(id, mapkindrectangle, 5, 5);
  images[id].maps[n - 1].pointcount = 1;  // a rectangle short of its corner
  n = AddMap(id, mapkindpolygon, 20, 20);
  images[id].maps[n - 1].pointcount = 2;
  images[id].maps[n - 1].propertycount = 0;
  n = AddNote(id, 10, 10, 66, 51);
  tnote& t = images[id].notes[n - 1];
  // Exactly four bytes with no terminator, so a reader must stop at textlength.
  MemAlloc(t.text, 4);
  std::memcpy(t.text, "abcd", 4);
  t.textlength = 4;
  t.x2 = t.x1 - 500;  // a box turned inside out
  DrawWindow(images[id].window);
  // No pixels are compared: the test passes when the drawing returns.
  SUCCEED();
}

}  // namespace
}  // namespace tobra
