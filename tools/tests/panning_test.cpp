// Panning a document view through pushed events, and the pointer overlays
// putting back every screen pixel they covered.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/docwindow.h"
#include "image/image.h"
#include "image/tests/document_support.h"
#include "image/view.h"
#include "platform/screen/os_events.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"
#include "toolkit/tests/interaction_support.h"
#include "platform/core/caspeno_tables.h"
#include "system/config_keys.h"
#include "tools/brushes.h"
#include "tools/canvasclick.h"
#include "tools/panning.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

class Panning : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    savedoverlay = canvasoverlayhook;
  }
  void TearDown() override {
    canvasoverlayhook = savedoverlay;
    CloneSourceState = CloneSourceImage = CloneSourceLayer = 0;
    CloneOffsetX = CloneOffsetY = 0;
    ShowRuler = 0;
    DocumentFixture::TearDown();
  }
  // The view's centre on the screen.
  static void Centre(int32_t id, int32_t& x, int32_t& y) {
    const twinrecord& w = windows[images[id].window];
    x = w.x1 + (w.viewx1 + w.viewx2) / 2;
    y = w.y1 + (w.viewy1 + w.viewy2) / 2;
  }
  static std::vector<uint32_t> Screen(int32_t id) {
    const twinrecord& w = windows[images[id].window];
    std::vector<uint32_t> all;
    for (int32_t y = w.y1; y <= w.y2; ++y)
      for (int32_t x = w.x1; x <= w.x2; ++x) all.push_back(ScreenPixel(x, y));
    return all;
  }
  void (*savedoverlay)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = nullptr;
  static void KeyUp(int32_t symbol) {
    SDL_Event e{};
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    e.key.keysym.sym = static_cast<SDLKey>(symbol);
    SDL_PushEvent(&e);
  }
};

TEST_F(Panning, TheMiddleButtonGrabsTheViewAndTheMovedPixelsMatchTheImage) {
  const int32_t id = OpenPatternImage(2000, 1500, 0, 200);
  ASSERT_GT(images[id].maxscrollx, 300);
  ASSERT_GT(images[id].maxscrolly, 300);
  int32_t x, y;
  Centre(id, x, y);
  PushMotion(x, y);
  PushButton(true, x, y, 2);
  ProcessPendingMessages();
  std::string during = "not looked at";
  Script({Move(x - 30, y - 20), Idle(),
          [&] {
            during = CompareView(id, ScreenPixel);
            Idle()();
          },
          Move(x - 45, y + 10), Idle(), Up(x - 45, y + 10, 2)});
  PanView(id, 1, 1, 1.0f);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(during, "") << "the scrolled pixels and the strips painted in";
  EXPECT_EQ(images[id].scrollx, 245);
  EXPECT_EQ(images[id].scrolly, 190);
  EXPECT_EQ(CompareView(id, ScreenPixel), "");
}

TEST_F(Panning, AThumbDragFollowsOneAxisByTheFactorWithinTheRange) {
  const int32_t id = OpenPatternImage(2000, 1500, 0, 100);
  int32_t x, y;
  Centre(id, x, y);
  PushMotion(x, y);
  PushButton(true, x, y, 1);
  ProcessPendingMessages();
  Script({Move(x + 15, y + 40), Idle(), Up(x + 15, y + 40, 1)});
  PanView(id, 1, 0, 2.0f);
  EXPECT_EQ(images[id].scrollx, 130) << "start + travel x factor";
  EXPECT_EQ(images[id].scrolly, 100) << "the other axis stays";
  PushMotion(x, y);
  PushButton(true, x, y, 1);
  ProcessPendingMessages();
  Script({Move(x - 200, y), Idle(), Up(x - 200, y, 1)});
  PanView(id, 1, 0, 2.0f);
  EXPECT_EQ(images[id].scrollx, 0) << "clamped at the start";
  EXPECT_EQ(CompareView(id, ScreenPixel), "");
}

TEST_F(Panning, WithTheSpaceBarThePanLastsUntilTheKeyIsReleased) {
  const int32_t id = OpenPatternImage(2000, 1500, 0, 200);
  int32_t x, y;
  Centre(id, x, y);
  PushMotion(x, y);
  ProcessPendingMessages();
  Script({Move(x + 10, y + 5), Idle(), Move(x + 20, y + 8), Idle(), [] { KeyUp(SDLK_SPACE); },
          Idle(), Move(x + 90, y + 90)});
  PanView(id, 1, 1, 1.0f);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(images[id].scrollx, 180);
  EXPECT_EQ(images[id].scrolly, 192);
  DrainEvents();
}

TEST_F(Panning, TheOverlaysPutBackEveryPixelTheyCovered) {
  const int32_t id = OpenPatternImage(600, 400, 0);
  const std::vector<uint32_t> before = Screen(id);
  int32_t x, y;
  Centre(id, x, y);
  // The clone source's crosshair, inverting what it covers.
  CloneSourceState = 1;
  CloneSourceImage = id;
  CloneSourceX = 50, CloneSourceY = 60;
  DrawCloneSourceMark(x, y);
  EXPECT_EQ(CloneMarkShown, 1);
  EXPECT_NE(Screen(id), before);
  // Drawn again at the same place it stays visible: its arm inverts the
  // pixel there.
  int32_t mx, my;
  ImageToScreen(id, 50, 60, mx, my);
  const uint32_t inverted = ScreenPixel(mx + 3, my);
  DrawCloneSourceMark(x, y);
  EXPECT_EQ(ScreenPixel(mx + 3, my), inverted);
  EraseCloneSourceMark();
  EXPECT_NE(ScreenPixel(mx + 3, my), inverted);
  EraseCloneSourceMark();  // a second erase changes nothing
  EXPECT_EQ(Screen(id), before);
  // A drawing of the window covers a shown crosshair: erasing it then must
  // not invert the fresh pixels into a ghost.
  PanningInit();
  DrawCloneSourceMark(x, y);
  DrawWindow(images[id].window);
  EraseCloneSourceMark();
  EXPECT_EQ(Screen(id), before);
  // The ruler marks follow the pointer and leave nothing behind.
  ShowRuler = 1;
  DrawRulerMarks(x, y);
  EXPECT_NE(Screen(id), before);
  DrawRulerMarks(x + 7, y + 3);
  DrawRulerMarks(0, 0);  // off the view: only removed
  EXPECT_EQ(Screen(id), before);
}

TEST_F(Panning, TheBrushCursorBlendsOverTheViewAndPutsBackWhatItCovered) {
  const std::vector<tbrush> savedbrushes = BrushTable;
  const int32_t savedtool = ActiveTool, savedpreview = BrushPreview;
  BrushTable.clear();
  tbrush round;
  round.size = 20;
  BrushTable.push_back(round);
  SetActiveBrush(1);
  BrushPreview = 1;
  ActiveTool = toolbrush;
  PanningInit();
  const int32_t id = OpenPatternImage(600, 400, 0);
  const std::vector<uint32_t> before = Screen(id);
  int32_t x, y;
  Centre(id, x, y);
  const uint32_t under = ScreenPixel(x, y);
  DrawBrushCursor(x, y);
  ASSERT_TRUE(BrushCursorShown());
  // The dab's centre is fully painted: the cursor is half opaque black there.
  const auto half = [](uint32_t c, int32_t shift) {
    const int32_t s = int32_t((c >> shift) & 255);
    return uint32_t(s + blendtable[127][blendzero - s]) << shift;
  };
  EXPECT_EQ(ScreenPixel(x, y), half(under, 16) | half(under, 8) | half(under, 0));
  DrawBrushCursor(x + 9, y + 4);  // moved: the old place is put back first
  EraseBrushCursor();
  EraseBrushCursor();  // a second erase changes nothing
  EXPECT_FALSE(BrushCursorShown());
  EXPECT_EQ(Screen(id), before);
  // At the view's edge only the view is drawn on.
  const twinrecord& w = windows[images[id].window];
  const int32_t ex = w.x1 + w.viewx1, ey = w.y1 + w.viewy1;
  DrawBrushCursor(ex, ey);
  EXPECT_NE(Screen(id), before);
  const auto was = [&](int32_t sx, int32_t sy) {
    return before[size_t((sy - w.y1) * (w.x2 - w.x1 + 1) + (sx - w.x1))];
  };
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(ScreenPixel(ex - 1, ey + i), was(ex - 1, ey + i)) << "left of the view";
    EXPECT_EQ(ScreenPixel(ex + i, ey - 1), was(ex + i, ey - 1)) << "above the view";
  }
  // Leaving the view, another tool and the Preview tab show none.
  DrawBrushCursor(0, 0);
  EXPECT_EQ(Screen(id), before);
  const struct {
    int32_t tool, viewmode, viewtab;
  } hidden[] = {{toolbrush, viewtabbed, viewtabpreview}, {toolbrush + 20, viewsingle, 1}};
  for (const auto& h : hidden) {
    ActiveTool = toolbrush;
    images[id].viewmode = viewsingle;
    DrawBrushCursor(x, y);
    ActiveTool = h.tool;
    images[id].viewmode = h.viewmode;
    images[id].viewtab = h.viewtab;
    DrawBrushCursor(x, y);
    EXPECT_FALSE(BrushCursorShown());
    EXPECT_EQ(Screen(id), before) << h.tool;
  }
  images[id].viewmode = viewsingle;
  ActiveTool = toolbrush;
  // A drawing of the window covers a shown cursor: its erase must not put
  // old pixels over the fresh ones.
  DrawBrushCursor(x, y);
  DrawWindow(images[id].window);
  EXPECT_FALSE(BrushCursorShown());
  EraseBrushCursor();
  EXPECT_EQ(Screen(id), before);
  BrushTable = savedbrushes;
  ActiveTool = savedtool, BrushPreview = savedpreview;
}

}  // namespace
}  // namespace tobra
