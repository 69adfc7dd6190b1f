// File > Open and File > Save as through the program's own requester, in
// scripted sessions as a user meets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <string>

#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "formats/formats.h"
#include "helpers/colorops.h"
#include "image/image.h"
#include "image/memory.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_files.h"
#include "plugins/host.h"
#include "plugins/imageopen.h"
#include "plugins/imagesave.h"
#include "plugins/moduleoptions.h"
#include "plugins/registry.h"
#include "toolkit/desktop.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "toolkit/tests/interaction_support.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

class RequesterSession : public InteractionTest {
 protected:
  void SetUp() override {
    InteractionTest::SetUp();
    char tmpl[512];
    std::snprintf(tmpl, sizeof tmpl, "%s/session-XXXXXX", GetTempFolder().c_str());
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder = tmpl;
    MemoryUnitInit();
    ASSERT_EQ(CreateSwapFile(), 1);
    PrecalcMulTables();
    ImageUnitInit();
    ClearModuleTables();
    FormatsInit();
    add_static();
    ClearPluginParameters();
    ModuleOptionsInit(message);
    unattendedsave = 1;
    ColorManagement = 0;
    AutodetectAnimations = 0;
  }
  void TearDown() override {
    ResetWindowTable();
    for (int32_t i = 1; i <= maximages; ++i) {
      images[i].window = 0;
      if (images[i].inuse || images[i].layercount) DestroyImage(i);
    }
    ModuleOptionsInit(nullptr);
    unattendedsave = 0;
    FreePluginParams(plugininfo);
    ClearModuleTables();
    ShutdownMemoryEngine();
    std::error_code ec;
    fs::remove_all(folder, ec);
    InteractionTest::TearDown();
  }
  std::string folder;
};

// Open: the requester lists the folder, type-ahead finds the picture and
// Enter opens it in its document window. Save as: the typed name without
// extension is saved in the native format under that name.
TEST_F(RequesterSession, OpenAndSaveAsThroughTheRequester) {
  const int32_t made = CreateImage(24, 16, "made", 72.0f, 1, 1);
  currentdirectory = folder;
  filemanagername = "picture.ras";
  ASSERT_EQ(image_save_nrm(made, 0, 1), savewritten);
  DestroyImage(made);

  currentdirectory = folder;
  filemanagername = "";
  Script({Key('p', 'p'), Key(SDLK_RETURN)});
  const int32_t image = ImageOpen(1, 1, 1, 0);
  EXPECT_FALSE(ScriptOverran());
  ASSERT_NE(image, 0);
  ASSERT_TRUE(images[image].inuse);
  EXPECT_STREQ(images[image].name, "picture.ras");
  EXPECT_NE(images[image].window, 0);
  EXPECT_EQ(recentpaths[0], folder);
  EXPECT_EQ(RecentFilePath(1), folder + "/picture.ras");

  images[image].modified = 1;
  // A click selects the name field's text, typing replaces it, Enter ends
  // the edit and OK closes.
  auto at = [](int32_t dx, int32_t dy, bool down) -> tstep {
    return [=] {
      const trect c = ClientRect(filemanagerwindow);
      const int32_t x = dx < 0 ? c.x2 + dx : c.x1 + dx;
      (down ? Down(x, c.y1 + dy) : Up(x, c.y1 + dy))();
    };
  };
  // The save types offered: every module that can write an 8-bit RGB image.
  static std::vector<std::string> offered;
  offered.clear();
  const tstep types = [] {
    std::string caption;
    for (int32_t i = 1; filemanagerfilters && i <= filemanagerfilters->count; ++i) {
      MenuItemCaption(filemanagerfilters, i, caption);
      offered.push_back(caption);
    }
  };
  Script(Then(Then({types, at(100, 12, true), at(100, 12, false)}, Type("copy")),
              {Key(SDLK_RETURN, 13), at(-30, 12, true), at(-30, 12, false)}));
  const int32_t result = image_save_nrm(image, 1, 0);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(result, savewritten);
  EXPECT_TRUE(fs::exists(folder + "/copy.tb"));
  EXPECT_STREQ(images[image].name, "copy.tb");
  EXPECT_EQ(images[image].modified, 0);
  ASSERT_FALSE(offered.empty());
  EXPECT_EQ(offered[0], "*.*\t(determine by file extension");
  for (const char* item : {"*.png\t(Portable Network Graphics", "*.tb\t(Tobra Image",
                           "*.ras\t(Sun Raster", "*.jpg\t("})
    EXPECT_NE(std::find_if(offered.begin(), offered.end(),
                           [&](const std::string& o) { return o.rfind(item, 0) == 0; }),
              offered.end())
        << item;
}

}  // namespace
}  // namespace tobra
