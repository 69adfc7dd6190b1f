// The Live effects window and an adjustment layer on a real X server, saved
// as screenshots for a person to look at (TOBRA_SCREENSHOT_DIR names the
// folder): a drop shadow being edited, then a stroke added, then an invert
// layer over it all.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "adjust/adjust.h"
#include "adjust/adjustlayers.h"
#include "adjust/liveeffects.h"
#include "adjust/livewindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "platform/core/os_files.h"
#include "platform/screen/caspeno_target.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/screenshot_support.h"
#include "toolkit/tests/xvfb_support.h"
// Last: Xlib's macros (None, Bool) would break the test framework's headers.
#include <SDL/SDL_syswm.h>

// (The suppression of Xlib's own strings is defined once, beside the
// colour windows' tests of this binary.)

namespace tobra {
namespace {

namespace fs = std::filesystem;
using testsupport::Pixel;

int32_t activeid = 0;

bool Shoot(const char* name) {
  for (int32_t w = 1; w < maxwindows; ++w)
    if (windows[w].inuse) DrawWindow(w);
  std::vector<uint8_t> shot;
  const std::string raw = GetTempFolder() + "/livewindow.rgb";
  const bool taken = TakeWindowScreenshot(raw, shot);
  fs::remove(raw);
  const std::string bmp = ShotPath(name);
  SDL_SaveBMP(screensurface, bmp.c_str());
  std::printf("screenshot: %s\n", bmp.c_str());
  return taken;
}

class LiveWindowOnX : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    keptactive = layersactiveimagehook;
    keptmessage = adjustmessagehook;
    layersactiveimagehook = [] { return activeid; };
    adjustmessagehook = [](const std::string&) {};
    AdjustUnitInit();
  }
  void TearDown() override {
    liveeffectsloophook = nullptr;
    if (activeid != 0) EraseHistory(activeid);
    layersactiveimagehook = keptactive;
    adjustmessagehook = keptmessage;
    DocumentFixture::TearDown();
  }
  int32_t (*keptactive)() = nullptr;
  void (*keptmessage)(const std::string&) = nullptr;
};

TEST_F(LiveWindowOnX, AShadowAStrokeAndAnInvertLayer) {
  const int32_t id = OpenPatternImage(320, 240, 1);
  activeid = id;
  // A block with room around it for what the effects add.
  AddLayer(id, 220, 170, 50, 30, Pixel(1, 1, {0, 0, 0}, 255));
  const std::vector<uint8_t> block = Pixel(1, 1, {230, 180, 40}, 0);
  std::vector<uint8_t> row;
  for (int32_t x = 0; x < 140; ++x) row.insert(row.end(), block.begin(), block.end());
  for (int32_t y = 40; y < 130; ++y)
    MemoryRowWrite(40 * 4, y, 180 * 4 - 1, Layer(images[id], 2).pixels, row.data());
  InvalidateImage(id);
  waitwhilerender(id);
  static bool taken = false;
  // The drop shadow at a larger size, shown while the window is open.
  liveeffectsloophook = [](int32_t) {
    livewindow.page[4] = 120;  // "Size:"
    livewindow.page[8] = 12;   // "Distance:"
    DrawWindow(livewindow.window);
    taken = Shoot("liveeffects-shadow.bmp");
    CloseLiveEffects();
  };
  liveeffects(id, 5, 0);
  EXPECT_TRUE(taken);
  const tlayer& l = Layer(images[id], 2);
  ASSERT_EQ(l.effectcount, 1);
  EXPECT_EQ(static_cast<const int32_t*>(l.effects[0].parameters)[4], 120);
  // A stroke beside it.
  taken = false;
  liveeffectsloophook = [](int32_t) {
    livewindow.page[0] = 4;  // "Size:"
    livewindow.page[2] = 200, livewindow.page[3] = 20, livewindow.page[4] = 20;
    DrawWindow(livewindow.window);
    taken = Shoot("liveeffects-stroke.bmp");
    CloseLiveEffects();
  };
  liveeffects(id, 11, 0);
  EXPECT_TRUE(taken);
  EXPECT_EQ(Layer(images[id], 2).effectcount, 2);
  liveeffectsloophook = nullptr;
  // An invert layer over both.
  add_adjustment_layer(id, fxinvert, false);
  ASSERT_EQ(images[id].layercount, 3);
  InvalidateImage(id);
  waitwhilerender(id);
  EXPECT_TRUE(Shoot("liveeffects-invert.bmp"));
}

}  // namespace
}  // namespace tobra
