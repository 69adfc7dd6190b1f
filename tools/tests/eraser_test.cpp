// The eraser's dabs on one pixel of every layout, against literal bytes,
// and the stroke's choice between them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/os_events.h"
#include "tools/brushes.h"
#include "tools/dabs.h"
#include "tools/eraser.h"
#include "tools/paintcolor.h"
#include "tools/stroke.h"
#include "tools/tests/tools_support.h"
#include "tools/toolsettings.h"
#include "toolkit/tests/desktop_support.h"

namespace tobra {
namespace {

// Checks eraser dabs byte for byte and then whole eraser strokes. The dab tests build a tiny
// image, install a one-pixel brush in the global brush table and call the dab directly, so the
// globals a stroke would prepare have to be set by the test. Later tests ask SetupEraserDab which
// dab fits the layer, keys and edit target, then send mouse events through a real stroke and look
// at pixels and undo steps. Brush, key and message state is global, so SetUp resets it and
// TearDown clears it before the base fixture finishes.
class EraserDabs : public toolstest::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    toolmessagehook = [](const std::string& text) { said = text; };
    said.clear();
    keymodifiers = 0;
  }
  void TearDown() override {
    toolmessagehook = nullptr;
    keymodifiers = 0;
    BrushTable.clear();
    ImageFixture::TearDown();
  }
  // A one-pixel brush of mask value v.
  static void Dot(uint8_t v) {
    tbrush b;
    b.width = b.height = 1;
    b.mask = {v};
    b.hasmask = true;
    BrushTable.assign(1, b);
    ActiveBrush = 1;
  }
  // The pixel at (1, 0) of a 3 x 1 image of layout li set to bytes, after
  // one dab of mask v there; the first transparency + 1 bytes.
  std::vector<uint8_t> Dabbed(int32_t li, std::vector<uint8_t> bytes, uint8_t v, tdabproc dab) {
    const tpixellayout& p = pixellayouts[li];
    const int32_t id = Make(3, 1, p.colormode, p.channelsize);
    // Short literals are padded with zeros to a whole pixel, so a case may list just the colour
    // and transparency bytes.
    bytes.resize(size_t(p.pixelsize));
    LayerRowPut(id, 1, 1, 0, 1, bytes.data());
    Dot(v);
    PaintImage = id;
    // Every case dabs at (1, 0); without this reset the dab would be taken for a repeat of the
    // previous case's and skipped.
    PrevDabX = PrevDabY = nodab;
    dab(1, 0);
    std::vector<uint8_t> row = Row(id, 0);
    DestroyImage(id);
    // The transparency byte follows the colour bytes, so its offset is also their count. Bytes
    // after it are left out of the comparison.
    return {row.begin() + p.pixelsize, row.begin() + p.pixelsize + p.transparency + 1};
  }
  // An opaque pixel of distinct colour bytes with transparency t.
  static std::vector<uint8_t> Coloured(int32_t li, uint8_t t) {
    std::vector<uint8_t> b(size_t(pixellayouts[li].pixelsize), 0);
    // In 8-bit RGB this gives 3, 20, 37, so a swapped or shifted channel shows up in the
    // comparison.
    for (int32_t k = 0; k < pixellayouts[li].transparency; ++k) b[size_t(k)] = uint8_t(17 * k + 3);
    b[size_t(pixellayouts[li].transparency)] = t;
    return b;
  }
  // Static because the message hook is a lambda without captures and can't reach a fixture
  // instance.
  static std::string said;
};
std::string EraserDabs::said;

TEST_F(EraserDabs, TransparentEraseScalesTheOpacityAndKeepsTheColourInEveryLayout) {
  struct tcase {
    // Worked case: t 100 under mask 128 leaves 155 * 127 / 255 = 77.2 of opacity, rounded to 77,
    // so the transparency becomes 255 - 77 = 178.
    uint8_t t, v, expected;
  };
  // 255 - round((255 - t) (255 - v) / 255).
  const tcase cases[] = {{0, 128, 128},   {0, 255, 255}, {100, 128, 178},
                         {255, 200, 255}, {0, 1, 1},     {40, 0, 40}};
  for (int32_t li = 0; li < pixellayoutcount; ++li)
    for (const tcase& c : cases) {
      std::vector<uint8_t> want = Coloured(li, c.expected);
      want.resize(size_t(pixellayouts[li].transparency + 1));
      EXPECT_EQ(Dabbed(li, Coloured(li, c.t), c.v, TransparentEraseDab), want)
          << pixellayouts[li].modename << " " << pixellayouts[li].channelsize << " t " << int(c.t)
          << " mask " << int(c.v);
    }
}

TEST_F(EraserDabs, TheBackgroundColourReplacesUnderAFullMaskAndMixesUnderAPartOne) {
  SetPaintColorRGB(2, 10, 20, 30);
  // In a stroke SetupEraserDab loads PaintColorRGB from colour 2. The dab is called here without
  // that setup, so both are set to the same colour.
  PaintColorRGB[0] = 10, PaintColorRGB[1] = 20, PaintColorRGB[2] = 30;
  // A full mask gives the background's pixel of the layout, opaque.
  for (int32_t li = 0; li < pixellayoutcount; ++li) {
    const tpixellayout& p = pixellayouts[li];
    coloruniv bg{};
    GetPaintColorPixel(2, p.colormode, p.channelsize, bg);
    std::vector<uint8_t> want(reinterpret_cast<uint8_t*>(&bg),
                              reinterpret_cast<uint8_t*>(&bg) + p.transparency + 1);
    // The pixel starts at transparency 90, so a 0 here proves that the full mask made it opaque.
    want.back() = 0;
    EXPECT_EQ(Dabbed(li, Coloured(li, 90), 255, EraserDab), want)
        << p.modename << " " << p.channelsize;
  }
  struct tcase {
    int32_t li;
    std::vector<uint8_t> pixel;
    uint8_t v;
    std::vector<uint8_t> expected;
  };
  // Low byte first, as the channel lies in memory: 32251 becomes 251, 125.
  auto word = [](uint16_t w) { return std::vector<uint8_t>{uint8_t(w), uint8_t(w >> 8)}; };
  auto cat = [](std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // Traced for mask 100: 200 towards 10 is 200 - 190 * 100 / 255 = 125.49, so 125; in 16 bits
  // 51400 - 48830 * 100 / 255 gives 32251. The 16-bit result has one byte fewer than its input
  // because Dabbed stops at the transparency.
  const tcase cases[] = {
      // A clear pixel takes the colour with transparency 255 - mask.
      {layoutrgb8, {200, 200, 200, 255}, 100, {10, 20, 30, 155}},
      // Over an opaque pixel: c + round(mask (s - c) / 255).
      {layoutrgb8, {200, 200, 200, 0}, 100, {125, 129, 133, 0}},
      // The grey layout lays the background's grey the same way.
      {layoutgrey8, {0, 255}, 255, {0, 0}},
      // 16-bit channels: c + round((s - c) mask / 255) on 51400 towards 2570.
      {layoutrgb16, cat({word(51400), word(51400), word(51400), {0, 0}}), 100,
       cat({word(32251), word(33259), word(34267), {0}})},
      // A clear mask leaves the pixel.
      {layoutrgb8, {1, 2, 3, 4}, 0, {1, 2, 3, 4}},
  };
  for (const tcase& c : cases) {
    // The grey of the background comes from GetPaintColorPixel, so this test doesn't fix the
    // conversion weights; the expected bytes in the grey row are not read.
    if (c.li == layoutgrey8) {
      coloruniv g{};
      GetPaintColorPixel(2, colormodegrey, 1, g);
      EXPECT_EQ(Dabbed(c.li, c.pixel, c.v, EraserDab), (std::vector<uint8_t>{g.ch8[0], 0}));
      continue;
    }
    EXPECT_EQ(Dabbed(c.li, c.pixel, c.v, EraserDab), c.expected)
        << pixellayouts[c.li].modename << " mask " << int(c.v);
  }
}

TEST_F(EraserDabs, ARepeatedDabIsSkippedAndOnlyDabsThatRunCount) {
  const int32_t id = Make(3, 1, colormodergb, 1, 9, 9, 9, 0);
  Dot(128);
  BrushSpacing = 2;
  PaintImage = id;
  PrevDabX = PrevDabY = nodab;
  DabCount = 0;
  TransparentEraseDab(1, 0);
  TransparentEraseDab(1, 0);
  // Byte 7 is the transparency of pixel 1. A second erase at mask 128 would have raised it from
  // 128 to 192.
  EXPECT_EQ(Row(id, 0)[7], 128) << "erased once";
  // One dab that runs adds 3 at this spacing; the skipped repeat adds nothing.
  EXPECT_EQ(DabCount, 3);
  TransparentEraseDab(2, 0);
  EXPECT_EQ(DabCount, 6);
}

TEST_F(EraserDabs, TheStrokeErasesToTransparencyWithAltOrAboveTheBottomLayer) {
  const int32_t id = Make(4, 4, colormodergb, 1);
  SetPaintColorRGB(2, 7, 8, 9);
  PaintImage = id;
  tdabproc dab = nullptr;
  SetupEraserDab(dab);
  EXPECT_EQ(dab, EraserDab) << "the bottom layer takes the background";
  EXPECT_EQ(PaintColorRGB[0], 7);
  EXPECT_EQ(PaintColorRGB[2], 9);
  keymodifiers = KMOD_LALT;
  SetupEraserDab(dab);
  EXPECT_EQ(dab, TransparentEraseDab);
  // Alt is still held here and for the mask target below, so both are shown to win over it.
  images[id].animation = 1;
  SetupEraserDab(dab);
  EXPECT_EQ(dab, EraserDab) << "an animation always takes the background";
  images[id].animation = 0;
  images[id].edittarget = editmask;
  SetupEraserDab(dab);
  EXPECT_EQ(dab, EraserDab) << "a mask target takes the background";
  images[id].edittarget = editpixels;
  // Alt is released so that the layer's position alone can select the transparent erase.
  keymodifiers = 0;
  ASSERT_EQ(CreateLayer(id, 4, 4, 255, 255, 255, 0), 2);
  images[id].currentlayer = 2;
  SetupEraserDab(dab);
  EXPECT_EQ(dab, TransparentEraseDab) << "above the bottom layer";
  // Layer numbers start at 1 but the array at 0, so this is layer 2. The refusal must overwrite
  // the dab left by the previous call with null, and the reason goes to the message hook.
  images[id].layers[1].flags = 8;
  SetupEraserDab(dab);
  EXPECT_EQ(dab, nullptr);
  EXPECT_EQ(said,
            "!You cannot perform transparent erase on this;layer while it has locked "
            "transparency.");
}

// Whole eraser strokes through the event pump: a press and release at one
// point with a hard one-pixel brush.
class EraserStrokes : public EraserDabs {
 protected:
  void SetUp() override {
    EraserDabs::SetUp();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    ASSERT_NE(SDL_SetVideoMode(64, 64, 32, 0), nullptr);
    HistoryUnitInit();
    ActiveTool = tooleraser;
    // The spacing is global and another test sets it to 2.
    BrushSpacing = 0;
    BrushPressure = 100;
    SetPaintColorRGB(2, 10, 20, 30);
  }
  void TearDown() override {
    // Histories are erased while their images are still in use, before the base TearDown runs.
    // Image ids start at 1.
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    ActiveTool = toolbrush;
    QuitVideo();
    EraserDabs::TearDown();
  }
  static void Click(int32_t image, int32_t x, int32_t y) {
    PushMotion(x, y);
    PushButton(true, x, y);
    ProcessPendingMessages();
    // The press has been processed, but the release is still queued when the brush handler is
    // entered, so the stroke itself meets it.
    PushButton(false, x, y);
    clickedimage_brush(image, x, y);
  }
};

TEST_F(EraserStrokes, TheBottomLayerTakesTheBackgroundAndAnUpperOneBecomesClear) {
  const int32_t id = Make(6, 6, colormodergb, 1, 200, 200, 200, 0);
  Dot(255);
  Click(id, 2, 3);
  const std::vector<uint8_t> bottom = Row(id, 3);
  // Four bytes a pixel: x 2 starts at byte 8, and x 4 in the second click at byte 16.
  EXPECT_EQ(std::vector<uint8_t>(bottom.begin() + 8, bottom.begin() + 12),
            (std::vector<uint8_t>{10, 20, 30, 0}));
  EXPECT_EQ(images[id].layercount, 1);
  EXPECT_EQ(histories[id].count, 1);
  ASSERT_EQ(CreateLayer(id, 6, 6, 90, 90, 90, 0), 2);
  images[id].currentlayer = 2;
  Click(id, 4, 1);
  const std::vector<uint8_t> row = Row(id, 1);
  EXPECT_EQ(std::vector<uint8_t>(row.begin() + 16, row.begin() + 20),
            (std::vector<uint8_t>{90, 90, 90, 255}))
      << "erased to transparency, its colour kept";
  EXPECT_EQ(row[3 * 4 + 3], 0) << "only under the brush";
  EXPECT_EQ(images[id].layercount, 2) << "painted directly";
  // One step for each click; creating the layer in between added none.
  EXPECT_EQ(histories[id].count, 2);
}

}  // namespace
}  // namespace tobra
