// Fill with and Clear: the fill at an opacity per pixel layout against the
// rule written out here, the fixed colours, "Preserve original opacity",
// transparency with and without a soft selection, Clear's choice of
// background colour or transparency, and the undo step.
#include "commands/fill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "commands/tests/layouts_support.h"
#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/tests/document_support.h"
#include "system/commandtable.h"
#include "tools/paintcolor.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/interaction_support.h"

namespace tobra {
namespace {

using testsupport::modes;
using testsupport::Pixel;
using testsupport::tmodecase;

double Channel(const tpixellayout& lay, const uint8_t* p, int32_t k) {
  if (lay.channelsize == 1) return p[k];
  if (lay.channelsize == 2) {
    uint16_t v;
    std::memcpy(&v, p + 2 * k, 2);
    return v;
  }
  float f;
  std::memcpy(&f, p + 4 * k, 4);
  return f;
}

class FillTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    FillCommandsInit();
    active = 0;
    layersactiveimagehook = [] { return active; };
    SetPaintColorRGB(1, 255, 255, 255);
    SetPaintColorRGB(2, 200, 40, 90);
  }
  void TearDown() override {
    for (int32_t id : made) EraseHistory(id);
    layersactiveimagehook = nullptr;
    DocumentFixture::TearDown();
  }
  std::vector<uint8_t> At(int32_t image, int32_t layer, int32_t x, int32_t y) {
    std::vector<uint8_t> p(size_t(images[image].pixelsize));
    LayerTargetRowGet(image, layer, editpixels, x, y, x, p.data());
    return p;
  }
  void Select(int32_t image, const std::vector<uint8_t>& bytes) {
    timage& img = images[image];
    const int32_t w = img.width;
    ASSERT_EQ(1, AllocateMemory(img.selection, int64_t(w) * img.height, w));
    img.hasselection = 1;
    img.selwidth = w, img.selheight = img.height, img.selx = img.sely = 0;
    for (int32_t r = 0; r < img.height; ++r)
      ASSERT_EQ(1, MemoryRowWrite(0, r, w - 1, img.selection, bytes.data() + int64_t(r) * w));
  }
  static int32_t active;
};
int32_t FillTest::active = 0;

// White over black at 50 percent is 128, 128, 128.
TEST_F(FillTest, HalfWhiteOverBlack) {
  const int32_t id = NewImage(3, 2, colormodergb);
  AddLayer(id, 3, 2, 0, 0, {0, 0, 0, 0});
  FillSettings = {id, 1, fillforeground, 50, false};
  ASSERT_TRUE(apply_fillwith());
  EXPECT_EQ(At(id, 1, 2, 1), (std::vector<uint8_t>{128, 128, 128, 0}));
}

// In every layout: the foreground at 50 percent over an opaque pixel moves
// each channel by 128/255 of the difference and stays opaque; over a
// transparent pixel it is the colour at transparency 127; one undo gives
// the pixels back.
TEST_F(FillTest, OpacityFillInEveryLayout) {
  for (const tmodecase& m : modes) {
    SCOPED_TRACE(std::to_string(m.mode) + "/" + std::to_string(m.chsize));
    const tpixellayout& lay = pixellayouts[PixelLayoutIndex(m.mode, m.chsize)];
    const int32_t id = NewImage(2, 1, m.mode, m.chsize);
    std::vector<double> base;
    for (int32_t k = 0; k < lay.colours; ++k)
      base.push_back(lay.channelsize == 1   ? 30 + 50 * k
                     : lay.channelsize == 2 ? 7000 + 9000 * k
                                            : 0.1 + 0.2 * k);
    const std::vector<uint8_t> old = Pixel(m.mode, m.chsize, base, 0);
    AddLayer(id, 2, 1, 0, 0, old);
    LayerPixelRowPut(id, 1, 1, 0, 1, Pixel(m.mode, m.chsize, base, 255).data());
    coloruniv fg;
    GetPaintColorPixel(1, m.mode, m.chsize, fg);
    const uint8_t* f = reinterpret_cast<const uint8_t*>(&fg);
    const int32_t before = histories[id].count;
    FillSettings = {id, 1, fillforeground, 50, false};
    ASSERT_TRUE(apply_fillwith());
    const std::vector<uint8_t> p0 = At(id, 1, 0, 0), p1 = At(id, 1, 1, 0);
    EXPECT_EQ(p0[size_t(lay.transparency)], 0);
    EXPECT_EQ(p1[size_t(lay.transparency)], 127);
    for (int32_t k = 0; k < lay.colours; ++k) {
      const double c = base[size_t(k)], fc = Channel(lay, f, k);
      const double move = (fc - c) * 128.0 / 255.0;
      const double want = c + (lay.channelsize == 4 ? move : std::round(move));
      EXPECT_NEAR(Channel(lay, p0.data(), k), want, lay.channelsize == 4 ? 1e-5 : 0.5) << k;
      EXPECT_NEAR(Channel(lay, p1.data(), k), fc, 1e-6) << k;
    }
    int32_t x1, y1, x2, y2;
    ASSERT_TRUE(Back(id, x1, y1, x2, y2));
    EXPECT_EQ(histories[id].count, before);
    EXPECT_EQ(At(id, 1, 0, 0), old);
  }
}

// The fixed colours through the menu's command at full opacity; the keep
// form keeps each pixel's transparency.
TEST_F(FillTest, FixedColoursAndPreservedOpacity) {
  struct tcase {
    const char* command;
    int32_t source;
    std::vector<uint8_t> want;
  } cases[] = {
      {"fillimagewith", 7, {0, 0, 0, 0}},           {"fillimagewith", 8, {63, 63, 63, 0}},
      {"fillimagewith", 10, {191, 191, 191, 0}},    {"fillimagewith", 13, {255, 255, 0, 0}},
      {"fillimagewith", 17, {255, 0, 255, 0}},      {"fillimagewith", 2, {200, 40, 90, 0}},
      {"fillimagewith keep", 2, {200, 40, 90, 77}}, {"fillimagewith keep", 1, {255, 255, 255, 77}},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.source));
    const int32_t id = NewImage(2, 2, colormodergb);
    AddLayer(id, 2, 2, 0, 0, {9, 8, 7, 77});
    active = id;
    ASSERT_TRUE(RunCommand(c.command, c.source));
    EXPECT_EQ(At(id, 1, 1, 1), c.want);
    EXPECT_TRUE(images[id].modified);
  }
}

// Transparency with a soft selection adds the selection's weight to each
// pixel's transparency once; without one the whole layer goes.
TEST_F(FillTest, TransparentFollowsTheSelection) {
  const int32_t id = NewImage(4, 1, colormodergb);
  AddLayer(id, 4, 1, 0, 0, {9, 8, 7, 0});
  LayerPixelRowPut(id, 1, 2, 0, 2, std::vector<uint8_t>{9, 8, 7, 100}.data());
  Select(id, {0, 100, 200, 255});
  FillSettings = {id, 1, filltransparent, 40, true};
  ASSERT_TRUE(apply_fillwith());
  EXPECT_EQ(At(id, 1, 0, 0)[3], 0);
  EXPECT_EQ(At(id, 1, 1, 0)[3], 100);
  EXPECT_EQ(At(id, 1, 2, 0)[3], 255);
  EXPECT_EQ(At(id, 1, 3, 0)[3], 255);
  const int32_t other = NewImage(3, 1, colormodergb);
  AddLayer(other, 3, 1, 0, 0, {9, 8, 7, 0});
  FillSettings = {other, 1, filltransparent, 100, false};
  ASSERT_TRUE(apply_fillwith());
  for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(At(other, 1, x, 0)[3], 255);
}

// Clear (the menu's row and the Del key's) gives the bottom layer and
// animation frames the background colour, other layers transparency.
TEST_F(FillTest, ClearByLayerAndAnimation) {
  struct tcase {
    bool upper, animation;
    std::vector<uint8_t> want;
  } cases[] = {
      {false, false, {200, 40, 90, 0}},
      {true, false, {9, 8, 7, 255}},
      {true, true, {200, 40, 90, 0}},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(std::to_string(c.upper) + std::to_string(c.animation));
    const int32_t id = NewImage(2, 2, colormodergb);
    AddLayer(id, 2, 2, 0, 0, {9, 8, 7, 0});
    if (c.upper) AddLayer(id, 2, 2, 0, 0, {9, 8, 7, 0});
    images[id].animation = c.animation;
    active = id;
    ASSERT_TRUE(RunCommand("apply_fillwith", 0));
    const std::vector<uint8_t> p = At(id, images[id].currentlayer, 0, 1);
    EXPECT_EQ(p[3], c.want[3]);
    if (c.want[3] == 0) { EXPECT_EQ(p, c.want); }
  }
}

// Remove alpha in every layout: each pixel laid over the background colour
// by its own transparency, then opaque; the layer answer leaves the other
// layer, the image answer takes every layer; Cancel changes nothing.
TEST_F(FillTest, RemoveAlphaLaysPixelsOverTheBackground) {
  for (const tmodecase& m : modes) {
    SCOPED_TRACE(std::to_string(m.mode) + "/" + std::to_string(m.chsize));
    const tpixellayout& lay = pixellayouts[PixelLayoutIndex(m.mode, m.chsize)];
    for (int32_t answer : {1, 2, 3}) {
      SCOPED_TRACE(answer);
      const int32_t id = NewImage(3, 1, m.mode, m.chsize);
      std::vector<double> base;
      for (int32_t k = 0; k < lay.colours; ++k)
        base.push_back(lay.channelsize == 1   ? 30 + 50 * k
                       : lay.channelsize == 2 ? 7000 + 9000 * k
                                              : 0.1 + 0.2 * k);
      AddLayer(id, 3, 1, 0, 0, Pixel(m.mode, m.chsize, base, 128));
      AddLayer(id, 3, 1, 0, 0, Pixel(m.mode, m.chsize, base, 0));
      LayerPixelRowPut(id, 2, 1, 0, 1, Pixel(m.mode, m.chsize, base, 128).data());
      LayerPixelRowPut(id, 2, 2, 0, 2, Pixel(m.mode, m.chsize, base, 255).data());
      static int32_t given;
      given = answer;
      removealphachoicehook = [] { return given; };
      const int32_t before = histories[id].count;
      EXPECT_EQ(image_removealpha(id), answer != 3);
      removealphachoicehook = nullptr;
      EXPECT_EQ(histories[id].count, before + (answer == 3 ? 0 : answer));
      coloruniv bg;
      GetPaintColorPixel(2, m.mode, m.chsize, bg);
      const uint8_t* b = reinterpret_cast<const uint8_t*>(&bg);
      for (int32_t x = 0; x < 3; ++x) {
        SCOPED_TRACE(x);
        const std::vector<uint8_t> p = At(id, 2, x, 0);
        EXPECT_EQ(p[size_t(lay.transparency)], answer == 3 ? (x == 0 ? 0 : x == 1 ? 128 : 255) : 0);
        if (answer == 3) continue;
        for (int32_t k = 0; k < lay.colours; ++k) {
          const double c = base[size_t(k)], bc = Channel(lay, b, k);
          const double move = (c - bc) * (x == 0 ? 255.0 : x == 1 ? 127.0 : 0.0) / 255.0;
          const double want = bc + (lay.channelsize == 4 ? move : std::round(move));
          EXPECT_NEAR(Channel(lay, p.data(), k), want, lay.channelsize == 4 ? 1e-5 : 0.5) << k;
        }
      }
      EXPECT_EQ(At(id, 1, 0, 0)[size_t(lay.transparency)], answer == 2 ? 0 : 128);
    }
  }
}

// "Custom color..." opens the dialog; its OK fills with the chosen source
// and opacity, its check box keeps each pixel's transparency, Cancel
// leaves the layer as it was.
TEST_F(FillTest, TheDialogFillsWithItsSourceOpacityAndPreserve) {
  const int32_t id = NewImage(3, 2, colormodergb);
  AddLayer(id, 3, 2, 0, 0, {0, 0, 0, 0});
  active = id;
  clickedcontrol = 0;
  Script({});
  ASSERT_TRUE(RunCommand("fillimagewith", fillcustom));
  ASSERT_NE(fillwithwindow, 0);
  EXPECT_EQ(windows[fillwithwindow].title, "Fill with...");
  EXPECT_EQ(FillSettings.opacity, 100);
  EXPECT_EQ(At(id, 1, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0})) << "nothing filled yet";
  FillSettings.source = 11;  // "White color"
  FillSettings.opacity = 50;
  ClickInWindow(fillwithwindow, 112, 101);  // "OK"
  EXPECT_EQ(fillwithwindow, 0);
  EXPECT_EQ(At(id, 1, 2, 1), (std::vector<uint8_t>{128, 128, 128, 0}));
  // A half-transparent pixel keeps its transparency with the check box on.
  uint8_t half[4] = {0, 0, 0, 100};
  LayerRowPut(id, 1, 0, 0, 0, half);
  fillimagewith(id, fillcustom, false);
  ASSERT_NE(fillwithwindow, 0);
  FillSettings.source = 12;               // "Red color"
  ClickInWindow(fillwithwindow, 15, 72);  // "Preserve original opacity"
  ClickInWindow(fillwithwindow, 112, 101);
  EXPECT_EQ(At(id, 1, 0, 0), (std::vector<uint8_t>{255, 0, 0, 100}));
  EXPECT_EQ(At(id, 1, 1, 0), (std::vector<uint8_t>{255, 0, 0, 0}));
  // Cancel fills nothing.
  fillimagewith(id, fillcustom, false);
  FillSettings.source = 7;
  ClickInWindow(fillwithwindow, 177, 101);
  EXPECT_EQ(fillwithwindow, 0);
  EXPECT_EQ(At(id, 1, 1, 0), (std::vector<uint8_t>{255, 0, 0, 0}));
  EXPECT_FALSE(ScriptOverran());
}

}  // namespace
}  // namespace tobra
