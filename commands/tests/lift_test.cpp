// The floating selection content: the lift against the rules written out
// here per pixel layout, soft selections, layers that do not cover the
// edit area, the undo step it makes with the transform after it, and the
// refusals.
#include "commands/lift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "commands/geometry_size.h"
#include "commands/turns.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/tests/document_support.h"
#include "system/commandtable.h"
#include "toolkit/desktop.h"
#include "tools/paintcolor.h"
#include "tools/selectionhelpers.h"
#include "commands/tests/layouts_support.h"
#include "commands/rotate_angle.h"
#include "platform/screen/os_events.h"
#include "toolkit/tests/interaction_support.h"

namespace tobra {
namespace {

using testsupport::Pixel;

using testsupport::modes;
using testsupport::tmodecase;

// Distinct colour values per channel in the layout's units.
std::vector<double> Colours(const tpixellayout& lay, int32_t seed) {
  std::vector<double> c;
  for (int32_t k = 0; k < lay.colours; ++k) {
    const int32_t v = (37 * (k + 1) + 53 * seed) % 251;
    c.push_back(lay.channelsize == 1 ? v : lay.channelsize == 2 ? v * 257 + k : v / 250.0);
  }
  return c;
}

class LiftTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    TurnsCommandsInit();
    GeometrySizeInit();
    LiftCommandsInit();
    active = 0;
    layersactiveimagehook = [] { return active; };
    turnsmessagehook = [](const std::string&) {};
    SetPaintColorRGB(2, 200, 40, 90);
  }
  void TearDown() override {
    for (int32_t id : made) EraseHistory(id);
    if (imagesizestate.window) CloseImageSizeDialog();
    layersactiveimagehook = nullptr;
    turnsmessagehook = nullptr;
    liftselectionhook = nullptr;
    DocumentFixture::TearDown();
  }

  void Select(int32_t image, int32_t w, int32_t h, int32_t x, int32_t y,
              const std::vector<uint8_t>& bytes) {
    timage& img = images[image];
    ASSERT_EQ(1, AllocateMemory(img.selection, int64_t(w) * h, w));
    img.hasselection = 1;
    img.selwidth = w, img.selheight = h, img.selx = x, img.sely = y;
    for (int32_t r = 0; r < h; ++r)
      ASSERT_EQ(1, MemoryRowWrite(0, r, w - 1, img.selection, bytes.data() + int64_t(r) * w));
  }

  std::vector<uint8_t> At(int32_t image, int32_t layer, int32_t x, int32_t y) {
    std::vector<uint8_t> p(size_t(images[image].pixelsize));
    LayerTargetRowGet(image, layer, editpixels, x, y, x, p.data());
    return p;
  }

  static int32_t active;
};
int32_t LiftTest::active = 0;

// A layer above the bottom, every layout: the floating pixel keeps the
// colour with T + round((255 - s)(255 - T) / 255), the source's T grows by
// s. The grid crosses selection bytes (columns) with transparencies (rows);
// the layer is offset so that the edit area's last column lies outside it.
TEST_F(LiftTest, UpperLayerSplitsBySelectionStrengthInEveryLayout) {
  const int32_t svals[] = {255, 128, 1, 0, 200};
  const int32_t tvals[] = {0, 100, 254, 255};
  for (const tmodecase& m : modes) {
    SCOPED_TRACE(std::to_string(m.mode) + "/" + std::to_string(m.chsize));
    const tpixellayout& lay = pixellayouts[PixelLayoutIndex(m.mode, m.chsize)];
    const int32_t id = active = NewImage(8, 6, m.mode, m.chsize);
    AddLayer(id, 8, 6, 0, 0, Pixel(m.mode, m.chsize, Colours(lay, 9), 0));
    const int32_t top = AddLayer(id, 5, 4, 1, 1, Pixel(m.mode, m.chsize, Colours(lay, 1), 0));
    for (int32_t r = 0; r < 4; ++r)
      for (int32_t c = 0; c < 5; ++c) {
        std::vector<uint8_t> p = Pixel(m.mode, m.chsize, Colours(lay, r * 5 + c), tvals[r]);
        LayerTargetRowPut(id, top, editpixels, 0, 1 + c, 1 + r, 1 + c, p.data());
      }
    std::vector<std::vector<uint8_t>> before(24);
    for (int32_t r = 0; r < 4; ++r)
      for (int32_t c = 0; c < 6; ++c) before[size_t(r * 6 + c)] = At(id, top, 1 + c, 1 + r);
    // Selection bytes by column over the 6 x 4 area at (1, 1); the last
    // column (x = 6) is outside the layer.
    std::vector<uint8_t> sel(24);
    for (int32_t r = 0; r < 4; ++r)
      for (int32_t c = 0; c < 6; ++c) sel[size_t(r * 6 + c)] = uint8_t(c < 5 ? svals[c] : 255);
    Select(id, 6, 4, 1, 1, sel);
    images[id].currentlayer = top;

    ASSERT_TRUE(layer_cutnpaste(id));
    const timage& img = images[id];
    ASSERT_EQ(3, img.layercount);
    const int32_t f = img.currentlayer;
    ASSERT_EQ(top + 1, f);
    EXPECT_EQ(0, img.hasselection);
    for (int32_t r = 0; r < 4; ++r)
      for (int32_t c = 0; c < 6; ++c) {
        SCOPED_TRACE("cell " + std::to_string(c) + "," + std::to_string(r));
        const std::vector<uint8_t>& b = before[size_t(r * 6 + c)];
        const int32_t s = sel[size_t(r * 6 + c)], t = b[size_t(lay.transparency)];
        const std::vector<uint8_t> lifted = At(id, f, 1 + c, 1 + r);
        const std::vector<uint8_t> cut = At(id, top, 1 + c, 1 + r);
        if (c == 5) {  // outside the source layer: plain transparent
          EXPECT_EQ(255, lifted[size_t(lay.transparency)]);
          for (int32_t k = 0; k < lay.transparency; ++k) EXPECT_EQ(0, lifted[size_t(k)]);
          continue;
        }
        std::vector<uint8_t> want = b;
        want[size_t(lay.transparency)] =
            uint8_t(t + std::lround((255.0 - s) * (255.0 - t) / 255.0));
        if (lay.channelsize == 2) want[size_t(lay.transparency) + 1] = 0;
        // Fully transparent content may go with the layer's refit.
        if (want[size_t(lay.transparency)] == 255) {
          EXPECT_EQ(255, lifted[size_t(lay.transparency)]);
        } else {
          EXPECT_EQ(want, lifted);
        }
        want = b;
        if (t < 255) want[size_t(lay.transparency)] = uint8_t(std::min(255, t + s));
        EXPECT_EQ(want, cut);
      }
    // The named cells: 128 over opaque gives 127 afloat and 128 left
    // behind; 128 over 100 gives 177 and 228.
    EXPECT_EQ(127, At(id, f, 2, 1)[size_t(lay.transparency)]);
    EXPECT_EQ(128, At(id, top, 2, 1)[size_t(lay.transparency)]);
    EXPECT_EQ(177, At(id, f, 2, 2)[size_t(lay.transparency)]);
    EXPECT_EQ(228, At(id, top, 2, 2)[size_t(lay.transparency)]);
    // The steps, oldest first.
    ASSERT_EQ(3, histories[id].count);
    EXPECT_STREQ("cut", histories[id].snapshots[0].name);
    EXPECT_EQ(snaparea, histories[id].snapshots[0].kind);
    EXPECT_STREQ("paste", histories[id].snapshots[1].name);
    EXPECT_EQ(snaplayeradded, histories[id].snapshots[1].kind);
    EXPECT_STREQ("deselect", histories[id].snapshots[2].name);
    EXPECT_EQ(snapselection, histories[id].snapshots[2].kind);
    // The selection is kept for Reselect.
    EXPECT_EQ(1, previousselections[id].valid);
    EXPECT_NE(0, previousselections[id].mask);
  }
}

// On the bottom layer the background colour shows through by the
// selection: fully selected pixels become it, opaque; partly selected
// opaque pixels mix toward it by s / 255; transparent ones take its colour
// with transparency 255 - s.
TEST_F(LiftTest, BottomLayerTakesTheBackgroundColour) {
  const int32_t svals[] = {255, 128, 64, 0};
  for (const tmodecase& m : modes) {
    SCOPED_TRACE(std::to_string(m.mode) + "/" + std::to_string(m.chsize));
    const tpixellayout& lay = pixellayouts[PixelLayoutIndex(m.mode, m.chsize)];
    coloruniv bgu;
    GetPaintColorPixel(2, m.mode, m.chsize, bgu);
    const uint8_t* bg = reinterpret_cast<const uint8_t*>(&bgu);
    const int32_t id = active = NewImage(4, 2, m.mode, m.chsize);
    const int32_t bottom = AddLayer(id, 4, 2, 0, 0, Pixel(m.mode, m.chsize, Colours(lay, 3), 0));
    const std::vector<uint8_t> clear = Pixel(m.mode, m.chsize, Colours(lay, 5), 255);
    for (int32_t x = 0; x < 4; ++x) {
      std::vector<uint8_t> p = clear;
      LayerTargetRowPut(id, bottom, editpixels, 0, x, 1, x, p.data());
    }
    const std::vector<uint8_t> opaque = At(id, bottom, 0, 0);
    std::vector<uint8_t> sel(8);
    for (int32_t x = 0; x < 4; ++x) sel[size_t(x)] = sel[size_t(4 + x)] = uint8_t(svals[x]);
    Select(id, 4, 2, 0, 0, sel);
    images[id].currentlayer = bottom;
    ASSERT_TRUE(layer_cutnpaste(id));
    for (int32_t x = 0; x < 4; ++x) {
      SCOPED_TRACE("x " + std::to_string(x));
      const int32_t s = svals[x];
      const float as = float(s) / 255.0f;
      const std::vector<uint8_t> got0 = At(id, bottom, x, 0), got1 = At(id, bottom, x, 1);
      for (int32_t k = 0; k < lay.colours; ++k) {
        if (lay.channelsize == 1) {
          const int32_t c = opaque[size_t(k)], b = bg[k];
          EXPECT_EQ(c + std::lround(s * double(b - c) / 255.0), got0[size_t(k)]);
          if (s) { EXPECT_EQ(b, got1[size_t(k)]); }
        } else if (lay.channelsize == 2) {
          uint16_t c, b, g0, g1;
          std::memcpy(&c, &opaque[size_t(2 * k)], 2), std::memcpy(&b, bg + 2 * k, 2);
          std::memcpy(&g0, &got0[size_t(2 * k)], 2), std::memcpy(&g1, &got1[size_t(2 * k)], 2);
          EXPECT_EQ(RoundFloat(float(b - c) * as + float(c)), g0);
          if (s) { EXPECT_EQ(b, g1); }
        } else {
          float c, b, g0, g1;
          std::memcpy(&c, &opaque[size_t(4 * k)], 4), std::memcpy(&b, bg + 4 * k, 4);
          std::memcpy(&g0, &got0[size_t(4 * k)], 4), std::memcpy(&g1, &got1[size_t(4 * k)], 4);
          EXPECT_NEAR((b - c) * as + c, g0, 1e-6);
          if (s) { EXPECT_FLOAT_EQ(b, g1); }
        }
      }
      EXPECT_EQ(0, got0[size_t(lay.transparency)]);
      EXPECT_EQ(s ? 255 - s : 255, got1[size_t(lay.transparency)]);
    }
  }
}

// One undo step takes back the flip and the lift: the floating layer goes,
// the source pixels and the selection come back.
TEST_F(LiftTest, FlipAfterTheLiftIsUndoneInOneStep) {
  const int32_t id = active = NewImage(12, 8, 1);
  AddLayer(id, 12, 8, 0, 0, Pixel(1, 1, {10, 20, 30}, 0));
  const int32_t top = AddLayer(id, 12, 8, 0, 0, Pixel(1, 1, {0, 0, 0}, 0));
  std::vector<uint8_t> row(12 * 4);
  for (int32_t y = 0; y < 8; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 7 + y * 31);
    LayerTargetRowPut(id, top, editpixels, 0, 0, y, 11, row.data());
  }
  std::vector<uint8_t> sel(6 * 5);
  for (size_t i = 0; i < sel.size(); ++i) sel[i] = uint8_t(i * 9 + 1);
  Select(id, 6, 5, 1, 2, sel);
  images[id].currentlayer = top;
  std::vector<std::vector<uint8_t>> before;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 12; ++x) before.push_back(At(id, top, x, y));
  // The floating pixels as the lift alone makes them, to check the flip.
  ASSERT_TRUE(layer_cutnpaste(id));
  std::vector<std::vector<uint8_t>> lifted;
  for (int32_t x = 1; x <= 6; ++x) lifted.push_back(At(id, top + 1, x, 2));
  int32_t a, b, c, d;
  ASSERT_TRUE(Back(id, a, b, c, d));
  ASSERT_TRUE(Back(id, a, b, c, d));
  ASSERT_TRUE(Back(id, a, b, c, d));
  ASSERT_EQ(0, histories[id].count);

  ASSERT_TRUE(CommandReady(CommandId("FlipSelectionContentHoriz"), id));
  ASSERT_TRUE(RunCommand("FlipSelectionContentHoriz", id));
  ASSERT_EQ(4, histories[id].count);
  EXPECT_EQ(4, NewestSnapshot(id)->group);
  ASSERT_EQ(3, images[id].layercount);
  // Mirrored in place, not about the image's centre line.
  for (int32_t x = 1; x <= 6; ++x) EXPECT_EQ(lifted[size_t(6 - x)], At(id, top + 1, x, 2));
  EXPECT_EQ(0, images[id].hasselection);

  ASSERT_TRUE(Back(id, a, b, c, d));
  EXPECT_EQ(0, histories[id].count);
  const timage& img = images[id];
  ASSERT_EQ(2, img.layercount);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 12; ++x)
      ASSERT_EQ(before[size_t(y * 12 + x)], At(id, top, x, y)) << x << "," << y;
  ASSERT_EQ(1, img.hasselection);
  ASSERT_EQ(6, img.selwidth);
  ASSERT_EQ(5, img.selheight);
  std::vector<uint8_t> back(sel.size());
  for (int32_t y = 0; y < 5; ++y) SelectionRowGet(id, 1, 2 + y, 6, back.data() + y * 6);
  EXPECT_EQ(sel, back);
}

// A quarter turn of the lifted content goes about the content's centre.
TEST_F(LiftTest, TurnedContentStaysAboutItsCentre) {
  const int32_t id = active = NewImage(20, 10, 1);
  AddLayer(id, 20, 10, 0, 0, Pixel(1, 1, {10, 20, 30}, 0));
  const int32_t top = AddLayer(id, 20, 10, 0, 0, Pixel(1, 1, {90, 80, 70}, 0));
  Select(id, 6, 2, 2, 3, std::vector<uint8_t>(12, 255));
  images[id].currentlayer = top;
  ASSERT_TRUE(RunCommand("RotateSelectionContentRight", id));
  int32_t x1, y1, x2, y2;
  LayerContentBounds(id, top + 1, x1, y1, x2, y2, false);
  EXPECT_EQ(2, x2 - x1 + 1);
  EXPECT_EQ(6, y2 - y1 + 1);
  EXPECT_EQ(2 + 7, x1 + x2);  // the box 2..7 x 3..4 keeps its centre
  EXPECT_EQ(3 + 4, y1 + y2);
}

// A layer mask travels with the lifted pixels.
TEST_F(LiftTest, MaskIsCopiedToTheFloatingLayer) {
  const int32_t id = active = NewImage(6, 4, 1);
  AddLayer(id, 6, 4, 0, 0, Pixel(1, 1, {1, 2, 3}, 0));
  const int32_t top = AddLayer(id, 6, 4, 0, 0, Pixel(1, 1, {4, 5, 6}, 0));
  tlayer& l = Layer(images[id], top);
  ASSERT_EQ(1, AllocateMemory(l.mask, 6 * 4, 6));
  l.maskpresent = l.maskenabled = 1;
  const uint8_t mrow[6] = {9, 8, 7, 6, 5, 4};
  for (int32_t y = 0; y < 4; ++y) ASSERT_EQ(1, MemoryRowWrite(0, y, 5, l.mask, mrow));
  Select(id, 3, 2, 2, 1, std::vector<uint8_t>(6, 255));
  images[id].currentlayer = top;
  ASSERT_TRUE(layer_cutnpaste(id));
  const int32_t f = images[id].currentlayer;
  ASSERT_EQ(1, Layer(images[id], f).maskpresent);
  uint8_t got[3];
  LayerMaskRowGet(id, f, 2, 2, 4, got);
  EXPECT_EQ(7, got[0]);
  EXPECT_EQ(6, got[1]);
  EXPECT_EQ(5, got[2]);
}

// Nothing to lift: no selection (the rows are disabled) or an empty one.
// The image is left as it was.
TEST_F(LiftTest, NothingSelectedLiftsNothing) {
  const int32_t id = active = NewImage(6, 4, 1);
  AddLayer(id, 6, 4, 0, 0, Pixel(1, 1, {1, 2, 3}, 0));
  EXPECT_FALSE(layer_cutnpaste(id));
  EXPECT_FALSE(CommandReady(CommandId("FlipSelectionContentVert"), id));
  EXPECT_FALSE(CommandReady(CommandId("ResizeSelectionContent"), id));
  Select(id, 6, 4, 0, 0, std::vector<uint8_t>(24, 0));
  EXPECT_FALSE(layer_cutnpaste(id));
  RunCommand("RotateSelectionContentLeft", id);
  EXPECT_EQ(0, histories[id].count);
  EXPECT_EQ(1, images[id].layercount);
  EXPECT_EQ(1, images[id].hasselection);
  EXPECT_FALSE(layer_cutnpaste(0));
}

// Resize: the lift, then the layer form of the size dialog.
TEST_F(LiftTest, ResizeLiftsAndOpensTheLayerSizeDialog) {
  const int32_t id = active = OpenPatternImage(40, 30, 0);
  Select(id, 10, 10, 5, 5, std::vector<uint8_t>(100, 255));
  ASSERT_TRUE(CommandReady(CommandId("ResizeSelectionContent"), id));
  ASSERT_TRUE(RunCommand("ResizeSelectionContent", id));
  EXPECT_EQ(2, images[id].layercount);
  EXPECT_EQ(3, histories[id].count);
  ASSERT_NE(0, imagesizestate.window);
  EXPECT_EQ("Layer size", windows[imagesizestate.window].title);
}

TEST_F(LiftTest, RotateLiftsAndOneUndoTakesBackTheLiftAndTheTurn) {
  RotateAngleCommandsInit();
  Script({});
  const int32_t id = active = OpenPatternImage(40, 30, 0);
  std::vector<uint8_t> sel(10 * 8, 255);
  Select(id, 10, 8, 5, 6, sel);
  ASSERT_TRUE(CommandReady(CommandId("RotateSelectionContent"), id));
  ASSERT_TRUE(RunCommand("RotateSelectionContent", id));
  ASSERT_NE(0, rotatewindow);
  EXPECT_EQ(2, images[id].layercount);
  const int32_t lifted = histories[id].count;
  EXPECT_EQ(3, lifted);
  rotateangle = 30;
  ClickInWindow(rotatewindow, 190, 13);  // "OK"
  pumphook = nullptr;
  EXPECT_EQ(0, rotatewindow);
  ASSERT_EQ(lifted + 1, histories[id].count);
  EXPECT_EQ(lifted + 1, NewestSnapshot(id)->group);
  int32_t a, b, c, d;
  ASSERT_TRUE(Back(id, a, b, c, d));
  EXPECT_EQ(0, histories[id].count);
  EXPECT_EQ(1, images[id].layercount);
  ASSERT_EQ(1, images[id].hasselection);
  EXPECT_EQ(10, images[id].selwidth);
}

}  // namespace
}  // namespace tobra
