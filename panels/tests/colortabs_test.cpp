// The Colors panel's swatch, style and histogram tabs: which swatch or
// style a point hits, the style cells' pictures from previews of any size,
// deleting a style, and the histogram bars against counts made here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <filesystem>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "image/compositor.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "image/view.h"
#include "panels/colortabs.h"
#include "panels/colorwindow.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "system/resources.h"
#include "system/swatches.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/paintcolor.h"
#include "tools/proc3.h"

namespace tobra {
namespace {

int32_t shownimage = 0;

class ColorTabs : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    // The unit's hooks as start-up assigns them, whichever test ran first.
    ColorWindowInit();
    windowmemory[wmColorWindow] = twindowmemory{};
    layersactiveimagehook = [] { return shownimage; };
    HistogramPage = 1, HistogramChannel = 0, HistogramStale = 0;
    SwatchScroll = StyleScroll = SelectedSwatch = 0;
    SwatchIcons = 0, SwatchNames = 0, Swatches = 1;
    SwatchTable.clear();
    LiveStyleTable.clear();
  }
  void TearDown() override {
    CloseColorWindow();
    windowmemory[wmColorWindow] = twindowmemory{};
    layersactiveimagehook = nullptr;
    paintcolorchangedhook = nullptr;
    colormodelhook = nullptr;
    // A click's scripted release the click area never pumped for: gone,
    // with the pump, before the next test.
    Script({});
    pumphook = nullptr;
    quitrequested = 0;
    ResetInputState();
    shownimage = 0;
    SwatchTable.clear();
    LiveStyleTable.clear();
    DoneColorManagement();
    DocumentFixture::TearDown();
  }
  static void White() { bar(0, 0, 1023, 767, rgbtocolor(255, 255, 255)); }
  static void GreySet(int32_t count) {
    tswatch set;
    set.name = "Greys";
    for (int32_t i = 0; i < count; ++i)
      set.colors.push_back({"grey " + std::to_string(i), float(i * 100) / float(count), 0, 0});
    SwatchTable.push_back(set);
  }
};

TEST_F(ColorTabs, SwatchHitsInListAndIconViews) {
  struct tcase {
    int32_t x, y, width, scroll;
    bool icons;
    int32_t count, index;
  } cases[] = {
      {0, 0, 170, 0, true, 40, 1},    {12, 0, 170, 0, true, 40, 1},   {13, 0, 170, 0, true, 40, 2},
      {0, 13, 170, 0, true, 40, 14},                                   // 13 a row in 170 pixels
      {168, 0, 170, 0, true, 40, 13}, {169, 0, 170, 0, true, 40, 0},   // past the last full column
      {0, 39, 170, 0, true, 40, 40},  {13, 39, 170, 0, true, 40, 0},   // below the last swatch
      {0, 0, 170, 13, true, 40, 14},  {100, 25, 170, 0, false, 3, 2},  // list: one swatch a row
      {5, 39, 170, 0, false, 3, 0},   {-1, 0, 170, 0, false, 3, 0},   {5, 0, 170, 0, false, 0, 0},
  };
  for (const tcase& c : cases)
    EXPECT_EQ(SwatchIndexAt(c.x, c.y, c.width, c.scroll, c.icons, c.count), c.index)
        << c.x << "," << c.y << " icons " << c.icons << " scroll " << c.scroll;
}

TEST_F(ColorTabs, WithoutColourManagementTheListShowsItsMessageAndIgnoresClicks) {
  GreySet(5);
  EXPECT_FALSE(SwatchesShowable());
  uint8_t r, g, b;
  EXPECT_FALSE(SwatchRgb(1, r, g, b));
  SetPaintColorRGB(1, 1, 2, 3);
  DrawSwatchList(0, 0, 169, 100);
  SwatchListClick(2, 2);
  EXPECT_EQ(SelectedSwatch, 0);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.red, 1);
}

TEST_F(ColorTabs, AClickedIconSetsTheForegroundToItsColour) {
  InitColorManagement();
  WaitForColorTransforms();
  ASSERT_TRUE(colormanagementavailable)
      << "Little CMS 2 (installed by scripts/install-deps) did not start";
  GreySet(30);
  Swatches = 7;  // clamped to the one set
  uint8_t r, g, b;
  ASSERT_TRUE(SwatchRgb(30, r, g, b));
  EXPECT_GT(r, 200);
  EXPECT_NEAR(r, g, 2);
  EXPECT_FALSE(SwatchRgb(31, r, g, b));
  SwatchIcons = 1;
  ColorWindowTab = 2;
  ColorWindowInit();
  opencolorselector();
  ASSERT_NE(ColorWindowId, 0);
  ColorWindowTab = 2;
  DrawWindow(ColorWindowId);
  EXPECT_EQ(Swatches, 1);
  // The second row's first icon.
  ClickInWindow(ColorWindowId, 3 + 4, 22 + 13 + 4);
  ASSERT_EQ(SelectedSwatch, 14);
  ASSERT_TRUE(SwatchRgb(14, r, g, b));
  EXPECT_EQ(ForegroundColor.rgb.rgb8.red, r);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.green, g);
  EXPECT_EQ(ForegroundColor.rgb.rgb8.blue, b);
  // A short list never scrolls.
  EXPECT_LT(SwatchScrollMax, 0);
  EXPECT_EQ(SwatchScroll, 0);
}

TEST_F(ColorTabs, StyleHitsFollowTheGrid) {
  EXPECT_EQ(StyleColumns(3, 177), 5);
  EXPECT_EQ(StyleColumns(0, 40), 1);
  struct tcase {
    int32_t x, y, columns, scroll, count, index;
  } cases[] = {
      {40, 40, 5, 0, 7, 7},  // seven styles: two rows
      {0, 0, 5, 0, 7, 1},   {32, 32, 5, 0, 7, 1}, {33, 0, 5, 0, 7, 2},
      {66, 33, 5, 0, 7, 0}, {165, 0, 5, 0, 7, 0},  // right of the fifth cell
      {0, 0, 5, 33, 7, 6},  {0, 0, 5, 0, 0, 0},   {-1, 0, 5, 0, 7, 0},
  };
  for (const tcase& c : cases)
    EXPECT_EQ(StyleIndexAt(c.x, c.y, c.columns, c.scroll, c.count), c.index)
        << c.x << "," << c.y << " scroll " << c.scroll;
}

// Previews are read by their own size: a small or short one is never read
// as 64 x 64.
TEST_F(ColorTabs, StyleCellsReadOnlyThePreviewTheyHold) {
  struct tcase {
    int32_t w, h;
    size_t bytes;
    int32_t coveredcolumns, coveredrows;
  } cases[] = {
      {64, 64, 64 * 64 * 4, 32, 32},
      {10, 6, 10 * 6 * 4, 5, 3},
      {11, 7, 11 * 7 * 4, 5, 3},
      {64, 64, 100, 0, 0},  // says more than it holds
      {0, 0, 0, 0, 0},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    LiveStyleTable.assign(1, tlivestyle{});
    tlivestyle& s = LiveStyleTable[0];
    s.previewwidth = c.w, s.previewheight = c.h;
    s.preview.resize(c.bytes);
    for (size_t i = 0; i < c.bytes; ++i) s.preview[i] = uint8_t(i * 37 % 251);
    uint8_t rgb[32 * 32 * 3];
    bool covered[32 * 32];
    StyleCellPixels(1, rgb, covered);
    int32_t count = 0;
    for (int32_t j = 0; j < 32; ++j)
      for (int32_t i = 0; i < 32; ++i) {
        const bool inside = i < c.coveredcolumns && j < c.coveredrows;
        EXPECT_EQ(covered[j * 32 + i], inside) << i << "," << j;
        if (!inside) continue;
        ++count;
        for (int32_t k = 0; k < 3; ++k) {
          int32_t sum = 0;
          for (int32_t dy = 0; dy < 2; ++dy)
            for (int32_t dx = 0; dx < 2; ++dx)
              sum += s.preview[size_t(((2 * j + dy) * c.w + 2 * i + dx) * 4 + k)];
          EXPECT_EQ(rgb[(j * 32 + i) * 3 + k], sum / 4);
        }
      }
    EXPECT_EQ(count, c.coveredcolumns * c.coveredrows);
  }
  // The grid draws every style's outline.
  LiveStyleTable.resize(7);
  White();
  DrawStyleList(10, 10, 184, 100);
  EXPECT_EQ(getpixel(10, 10), rgbtocolor(0, 0, 0));
  EXPECT_EQ(getpixel(10 + 33, 10 + 33 + 33), rgbtocolor(0, 0, 0));  // the seventh's corner
  EXPECT_EQ(getpixel(10 + 66 + 10, 10 + 33 + 10), rgbtocolor(255, 255, 255));
}

// The main loop hands a wheel turn to the window's key procedure: the
// Style grid scrolls by a cell (33 pixels), the Swatch list by a row (13),
// each within its range; the other tabs keep their positions.
TEST_F(ColorTabs, TheWheelScrollsTheStyleGridByACellAndTheSwatchListByARow) {
  LiveStyleTable.resize(40);
  ColorWindowInit();
  opencolorselector();
  ASSERT_NE(ColorWindowId, 0);
  ColorWindowTab = 3;
  DrawWindow(ColorWindowId);
  const int32_t maximum = StyleScrollMax;
  ASSERT_GT(maximum, 66);
  const tkeyproc wheel = windows[ColorWindowId].keyproc;
  ASSERT_NE(wheel, nullptr);
  struct tturn {
    int32_t code, turns, scroll;
  } turns[] = {{-2, 1, 33}, {-2, 1, 66}, {-1, 1, 33}, {-1, 3, 0}, {-2, 40, maximum}};
  for (const tturn& t : turns) {
    for (int32_t i = 0; i < t.turns; ++i) wheel(ColorWindowId, t.code);
    EXPECT_EQ(StyleScroll, t.scroll) << t.code << " x " << t.turns;
  }
  // Without colour management the list shows its message and keeps the
  // range it has.
  ColorWindowTab = 2;
  SwatchScrollMax = 20;
  wheel(ColorWindowId, -2);
  EXPECT_EQ(SwatchScroll, 13);
  wheel(ColorWindowId, -2);
  EXPECT_EQ(SwatchScroll, 20);
  ColorWindowTab = 4;
  wheel(ColorWindowId, -1);
  EXPECT_EQ(SwatchScroll, 20);
  EXPECT_EQ(StyleScroll, maximum);
}

TEST_F(ColorTabs, DeletingAStyleAsksByItsNameAndErasesItsFile) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tobra-styles-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  WriteAll(dir / "Glow.sty", "x");
  LiveStyleTable.resize(3);
  LiveStyleTable[0].path = (dir / "Glow.sty").string();
  LiveStyleTable[1].path = "";
  LiveStyleTable[2].path = (dir / "missing.sty").string();
  char text[200];
  StyleDeleteQuestion(1, text, int32_t(sizeof text));
  EXPECT_STREQ(text, "Do you really want to delete style \"Glow\" ?");
  StyleDeleteQuestion(2, text, int32_t(sizeof text));
  EXPECT_STREQ(text, "Do you really want to delete this style ?");
  // A file that cannot be erased keeps its entry.
  EXPECT_FALSE(DeleteStyle(3));
  EXPECT_EQ(LiveStyleTable.size(), 3u);
  EXPECT_FALSE(DeleteStyle(4));
  EXPECT_TRUE(DeleteStyle(1));
  EXPECT_FALSE(std::filesystem::exists(dir / "Glow.sty"));
  ASSERT_EQ(LiveStyleTable.size(), 2u);
  EXPECT_EQ(LiveStyleTable[1].path, (dir / "missing.sty").string());
  std::filesystem::remove_all(dir);
}

TEST_F(ColorTabs, ColumnLevelsGrowEvenlyToTheLastLevel) {
  std::vector<int32_t> levels(190);
  HistogramColumnLevels(190, levels.data());
  EXPECT_EQ(levels[0], 0);
  EXPECT_EQ(levels[1], 1);  // 255 / 189 a column
  EXPECT_EQ(levels[189], 255);
  for (int32_t i = 1; i < 190; ++i) EXPECT_GE(levels[size_t(i)], levels[size_t(i - 1)]);
  int32_t one = -1;
  HistogramColumnLevels(1, &one);
  EXPECT_EQ(one, 0);
}

// A one-column area has no span to divide: drawing it traps no division.
TEST_F(ColorTabs, AOneColumnHistogramDividesByNothing) {
  shownimage = OpenPatternImage(20, 10, 0);
  ASSERT_NE(images[shownimage].histogram, nullptr);
  feclearexcept(FE_ALL_EXCEPT);
  DrawHistogram(50, 50, 50, 120);
  EXPECT_FALSE(fetestexcept(FE_DIVBYZERO));
  EXPECT_EQ(HistogramStale, 0);
}

// The bars of one channel stand as high as the level counts made here
// from the composite say, under the shared scale.
TEST_F(ColorTabs, BarsStandAsHighAsTheCountsOfTheirLevels) {
  shownimage = OpenPatternImage(64, 48, 0);
  const timage& img = images[shownimage];
  ASSERT_NE(img.histogram, nullptr);
  // Rendered while the page was hidden: the page counts the composite
  // when it draws.
  EXPECT_EQ(img.histogram->kind, 0);
  DrawHistogram(20, 20, 20 + 255, 20 + 120);
  ASSERT_EQ(img.histogram->kind, 1);
  int32_t counts[3][256] = {};
  for (int32_t y = 0; y < img.height; ++y) {
    const std::vector<uint8_t> row = FlatRow(shownimage, y);
    for (int32_t x = 0; x < img.width; ++x)
      for (int32_t k = 0; k < 3; ++k) ++counts[k][row[size_t(x * img.pixelsize + k)]];
  }
  const auto* histo = static_cast<const timghistochannel*>(img.histogram->channels);
  int32_t max = 0;
  for (int32_t k = 0; k < 3; ++k)
    for (int32_t l = 0; l < 256; ++l) {
      ASSERT_EQ(histo[k].counts[l], counts[k][l]) << k << " level " << l;
      max = std::max(max, counts[k][l]);
    }
  const int32_t x1 = 20, y1 = 20, x2 = 20 + 255, y2 = 20 + 120, yb = y2 - 8;
  const float scale = float(max) / float(yb - y1 + 1);
  for (int32_t channel = 2; channel <= 4; ++channel) {
    SCOPED_TRACE(channel);
    HistogramChannel = channel;
    White();
    DrawHistogram(x1, y1, x2, y2);
    for (int32_t i = 0; i <= x2 - x1; ++i) {
      // 256 columns: the level is the column.
      const int32_t want = RoundFloat(float(counts[channel - 2][i]) / scale);
      int32_t tinted = 0;
      for (int32_t y = yb; y >= y1; --y) {
        int32_t r, g, b;
        colortorgb(getpixel(x1 + i, y), r, g, b);
        // The grid's grey is no bar.
        if (!(r == g && g == b)) ++tinted;
      }
      // The tallest bar ends at the area's top row.
      EXPECT_EQ(tinted, want > 0 ? std::min(want + 1, yb - y1 + 1) : 0) << "column " << i;
    }
  }
}

TEST_F(ColorTabs, GreyImagesShowTheGridWithoutBars) {
  shownimage = NewImage(8, 8, 4);
  AddLayer(shownimage, 8, 8, 0, 0, testsupport::Pixel(4, 1, {90}, 0));
  InvalidateImage(shownimage);
  waitwhilerender(shownimage);
  White();
  DrawHistogram(0, 0, 100, 60);
  for (int32_t y = 0; y <= 52; ++y)
    for (int32_t x = 0; x <= 100; ++x) {
      int32_t r, g, b;
      colortorgb(getpixel(x, y), r, g, b);
      ASSERT_TRUE(r == g && g == b && (r == 255 || r == 192)) << x << "," << y;
    }
}

}  // namespace
}  // namespace tobra
