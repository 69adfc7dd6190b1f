// The file requester in its advanced view on a real X server, with a file
// selected, read back from the server as a person would see it
// (TOBRA_SCREENSHOT_DIR names the folder; the temporary folder by default).
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/screen/caspeno.h"
#include "platform/screen/caspeno_colors.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "toolkit/desktop.h"
#include "toolkit/filelist.h"
#include "toolkit/filerequester.h"
#include "toolkit/menus.h"
#include "toolkit/tests/files_support.h"
#include "toolkit/dirtree.h"
#include "toolkit/tests/interaction_support.h"
#include "toolkit/tests/xvfb_support.h"
#include "toolkit/tests/screenshot_support.h"

namespace tobra {
namespace {

TEST(FileRequesterOnScreen, TheAdvancedViewWithASelectedFile) {
  ASSERT_TRUE(StartDesktopOnX(1024, 768));
  RedrawWorkArea();

  tfilefixture dir;
  ASSERT_FALSE(dir.root.empty());
  FillStandardFixture(dir);
  dir.File("holiday at the sea.png", 812345, 2019, 8, 14, 17, 30);
  dir.File("portrait.jpg", 40960, 2021, 2, 1, 8, 5);
  // The global holds the address of this local string, so it must stay alive while the requester
  // runs, and the pointer is cleared before the test returns.
  const std::string extensions = ".png;.jpg;";
  readableextensions = &extensions;
  NewMenu();
  AddMenuItem(
      "*.*\t\x28"
      "All files",
      0);
  AddMenuItem("*.png\t\x28PNG", 0);
  // Kept in a local because the menu is needed twice: as the requester's filter list and for the
  // release at the end.
  tmenu* types = CurrentMenu();
  filemanagerfilters = types;
  filemanagerfilterindex = 1;
  currentdirectory = dir.root;
  filemanagername.clear();
  FileManagerView = 2;
  filemanagerrect = {120, 80, 620, 480, 0, 0, 1, 0};

  std::vector<uint8_t> shot;
  bool taken = false;
  uint32_t selectedcolour = 0;
  // The first step puts itself back at the front of the queue while dirtreereading is above zero,
  // so no key is sent before the folder tree is read. The 300 idle pumps then give the loop
  // further turns before the six Down presses.
  std::vector<tstep> steps{IdleWhile([] { return dirtreereading > 0; })};
  steps.insert(steps.end(), 300, Idle());
  for (int i = 0; i < 6; ++i) steps.push_back(Key(SDLK_DOWN));
  steps.push_back(Idle());
  // Runs inside FileManager's own loop, while the requester is still on screen; after the Escape
  // below there would be nothing left to capture. The colour is read in the same step so that it
  // belongs to the same moment as the picture.
  steps.push_back([&] {
    taken = TakeWindowScreenshot(ShotPath("file-requester.rgb"), shot);
    selectedcolour = Window_TitleBarColor1;
  });
  steps.push_back(Key(SDLK_ESCAPE));
  Script(steps);
  FileManager("Open image", 1, 1);
  EXPECT_FALSE(ScriptOverran());
  // Has to stop the test, since the loop below indexes shot without checking its size.
  ASSERT_TRUE(taken) << "import must read the window back";
  std::printf("screenshot: %s\n", ShotPath("file-requester.rgb").c_str());
  // The selection band of the sixth row is on the server's copy.
  int32_t r = 0, g = 0, b = 0;
  ColorToRgb32(selectedcolour, r, g, b);
  bool band = false;
  // Rows 80 to 479 match the top and bottom given in filemanagerrect. The picture has three bytes
  // a pixel and 1024 pixels a row, so the first one tested, (330, 80), starts at byte (80 * 1024 +
  // 330) * 3 = 246750. One exact colour match ends both loops.
  for (int32_t y = 80; y < 480 && !band; ++y)
    for (int32_t x = 330; x < 420 && !band; ++x) {
      const uint8_t* p = &shot[(size_t(y) * 1024 + size_t(x)) * 3];
      band = p[0] == r && p[1] == g && p[2] == b;
    }
  EXPECT_TRUE(band);
  readableextensions = nullptr;
  filemanagerfilters = nullptr;
  FreeMenu(types);
  FileManagerView = 1;
  pumphook = nullptr;
  ResetWindowTable();
  SDL_Quit();
}

}  // namespace
}  // namespace tobra
