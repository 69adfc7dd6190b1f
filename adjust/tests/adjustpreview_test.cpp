// The live preview of the adjustment dialogs, driven through the dialogs'
// own procedures and through the modal loop with events pushed into the
// pump: passes restart from the backup, Cancel and Escape put every byte
// back, OK is one undo step, a selection limits the change, and an
// adjustment layer's pixels are never touched.
#include "adjust/adjustpreview.h"

#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "adjust/adjust.h"
#include "adjust/coloradjust.h"
#include "adjust/imageinfo.h"
#include "adjust/levels.h"
#include "adjust/liveeffects.h"
#include "adjust/tones.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "platform/core/os_memory.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "tools/selectionhelpers.h"

namespace tobra {
namespace {

using bytes = std::vector<uint8_t>;

// Messages caught by the hook in place of being shown, emptied before each test.
std::vector<std::string> told;

// Drives the dialogs without a user. adjustpreviewloophook runs a test's lambda in place of the
// modal loop, while pumphook leaves the loop running and acts from inside the event pump. Both are
// plain function pointers, so the lambdas capture nothing and share data through statics and
// globals.
class AdjustPreview : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ResetInputState();
    kept = adjustmessagehook;
    told.clear();
    adjustmessagehook = [](const std::string& text) { told.push_back(text); };
    // The units' start-up fills in the configurers that adjustment layers use; the test of a
    // Levels layer relies on it.
    LevelsUnitInit();
    TonesUnitInit();
  }
  void TearDown() override {
    // First of all, because a test that stopped at a failed assertion can leave a preview active
    // on an image that is destroyed below.
    EndAdjustPreview(false);
    adjustpreviewloophook = nullptr;
    pumphook = nullptr;
    adjustmessagehook = kept;
    // Back to the identity, (64, 64) and (192, 192) for each curve. The points are global and
    // outlive a dialog, so a test's changes would reach the next one.
    for (auto& p : curvepoints) p[0] = p[1] = 64, p[2] = p[3] = 192;
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) {
        images[id].modified = 0;
        DestroyImage(id);
      }
    ResetInputState();
    DocumentFixture::TearDown();
  }
  // Every byte of the current layer's pixels.
  static bytes Pixels(int32_t image) {
    const timage& img = images[image];
    const tlayer& l = Layer(images[image], img.currentlayer);
    // Columns of a memory block are counted in bytes and are inclusive: 64 pixels of 4 bytes read
    // columns 0..255.
    const int32_t rowbytes = l.width * img.pixelsize;
    bytes all(size_t(rowbytes) * l.height);
    for (int32_t y = 0; y < l.height; ++y)
      MemoryRowRead(0, y, rowbytes - 1, l.pixels, all.data() + size_t(y) * rowbytes);
    return all;
  }
  // Renders one whole pass, doing the loop's part: a noted change becomes a pending render, which
  // is stepped until it ends. The guard stops a pass that never finishes, so that the test fails
  // instead of hanging.
  static void RunPass() {
    if (adjustpreview.changed) adjustpreview.renderpending = true;
    for (int32_t guard = 0; adjustpreview.renderpending && guard < 1000; ++guard)
      RenderAdjustPreviewStep();
  }
  void (*kept)(const std::string&) = nullptr;
};

// The layer as the row procedure alone makes it from the untouched bytes.
bytes LevelsAlone(const bytes& before, int32_t layout) {
  // Treats the whole layer as one long row, which works because each pixel is mapped by itself. It
  // reads the global levels record, so call it while that still holds the values OK used.
  bytes want = before;
  uint8_t t[256];
  ComputeLevelsTable(levels, t);
  LevelsMapRow(levels, t, layout, want.data(), int32_t(want.size() / 4));
  return want;
}

// Two passes and a Cancel must leave no trace, in the pixels or in the history. Then a pass and an
// OK must equal a single run of the row procedure, which fails if OK works on pixels the preview
// has already changed.
TEST_F(AdjustPreview, LevelsCancelRestoresAndOkIsOneUndoStep) {
  const int32_t image = OpenPatternImage(64, 48, 0);
  const bytes before = Pixels(image);
  // Cancel after two passes with different values.
  adjustpreviewloophook = [](int32_t window) {
    EXPECT_EQ(window, levels.window);
    levels.inputblack = 50, levels.inputwhite = 200;
    adjustpreview.changed = true;
    RunPass();
    EXPECT_EQ(adjustpreview.passes, 1);
    // The second pass has to start from the backup again, not from the first pass's result.
    levels.channel = 2;
    adjustpreview.changed = true;
    RunPass();
    cancel_adjust_levels();
  };
  const int32_t steps = histories[image].count;
  image_adjust_levels(image, false);
  EXPECT_FALSE(adjustpreview.active);
  EXPECT_EQ(Pixels(image), before);
  EXPECT_EQ(histories[image].count, steps);
  // OK: the layer once through the levels, one undo step named for it.
  adjustpreviewloophook = [](int32_t) {
    levels.inputblack = 50, levels.inputwhite = 200, levels.grey = 1.3f;
    adjustpreview.changed = true;
    RunPass();
    // An extra step with no pass pending, which must not send the pixels through the levels again.
    RenderAdjustPreviewStep();
    apply_adjust_levels();
  };
  image_adjust_levels(image, false);
  EXPECT_EQ(Pixels(image), LevelsAlone(before, layoutrgb8));
  ASSERT_EQ(histories[image].count, steps + 1);
  // The steps count from 0 in the array, so the new one sits at the old count.
  EXPECT_STREQ(histories[image].snapshots[steps].name, "adjust levels");
  EXPECT_EQ(images[image].modified, 1);
  UndoLastStep(image);
  EXPECT_EQ(Pixels(image), before);
}

// The real modal loop runs here, with the pump's turn number as the script: turn 2 changes a
// value, turn 8 copies the pixels, turn 9 sends Escape.
TEST_F(AdjustPreview, EscapeInTheModalLoopPutsBackEveryByte) {
  const int32_t image = OpenPatternImage(80, 60, 0);
  const bytes before = Pixels(image);
  // Static for the captureless lambda, and therefore reset by hand on the next line.
  static int32_t pumps;
  static bytes during;
  static int32_t img;
  pumps = 0, during.clear(), img = image;
  pumphook = [](bool) {
    ++pumps;
    if (pumps == 2) levels.inputblack = 100;  // a handle moved: a new pass
    // Some turns after the change, so that the preview has had time to reach the layer.
    if (pumps == 8) during = Pixels(img);
    if (pumps == 9) {
      SDL_Event e{};
      e.type = SDL_KEYDOWN;
      e.key.type = SDL_KEYDOWN;
      e.key.state = SDL_PRESSED;
      e.key.keysym.sym = SDLK_ESCAPE;
      SDL_PushEvent(&e);
    }
  };
  image_adjust_levels(image, false);
  pumphook = nullptr;
  EXPECT_EQ(levels.window, 0);
  EXPECT_FALSE(adjustpreview.active);
  EXPECT_GE(pumps, 9);
  // Without this the last check would also pass for a preview that never drew anything.
  EXPECT_NE(during, before) << "the preview changed the visible layer";
  EXPECT_EQ(Pixels(image), before);
}

// A hand-made selection covers x 10..19 and y 5..14, fully except for its last row, which is half
// selected. Pixels outside must stay, full ones change, and the half ones move part of the way.
TEST_F(AdjustPreview, SelectionLimitsTheChange) {
  const int32_t image = OpenPatternImage(40, 30, 0);
  timage& img = images[image];
  img.hasselection = 1;
  img.selx = img.sely = 0, img.selwidth = img.width, img.selheight = img.height;
  // One mask byte per pixel, 0 for not selected and 255 for fully selected, in rows as long as the
  // image is wide.
  ASSERT_EQ(AllocateMemory(img.selection, int64_t(img.width) * img.height, img.width), 1);
  const uint8_t zero = 0;
  SetMemoryPattern(img.selection, &zero, 1);
  SelectionCombineRect(image, 10, 5, 19, 14, 255, 1, 0);
  const uint8_t half[10] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
  SelectionRowPut(image, 10, 14, 19, half);
  const bytes before = Pixels(image);
  static bytes during;
  // Everything through the inverse: what changes shows plainly.
  curvepoints[0][1] = 192, curvepoints[0][3] = 64;
  adjustpreviewloophook = [](int32_t) {
    RunPass();
    // The work rectangle shrinks to the selection's bounds, so no row outside it is rendered.
    EXPECT_EQ(adjustpreview.workx1, 10);
    EXPECT_EQ(adjustpreview.worky2, 14);
    during = Pixels(curves.image);
    cancel_adjust_curves();
  };
  image_adjust_curves(image, false);
  EXPECT_EQ(Pixels(image), before);
  const int32_t w = img.width;
  int32_t changed = 0;
  for (int32_t y = 0; y < img.height; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Offset of the pixel's first byte at 4 bytes per pixel; + 1 is green.
      const size_t o = (size_t(y) * w + x) * 4;
      const bool inside = x >= 10 && x <= 19 && y >= 5 && y <= 14;
      if (!inside) {
        ASSERT_EQ(during[o + 1], before[o + 1]) << x << "," << y;
      } else if (y < 14) {
        changed += during[o + 1] != before[o + 1];
      }
    }
  // Nine fully selected rows, 5..13, of ten pixels each. Row 14 is left out and checked by itself
  // below.
  EXPECT_EQ(changed, 90) << "green runs 100..145 here, none of it the curve's fixed point";
  // The half-selected row moved part of the way.
  const size_t o = (size_t(14) * w + 12) * 4 + 1;
  // The value a fully selected pixel would get: green's own curve first, then the curve for all
  // channels. The tables are still there after the dialog has closed.
  const uint8_t full = curves.tables[0][curves.tables[2][before[o]]];
  EXPECT_GT(std::abs(during[o] - before[o]), 0);
  // The + 1 makes this "at most the full change", while the line before asks for some change.
  EXPECT_LT(std::abs(during[o] - before[o]), std::abs(full - before[o]) + 1);
}

// Counts calls of the row procedure to see how much one step renders, then which events start a
// new pass: the first turn, a moved dialog and a changed watched value do, an idle turn does not.
TEST_F(AdjustPreview, RowsPerStepDialogMovesAndEnding) {
  static int32_t rows;
  auto count = [](int32_t, int32_t, int32_t, int32_t, int32_t) { ++rows; };
  // A step is about 128 rows. At zoom -3 it is 129 = 43 x 3, a whole number of threes, while at -2
  // 128 is already even.
  const struct { int32_t zoom, want; } cases[] = {{0, 128}, {-3, 129}, {-2, 128}, {2, 128}};
  for (const auto& c : cases) {
    // Far taller than one step, so the count shows the limit of the step and not the end of the
    // image.
    const int32_t image = OpenPatternImage(300, 1200, c.zoom);
    rows = 0;
    StartAdjustPreview(image, count, nullptr, 0);
    RenderAdjustPreviewStep();
    EXPECT_EQ(rows, 0) << "nothing before the first change";
    adjustpreview.changed = true;
    RenderAdjustPreviewStep();
    EXPECT_EQ(rows, c.want) << "zoom " << c.zoom;
    // True puts the backed-up pixels back.
    EndAdjustPreview(true);
    EndAdjustPreview(true);  // a second end does nothing
    EXPECT_FALSE(adjustpreview.active);
    DestroyImage(image);
  }
  // Moving the dialog window starts a new pass over the same rectangle.
  const int32_t image = OpenPatternImage(50, 40, 0);
  int32_t dialog = OpenWindow(500, 400, 700, 500, "Probe", wfmodal | wfclose);
  ASSERT_NE(dialog, 0);
  int32_t value = 3;
  rows = 0;
  StartAdjustPreview(image, count, nullptr, dialog);
  // The preview watches the variable through its address, so value has to live until
  // EndAdjustPreview.
  WatchPreviewValue(&value, watchinteger);
  PumpAdjustPreview();
  EXPECT_EQ(adjustpreview.passes, 1);
  while (adjustpreview.renderpending) PumpAdjustPreview();
  // Each of the 40 rows was rendered once.
  EXPECT_EQ(rows, 40);
  PumpAdjustPreview();
  EXPECT_EQ(adjustpreview.passes, 1) << "nothing changed";
  // Both edges move together: the window changes place, not size.
  windows[dialog].x1 += 10, windows[dialog].x2 += 10;
  PumpAdjustPreview();
  EXPECT_EQ(adjustpreview.passes, 2);
  value = 4;
  PumpAdjustPreview();
  EXPECT_EQ(adjustpreview.passes, 3);
  EndAdjustPreview(true);
  CloseWindow(dialog);
}

// With a preview showing at the top, the view jumps to another part of a tall layer. The old
// rectangle must get its own pixels back before the new one is rendered, or the top would stay
// inverted.
TEST_F(AdjustPreview, ScrollingRestoresAndPreviewsTheNewRectangle) {
  const int32_t image = OpenPatternImage(300, 2000, 0);
  const bytes before = Pixels(image);
  int32_t dialog = OpenWindow(600, 500, 800, 600, "Probe", wfmodal | wfclose);
  StartAdjustPreview(image, InvertRow, nullptr, dialog);
  PumpAdjustPreview();
  while (adjustpreview.renderpending) PumpAdjustPreview();
  const int32_t firsty2 = adjustpreview.worky2;
  // Makes sure the first rectangle ends above the new scroll position.
  ASSERT_LT(firsty2, 1500);
  images[image].scrolly = 1500;
  // The loop's origin check, as its turn makes it.
  int32_t x1, y1, x2, y2;
  ASSERT_TRUE(AdjustPreviewArea(image, x1, y1, x2, y2));
  EXPECT_GE(y1, 1400);
  // Set by hand, as RunPass stands in for the loop and starts a pass only on a noted change.
  adjustpreview.changed = true;
  RunPass();
  const bytes after = Pixels(image);
  const size_t rowbytes = 300 * 4;
  EXPECT_EQ(bytes(after.begin(), after.begin() + rowbytes),
            bytes(before.begin(), before.begin() + rowbytes))
      << "the first rectangle came back";
  // First byte of the second row of the new rectangle. Inverting a byte is its complement, so 100
  // becomes 155.
  const size_t o = size_t(y1 + 1) * rowbytes;
  EXPECT_EQ(after[o], uint8_t(~before[o]));
  EndAdjustPreview(true);
  EXPECT_EQ(Pixels(image), before);
  CloseWindow(dialog);
}

TEST_F(AdjustPreview, CurvesAppliesChannelsNeverShown) {
  const int32_t image = OpenPatternImage(16, 8, 0);
  const bytes before = Pixels(image);
  // Both points of the blue curve drop to 0, so blue can only fall.
  curvepoints[3][1] = 0, curvepoints[3][3] = 0;  // blue darkened, All channels on show
  adjustpreviewloophook = [](int32_t) {
    EXPECT_EQ(curves.channel, 1);
    // OK comes with no pass rendered and the blue curve never selected, so it has to compute every
    // channel's table itself.
    apply_adjust_curves();
  };
  image_adjust_curves(image, false);
  const bytes after = Pixels(image);
  bool bluedarker = false;
  for (size_t i = 0; i < after.size(); i += 4) {
    ASSERT_EQ(after[i], before[i]);
    ASSERT_EQ(after[i + 3], before[i + 3]);
    ASSERT_LE(after[i + 2], before[i + 2]);
    // One darker pixel is enough; the assertion above already holds for pixels whose blue was 0
    // from the start.
    bluedarker |= after[i + 2] < before[i + 2];
  }
  EXPECT_TRUE(bluedarker);
  EXPECT_STREQ(histories[image].snapshots[histories[image].count - 1].name, "curves");
  reset_adjust_curves();
  EXPECT_EQ(curvepoints[3][1], 64);
}

// A pixel of a window's client area as the screen shows it (0xRRGGBB).
uint32_t ClientPixel(int32_t window, int32_t x, int32_t y) {
  // Client coordinates become screen coordinates through the window's client corner. The pitch is
  // in bytes and a pixel takes 4; the mask drops the byte that carries no colour.
  const trect c = ClientRect(window);
  uint32_t v = 0;
  std::memcpy(&v,
              static_cast<uint8_t*>(screensurface->pixels) + (c.y1 + y) * screensurface->pitch +
                  4 * (c.x1 + x),
              4);
  return v & 0xFFFFFF;
}

// The dialogs as drawn: the levels ramps span the histogram, level v under
// its column; the curves' "Channel:" stays inside the window; the
// brightness slider has 0 in its middle.
TEST_F(AdjustPreview, DialogsDrawTheirRampsLabelsAndKnobsInPlace) {
  const int32_t image = OpenPatternImage(16, 8, 0);
  adjustpreviewloophook = [](int32_t window) {
    // With the full range and all channels on show, the ramps are plain grey: level v has the
    // colour v, v, v.
    levels.channel = 1;
    levels.inputblack = levels.outputblack = 0;
    levels.inputwhite = levels.outputwhite = 255;
    DrawWindow(window);
    // Left + 2 + v, the histogram's column of level v (the area starts at 15).
    for (const int32_t y : {191, 231})
      for (const int32_t v : {0, 128, 255}) {
        // The same value in all three channels: 128 gives 0x808080. Level 255 is looked up in
        // column 17 + 255 = 272.
        const uint32_t want = uint32_t(v) * 0x010101u;
        EXPECT_EQ(ClientPixel(window, 17 + v, y), want) << "level " << v << " at y " << y;
      }
    cancel_adjust_levels();
  };
  image_adjust_levels(image, false);
  adjustpreviewloophook = [](int32_t window) {
    DrawWindow(window);
    // Nothing of the label on the window's first columns, its words after.
    const uint32_t face = ClientPixel(window, 0, 4);
    for (int32_t y = 6; y <= 20; ++y)
      for (int32_t x = 0; x <= 1; ++x) EXPECT_EQ(ClientPixel(window, x, y), face) << x << "," << y;
    // Counts the label's pixels, so that the check of the empty columns cannot pass just because
    // no label was drawn.
    int32_t ink = 0;
    for (int32_t y = 6; y <= 20; ++y)
      for (int32_t x = 2; x <= 47; ++x) ink += ClientPixel(window, x, y) != face;
    EXPECT_GT(ink, 20);
    cancel_adjust_curves();
  };
  image_adjust_curves(image, false);
  adjustpreviewloophook = [](int32_t window) {
    int32_t sliders = 0;
    WalkShownControls(window, [&](const tcontrolheader& h, const trect&) {
      if (h.kind != ckintsliderproc) return;
      // The reads move on through the control's record, so the value's address has to be taken
      // first to reach the two limits, minimum before maximum.
      ReadListPointer();
      const int32_t min = ReadListLong(), max = ReadListLong();
      EXPECT_EQ(min, -max) << "0 in the middle of " << min << ".." << max;
      ++sliders;
    });
    EXPECT_EQ(sliders, 2) << "brightness and contrast";
    cancel_color_adjust();
  };
  image_adjust_contrast(image, false);
}

// The dialog counts into a histogram of its own. The shared record and its channel must come out
// unchanged even though the dialog switches channels.
TEST_F(AdjustPreview, LevelsKeepsItsOwnHistogram) {
  const int32_t image = OpenPatternImage(16, 8, 0);
  thistogram* shown = histogramrecord;
  const int32_t channel = histogramchannel;
  adjustpreviewloophook = [](int32_t) {
    ASSERT_NE(levels.histogram, nullptr);
    EXPECT_NE(levels.histogram, histogramrecord);
    // Counted from all 16 x 8 = 128 pixels of the layer.
    EXPECT_EQ(levels.histogram->pixelcount, 16 * 8);
    levels.channel = 3;
    cancel_adjust_levels();
  };
  image_adjust_levels(image, false);
  EXPECT_EQ(histogramrecord, shown);
  EXPECT_EQ(histogramchannel, channel);
  // The dialog lets go of its histogram when it closes.
  EXPECT_EQ(levels.histogram, nullptr);
}

// Builds a Levels adjustment layer by hand and edits it through its configurer. The result must
// land in the effect's parameters, with the pixels of this layer and of the one below left as they
// were.
TEST_F(AdjustPreview, AdjustmentLayerEditsParametersOnly) {
  const int32_t image = OpenPatternImage(20, 10, 0);
  const int32_t layer = NewImageLayer(image);
  ASSERT_GT(layer, 0);
  timage& img = images[image];
  img.currentlayer = layer;
  Layer(img, layer).kind = 2;
  // One Levels effect, as a file makes it.
  tlayer& adj = Layer(img, layer);
  void* block = nullptr;
  MemAlloc(block, int64_t(sizeof(tliveeffect)));
  // Cleared so that the fields not set below are zero instead of leftover memory.
  ZeroMem(block, int64_t(sizeof(tliveeffect)));
  adj.effects = static_cast<tliveeffect*>(block);
  adj.effectcount = 1;
  adj.effects[0].kind = fxlevels;
  adj.effects[0].enabled = 1;
  // The 256-entry table and six settings.
  adj.effects[0].parametercount = 262;
  MemAlloc(adj.effects[0].parameters, 262 * 4);
  ZeroMem(adj.effects[0].parameters, 262 * 4);
  // Values of a file out of range are held before they index a table.
  SetLiveEffectParam(image, layer, 1, levelsparaminputblack, 9999);
  // Pixels reads the current layer, so the lambda switches to layer 1 and back.
  const bytes base = [&] {
    img.currentlayer = 1;
    bytes b = Pixels(image);
    img.currentlayer = layer;
    return b;
  }();
  const bytes top = Pixels(image);
  adjustpreviewloophook = [](int32_t) {
    // The 9999 stored above was brought into range when the dialog loaded the parameters.
    EXPECT_LE(levels.inputblack, 255);
    levels.inputblack = 30, levels.inputwhite = 220, levels.grey = 0.8f;
    adjustpreview.changed = true;
    RunPass();
    apply_adjust_levels();
  };
  ASSERT_NE(adjustmentconfigurers[fxlevels], nullptr);
  // True because the lambda ends with OK.
  EXPECT_TRUE(adjustmentconfigurers[fxlevels](image, layer, 1));
  EXPECT_EQ(Pixels(image), top);
  img.currentlayer = 1;
  EXPECT_EQ(Pixels(image), base);
  EXPECT_EQ(GetLiveEffectParam(image, layer, 1, levelsparaminputblack), 30);
  EXPECT_EQ(GetLiveEffectParam(image, layer, 1, levelsparaminputwhite), 220);
  uint8_t t[256];
  ComputeLevelsTable(levels, t);
  // Parameters count from 1, so the table's entry for level 100 is parameter 101.
  EXPECT_EQ(GetLiveEffectParam(image, layer, 1, 101), t[100]);
  // Cancel of a layer made just before removes it again.
  img.currentlayer = layer;
  const int32_t layers = img.layercount;
  // Stands for the step that made the layer. With true passed to image_adjust_levels, Cancel
  // undoes the newest step, and this is the one it takes.
  SaveState(image, layer, 1, 0, 0, img.width - 1, img.height - 1, "probe");
  adjustpreviewloophook = [](int32_t) { cancel_adjust_levels(); };
  image_adjust_levels(image, true);
  EXPECT_EQ(img.layercount, layers);  // the probe step undone, no layer lost
}

// Runs the adjustments that need no dialog on small images whose results can be worked out by
// hand, and checks that a refused or needless one records no step.
TEST_F(AdjustPreview, AutomaticAdjustments) {
  const int32_t image = NewImage(40, 10, colormodergb);
  AddLayer(image, 40, 10, 0, 0, {40, 40, 40, 0});
  images[image].currentlayer = 1;
  // Levels 40 and 200 in every channel, a few stray black pixels.
  timage& img = images[image];
  bytes row(40 * 4);
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 40; ++x)
      for (int32_t c = 0; c < 3; ++c) row[x * 4 + c] = x < 20 ? 40 : 200;
    // Only the image's first pixel, as the row is filled anew for each y.
    if (y == 0) row[0] = row[1] = row[2] = 0;
    MemoryRowWrite(0, y, 40 * 4 - 1, Layer(img, 1).pixels, row.data());
  }
  image_adjust_autolevels(image);
  bytes after = Pixels(image);
  EXPECT_EQ(after[0], 0);
  // This pixel was 40. It reaches 0 only if the single black pixel, 1 of 400, is not taken as the
  // dark end; on the other side 200 goes to 255.
  EXPECT_EQ(after[4], 0);
  EXPECT_EQ(after[20 * 4 + 1], 255);
  EXPECT_EQ(after[3], 0);
  const int32_t steps = histories[image].count;
  EXPECT_STREQ(histories[image].snapshots[steps - 1].name, "levels");
  image_adjust_autolevels(image);
  EXPECT_EQ(histories[image].count, steps) << "nothing needed stretching";
  // Only the second run spoke, as the first found something to stretch.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].substr(0, 20), "!This image was prob");
  EXPECT_NE(told[0].find("already processed with auto levels;function"), std::string::npos);
  EXPECT_NE(told[0].find("again.;;If you still"), std::string::npos);
  // Floating point is not counted: the message, nothing else.
  const int32_t hdr = NewImage(4, 4, colormodehdr, 4);
  AddLayer(hdr, 4, 4, 0, 0, testsupport::Pixel(colormodehdr, 4, {0.2, 0.3, 0.4}, 0));
  images[hdr].currentlayer = 1;
  image_adjust_autolevels(hdr);
  EXPECT_EQ(told.size(), 2u);
  EXPECT_EQ(histories[hdr].count, 0);
  // Auto colour balance over a layer: red strongest, blue weakest.
  const int32_t rgb = NewImage(4, 4, colormodergb);
  AddLayer(rgb, 4, 4, 0, 0, {200, 100, 50, 0});
  images[rgb].currentlayer = 1;
  image_adjust_autobalance(rgb);
  const bytes balanced = Pixels(rgb);
  // The middle channel stays at 100 while the strongest gives 16 and the weakest gains 16, so the
  // sum is still 350.
  EXPECT_EQ(bytes(balanced.begin(), balanced.begin() + 4), (bytes{184, 100, 66, 0}));
  // Threshold opens at the most frequent level.
  const int32_t grey = NewImage(6, 6, colormodergb);
  AddLayer(grey, 6, 6, 0, 0, {100, 100, 100, 0});
  images[grey].currentlayer = 1;
  int32_t counts[256];
  // All 6 x 6 = 36 pixels share level 100, so it is the most frequent one and its count is 36.
  EXPECT_EQ(ThresholdAnalyse(grey, counts), 100);
  EXPECT_EQ(counts[100], 36);
}

}  // namespace
}  // namespace tobra
