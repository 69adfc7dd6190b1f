// On a real X server the Colors panel shows a swatch set as icons, seven
// saved styles in two rows and an image's histogram with its statistics;
// the pictures are kept (TOBRA_SCREENSHOT_DIR, the temporary folder by
// default).
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "helpers/lcms_adapter.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/tests/document_support.h"
#include "panels/colortabs.h"
#include "panels/colorwindow.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_target.h"
#include "system/config_keys.h"
#include "system/resources.h"
#include "system/swatches.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/screenshot_support.h"
#include "toolkit/tests/xvfb_support.h"
#include "tools/paintcolor.h"

namespace tobra {
namespace {

// Index of the image the panel is to treat as active. The fixture's hook lambda captures nothing,
// so it reads the number from here, and TearDown sets it back to 0.
int32_t shown = 0;

class ColorTabsOnX : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ConvertInterfaceImages();
    windowmemory[wmColorWindow] = twindowmemory{};
    layersactiveimagehook = [] { return shown; };
    ColorWindowInit();
  }
  void TearDown() override {
    CloseColorWindow();
    // Cleared only after the close, because closing the panel stores its place in this record.
    windowmemory[wmColorWindow] = twindowmemory{};
    layersactiveimagehook = nullptr;
    paintcolorchangedhook = nullptr;
    shown = 0;
    SwatchTable.clear();
    LiveStyleTable.clear();
    DoneColorManagement();
    DocumentFixture::TearDown();
  }
  // The window's distinct colours, the picture kept.
  static size_t Look(const std::string& name) {
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(TakeWindowScreenshot(ShotPath((name + ".png").c_str()), rgb));
    // An EXPECT does not leave the function, so without this return a failed screenshot would have
    // its empty buffer indexed below.
    if (rgb.empty()) return 0;
    const twinrecord& w = windows[ColorWindowId];
    std::set<uint32_t> colours;
    for (int32_t y = w.y1; y <= w.y2; ++y)
      for (int32_t x = w.x1; x <= w.x2; ++x) {
        // The picture covers the whole screen at three bytes a pixel, so rows are stepped by the
        // screen's width, not the window's.
        const uint8_t* p = &rgb[(size_t(y) * screensurface->w + x) * 3];
        colours.insert(uint32_t(p[0]) << 16 | p[1] << 8 | p[2]);
      }
    std::printf("screenshot: %s\n", ShotPath((name + ".png").c_str()).c_str());
    return colours.size();
  }
};

TEST_F(ColorTabsOnX, SwatchesStylesAndTheHistogramAreShown) {
  InitColorManagement();
  WaitForColorTransforms();
  tswatch set;
  set.name = "Hues";
  // Lab colours of one lightness: a runs from -120 to 114 while b falls from 100 to -95, so
  // neighbouring icons differ.
  for (int32_t i = 0; i < 40; ++i)
    set.colors.push_back({"", 60.0f, float(i * 6 - 120), float(100 - i * 5)});
  SwatchTable.push_back(set);
  SwatchIcons = 1, Swatches = 1;
  LiveStyleTable.resize(7);
  for (size_t n = 0; n < 7; ++n) {
    tlivestyle& s = LiveStyleTable[n];
    s.previewwidth = s.previewheight = 64;
    s.preview.resize(64 * 64 * 4);
    // Red grows with the column and green with the row, up to 252; blue is the style's own, 0 to
    // 216. The fourth byte stays 0 from the resize.
    for (int32_t i = 0; i < 64 * 64; ++i) {
      s.preview[size_t(i) * 4 + 0] = uint8_t(i % 64 * 4);
      s.preview[size_t(i) * 4 + 1] = uint8_t(i / 64 * 4);
      s.preview[size_t(i) * 4 + 2] = uint8_t(n * 36);
    }
  }
  shown = OpenPatternImage(300, 200, 0);
  opencolorselector();
  ASSERT_NE(ColorWindowId, 0);
  twinrecord& w = windows[ColorWindowId];
  // The bounds are inclusive, so this makes the window 200 rows high.
  w.y2 = w.y1 + 199;
  ColorWindowTab = 2;
  DrawWindow(ColorWindowId);
  const size_t swatchcolours = Look("colortabs-swatches");
  // Without colour management the tab shows a message instead of icons, so the count is checked
  // only when it started.
  if (colormanagementavailable) { EXPECT_GT(swatchcolours, 30u); }
  ColorWindowTab = 3;
  DrawWindow(ColorWindowId);
  EXPECT_GT(Look("colortabs-styles"), 100u);
  ColorWindowTab = 4;
  HistogramPage = 2;
  DrawWindow(ColorWindowId);
  EXPECT_GT(Look("colortabs-histogram"), 8u);
  // The page is a global that SetUp does not reset, so it is put back for later tests.
  HistogramPage = 1;
}

}  // namespace
}  // namespace tobra
