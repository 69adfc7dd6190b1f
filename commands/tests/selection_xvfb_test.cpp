// The selection on a real X server: a rectangle dragged with the selection
// tool through the window's press dispatch, its marching ants in the
// screenshot along the rectangle's edge in white and grey dashes of four,
// moved by two after the next tick's drawing.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/tests/document_support.h"
#include "platform/core/os_files.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/interaction_support.h"
#include "toolkit/tests/screenshot_support.h"
#include "tools/canvasclick.h"
#include "tools/selectionhelpers.h"
#include "tools/selectionoutline.h"
#include "tools/selectiontool.h"
#include "tools/toolsettings.h"
// Last: Xlib's macros (None, Bool) would break the test framework's headers.
#include <SDL/SDL_syswm.h>

namespace tobra {
namespace {

class SelectionScreen : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ResetInputState();
    ToolSettingsInit();
    ToolsUnitInit();
    keptruler = ShowRuler, kepttool = ActiveTool;
    ShowRuler = 0;
    ActiveTool = toolselection, ToolSelection = shaperectangle, SelectionMode = 1;
  }
  void TearDown() override {
    pumphook = nullptr;
    ShowRuler = keptruler, ActiveTool = kepttool;
    canvasclickhook = nullptr;
    documentafterdrawhook = nullptr;
    FreeSelectionOutline();
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    DocumentFixture::TearDown();
  }
  // The row of pixels x1..x2 at y as 'w' (white), 'g' (grey) or '.'.
  std::string Dashes(int32_t x1, int32_t x2, int32_t y) {
    const std::string path = GetTempFolder() + "/selection-shot.rgb";
    std::vector<uint8_t> shot;
    EXPECT_TRUE(TakeWindowScreenshot(path, shot)) << "import from ImageMagick takes the screenshot";
    std::string s;
    for (int32_t x = x1; x <= x2 && !shot.empty(); ++x) {
      const uint8_t* p = &shot[(size_t(y) * size_t(screensurface->w) + size_t(x)) * 3];
      s += p[0] == 255 && p[1] == 255 && p[2] == 255   ? 'w'
           : p[0] == 128 && p[1] == 128 && p[2] == 128 ? 'g'
                                                       : '.';
    }
    if (const char* keep = std::getenv("TOBRA_SCREENSHOT"))
      std::filesystem::copy_file(path, keep, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(path);
    return s;
  }
  int32_t keptruler = 0, kepttool = 0;
};

TEST_F(SelectionScreen, ADraggedRectangleShowsMovingAnts) {
  const int32_t id = OpenPatternImage(300, 200, 0);
  const int32_t win = images[id].window;
  const twinrecord& w = windows[win];
  const int32_t vx = w.x1 + w.viewx1, vy = w.y1 + w.viewy1;
  Script({Move(vx + 20, vy + 30), Down(vx + 20, vy + 30), Move(vx + 60, vy + 50),
          Move(vx + 120, vy + 90), Up(vx + 120, vy + 90)});
  processmessages(), processmessages();
  DispatchWindowClick(win);
  ForgetButtonPresses();
  EXPECT_FALSE(ScriptOverran());
  pumphook = nullptr;
  EXPECT_EQ(SelectionPixelGet(id, 20, 30), 255);
  EXPECT_EQ(SelectionPixelGet(id, 119, 89), 255);
  EXPECT_EQ(SelectionPixelGet(id, 120, 89), 0);
  BuildSelectionOutline(id);
  DrawMarchingAnts(id);
  const std::string first = Dashes(vx + 30, vx + 61, vy + 30);
  EXPECT_EQ(first.find('.'), std::string::npos) << first;
  EXPECT_NE(first.find("wwww"), std::string::npos) << first;
  EXPECT_NE(first.find("gggg"), std::string::npos) << first;
  EXPECT_EQ(Dashes(vx + 30, vx + 61, vy + 31).find_first_not_of('.'), std::string::npos)
      << "inside the rectangle nothing is drawn";
  DrawMarchingAnts(id);
  const std::string second = Dashes(vx + 30, vx + 61, vy + 30);
  EXPECT_EQ(second.substr(2), first.substr(0, first.size() - 2)) << first << " " << second;
}

}  // namespace
}  // namespace tobra
