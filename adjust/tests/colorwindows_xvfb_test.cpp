// The colour windows on a real X server, each saved as a screenshot for a
// person to look at (TOBRA_SCREENSHOT_DIR names the folder): the two
// settings windows, the wizard from the stand-in library, the Histogram
// and the Information window of a converted image.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "adjust/adjust.h"
#include "adjust/colormode.h"
#include "adjust/colorsettings.h"
#include "adjust/imageinfo.h"
#include "cmake/test_files.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/history.h"
#include "image/image.h"
#include "image/render.h"
#include "image/tests/document_support.h"
#include "platform/core/os_files.h"
#include "platform/core/os_startup.h"
#include "platform/screen/caspeno_target.h"
#include "plugins/colourpolicy.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/screenshot_support.h"
#include "toolkit/tests/xvfb_support.h"
// Last: Xlib's macros (None, Bool) would break the test framework's headers.
#include <SDL/SDL_syswm.h>

// Xlib keeps two strings of its own for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\n"; }

namespace tobra {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> shot;
const char* shotname = "";

// The screen as X shows it, saved for a person; true when it was taken.
bool Shoot(const char* name) {
  for (int32_t w = 1; w < maxwindows; ++w)
    if (windows[w].inuse) DrawWindow(w);
  const std::string raw = GetTempFolder() + "/colorwindows.rgb";
  const bool taken = TakeWindowScreenshot(raw, shot);
  fs::remove(raw);
  const std::string bmp = ShotPath(name);
  SDL_SaveBMP(screensurface, bmp.c_str());
  std::printf("screenshot: %s\n", bmp.c_str());
  return taken;
}

class ColorWindows : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    keptfolder = programfolder;
    if (const char* dir = std::getenv("TOBRA_TEST_PROGRAM_DIR")) programfolder = dir;
    kept = {WorkingRGB, WorkingCMYK, WorkingGray, WorkingLab, WorkingMonitor};
    InitColorManagement();
    ColourPolicyInit();
    WaitForColorTransforms();
    WorkingRGB = WorkingMonitor = "sRGB IEC61966-2.1";
    WorkingCMYK = "ISO Coated", WorkingGray = "sGray", WorkingLab = "Tobra CIE Lab";
    keptmanagement = ColorManagement;
    ColorManagement = 1;
    keptmessage = adjustmessagehook;
    adjustmessagehook = [](const std::string&) {};
    AdjustUnitInit();
  }
  void TearDown() override {
    colorsettingsloophook = nullptr;
    adjustmessagehook = keptmessage;
    for (int32_t id : made) EraseHistory(id);
    DocumentFixture::TearDown();
    DoneColorManagement();
    WorkingRGB = kept[0], WorkingCMYK = kept[1], WorkingGray = kept[2], WorkingLab = kept[3];
    WorkingMonitor = kept[4];
    ColorManagement = keptmanagement;
    programfolder = keptfolder;
  }
  std::string keptfolder;
  std::vector<std::string> kept;
  void (*keptmessage)(const std::string&) = nullptr;
  int32_t keptmanagement = 0;
};

TEST_F(ColorWindows, SettingsWindowsAndTheWizard) {
  ASSERT_TRUE(colormanagementavailable)
      << "Little CMS 2 (installed by scripts/install-deps) did not start";
  static bool taken = false;
  colorsettingsloophook = [](int32_t) {
    taken = Shoot(shotname);
    if (colormgmtwindow) ColorManagementCancel();
    if (proofwindow) CloseWindow(proofwindow);
    if (wizardwindow) CloseWindow(wizardwindow);
  };
  shotname = "color-management.bmp";
  colormgmt_setup();
  EXPECT_TRUE(taken);
  taken = false;
  shotname = "proof-colors.bmp";
  proof_setup();
  EXPECT_TRUE(taken);
  // The wizard loads only from a folder whose every parent is private.
  const tprivatedatafolder data;
  ASSERT_FALSE(data.folder.empty()) << data.why;
  const fs::path plugins = fs::path(GetDataFolder()) / "Plugins";
  fs::create_directories(plugins);
  fs::copy_file(TOBRA_FAKE_WIZARD, plugins / "mgmtwizard.so", fs::copy_options::overwrite_existing);
  fs::permissions(plugins / "mgmtwizard.so",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  taken = false;
  shotname = "color-wizard.bmp";
  colormgmt_wizard();
  EXPECT_TRUE(taken);
  fs::remove(plugins / "mgmtwizard.so");
}

TEST_F(ColorWindows, HistogramAndInformationOfAConvertedImage) {
  ASSERT_TRUE(colormanagementavailable)
      << "Little CMS 2 (installed by scripts/install-deps) did not start";
  const int32_t id = OpenPatternImage(300, 200, 0);
  SetImageProfile(id, "sRGB IEC61966-2.1");
  colormgmt_convert(id, colormodecmyk, 1);
  ASSERT_EQ(images[id].colormode, colormodecmyk);
  ASSERT_STREQ(images[id].profilename, "ISO Coated");
  OpenHistogramWindow(id);
  ASSERT_NE(histogramwindow, 0);
  EXPECT_TRUE(Shoot("histogram.bmp"));
  windows[histogramwindow].closeproc();
  EXPECT_EQ(histogramwindow, 0);
  image_information(id);
  ASSERT_NE(informationwindow, 0);
  EXPECT_TRUE(Shoot("information.bmp"));
  windows[informationwindow].closeproc();
  images[id].modified = 0;
}

}  // namespace
}  // namespace tobra
