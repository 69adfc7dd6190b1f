// The New file dialog on each of its tabs, the template editor and the
// "Fill with..." dialog on a real X server, saved as screenshots for a
// person to look at (TOBRA_SCREENSHOT_DIR names the folder; the temporary
// folder by default), and the image the Image tab's OK makes shown in its
// window pixel for pixel.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/fill.h"
#include "commands/image_defaults.h"
#include "commands/new_image.h"
#include "image/history.h"
#include "image/image.h"
#include "image/tests/document_support.h"
#include "platform/core/os_files.h"
#include "platform/screen/caspeno_target.h"
#include "system/units.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/interaction_support.h"
#include "toolkit/tests/screenshot_support.h"
#include "toolkit/tests/xvfb_support.h"
// Last: Xlib's macros (None, Bool) would break the test framework's headers.
#include <SDL/SDL_syswm.h>

namespace tobra {
namespace {

std::vector<uint8_t> shot;
int32_t shotwidth = 0;

uint32_t ShotPixel(int32_t x, int32_t y) {
  const uint8_t* p = &shot[(size_t(y) * shotwidth + x) * 3];
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

void Save(const char* name) {
  const std::string bmp = ShotPath(name);
  EXPECT_EQ(SDL_SaveBMP(screensurface, bmp.c_str()), 0);
  std::printf("screenshot: %s\n", bmp.c_str());
}

class NewImageScreen : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    for (int32_t id = 1; id <= maximages; ++id) wasopen[size_t(id)] = images[id].inuse != 0;
    NewImageCommandsInit();
    FillCommandsInit();
    ImageDefaultsInit();
    keptunits = unitlist, kepttemplates = TemplateTable;
    tunit cm;
    cm.name = "Centimeters", cm.sign1 = cm.sign2 = "cm", cm.factor = 2.54f, cm.digits = 2;
    unitlist = {cm};
  }
  void TearDown() override {
    CloseNewFileDialog();
    CloseFillDialog();
    unitlist = keptunits, TemplateTable = kepttemplates;
    // The images the dialog made go with the fixture's own.
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse && !wasopen[size_t(id)]) {
        EraseHistory(id);
        made.push_back(id);
      }
    DocumentFixture::TearDown();
  }
  std::vector<bool> wasopen = std::vector<bool>(size_t(maximages) + 1);
  std::vector<tunit> keptunits;
  std::vector<ttemplate> kepttemplates;
};

TEST_F(NewImageScreen, TheTabsTheEditorAndTheFillDialogAsAPersonSeesThem) {
  ttemplate a4;
  ParseTemplateText(
      "[TOBRA32TEMPLATE]\nNAME=A4 portrait\nCOMMENT=A page for the printer\nXRESOLUTION=21;cm\n"
      "YRESOLUTION=30;cm\n[GUIDES]\nVERTICAL=2;cm\nHORIZONTAL=120\n",
      a4);
  ttemplate icon;
  ParseTemplateText("[TOBRA32TEMPLATE]\nNAME=Icon 32 x 32\nXRESOLUTION=32\nYRESOLUTION=32\n", icon);
  TemplateTable = {a4, icon};
  image_new();
  ASSERT_NE(newfilestate.window, 0);
  newfilestate.widthunit = 2;
  newfilestate.widthin[0] = 10.0f;
  newfilestate.dpi = 300;
  DrawWindow(newfilestate.window);
  Save("newfile-image.bmp");
  newfilestate.tab = 2;
  newfilestate.frames = 12;
  DrawWindow(newfilestate.window);
  Save("newfile-animation.bmp");
  newfilestate.tab = 3;
  newfilestate.selectedtemplate = 1;
  DrawWindow(newfilestate.window);
  Save("newfile-template.bmp");
  // The editor, shown and closed by the Escape key.
  Script({Idle(), [] { Save("template-editor.bmp"); }, Key(SDLK_ESCAPE)});
  edittemplate();
  EXPECT_EQ(templateeditorwindow, 0);
  // The template's image in its window.
  const int32_t id = app_newtemplate();
  ASSERT_NE(id, 0);
  EXPECT_EQ(images[id].width, 2480);
  EXPECT_EQ(images[id].guidecount, 2);
  // A small image from the Image tab, compared with its window.
  image_new();
  newfilestate.widthunit = 1;
  NewImageWidth = 300, NewImageHeight = 200, NewImageFill = 1;
  const int32_t small = app_new();
  ASSERT_NE(small, 0);
  const std::string path = GetTempFolder() + "/newimage-shot.rgb";
  shotwidth = screensurface->w;
  DrawWindow(images[small].window);
  ASSERT_TRUE(TakeWindowScreenshot(path, shot)) << "import from ImageMagick takes the screenshot";
  EXPECT_EQ(CompareView(small, ShotPixel), "");
  std::filesystem::remove(path);
  fillimagewith(small, fillcustom, false);
  ASSERT_NE(fillwithwindow, 0);
  DrawWindow(fillwithwindow);
  Save("fill-with.bmp");
  CloseFillDialog();
}

}  // namespace
}  // namespace tobra
