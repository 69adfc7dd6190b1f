// The skinned desktop on a real X server, at whatever depth the server
// runs: a dialog with the skin's marks and buttons and a document window
// over the transparency grid, before and after switching the skin at run
// time. With TOBRA_SCREENSHOT set to a folder the two screenshots are kept
// there (skin-Fresh.rgb and skin-Graphite.rgb, 8-bit RGB at the screen's
// size) for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/skins.h"
#include "system/config_keys.h"
#include "app/tests/app_support.h"
#include "app/topbar.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_statusbar.h"
#include "toolkit/tests/screenshot_support.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\n"; }

namespace tobra {
namespace {

namespace fs = std::filesystem;

struct tshot {
  std::vector<uint8_t> rgb;
  int32_t width = 0;
  const uint8_t* At(int32_t x, int32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// Within the steps of a 16-bit screen (5 or 6 bits a channel).
void ExpectNear(const uint8_t* p, int32_t r, int32_t g, int32_t b, const char* what) {
  const int32_t slack = screendepth < 24 ? 8 : 0;
  EXPECT_NEAR(p[0], r, slack) << what;
  EXPECT_NEAR(p[1], g, slack) << what;
  EXPECT_NEAR(p[2], b, slack) << what;
}

class SkinnedDesktop : public testing::AppDesktop {
 protected:
  int32_t radio = 1, check = 1, image = 0;
  std::string name = "Untitled";
  int32_t dialog = 0;

  void Build() {
    dialog = OpenWindow(40, 60, 360, 310, "New image", wfclose);
    BeginControls();
    AddLabel(12, 14, "Name:", 0, 0);
    AddEditField(70, 10, 300, 27, &name, 0);
    AddRadioButton(14, 44, "RGB", 1, &radio, 0);
    AddRadioButton(14, 62, "Grayscale", 2, &radio, 0);
    AddCheckBox(14, 86, &check, "Transparent background", 0);
    AddButton(-190, -32, -110, -10, "OK", 0);
    AddButton(-100, -32, -12, -10, "Cancel", 0);
    EndControls(dialog);
    // A document window whose image is transparent but for a band.
    image = CreateUntitledImage(160, 120, 1, 72.0f);
    ASSERT_GT(image, 0);
    const int32_t band = CreateLayer(image, 160, 40, 200, 60, 40, 0);
    ASSERT_GT(band, 0);
    Layer(images[image], band).y = 40;
    const std::vector<uint8_t> clear(160 * 4, 255);  // fully transparent
    for (int32_t y = 0; y < 120; ++y)
      MemoryRowWrite(0, y, 160 * 4 - 1, Layer(images[image], 1).pixels, clear.data());
    const int32_t win = images[image].window;
    RestoreWindow(win);
    InvalidateImage(image);
    waitwhilerender(image);
    ActivateWindow(dialog);
  }

  tshot Shot(const std::string& skin) {
    RedrawDesktop();
    RedrawWorkArea();
    DrawStatusBar();
    updateall();
    tshot s;
    s.width = screenwidth;
    const fs::path path = fs::temp_directory_path() / ("tobra-skin-" + skin + ".rgb");
    EXPECT_TRUE(TakeWindowScreenshot(path.string(), s.rgb));
    if (const char* keep = std::getenv("TOBRA_SCREENSHOT"))
      fs::copy_file(path, fs::path(keep) / ("skin-" + skin + ".rgb"),
                    fs::copy_options::overwrite_existing);
    fs::remove(path);
    return s;
  }
};

TEST_F(SkinnedDesktop, SwitchingTheSkinAtRunTimeChangesTheLook) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
  const std::string kept = ActiveSkin;
  Build();
  const trect c = ClientRect(dialog);
  const tshot fresh = Shot("Fresh");
  ASSERT_FALSE(fresh.rgb.empty());
  // The marks' middles in the skin's accent, the window in its colour, the
  // top bar's line black.
  ExpectNear(fresh.At(c.x1 + 14 + 5, c.y1 + 44 + 5), 18, 126, 140, "radio on");
  ExpectNear(fresh.At(c.x1 + 14 + 5, c.y1 + 62 + 5), 255, 255, 255, "radio off");
  ExpectNear(fresh.At(c.x1 + 200, c.y1 + 60), 236, 239, 243, "window colour");
  ExpectNear(fresh.At(10, topbarheight - 1), 0, 0, 0, "top bar line");
  // The grid's light and dark cells (the Default style) in the document
  // window's transparent top rows.
  const twinrecord& doc = windows[images[image].window];
  const int32_t ox = doc.x1 + doc.viewx1, oy = doc.y1 + doc.viewy1;
  ExpectNear(fresh.At(ox + 2, oy + 2), 192, 192, 192, "light cell");
  ExpectNear(fresh.At(ox + 10, oy + 2), 128, 128, 128, "dark cell");

  SwitchSkin("Graphite");
  ASSERT_EQ(ActiveSkin, "Graphite");
  const tshot graphite = Shot("Graphite");
  ASSERT_FALSE(graphite.rgb.empty());
  ExpectNear(graphite.At(c.x1 + 14 + 5, c.y1 + 44 + 5), 52, 92, 170, "radio on");
  ExpectNear(graphite.At(c.x1 + 200, c.y1 + 60), 214, 218, 224, "window colour");
  ExpectNear(graphite.At(5, 300), 134, 140, 150, "desktop background");

  SwitchSkin(kept);
  images[image].modified = 0;  // closed without the save question
}

}  // namespace
}  // namespace tobra
