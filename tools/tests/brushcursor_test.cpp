// The pointer over a document window's canvas: the outline of the active
// brush at the image's zoom while a brush-shaped tool is active, the arrow
// off the canvas and for the other tools. The cursors SDL is asked for are
// recorded, so the test sees the very shape the pointer shows.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "system/config_keys.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/tests/document_support.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/os_events.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_hover.h"
#include "tools/brushes.h"
#include "tools/canvasclick.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

struct tshown {
  int32_t width = 0, height = 0, hotx = 0, hoty = 0;
  std::vector<uint8_t> data, mask;
  bool Black(int32_t x, int32_t y) const { return Bit(data, x, y) && Bit(mask, x, y); }
  bool White(int32_t x, int32_t y) const { return !Bit(data, x, y) && Bit(mask, x, y); }
  bool Bit(const std::vector<uint8_t>& b, int32_t x, int32_t y) const {
    return (b[size_t(y) * (width / 8) + x / 8] & (0x80 >> (x & 7))) != 0;
  }
};
tshown shown;

SDL_Cursor* RecordingCreate(Uint8* d, Uint8* m, int w, int h, int x, int y) {
  shown = {
      w, h, x, y, std::vector<uint8_t>(d, d + w / 8 * h), std::vector<uint8_t>(m, m + w / 8 * h)};
  return SDL_CreateCursor(d, m, w, h, x, y);
}

class BrushPointer : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    SetMouseCursor(0);  // frees a pointer an earlier test made: SDL lives on
    ResetMouseCursors();
    createcursorhook = RecordingCreate;
    ToolSettingsInit();
    ToolsUnitInit();
    BrushTable.clear();
    tbrush round;
    round.size = 20;
    BrushTable.push_back(round);
    SetActiveBrush(1);
    BrushPreview = 1;
    ActiveTool = toolbrush;
  }
  void TearDown() override {
    SetMouseCursor(0);
    createcursorhook = SDL_CreateCursor;
    // SDL stays up between these tests: the cursor made here is freed by
    // going back to the system's before it is forgotten.
    SetMouseCursor(cursorbusy);
    ResetMouseCursors();
    canvastoolcursorhook = nullptr;
    DocumentFixture::TearDown();
  }
  // Hovers over the view's point (u, v) of the image's window.
  void HoverAt(int32_t image, int32_t u, int32_t v) {
    const twinrecord& w = windows[images[image].window];
    mousex = w.x1 + w.viewx1 + u;
    mousey = w.y1 + w.viewy1 + v;
    TrackMouseHover(true);
  }
};

TEST_F(BrushPointer, TheOutlineOfTheBrushAtTheZoomOverTheCanvasAndTheArrowOffIt) {
  for (const int32_t zoom : {2, 0, -2}) {
    const int32_t id = OpenPatternImage(300, 200, zoom);
    HoverAt(id, 40, 40);
    ASSERT_EQ(cursorid, cursorcustom) << "zoom " << zoom;
    const tbrush& b = BrushTable[0];
    const int32_t side = zoom > 0 ? b.width * zoom : zoom < 0 ? b.width / -zoom : b.width;
    // The black outline spans the brush's width at the zoom, centred on the
    // hot spot, with white just outside it and nothing in the middle.
    int32_t first = -1, last = -1;
    const int32_t mid = shown.hoty;
    for (int32_t x = 0; x < shown.width; ++x)
      if (shown.Black(x, mid)) {
        if (first < 0) first = x;
        last = x;
      }
    EXPECT_EQ(last - first + 1, side) << "zoom " << zoom;
    EXPECT_EQ(shown.hotx, side / 2 + 1);
    EXPECT_TRUE(shown.White(first - 1, mid));
    EXPECT_TRUE(shown.White(last + 1, mid));
    EXPECT_FALSE(shown.Black(shown.hotx, mid) || shown.White(shown.hotx, mid));
    // Off the canvas (the status strip below the view) the arrow.
    const twinrecord& w = windows[images[id].window];
    mousex = w.x1 + w.viewx1 + 5;
    mousey = w.y1 + w.viewy2 + 8;
    TrackMouseHover(true);
    EXPECT_EQ(cursorid, cursorarrow) << "zoom " << zoom;
    CloseWindow(images[id].window);
    images[id].window = 0;
  }
}

TEST_F(BrushPointer, OtherToolsAndTheOtherViewTabsShowTheArrow) {
  const int32_t id = OpenPatternImage(300, 200, 0);
  ActiveTool = toolzoom;
  HoverAt(id, 40, 40);
  EXPECT_EQ(cursorid, cursorarrow);
  ActiveTool = toolspray;
  HoverAt(id, 41, 40);
  EXPECT_EQ(cursorid, cursorcustom);
  images[id].viewmode = viewtabbed;
  images[id].viewtab = viewtabpreview;
  EXPECT_EQ(CanvasToolCursor(id, 10, 10), cursorarrow);
  images[id].viewmode = viewsingle;
  BrushPreview = 0;
  EXPECT_EQ(CanvasToolCursor(id, 10, 10), cursorarrow);
}

// A hardness step keeps the brush, size and zoom but changes the outline:
// the pointer takes the new one.
TEST_F(BrushPointer, AHardnessStepRenewsThePointer) {
  const int32_t id = OpenPatternImage(300, 200, 4);
  HoverAt(id, 40, 40);
  const std::vector<uint8_t> hard = shown.data;
  ChangeBrushHardness(-255);
  HoverAt(id, 42, 40);
  EXPECT_EQ(cursorid, cursorcustom);
  EXPECT_NE(shown.data, hard);
}

}  // namespace
}  // namespace tobra
