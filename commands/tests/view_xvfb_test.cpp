// A document window on a real X server: a guide dragged out of the top
// ruler and a rectangle dragged with the zoom tool, both through the
// window's own press dispatch and the event pump, and a screenshot taken by
// ImageMagick's import from the X server showing the guide across the
// magnified view.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/zoom.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/styledlines.h"
#include "image/tests/document_support.h"
#include "image/view.h"
#include "platform/core/os_files.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/interaction_support.h"
#include "toolkit/tests/screenshot_support.h"
#include "tools/canvasclick.h"
#include "tools/toolsettings.h"
// Last: Xlib's macros (None, Bool) would break the test framework's headers.
#include <SDL/SDL_syswm.h>

// Xlib's own strings are kept out of the leak report by the suppression in
// turns_xvfb_test.cpp, which shares this program.

namespace tobra {
namespace {

std::vector<uint8_t> shot;

uint32_t ShotPixel(int32_t x, int32_t y) {
  const uint8_t* p = &shot[(size_t(y) * size_t(screensurface->w) + size_t(x)) * 3];
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

class ViewScreen : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    ResetInputState();
    ZoomCommandsInit();
    kept = {ShowRuler, ZoomFitWindow, GuideStyle, ActiveTool};
    ShowRuler = 1, ZoomFitWindow = 0, GuideStyle = linesolid;
    canvasclickhook = ToolCanvasClick;
  }
  void TearDown() override {
    pumphook = nullptr;
    ShowRuler = kept[0], ZoomFitWindow = kept[1], GuideStyle = kept[2], ActiveTool = kept[3];
    canvasclickhook = nullptr;
    DocumentFixture::TearDown();
  }
  // A press at (x, y) dragged to (x2, y2) through the window's dispatch, as
  // the main loop hands it over.
  static void Drag(int32_t window, int32_t x, int32_t y, int32_t x2, int32_t y2) {
    Script({Move(x, y), Down(x, y), Move((x + x2) / 2, (y + y2) / 2), Move(x2, y2), Up(x2, y2)});
    processmessages(), processmessages();
    DispatchWindowClick(window);
    ForgetButtonPresses();
    EXPECT_FALSE(ScriptOverran());
    pumphook = nullptr;
  }
  std::vector<int32_t> kept;
};

TEST_F(ViewScreen, AGuideDraggedOutOfTheRulerAndAZoomRectangleAreSeen) {
  const int32_t id = OpenPatternImage(400, 300, 0);
  const int32_t win = images[id].window;
  const twinrecord& w = windows[win];
  const int32_t vx = w.x1 + w.viewx1, vy = w.y1 + w.viewy1;
  // Out of the top ruler (8 pixels above the view) down to view row 60.
  Drag(win, vx + 100, vy - 8, vx + 120, vy + 60);
  ASSERT_EQ(images[id].guidecount, 1);
  EXPECT_EQ(images[id].guides[0].kind, guidehorizontal);
  EXPECT_EQ(images[id].guides[0].position, 60);
  // The zoom tool's 50 x 25 rectangle around image point (75, 62).
  ActiveTool = toolzoom;
  const int32_t V = w.viewx2 - w.viewx1 + 1;
  Drag(win, vx + 50, vy + 50, vx + 99, vy + 74);
  EXPECT_EQ(images[id].zoom, RectangleZoomFactor(0, V, w.viewy2 - w.viewy1 + 1, 50, 25));
  const int32_t z = images[id].zoom;
  ASSERT_GE(z, 2);
  const std::string path = GetTempFolder() + "/view-shot.rgb";
  ASSERT_TRUE(TakeWindowScreenshot(path, shot)) << "import from ImageMagick takes the screenshot";
  // The guide runs across the whole view through the middle of row 60.
  const int32_t gy = w.y1 + w.viewy1 + (60 * z - images[id].scrolly) + z / 2;
  const uint32_t colour = uint32_t(GuideColor[0] & 255) << 16 | uint32_t(GuideColor[1] & 255) << 8 |
                          (GuideColor[2] & 255);
  int32_t drawn = 0;
  for (int32_t x = w.x1 + w.viewx1; x <= w.x1 + w.viewx2; ++x) drawn += ShotPixel(x, gy) == colour;
  EXPECT_EQ(drawn, w.viewx2 - w.viewx1 + 1) << "row " << gy;
  // The rectangle's middle is at the view's middle.
  int32_t ix = 0, iy = 0;
  ScreenToImage(id, w.x1 + w.viewx1 + V / 2, w.y1 + w.viewy1 + (w.viewy2 - w.viewy1 + 1) / 2, ix,
                iy);
  EXPECT_NEAR(ix, 75, 1);
  EXPECT_NEAR(iy, 62, 1);
  // TOBRA_SCREENSHOT keeps the shot (raw 8-bit RGB) for a person to look at.
  if (const char* keep = std::getenv("TOBRA_SCREENSHOT"))
    std::filesystem::copy_file(path, keep, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace tobra
