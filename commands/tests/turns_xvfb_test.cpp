// The turns, a flip of the selection's content and the automatic crop on a
// real X server: the document window after a whole-image turn or a flip of
// the lifted content shows the new composite pixel for pixel (a turn in a
// window refitted to the new shape), and the "Auto crop image..." dialog and
// the flipped content are saved as screenshots for a person to look at
// (TOBRA_SCREENSHOT_DIR names the folder; the temporary folder by default).
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/lift.h"
#include "commands/turns.h"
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

// Xlib keeps two strings of its own for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\n"; }

namespace tobra {
namespace {

std::vector<uint8_t> shot;
int32_t shotwidth = 0;
int32_t active = 0;

uint32_t ShotPixel(int32_t x, int32_t y) {
  const uint8_t* p = &shot[(size_t(y) * shotwidth + x) * 3];
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

class TurnsScreen : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    TurnsCommandsInit();
    layersactiveimagehook = [] { return active; };
  }
  void TearDown() override {
    layersactiveimagehook = nullptr;
    rotatelayershook = nullptr;
    liftselectionhook = nullptr;
    for (int32_t id : made) EraseHistory(id);
    DocumentFixture::TearDown();
  }
};

TEST_F(TurnsScreen, ATurnedImageShowsTurnedInARefittedWindow) {
  const std::string path = GetTempFolder() + "/turns-shot.rgb";
  shotwidth = screensurface->w;
  const int32_t id = active = OpenPatternImage(400, 150, 0);
  const twinrecord& w = windows[images[id].window];
  const int32_t wide = w.x2 - w.x1, high = w.y2 - w.y1;
  image_rotate_right(true, true);
  DrawWindow(images[id].window);
  ASSERT_TRUE(TakeWindowScreenshot(path, shot)) << "import from ImageMagick takes the screenshot";
  EXPECT_EQ(CompareView(id, ShotPixel), "");
  EXPECT_LT(w.x2 - w.x1, wide);  // narrower and taller: the window follows the shape
  EXPECT_GT(w.y2 - w.y1, high);
  std::filesystem::remove(path);
}

TEST_F(TurnsScreen, AutoCropDialogAsAPersonSeesIt) {
  const int32_t id = active = OpenPatternImage(300, 200, 0);
  crop_image_auto(id);
  ASSERT_NE(0, autocropwindow);
  DrawWindow(autocropwindow);
  const std::string bmp = ShotPath("autocrop.bmp");
  EXPECT_EQ(SDL_SaveBMP(screensurface, bmp.c_str()), 0);
  std::printf("screenshot: %s\n", bmp.c_str());
  // Its OK on an opaque pattern: nothing to remove.
  autocropsettings.mode = 1;
  turnsmessagehook = [](const std::string&) {};
  interval();
  turnsmessagehook = nullptr;
  EXPECT_EQ(0, autocropwindow);
  EXPECT_EQ(300, images[id].width);
}

// The selection's content flipped through the lift: the window shows the
// new composite (the floating layer over the cut source), saved for a
// person to look at.
TEST_F(TurnsScreen, AFlippedSelectionContentShowsInTheWindow) {
  LiftCommandsInit();
  const std::string path = GetTempFolder() + "/lift-shot.rgb";
  shotwidth = screensurface->w;
  const int32_t id = active = OpenPatternImage(300, 200, 0);
  timage& img = images[id];
  ASSERT_EQ(1, AllocateMemory(img.selection, 120 * 80, 120));
  const std::vector<uint8_t> full(120, 255);
  for (int32_t y = 0; y < 80; ++y)
    ASSERT_EQ(1, MemoryRowWrite(0, y, 119, img.selection, full.data()));
  img.hasselection = 1;
  img.selx = 20, img.sely = 30, img.selwidth = 120, img.selheight = 80;
  FlipSelectionContentVert(id);
  ASSERT_EQ(2, img.layercount);
  ASSERT_EQ(4, NewestSnapshot(id)->group);
  DrawWindow(img.window);
  ASSERT_TRUE(TakeWindowScreenshot(path, shot)) << "import from ImageMagick takes the screenshot";
  EXPECT_EQ(CompareView(id, ShotPixel), "");
  const std::string bmp = ShotPath("lift-flip.bmp");
  EXPECT_EQ(SDL_SaveBMP(screensurface, bmp.c_str()), 0);
  std::printf("screenshot: %s\n", bmp.c_str());
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace tobra
