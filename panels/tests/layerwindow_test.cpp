// The "Layers" panel through its real window: the list's click zones (with
// scroll and live-effect rows), the thumbnails in every pixel layout, the
// blend and opacity controls as undo steps, the channel list, the wheel,
// the lock menu's flags and the drag that reorders layers.
#include "panels/layerwindow.h"

#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/tests/layouts_support.h"
#include "helpers/pixel_layouts.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "image/tests/png_support.h"
#include "platform/core/os_memory.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/interaction_support.h"

namespace tobra {
namespace {

using testsupport::Pixel;

int32_t shownimage = 0;
std::vector<int32_t> contextmenus;

class LayerPanel : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    proc1_init();
    LayerWindowUnitInit();
    shownimage = 0;
    contextmenus.clear();
    layersactiveimagehook = [] { return shownimage; };
    layercontextmenuhook = [](int32_t image, int32_t layer) { contextmenus.push_back(layer); };
    windowmemory[wmLayerWindow] = twindowmemory{};
    LayerListScroll = 0;
    LayerPreview = 1;
    LayerSelectedColor = 1;
    keymodifiers = 0;
    ConvertInterfaceImages();  // the eyes, the mask mark and the buttons' icons
    Script({});
  }
  void TearDown() override {
    if (LayerWindowId() != 0) CloseLayerWindow();
    windowmemory[wmLayerWindow] = twindowmemory{};
    pumphook = nullptr;
    keymodifiers = 0;
    layersactiveimagehook = nullptr;
    layercontextmenuhook = nullptr;
    for (int32_t id : made) EraseHistory(id);
    proc1_done();
    DocumentFixture::TearDown();
  }
  // An RGB image of n layers named "L1".."Ln", all visible, rendered.
  int32_t Stack(int32_t n, int32_t width = 64, int32_t height = 48) {
    const int32_t id = NewImage(width, height, 1);
    for (int32_t k = 1; k <= n; ++k) {
      AddLayer(id, width, height, 0, 0, {uint8_t(k * 20), 0, 0, 0});
      SetRecordName(Layer(images[id], k).name, 32, "L" + std::to_string(k));
      Layer(images[id], k).uniqueid = 100 + k;
    }
    images[id].currentlayer = n;
    InvalidateImage(id);
    waitwhilerender(id);
    shownimage = id;
    return id;
  }
  // The panel opened 600 pixels high, so that every row of the test stacks
  // lies in the list's click area.
  static void OpenTall() {
    twindowmemory& m = windowmemory[wmLayerWindow];
    m.x1 = 600, m.y1 = 60, m.x2 = 800, m.y2 = 660;
    openlayerinfo();
  }
  // A click at list-relative (x, y) through the window's own dispatch.
  static void ClickList(int32_t x, int32_t y) { ClickInWindow(LayerWindowId(), 3 + x, 43 + y); }
  static std::string Order(int32_t id) {
    std::string s;
    for (int32_t k = 1; k <= images[id].layercount; ++k) s += Layer(images[id], k).name + 1;
    return s;
  }
};

TEST(LayerThumbSizes, ScaleToThirtyRowsCappedAtFortyEightColumns) {
  struct tcase {
    int32_t w, h, tw, th;
  };
  const tcase cases[] = {{640, 480, 40, 30}, {1000, 100, 48, 5}, {100, 100, 30, 30},
                         {30, 300, 3, 30},   {1, 16000, 1, 30},  {16000, 1, 48, 1}};
  for (const tcase& c : cases) {
    int32_t tw = 0, th = 0;
    LayerThumbSize(c.w, c.h, tw, th);
    EXPECT_EQ(c.tw, tw) << c.w << "x" << c.h;
    EXPECT_EQ(c.th, th) << c.w << "x" << c.h;
  }
}

TEST(LayerLockMenu, ItemsFlipTheirLocksAndEverythingSetsOrClearsAll) {
  struct tcase {
    int32_t flags, item, result;
  };
  const tcase cases[] = {{1, 1, 15}, {15, 1, 1}, {3, 1, 15}, {1, 3, 3},
                         {3, 3, 1},  {1, 4, 5},  {1, 5, 9},  {9, 5, 1}};
  for (const tcase& c : cases)
    EXPECT_EQ(c.result, LockMenuFlags(c.flags, c.item)) << c.flags << " item " << c.item;
}

TEST(ChannelRows, NamesByColourMode) {
  EXPECT_EQ("RGB", ChannelRowName(1, 0));
  EXPECT_EQ("Green", ChannelRowName(1, 2));
  EXPECT_EQ("Alpha", ChannelRowName(5, 4));
  EXPECT_EQ("Lab", ChannelRowName(2, 0));
  EXPECT_EQ("b chrominance", ChannelRowName(2, 3));
  EXPECT_EQ("Black", ChannelRowName(3, 4));
  EXPECT_EQ("Alpha", ChannelRowName(3, 5));
  EXPECT_EQ("Grayscale", ChannelRowName(4, 0));
  EXPECT_EQ("", ChannelRowName(1, 5));
}

TEST_F(LayerPanel, OpensAtTheWorkAreaCornerOnTheLayerTabAndKeepsItsPlace) {
  Stack(1);
  LayerWindowPage = 3;
  openlayerinfo();
  const int32_t w = LayerWindowId();
  ASSERT_NE(0, w);
  EXPECT_EQ(1, LayerWindowPage);
  EXPECT_EQ("Layers", windows[w].title);
  EXPECT_EQ(workarea.x2 - 5, windows[w].x2 - Window_SizeRight);
  EXPECT_EQ(200, windows[w].x2 - Window_SizeRight - windows[w].x1 - Window_SizeLeft);
  EXPECT_EQ(168, windows[w].y2 - Window_SizeBottom - windows[w].y1 - Window_SizeTop);
  openlayerinfo();  // a second open changes nothing
  EXPECT_EQ(w, LayerWindowId());
  ToggleLayerWindow();
  EXPECT_EQ(0, LayerWindowId());
  EXPECT_EQ(windowmemory[wmLayerWindow].x2 - windowmemory[wmLayerWindow].x1, 200);
}

TEST_F(LayerPanel, SecondLineAndOpacityShowTheLayer) {
  const int32_t id = Stack(1, 640, 480);
  EXPECT_EQ("Normal: 640x480 [0,0]", LayerSecondLine(id, 1));
  Layer(images[id], 1).x = -3;
  Layer(images[id], 1).y = 7;
  EXPECT_EQ("Normal: 640x480 [-3,7]", LayerSecondLine(id, 1));
}

// Each layout reduces its 2 x 2 blocks to the same screen colour: a layer
// of one colour gives that colour at every thumbnail pixel.
TEST_F(LayerPanel, ThumbnailsReduceEveryLayout) {
  struct tcase {
    int32_t mode, chsize;
    std::vector<double> channels;
    uint8_t r, g, b;
  };
  const tcase cases[] = {
      {1, 1, {200, 100, 50}, 200, 100, 50},
      {1, 2, {200 * 257.0, 100 * 257.0, 50 * 257.0}, 200, 100, 50},
      {3, 1, {0, 255, 0, 0}, 255, 0, 255},
      {3, 2, {65535, 0, 0, 0}, 0, 255, 255},
      {4, 1, {77}, 77, 77, 77},
      {4, 2, {77 * 257.0}, 77, 77, 77},
      {5, 4, {0.5, 0.25, 2.0}, 128, 64, 255},
  };
  for (const tcase& c : cases) {
    const int32_t id = NewImage(80, 60, c.mode, c.chsize);
    images[id].exposure = 1.0f;
    AddLayer(id, 80, 60, 0, 0, Pixel(c.mode, c.chsize, c.channels, 0));
    InvalidateImage(id);
    waitwhilerender(id);
    for (const auto& [col, row] : {std::pair{0, 0}, std::pair{39, 29}, std::pair{17, 5}}) {
      uint8_t rgb[3] = {};
      int32_t t = -1;
      ASSERT_TRUE(LayerThumbPixel(id, 1, col, row, rgb, t)) << c.mode << "/" << c.chsize;
      EXPECT_EQ(c.r, rgb[0]) << c.mode << "/" << c.chsize;
      EXPECT_EQ(c.g, rgb[1]) << c.mode << "/" << c.chsize;
      EXPECT_EQ(c.b, rgb[2]) << c.mode << "/" << c.chsize;
      EXPECT_EQ(0, t);
    }
    uint8_t rgb[3];
    int32_t t = 0;
    EXPECT_FALSE(LayerThumbPixel(id, 1, 40, 0, rgb, t));
  }
}

// Images lower than the thumbnail buffer (60 rows) stand for several of
// its rows with each of theirs: every row is filled, none left blank.
TEST_F(LayerPanel, ThumbnailsOfSmallImagesAreWhole) {
  for (const auto& [w, h] : {std::pair{64, 48}, std::pair{20, 10}, std::pair{200, 30},
                             std::pair{1, 1}, std::pair{300, 7}}) {
    const int32_t id = NewImage(w, h, 1);
    AddLayer(id, w, h, 0, 0, {90, 80, 70, 0});
    InvalidateImage(id);
    waitwhilerender(id);
    int32_t tw = 0, th = 0;
    LayerThumbSize(w, h, tw, th);
    int32_t size[2];
    std::memcpy(size, Layer(images[id], 1).thumbnail, 8);
    for (int32_t r = 0; r < size[1] / 2; ++r)
      for (int32_t c = 0; c < size[0] / 2; ++c) {
        uint8_t rgb[3];
        int32_t t = -1;
        ASSERT_TRUE(LayerThumbPixel(id, 1, c, r, rgb, t));
        ASSERT_EQ(90, rgb[0]) << w << "x" << h << " at " << c << "," << r;
        ASSERT_EQ(0, t) << w << "x" << h << " at " << c << "," << r;
      }
  }
}

// The transparency of a thumbnail pixel is its block's top-left pixel's,
// and the colour the integer mean of the four.
TEST_F(LayerPanel, ThumbnailAveragesTheBlockAndTakesTheTopLeftTransparency) {
  const int32_t id = NewImage(80, 60, 1);
  AddLayer(id, 80, 60, 0, 0, {0, 0, 0, 0});
  // An 80 x 60 image keeps a buffer of one pixel per image pixel: block
  // (0, 0) is image pixels (0, 0), (1, 0), (0, 1) and (1, 1).
  const uint8_t px[4][4] = {{10, 0, 0, 7}, {11, 0, 0, 200}, {12, 0, 0, 0}, {14, 0, 0, 0}};
  const int64_t at[4] = {0, 4, 80 * 4, 81 * 4};
  for (int32_t i = 0; i < 4; ++i) MemoryWrite(px[i], 4, Layer(images[id], 1).pixels, at[i]);
  InvalidateImage(id);
  waitwhilerender(id);
  uint8_t rgb[3];
  int32_t t = 0;
  ASSERT_TRUE(LayerThumbPixel(id, 1, 0, 0, rgb, t));
  EXPECT_EQ((10 + 11 + 12 + 14) / 4, rgb[0]);
  EXPECT_EQ(7, t);
}

TEST_F(LayerPanel, ControlsApplyToTheLayerAsOneStepEach) {
  const int32_t id = Stack(2);
  openlayerinfo();
  EXPECT_EQ(0, histories[id].count);  // loading the controls records nothing
  EXPECT_EQ(100, LayerOpacityChoice);
  LayerOpacityChoice = 150;  // typed past the range
  RedrawLayerWindow();
  EXPECT_EQ(1, histories[id].count);
  EXPECT_STREQ("Layer properties", histories[id].snapshots[0].name);
  EXPECT_EQ(100, LayerOpacityChoice);
  EXPECT_EQ(0, Layer(images[id], 2).transparency);
  LayerOpacityChoice = 50;
  RedrawLayerWindow();
  EXPECT_EQ(2, histories[id].count);
  EXPECT_EQ(OpacityToTransparency(50), Layer(images[id], 2).transparency);
  LayerBlendChoice = 3;
  RedrawLayerWindow();
  RedrawLayerWindow();  // nothing changed since: no further step
  EXPECT_EQ(3, histories[id].count);
  EXPECT_EQ(3, Layer(images[id], 2).blendmode);
  // Another current layer loads its own values, recording nothing.
  images[id].currentlayer = 1;
  RedrawLayerWindow();
  EXPECT_EQ(3, histories[id].count);
  EXPECT_EQ(1, LayerBlendChoice);
  EXPECT_EQ(100, LayerOpacityChoice);
  int32_t x1, y1, x2, y2;
  ASSERT_TRUE(Back(id, x1, y1, x2, y2));
  EXPECT_EQ(1, Layer(images[id], 2).blendmode);
}

TEST_F(LayerPanel, FixedLocksStayAndChangeableLocksAreKept) {
  const int32_t id = Stack(1);
  tlayer& l = Layer(images[id], 1);
  l.flags = 6;  // an adjustment layer's fixed locks
  openlayerinfo();
  l.flags = 0;
  LayerOpacityChoice = 40;
  RedrawLayerWindow();
  EXPECT_EQ(6, l.flags);
  l.flags = 1;
  CloseLayerWindow();
  ++l.uniqueid;  // loaded afresh
  openlayerinfo();
  clickedlocktransparency(0, 0);
  EXPECT_EQ(9, l.flags);
  const int32_t steps = histories[id].count;
  RedrawLayerWindow();
  EXPECT_EQ(9, l.flags);
  EXPECT_EQ(steps, histories[id].count);
}

// The list's zones: rows of 30 pixels, the top layer first, eyes at x 158
// to 170, expanders below them; effect rows of 17 pixels follow a layer
// whose effects are shown, and the scroll offset moves everything.
TEST_F(LayerPanel, ClickZonesWithScrollAndEffectRows) {
  const int32_t id = Stack(4);
  timage& img = images[id];
  // Layer 3 shows two live effects: rows 30..63 under it.
  tlayer& three = Layer(img, 3);
  MemAlloc(reinterpret_cast<void*&>(three.effects), 2 * int64_t(sizeof(tliveeffect)));
  std::memset(three.effects, 0, 2 * sizeof(tliveeffect));
  three.effectcount = 2;
  three.effects[0].kind = 15;
  three.effects[0].enabled = 1;
  three.effects[1].kind = 13;
  three.effects[1].enabled = 1;
  three.expanded = 1;
  OpenTall();
  struct tcase {
    int32_t scroll, x, y;
    const char* what;
    int32_t layer;
  };
  const tcase cases[] = {
      {0, 160, 5, "eye", 4},       {0, 160, 35, "eye", 3},     {0, 160, 66, "effect", 1},
      {0, 160, 83, "effect", 2},   {0, 160, 99, "eye", 2},     {0, 165, 20, "expander", 4},
      {0, 100, 127, "current", 1}, {0, 100, 70, "current", 3}, {30, 160, 5, "eye", 3},
      {30, 100, 70, "current", 2}, {34, 160, 32, "effect", 1}, {0, 100, 10, "current", 4},
  };
  for (const tcase& c : cases) {
    img.currentlayer = 4;
    RedrawLayerWindow();
    LayerListScroll = c.scroll;
    std::vector<int32_t> visible, expanded, enabled;
    for (int32_t k = 1; k <= 4; ++k) visible.push_back(Layer(img, k).visible);
    for (int32_t k = 1; k <= 4; ++k) expanded.push_back(Layer(img, k).expanded);
    for (int32_t e = 0; e < 2; ++e) enabled.push_back(three.effects[e].enabled);
    ClickList(c.x, c.y);
    const std::string what = c.what;
    const std::string at =
        what + " at " + std::to_string(c.y) + " scroll " + std::to_string(c.scroll);
    for (int32_t k = 1; k <= 4; ++k) {
      const bool hit = k == c.layer;
      EXPECT_EQ(what == "eye" && hit ? !visible[k - 1] : visible[k - 1], Layer(img, k).visible)
          << at << " layer " << k;
      EXPECT_EQ(what == "expander" && hit ? !expanded[k - 1] : expanded[k - 1],
                Layer(img, k).expanded)
          << at << " layer " << k;
    }
    for (int32_t e = 0; e < 2; ++e)
      EXPECT_EQ(what == "effect" && c.layer == e + 1 ? !enabled[e] : enabled[e],
                three.effects[e].enabled)
          << at << " effect " << e + 1;
    EXPECT_EQ(what == "current" ? c.layer : 4, img.currentlayer) << at;
    // Put things back for the next row.
    for (int32_t k = 1; k <= 4; ++k) Layer(img, k).visible = visible[k - 1];
    for (int32_t k = 1; k <= 4; ++k) Layer(img, k).expanded = expanded[k - 1];
    for (int32_t e = 0; e < 2; ++e) three.effects[e].enabled = enabled[e];
  }
  EXPECT_FALSE(ScriptOverran());
}

TEST_F(LayerPanel, ShiftOnAnEyeFlipsEveryOtherLayer) {
  const int32_t id = Stack(3);
  timage& img = images[id];
  Layer(img, 3).visible = 0;
  OpenTall();
  keymodifiers = KMOD_LSHIFT;
  ClickList(160, 35);  // layer 2's eye
  EXPECT_EQ(0, Layer(img, 1).visible);
  EXPECT_EQ(1, Layer(img, 2).visible);
  EXPECT_EQ(1, Layer(img, 3).visible);
}

TEST_F(LayerPanel, RightButtonPicksTheRowAndAsksForItsMenu) {
  const int32_t id = Stack(3);
  OpenTall();
  ClickList(60, 40);
  EXPECT_TRUE(contextmenus.empty());
  EXPECT_EQ(2, images[id].currentlayer);
  mousebuttons[2] = 1;
  clickedlayerlist(60, 70);
  mousebuttons[2] = 0;
  ASSERT_EQ(1u, contextmenus.size());
  EXPECT_EQ(1, contextmenus[0]);
  EXPECT_EQ(1, images[id].currentlayer);
}

TEST_F(LayerPanel, MaskThumbnailPicksTheMaskAndShiftSwitchesIt) {
  const int32_t id = Stack(1, 64, 48);
  timage& img = images[id];
  tlayer& l = Layer(img, 1);
  ASSERT_TRUE(AllocateMemory(l.mask, int64_t(64) * 48, 64));
  l.maskpresent = 1;
  l.maskenabled = 1;
  OpenTall();
  // Thumbnails 40 x 30: the layer's at x 0..39, the mask's at 40..79.
  ClickList(45, 10);
  EXPECT_EQ(editmask, img.edittarget);
  ClickList(10, 10);
  EXPECT_EQ(editpixels, img.edittarget);
  keymodifiers = KMOD_LSHIFT;
  ClickList(45, 10);
  EXPECT_EQ(0, l.maskenabled);
  EXPECT_EQ(editpixels, img.edittarget);
}

TEST_F(LayerPanel, WheelScrollsTheShownListWithinItsRange) {
  Stack(8);
  openlayerinfo();
  ASSERT_GT(LayerListScrollMax, 30);
  const int32_t w = LayerWindowId();
  LayerWindowWheel(w, -2);
  EXPECT_EQ(30, LayerListScroll);
  for (int32_t i = 0; i < 20; ++i) LayerWindowWheel(w, -2);
  EXPECT_EQ(LayerListScrollMax, LayerListScroll);
  for (int32_t i = 0; i < 20; ++i) LayerWindowWheel(w, -1);
  EXPECT_EQ(0, LayerListScroll);
  LayerWindowPage = 2;  // the channel list does not scroll
  LayerWindowWheel(w, -2);
  EXPECT_EQ(0, LayerListScroll);
}

TEST_F(LayerPanel, ScrollRangeFollowsTheRowsAndTheArea) {
  Stack(3);
  drawexpander(0, 0, 150, 59);
  EXPECT_EQ(30, LayerListScrollMax);
  LayerListScroll = 25;
  drawexpander(0, 0, 150, 99);
  EXPECT_EQ(-10, LayerListScrollMax);
  EXPECT_EQ(0, LayerListScroll);
}

// A drop of layer 5 of 8 on the row of layer 2 puts it at 2 and shifts 2..4
// up by one, as an undoable "arrange layers" step.
TEST_F(LayerPanel, DragReordersWithAnUndoStep) {
  const int32_t id = Stack(8, 40, 30);
  timage& img = images[id];
  img.currentlayer = 5;
  OpenTall();
  const trect t = ClientRect(LayerWindowId());
  const int32_t x = t.x1 + 3 + 60;
  const int32_t row5 = t.y1 + 43 + 3 * 30 + 12, row2 = t.y1 + 43 + 6 * 30 + 12;
  PressAt(x, row5);
  // The label's centre sits 12 above the pointer: aim there.
  Script({Move(x, row5 + 10), Move(x, row2 + 12), Move(x, row2 + 12), Up(x, row2 + 12)});
  clickedlayerlist(60, 3 * 30 + 12);
  mousebuttons[0] = 0;
  EXPECT_EQ("15234678", Order(id));
  EXPECT_EQ(2, img.currentlayer);
  ASSERT_EQ(1, histories[id].count);
  EXPECT_STREQ("arrange layers", histories[id].snapshots[0].name);
  int32_t x1, y1, x2, y2;
  ASSERT_TRUE(Back(id, x1, y1, x2, y2));
  EXPECT_EQ("12345678", Order(id));
  EXPECT_FALSE(ScriptOverran());
}

// Undoing the reorder puts the layers back and leaves the document window
// where the user put it, at the zoom they chose: only a step that changed
// the image's size refits them.
TEST_F(LayerPanel, UndoOfAReorderKeepsTheWindowAndItsZoom) {
  const int32_t id = OpenPatternImage(600, 400, 2);
  for (int32_t k = 2; k <= 3; ++k) AddLayer(id, 50, 40, 10 * k, 10 * k, {uint8_t(k * 60), 0, 0, 0});
  timage& img = images[id];
  img.currentlayer = 3;
  shownimage = id;
  twinrecord& w = windows[img.window];
  w.x1 = 30, w.y1 = 70, w.x2 = 430, w.y2 = 390;
  DrawWindow(img.window);
  OpenTall();
  const trect t = ClientRect(LayerWindowId());
  const int32_t x = t.x1 + 3 + 60;
  const int32_t top = t.y1 + 43 + 12, bottom = t.y1 + 43 + 2 * 30 + 12;
  PressAt(x, top);
  Script({Move(x, top + 10), Move(x, bottom + 12), Move(x, bottom + 12), Up(x, bottom + 12)});
  clickedlayerlist(60, 12);
  mousebuttons[0] = 0;
  EXPECT_FALSE(ScriptOverran());
  ASSERT_EQ(Layer(img, 1).x, 30) << "the top layer went to the bottom";
  ASSERT_EQ(histories[id].count, 1);
  UndoLastStep(id);
  EXPECT_EQ(Layer(img, 3).x, 30);
  EXPECT_EQ(img.zoom, 2);
  EXPECT_EQ((std::vector<int32_t>{w.x1, w.y1, w.x2, w.y2}),
            (std::vector<int32_t>{30, 70, 430, 390}));
}

// Where a drag ends decides: the Delete zone deletes without asking, the
// Duplicate zone duplicates, an image of the same mode and depth gets a
// copy, one of another mode and the bare desktop change nothing.
TEST_F(LayerPanel, DragEndsByWhereItIsReleased) {
  const int32_t id = Stack(3, 40, 30);
  const int32_t rgb = OpenPatternImage(60, 40, 0);
  const int32_t cmyk = NewImage(60, 40, colormodecmyk);
  AddLayer(cmyk, 60, 40, 0, 0, Pixel(colormodecmyk, 1, {0, 0, 0, 0}, 0));
  ASSERT_NE(0, OpenImageWindow(cmyk));
  RestoreWindow(images[cmyk].window);
  shownimage = id;
  twinrecord& rw = windows[images[rgb].window];
  twinrecord& cw = windows[images[cmyk].window];
  // Side by side, clear of the panel.
  rw.x1 = 20, rw.y1 = 60, rw.x2 = 220, rw.y2 = 260;
  cw.x1 = 240, cw.y1 = 60, cw.x2 = 440, cw.y2 = 260;
  OpenTall();
  const trect c = ClientRect(LayerWindowId());
  struct tcase {
    const char* where;
    int32_t x, y;
    int32_t layers, rgblayers;
  };
  const tcase cases[] = {
      {"delete zone", c.x1 + 183, c.y2 - 10, 2, 1},
      {"duplicate zone", c.x1 + 163, c.y2 - 10, 3, 1},
      {"rgb image", 120, 160, 3, 2},
      {"cmyk image", 340, 160, 3, 2},
      {"desktop", 500, 700, 3, 2},
  };
  for (const tcase& t : cases) {
    images[id].currentlayer = images[id].layercount;
    RedrawLayerWindow();
    const int32_t x = c.x1 + 3 + 60, y = c.y1 + 43 + 12;
    PressAt(x, y);
    Script({Move(x + 30, y + 5), Move(t.x, t.y), Move(t.x, t.y), Up(t.x, t.y)});
    clickedlayerlist(60, 12);
    mousebuttons[0] = 0;
    EXPECT_EQ(t.layers, images[id].layercount) << t.where;
    EXPECT_EQ(t.rgblayers, images[rgb].layercount) << t.where;
    EXPECT_EQ(1, images[cmyk].layercount) << t.where;
    EXPECT_FALSE(ScriptOverran()) << t.where;
  }
}

TEST_F(LayerPanel, DropOnTheListReordersThroughTheMove) {
  const int32_t id = Stack(8);
  images[id].currentlayer = 5;
  DropLayerAt(2);
  EXPECT_EQ("15234678", Order(id));
  EXPECT_EQ(1, histories[id].count);
  DropLayerAt(2);  // onto itself: nothing
  DropLayerAt(9);  // past the stack: nothing
  EXPECT_EQ(1, histories[id].count);
}

TEST_F(LayerPanel, ChannelClicksPickAChannelAndEyesSwitchOne) {
  const int32_t id = Stack(1);
  timage& img = images[id];
  OpenTall();
  LayerWindowPage = 2;
  RedrawLayerWindow();
  const int32_t w = LayerWindowId();
  const auto click = [&](int32_t x, int32_t y) { ClickInWindow(w, 3 + x, 23 + y); };
  click(60, 1 + 2 * 30 + 10);  // Green
  EXPECT_EQ(2, img.activechannel);
  EXPECT_EQ((std::vector<int32_t>{0, 1, 0, 0}),
            std::vector<int32_t>(img.channelvisible, img.channelvisible + 4));
  click(175, 1 + 1 * 30 + 5);  // Red's eye
  EXPECT_EQ(2, img.activechannel);
  EXPECT_EQ(1, img.channelvisible[0]);
  click(60, 1 + 4 * 30 + 10);  // Alpha: not selectable
  EXPECT_EQ(2, img.activechannel);
  click(60, 10);  // the composite
  EXPECT_EQ(0, img.activechannel);
  EXPECT_EQ((std::vector<int32_t>{1, 1, 1, 1}),
            std::vector<int32_t>(img.channelvisible, img.channelvisible + 4));
}

// A layer without width (a broken record) shows the checkerboard only,
// with no division by its width.
TEST_F(LayerPanel, ChannelThumbnailOfALayerWithoutWidthIsTheCheckerboard) {
  const int32_t id = Stack(1, 40, 30);
  LayerPreview = 0;
  bar(100, 100, 300, 400, rgbtocolor(255, 255, 255));
  updatechannelinfo(100, 100, 300, 400);
  std::vector<uint32_t> empty;
  for (int32_t y = 101; y < 131; ++y)
    for (int32_t x = 100; x < 136; ++x) empty.push_back(ScreenPixel(x, y));
  LayerPreview = 1;
  Layer(images[id], 1).width = 0;
  bar(100, 100, 300, 400, rgbtocolor(255, 255, 255));
  updatechannelinfo(100, 100, 300, 400);
  std::vector<uint32_t> shown;
  for (int32_t y = 101; y < 131; ++y)
    for (int32_t x = 100; x < 136; ++x) shown.push_back(ScreenPixel(x, y));
  Layer(images[id], 1).width = 40;
  EXPECT_EQ(empty, shown);
}

// The panel as a person sees it: three layers, the middle one current at
// 50 % with a mask, the top one hidden; compared with the golden picture
// (TOBRA_UPDATE_GOLDEN rewrites it after a person has looked).
TEST_F(LayerPanel, GoldenPanelOfThreeLayers) {
  const int32_t id = Stack(3, 64, 48);
  timage& img = images[id];
  img.currentlayer = 2;
  Layer(img, 3).visible = 0;
  Layer(img, 2).transparency = OpacityToTransparency(50);
  ASSERT_TRUE(AllocateMemory(Layer(img, 2).mask, 64 * 48, 64));
  Layer(img, 2).maskpresent = 1;
  Layer(img, 2).maskenabled = 1;
  for (int32_t y = 0; y < 48; ++y) {
    std::vector<uint8_t> row(64);
    for (int32_t x = 0; x < 64; ++x) row[size_t(x)] = uint8_t(x * 4);
    MemoryRowWrite(0, y, 63, Layer(img, 2).mask, row.data());
  }
  InvalidateImage(id);
  waitwhilerender(id);
  uint8_t rgb[3];
  int32_t t = -1;
  EXPECT_TRUE(LayerThumbPixel(id, 1, 3, 3, rgb, t));
  EXPECT_EQ(20, rgb[0]);
  EXPECT_EQ(0, t);
  twindowmemory& m = windowmemory[wmLayerWindow];
  m.x1 = 600, m.y1 = 100, m.x2 = 800, m.y2 = 300;
  openlayerinfo();
  const int32_t w = LayerWindowId();
  ASSERT_NE(0, w);
  DrawWindow(w);
  const twinrecord& win = windows[w];
  const int32_t W = win.x2 - win.x1 + 1, H = win.y2 - win.y1 + 1;
  std::vector<uint8_t> rgba(size_t(W) * H * 4);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const uint32_t c = ScreenPixel(win.x1 + x, win.y1 + y);
      uint8_t* o = &rgba[(size_t(y) * W + x) * 4];
      o[0] = uint8_t(c >> 16), o[1] = uint8_t(c >> 8), o[2] = uint8_t(c), o[3] = 255;
    }
  const auto path = std::filesystem::path(TOBRA_TEST_SOURCE_DIR) / "golden" / "layers_panel.png";
  if (std::getenv("TOBRA_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(testsupport::WritePngRGBA(path.string(), W, H, rgba));
    return;
  }
  int32_t gw = 0, gh = 0;
  std::vector<uint8_t> golden;
  ASSERT_TRUE(testsupport::ReadPngRGBA(path.string(), gw, gh, golden)) << path;
  ASSERT_EQ(W, gw);
  ASSERT_EQ(H, gh);
  EXPECT_EQ("", testsupport::FirstDifferences(golden, rgba, W, 4));
}

}  // namespace
}  // namespace tobra
