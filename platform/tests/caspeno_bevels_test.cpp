// Bevels, buttons, edit frames, sliders, ramps, scroll bars, radio buttons,
// group frames, text blocks, the window frame and the picker grids, probed
// on a 32-bit target with the default style (no skin).
#include "platform/screen/caspeno_bevels.h"

#include <gtest/gtest.h>

#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_frame.h"
#include "platform/screen/caspeno_grids.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_sliders.h"
#include "platform/screen/caspeno_style.h"
#include "platform/core/os_memory.h"
#include "platform/tests/caspeno_font_support.h"

namespace tobra {
namespace {

using testsupport::DrawSurface;

constexpr int32_t kCounts[9] = {224, 96, 96, 96, 96, 96, 96, 96, 96};

uint32_t Grey(int32_t v) { return static_cast<uint32_t>(v << 16 | v << 8 | v); }

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::UsePrivateDataHome();
    ASSERT_TRUE(testsupport::LoadSyntheticFont(testsupport::SyntheticFontBytes(kCounts, 4)));
    SetDefaultInterfaceStyle();
    ConvertInterfaceImages();
  }
  DrawSurface s{320, 200, Grey(191)};
};

TEST_F(WidgetTest, RaisedPanelEdgesAndShadow) {
  DrawRaisedPanelShadow(10, 10, 109, 29);
  EXPECT_EQ(s.At(50, 10), Grey(251));  // +60
  EXPECT_EQ(s.At(50, 11), Grey(221));  // +30
  EXPECT_EQ(s.At(50, 12), Grey(206));  // +15
  EXPECT_EQ(s.At(50, 20), Grey(191));  // face
  EXPECT_EQ(s.At(50, 29), Grey(131));  // -60
  EXPECT_EQ(s.At(109, 20), Grey(131));
  EXPECT_EQ(s.At(50, 30), Grey(175));  // inner shadow 16
  EXPECT_EQ(s.At(110, 20), Grey(175));
  EXPECT_EQ(s.At(50, 31), Grey(191));  // outer shadow: amount 0 before a skin
  EXPECT_EQ(s.At(11, 30), Grey(191));  // the shadow starts at x1 + 2
  // Sunken: top darkened by the lighten amounts, bottom lightened.
  s.Fill(Grey(191));
  DrawSunkenPanel(10, 10, 50, 30);
  EXPECT_EQ(s.At(30, 10), Grey(131));
  EXPECT_EQ(s.At(30, 30), Grey(251));
  // A pressed panel shrinks with a negative oversize; the raised one keeps its size.
  s.Fill(Grey(191));
  Button_OverSize = -2;
  DrawSunkenPanel(10, 10, 50, 30);
  DrawRaisedPanel(60, 10, 100, 30);
  Button_OverSize = 0;
  EXPECT_EQ(s.At(30, 10), Grey(191));
  EXPECT_EQ(s.At(30, 12), Grey(131));
  EXPECT_EQ(s.At(80, 10), Grey(251));
}

TEST_F(WidgetTest, SkinnedPanelsOnlyWhenWideEnough) {
  void* block = nullptr;
  MemAlloc(block, 60 * 20 * 4 + 8);
  auto* t = static_cast<timagebuffer*>(block);
  t->width = 60;
  t->height = 20;
  auto* p = reinterpret_cast<uint32_t*>(ImagePixels(t));
  for (int i = 0; i < 60 * 20; ++i) p[i] = 0x00FF00;
  Button_Normal = {t, nokeycolor};
  DrawRaisedPanelShadow(10, 10, 29, 29);  // x2 - x1 = 19: shaded
  DrawRaisedPanelShadow(40, 10, 60, 29);  // 20: skinned, no shadow
  EXPECT_EQ(s.At(15, 10), Grey(251));
  EXPECT_EQ(s.At(45, 15), 0x00FF00u);
  EXPECT_EQ(s.At(50, 30), Grey(191));
  Button_Normal = {};
  MemFree(block);
}

TEST_F(WidgetTest, ButtonsPickPanelsAndPlaceCaptions) {
  const uint32_t blue = rgbtocolor(0, 0, 255);
  DrawButton(10, 10, 89, 29, "AB", blue, buttonpressed | buttonover);
  EXPECT_EQ(s.At(50, 10), Grey(131));  // pressed wins
  // Centred: 10 + 40 - 5 = 45; y = 10 + 10 - 5 = 15, glyph rows 17..23.
  EXPECT_EQ(s.At(45, 20), 0x0000FFu);
  EXPECT_EQ(s.At(44, 20), Grey(191));
  s.Fill(Grey(191));
  DrawButton(10, 40, 89, 59, "AB", blue, buttonleft | buttonright | buttondisabled);
  EXPECT_EQ(s.At(74, 50), Grey(128));  // right: 89 - 5 - 10 = 74, grey when disabled
  EXPECT_EQ(s.At(16, 50), Grey(191));
  EXPECT_EQ(currentfont, 0);
  DrawButton(10, 70, 89, 89, "A", blue, buttonbold);
  EXPECT_EQ(currentfont, 1);  // callers set the face back themselves
  currentfont = 0;
}

TEST_F(WidgetTest, EditFrameDottedLineAndTexture) {
  DrawEditFrame(50, 10, 10, 30);  // corners swapped: the same frame
  EXPECT_EQ(s.At(30, 10), Grey(131));
  EXPECT_EQ(s.At(50, 20), Grey(251));
  EXPECT_EQ(s.At(30, 20), 0xFFFFFFu);
  EXPECT_EQ(s.At(30, 11), Grey(191));
  s.Fill(0);
  DrawDottedHLine(5, 11, 20);
  EXPECT_EQ(s.At(5, 21), Grey(160));
  EXPECT_EQ(s.At(8, 21), Grey(160));
  EXPECT_EQ(s.At(11, 21), Grey(160));
  EXPECT_EQ(s.At(6, 21), 0u);
  void* block = nullptr;
  MemAlloc(block, 64 * 64 * 4 + 8);
  auto* t = static_cast<timagebuffer*>(block);
  t->width = t->height = 64;
  auto* p = reinterpret_cast<uint32_t*>(ImagePixels(t));
  for (int i = 0; i < 64 * 64; ++i) p[i] = static_cast<uint32_t>(i % 64);
  TileTexture(0, 100, 64, 110, t);
  EXPECT_EQ(s.At(63, 100), 63u);
  EXPECT_EQ(s.At(64, 100), 0u);  // second column of tiles, cut at 64
  EXPECT_EQ(s.At(65, 100), 0u);
  MemFree(block);
}

TEST_F(WidgetTest, SliderKnobAndRamps) {
  DrawSliderH(10, 109, 50, 50, 0, 100);  // offset 50: knob x 57..63
  EXPECT_EQ(s.At(57, 50), Grey(251));    // knob's left edge (x1 + 50 - 3)
  EXPECT_EQ(s.At(60, 47), Grey(251));
  EXPECT_EQ(s.At(63, 55), Grey(131));
  EXPECT_EQ(s.At(56, 47), Grey(191));
  EXPECT_EQ(s.At(64, 52), Grey(175));  // knob shadow column
  EXPECT_EQ(s.At(30, 49), Grey(161));  // sunken frame row y - 1
  EXPECT_EQ(s.At(30, 50), 0u);         // black track outline
  EXPECT_EQ(SliderOffset(5, 5, 5, 100), 0);
  EXPECT_EQ(SliderOffset(6, 5, 5, 100), 1000);
  SetColorRamp(4, 0, 0, 0, 255, 255, 255);
  EXPECT_EQ(colorramps[4][128].r, 128);
  EXPECT_EQ(colorramps[4][255].r, 254);
  s.Fill(0);
  PushClip(0, 0, 99, 99);
  DrawRampRect(0, 120, 255, 121, 4);  // wholly below the clip: nothing
  DrawRampRect(50, 10, 305, 11, 4);   // 256 columns, cut at the clip
  PopClip();
  EXPECT_EQ(s.At(50, 10), 0u);
  EXPECT_EQ(s.At(99, 10) & 255, 49u);
  EXPECT_EQ(s.At(100, 10), 0u);
  EXPECT_EQ(s.At(0, 120), 0u);
  DrawRampRect(0, 150, 255, 150, 4);
  EXPECT_EQ(s.At(255, 150) & 255, 253u);  // entry 254, the last one sampled
}

TEST_F(WidgetTest, ScrollBarThumbSizeAndPlace) {
  tscrollthumb t = ScrollBarThumb(14, 185, 0, 0, 1000);  // 200 long, arrows of 14
  EXPECT_EQ(t.length, 30);
  EXPECT_EQ(t.start, 14);
  t = ScrollBarThumb(14, 185, 1000, 0, 1000);
  EXPECT_EQ(t.start + t.length - 1, 185);
  DrawScrollBar(0, 10, 199, 25, 0, 0, 1000);
  EXPECT_EQ(s.At(20, 10), Grey(251));  // thumb's raised edge
  EXPECT_EQ(s.At(14, 15), Grey(251));
  EXPECT_EQ(s.At(13, 15), Grey(131));  // the left arrow's right edge
  EXPECT_EQ(s.At(50, 10), Grey(116));  // track row y1 darkened by 75
  EXPECT_EQ(s.At(50, 15), Grey(141));  // inner rows by 50
  EXPECT_EQ(s.At(50, 25), Grey(216));  // bottom row lightened by 25
  EXPECT_EQ(s.At(5, 17), 0u);          // left arrow triangle
  s.Fill(Grey(191));
  DrawScrollBar(0, 40, 199, 55, 0, 0, 0);  // nothing to scroll: one full thumb
  EXPECT_EQ(s.At(100, 40), Grey(251));
  EXPECT_EQ(s.At(99, 47), Grey(131));  // grip at the middle (m = 99)
  EXPECT_EQ(s.At(100, 47), Grey(251));
}

TEST_F(WidgetTest, RadioGroupFrameAndTextBlock) {
  DrawRadioButton(10, 10, "A", true, radiodisabled);  // disabled shows the off mark
  EXPECT_EQ(s.At(14, 14), 0xFFFFFFu);
  EXPECT_EQ(s.At(25, 17), 0x808080u);  // caption in Menu_TextDisabled
  DrawRadioButton(10, 30, "", true, 0);
  EXPECT_EQ(s.At(14, 34), Grey(63));
  DrawGroupFrame(100, 10, 200, 60, "AB");
  EXPECT_EQ(s.At(100, 30), Grey(161));
  EXPECT_EQ(s.At(101, 30), Grey(221));
  EXPECT_EQ(s.At(105, 14), Grey(161));
  EXPECT_EQ(s.At(112, 14), Grey(191));  // broken for the title
  EXPECT_EQ(s.At(135, 14), Grey(161));
  s.Fill(0);
  DrawTextBlock(0, 100, 29, 199, "abc def", 0xFFFFFF, 0);  // 30 wide: "abc d" does not fit
  EXPECT_EQ(s.At(0, 102), 0xFFFFFFu);
  EXPECT_EQ(s.At(0, 117), 0xFFFFFFu);
  EXPECT_EQ(s.At(15, 117), 0u);
  DrawTextBlock(100, 100, 199, 129, "ab", 0xFFFFFF, textblockcentred);  // y = 100 + 15 - 7
  EXPECT_EQ(s.At(100, 110), 0xFFFFFFu);
  EXPECT_EQ(s.At(100, 109), 0u);
}

TEST_F(WidgetTest, WindowFrameButtonsAndTitleSpan) {
  const int32_t x1 = 10, y1 = 10, x2 = 209, y2 = 109;
  DrawWindowFrame(x1, y1, x2, y2, std::string(60, 'W'), true,
                  frameclose | frameminimize | framemaximize, 0, 0);
  for (int32_t right : {x2 - 5, x2 - 18, x2 - 31}) {
    EXPECT_EQ(s.At(right, y1 + 10), Grey(131)) << right;       // right edge of a button
    EXPECT_EQ(s.At(right - 11, y1 + 10), Grey(251)) << right;  // its left edge
    EXPECT_NE(s.At(right + 1, y1 + 10), Grey(131)) << right;
  }
  // The title is cut to the span, which ends at x2 - 46.
  bool inked = false;
  for (int32_t x = x2 - 46 - 5; x <= x2 - 46; ++x) inked |= s.At(x, y1 + 12) == 0xFFFFFFu;
  EXPECT_TRUE(inked);
  for (int32_t x = x2 - 45; x <= x2 - 43; ++x)
    for (int32_t y = y1 + 4; y <= y1 + 17; ++y) EXPECT_NE(s.At(x, y), 0xFFFFFFu) << x << "," << y;
  // The title bar is the active ramp: starts at 0, 79, 90.
  EXPECT_EQ(s.At(x1 + 4, y1 + 10), 0x004F5Au);
  EXPECT_EQ(s.At(x1 + 1, y1 + 50), Grey(221));  // border
  EXPECT_EQ(currentfont, 0);

  // Tool window: flat title bar, a triangle on the minimise button.
  s.Fill(Grey(191));
  DrawWindowFrame(x1, y1, x2, y2, "T", true, frametool | frameminimize, 0, 0);
  EXPECT_EQ(s.At(x2 - 40, y1 + 10), 0x004F5Au);
  EXPECT_EQ(s.At(x1 + 100, y1 + 10), 0x004F5Au);
  EXPECT_EQ(s.At(x2 - 5 - 6, y1 + 8), 0x00003Fu);  // triangle column c - 6
  // Collapsed tool window: fill to y2 - 3, buttons up from y2 - 5, no grip.
  s.Fill(Grey(191));
  DrawWindowFrame(10, 10, 31, 150, "T", true,
                  frametool | frameclose | framecollapsed | frameresizable, 0, 0);
  EXPECT_EQ(s.At(15, 140), Grey(251));  // close panel (15, 134)-(26, 145)
  EXPECT_EQ(s.At(20, 134), Grey(251));
  EXPECT_EQ(s.At(20, 120), 0x004F5Au);  // the bar runs down to y2 - 4
  EXPECT_EQ(s.At(20, 146), 0x004F5Au);
  EXPECT_NE(s.At(20, 147), 0x004F5Au);
}

TEST_F(WidgetTest, MaximisedFrameShowsRestoreAndGripDots) {
  framemaximizedhook = [](int32_t, int32_t, int32_t, int32_t) { return true; };
  DrawWindowFrame(0, 0, 199, 99, "", true, framemaximize | frameresizable, 0, 0);
  framemaximizedhook = nullptr;
  const int32_t c = 199 - 5;
  EXPECT_EQ(s.At(c - 6, 8), 0x00003Fu);  // restore: two 4 x 4 outlines
  EXPECT_EQ(s.At(c - 8, 13), 0x00003Fu);
  EXPECT_NE(s.At(c - 7, 9), 0x00003Fu);
  // Grip dots from (x2 - 5, y2 - 5): darkened, lightened one down-right.
  EXPECT_EQ(s.At(194, 94), Grey(131));
  EXPECT_EQ(s.At(195, 95), Grey(251));
  EXPECT_EQ(s.At(185, 94), Grey(131));
}

TEST_F(WidgetTest, SkinnedBorderSlotsHangFromEitherEdge) {
  void* blocks[3] = {};
  auto image = [&](int i, int32_t w, int32_t h, uint32_t c) {
    MemAlloc(blocks[i], static_cast<int64_t>(w) * h * 4 + 8);
    auto* t = static_cast<timagebuffer*>(blocks[i]);
    t->width = w;
    t->height = h;
    auto* p = reinterpret_cast<uint32_t*>(ImagePixels(t));
    for (int32_t k = 0; k < w * h; ++k) p[k] = c;
    return t;
  };
  Window_Left = image(0, 3, 3, 0x112233);
  Window_Minimize = {image(1, 5, 5, 0x00FF00), nokeycolor};
  Window_MinimizeButtonDisabled = image(2, 5, 5, 0xFF0000);
  Window_MaximizeArea = {-20, 2};
  Window_MinimizeArea = {20, 2};
  // Minimise but no maximise: the minimise bitmap moves into the maximise slot.
  DrawWindowFrame(0, 0, 199, 99, "", true, frameminimize, 0, 0);
  EXPECT_EQ(s.At(199 - 19, 2), 0x00FF00u);
  EXPECT_NE(s.At(20, 2), 0xFF0000u);
  EXPECT_NE(s.At(20, 2), 0x00FF00u);
  Window_Left = nullptr;
  Window_Minimize = {};
  Window_MinimizeButtonDisabled = nullptr;
  Window_MaximizeArea = Window_MinimizeArea = {0, 0};
  for (void*& b : blocks) MemFree(b);
}

TEST_F(WidgetTest, ColourGridCellsAndClicks) {
  uint8_t palette[20 * 3];
  for (int i = 0; i < 60; ++i) palette[i] = static_cast<uint8_t>(i * 4);
  int32_t r = 12, g = 16, b = 20;  // entry 1
  int32_t closed = 0;
  colorchooser = {};
  colorchooser.window = 7;
  colorchooser.palette = palette;
  colorchooser.count = 20;
  colorchooser.red = &r;
  colorchooser.green = &g;
  colorchooser.blue = &b;
  closewindowhook = [](int32_t& w) { w = 0; };
  DrawColorGrid(0, 0, 135, 141);
  auto cell = [](int32_t k, int32_t j) { return std::pair{4 + 14 * k + 7, 4 + 14 * j + 7}; };
  auto [x3, y3] = cell(3, 2);  // entry 19
  EXPECT_EQ(s.At(x3, y3), 0xE4E8ECu);
  auto [x4, y4] = cell(4, 2);  // entry 20: empty
  EXPECT_EQ(s.At(x4, y4), Grey(191));
  // The current colour's cell (entry 1) is raised: its top edge lightened.
  EXPECT_EQ(s.At(4 + 14 + 7, 5), 0x484C50u);  // (12, 16, 20) + 60
  EXPECT_EQ(s.At(4, 4), 0u);                  // black outlines
  ClickColorGrid(14, 5);                      // shared outline: nothing
  EXPECT_EQ(colorchooser.window, 7);
  ClickColorGrid(29, 5);  // third column: entry 2
  EXPECT_EQ(colorchooser.window, 0);
  EXPECT_EQ(r, 24);
  EXPECT_EQ(g, 28);
  EXPECT_EQ(b, 32);
  colorchooser.window = 7;
  colorchooser.page = 1;
  ClickColorGrid(5, 5);
  EXPECT_EQ(r, 96);  // page 1 starts at entry 8
  (void)closed;

  // Cell grid: cell width 32, 4 columns, first row 2 shows cell 9 first.
  static int32_t first = 0;
  int32_t count = 40, selection = 0;
  gridpicker = {};
  gridpicker.window = 3;
  gridpicker.cellwidth = 32;
  gridpicker.cellheight = 20;
  gridpicker.columns = 4;
  gridpicker.rows = 3;
  gridpicker.firstrow = 2;
  gridpicker.selection = &selection;
  gridpicker.count = &count;
  gridpicker.cell = [](int32_t n, int32_t, int32_t, int32_t, int32_t) {
    if (first == 0) first = n;
  };
  DrawGridPickerCells(0, 0, 150, 80);
  EXPECT_EQ(first, 9);
  ClickGridPickerCell(33, 5);  // outline between columns 0 and 1
  EXPECT_EQ(selection, 0);
  ClickGridPickerCell(34, 22);  // row 1, column 1: cell (2 + 1) * 4 + 1 + 1
  EXPECT_EQ(selection, 14);
  EXPECT_EQ(gridpicker.window, 0);
  closewindowhook = nullptr;
}

}  // namespace
}  // namespace tobra
