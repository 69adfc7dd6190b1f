// A document window on a real X server: a screenshot of the program's
// window, taken by ImageMagick's import from the X server itself, shows the
// screen composite pixel for pixel at zoom 0, as 4 x 4 blocks at zoom 4 and
// as 2 x 2 means at zoom -2.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/tests/document_support.h"
#include "platform/core/os_files.h"
#include "platform/screen/caspeno_target.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/screenshot_support.h"
// Last: Xlib's macros (None, Bool) would break the test framework's headers.
#include <SDL/SDL_syswm.h>

// Xlib keeps two strings of its own for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\n"; }

namespace tobra {
namespace {

std::vector<uint8_t> shot;
int32_t shotwidth = 0;

uint32_t ShotPixel(int32_t x, int32_t y) {
  const uint8_t* p = &shot[(size_t(y) * shotwidth + x) * 3];
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

bool TakeScreenshot(const std::string& path) {
  shotwidth = screensurface->w;
  return TakeWindowScreenshot(path, shot);
}

class DocWindowScreen : public testsupport::DocumentFixture {};

TEST_F(DocWindowScreen, ScreenshotEqualsTheCompositeAtZoom0And4AndMinus2) {
  const std::string path = GetTempFolder() + "/docwindow-shot.rgb";
  for (int32_t zoom : {0, 4, -2}) {
    const int32_t id = OpenPatternImage(700, 500, zoom, zoom == 4 ? 6 : 0);
    ASSERT_TRUE(TakeScreenshot(path)) << "import from ImageMagick takes the screenshot";
    EXPECT_EQ(CompareView(id, ShotPixel), "") << "zoom " << zoom;
    // TOBRA_SCREENSHOT keeps the zoom-4 shot (raw 8-bit RGB) for a person to look at.
    if (const char* keep = std::getenv("TOBRA_SCREENSHOT"); keep && zoom == 4)
      std::filesystem::copy_file(path, keep, std::filesystem::copy_options::overwrite_existing);
    int32_t win = images[id].window;
    CloseWindow(win);
    images[id].window = 0;
    DestroyImage(id);
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace tobra
