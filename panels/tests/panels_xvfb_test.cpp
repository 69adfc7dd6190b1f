// The panels on a real X server, worked as a person would: a three-layer
// image in its document window with the "Layers" panel beside it (an eye
// clicked, a layer picked, the channel tab shown, two imported paths with
// one hidden by its eye in the paths tab) and a four-frame
// animation stepped in the "Animation" panel; each state saved as a
// screenshot for a person to look at (TOBRA_SCREENSHOT_DIR names the
// folder; the temporary folder by default).
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cmake/test_files.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "panels/animation.h"
#include "panels/layerwindow.h"
#include "panels/paths.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/interaction_support.h"
#include "toolkit/tests/xvfb_support.h"

// Xlib keeps two strings of its own for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\n"; }

namespace tobra {
namespace {

int32_t active = 0;

class PanelsScreen : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    proc1_init();
    LayerWindowUnitInit();
    AnimationUnitInit();
    ConvertInterfaceImages();
    layersactiveimagehook = [] { return active; };
    windowmemory[wmLayerWindow] = twindowmemory{};
    windowmemory[wmAnimationWindow] = twindowmemory{};
    LayerPreview = 1;
    Script({});
  }
  void TearDown() override {
    if (LayerWindowId() != 0) CloseLayerWindow();
    if (AnimationWindowId() != 0) CloseAnimationControls();
    windowmemory[wmLayerWindow] = twindowmemory{};
    windowmemory[wmAnimationWindow] = twindowmemory{};
    pumphook = nullptr;
    layersactiveimagehook = nullptr;
    for (int32_t id : made) EraseHistory(id);
    proc1_done();
    DocumentFixture::TearDown();
  }
  static void Shot(const char* name) {
    const std::string bmp = ShotPath(name);
    EXPECT_EQ(SDL_SaveBMP(screensurface, bmp.c_str()), 0);
    std::printf("screenshot: %s\n", bmp.c_str());
  }
};

TEST_F(PanelsScreen, ThreeLayersAndFourFrames) {
  const int32_t id = active = OpenPatternImage(240, 180, 0);
  for (int32_t k = 2; k <= 3; ++k) {
    ASSERT_NE(0, CreateLayer(id, 120, 90, uint8_t(80 * k), 60, 200, 0));
    Layer(images[id], k).x = 30 * k, Layer(images[id], k).y = 20 * k;
  }
  InvalidateImage(id);
  waitwhilerender(id);
  DrawWindow(images[id].window);
  openlayerinfo();
  const int32_t w = LayerWindowId();
  ASSERT_NE(0, w);
  ClickInWindow(w, 3 + 160, 43 + 5);  // the top layer's eye
  EXPECT_EQ(0, Layer(images[id], 3).visible);
  ClickInWindow(w, 3 + 100, 43 + 70);  // pick the bottom layer
  EXPECT_EQ(1, images[id].currentlayer);
  waitwhilerender(id);  // the main loop's render, which this test stands in for
  RedrawLayerWindow();
  DrawWindow(images[id].window);
  Shot("layers-panel.bmp");
  LayerWindowPage = 2;
  RedrawLayerWindow();
  Shot("channels-panel.bmp");
  const auto svg = std::filesystem::temp_directory_path() /
                   ("tobra-panels-" + std::to_string(::getpid()) + ".svg");
  WriteAll(svg,
           "<svg><path d=\"M10 10 L90 10 L50 80 Z\"/><path d=\"M0 0 C5 40 60 0 40 40\"/></svg>");
  ASSERT_EQ("", ImportSvgFile(id, svg.string()));
  WriteAll(svg, "<svg><path d=\"M0 0 L10 0 L10 10 L0 10 Z\"/></svg>");
  ASSERT_EQ("", ImportSvgFile(id, svg.string()));
  std::filesystem::remove(svg);
  LayerWindowPage = 3;
  RedrawLayerWindow();
  ClickInWindow(w, 3 + 165, 22 + 28 + 5);  // the second path's eye
  EXPECT_EQ(0, images[id].paths[1].visible);
  EXPECT_EQ(1, images[id].paths[0].visible);
  RedrawLayerWindow();
  Shot("paths-panel.bmp");

  const int32_t anim = NewImage(100, 50, 1);
  for (int32_t k = 1; k <= 4; ++k) AddLayer(anim, 100, 50, 0, 0, {uint8_t(60 * k), 40, 0, 0});
  images[anim].animation = 1;
  images[anim].currentlayer = 1;
  active = anim;
  openanimationcontrols();
  const int32_t a = AnimationWindowId();
  ASSERT_NE(0, a);
  ClickInWindow(a, 5 + 43 * 2 + 10, 24 + 10);  // the third frame
  EXPECT_EQ(3, images[anim].currentlayer);
  RedrawAnimationControls();
  Shot("animation-panel.bmp");
  EXPECT_FALSE(ScriptOverran());
}

}  // namespace
}  // namespace tobra
