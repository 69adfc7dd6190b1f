// A brush stroke with the mouse on a real document window under an X
// server: the press goes through the window's click dispatch to the canvas,
// the stroke follows pushed pointer events, and the window on the screen
// (taken back from the X server) shows exactly the image's own pixels.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/overcomp.h"
#include "image/render.h"
#include "platform/core/caspeno_tables.h"
#include "platform/core/os_files.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/os_events.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/tests/desktop_support.h"
#include "toolkit/tests/screenshot_support.h"
#include "system/config_keys.h"
#include "system/resources.h"
#include "tools/brushes.h"
#include "tools/brushfiles.h"
#include "tools/canvasclick.h"
#include "tools/paintcolor.h"
#include "tools/shapes.h"
#include "tools/toolsettings.h"
// Last: Xlib's macros (None, Bool) would break the test framework's headers.
#include <SDL/SDL_syswm.h>

extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\n"; }

namespace tobra {
namespace {

std::vector<uint8_t> shot;

bool TakeScreenshot(const std::string& path) { return TakeWindowScreenshot(path, shot); }

// The pixels of the window's view in the last shot that differ from the
// image's rendered preview.
int32_t ViewDifferences(int32_t id, int32_t win) {
  const twinrecord& w = windows[win];
  const int32_t ox = w.x1 + w.viewx1, oy = w.y1 + w.viewy1;
  int32_t differences = 0;
  for (int32_t v = 0; v <= w.viewy2 - w.viewy1 && v < images[id].height; ++v)
    for (int32_t u = 0; u <= w.viewx2 - w.viewx1 && u < images[id].width; ++u) {
      uint32_t want = 0;
      MemoryRowRead(u * 4, v, u * 4 + 3, images[id].preview, &want);
      const uint8_t* p = &shot[(size_t(oy + v) * screensurface->w + ox + u) * 3];
      const uint32_t got = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      if ((want & 0xFFFFFF) != got) ++differences;
    }
  return differences;
}

class StrokeOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0) << SDL_GetError();
    SDL_Surface* s = SDL_SetVideoMode(800, 600, 32, SDL_SWSURFACE);
    ASSERT_NE(s, nullptr) << SDL_GetError();
    InstallTestScreen(s);
    ASSERT_TRUE(LoadTestFont());
    MemoryUnitInit();
    ASSERT_EQ(CreateSwapFile(), 1);
    ImageUnitInit();
    InitOverTables();
    desktop_init();
    SetDefaultInterfaceStyle();
    SetDesktopGeometry(800, 600);
    ResetWindowTable();
    DocWindowUnitInit();
    HistoryUnitInit();
    ToolSettingsInit();
    ToolsUnitInit();
    BrushTable.clear();
    tbrush round;
    round.size = 9;
    BrushTable.push_back(round);
    SetActiveBrush(1);
    BrushSpacing = 0;
    ActiveTool = toolbrush;
    SetPaintColorRGB(1, 200, 20, 40);
    DrainEvents();

    id = CreateUntitledImage(200, 120, 1, 72.0f);
    ASSERT_GT(id, 0);
    win = images[id].window;
    ASSERT_GT(win, 0);
    RestoreWindow(win);
    ActivateWindow(win);
    InvalidateImage(id);
    waitwhilerender(id);
    DrawWindow(win);
  }
  void TearDown() override {
    ResetWindowTable();
    if (id > 0) {
      EraseHistory(id);
      images[id].window = 0;
      DestroyImage(id);
    }
    ShutdownMemoryEngine();
    QuitVideo();  // as the program ends: SDL and what the screen unit holds of it
  }
  int32_t id = 0, win = 0;
};

TEST_F(StrokeOnScreen, DragWithTheBrushPaintsWhatTheWindowShows) {
  const twinrecord& w = windows[win];
  const int32_t ox = w.x1 + w.viewx1, oy = w.y1 + w.viewy1;

  // Press at image (20, 30), drag to (150, 80), release there.
  PushMotion(ox + 20, oy + 30);
  ProcessPendingMessages();
  PushButton(true, ox + 20, oy + 30, 1);
  ProcessPendingMessages();
  // The drag arrives one event per pump, as a user's would.
  static std::vector<std::pair<int32_t, int32_t>> script;
  script.clear();
  for (int32_t i = 1; i <= 10; ++i) script.push_back({ox + 20 + 13 * i, oy + 30 + 5 * i});
  script.push_back({-1, -1});  // the release
  static size_t next;
  static int32_t endx, endy;
  next = 0, endx = ox + 150, endy = oy + 80;
  pumphook = [](bool) {
    if (next >= script.size()) return;
    const auto [x, y] = script[next++];
    if (x < 0) PushButton(false, endx, endy, 1);
    else PushMotion(x, y);
  };
  PressAt(ox + 20, oy + 30);
  DispatchWindowClick(win);
  pumphook = nullptr;
  waitwhilerender(id);
  DrawWindow(win);

  EXPECT_EQ(images[id].layercount, 1);
  EXPECT_EQ(histories[id].count, 1) << "one undo step for the stroke";
  // The image holds the paint along the line and nothing far from it.
  std::vector<uint8_t> px(4);
  LayerRowGet(id, 1, 85, 55, 85, px.data());
  EXPECT_EQ(px[0], 200);
  EXPECT_EQ(px[1], 20);
  LayerRowGet(id, 1, 20, 100, 20, px.data());
  EXPECT_NE(px[0], 200);

  const std::string path = GetTempFolder() + "/stroke-shot.rgb";
  ASSERT_TRUE(TakeScreenshot(path)) << "import from ImageMagick takes the screenshot";
  EXPECT_EQ(ViewDifferences(id, win), 0);
  // TOBRA_SCREENSHOT keeps the shot (raw 8-bit RGB) for a person to look at.
  if (const char* keep = std::getenv("TOBRA_SCREENSHOT"))
    std::filesystem::copy_file(path, keep, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(path);
}

// A drag faster than the pump: the press, every motion and the release are
// all waiting when the click is dispatched. The stroke still starts where
// the button went down and runs to where it came up.
TEST_F(StrokeOnScreen, AFastDragStartsAtThePressPoint) {
  const twinrecord& w = windows[win];
  const int32_t ox = w.x1 + w.viewx1, oy = w.y1 + w.viewy1;
  PushMotion(ox + 20, oy + 30);
  ProcessPendingMessages();
  PushButton(true, ox + 20, oy + 30, 1);
  for (int32_t i = 1; i <= 10; ++i) PushMotion(ox + 20 + 13 * i, oy + 30 + 5 * i);
  PushButton(false, ox + 150, oy + 80, 1);
  ProcessPendingMessages();  // the main loop's pump takes them all in
  EXPECT_EQ(mousex, ox + 150);
  DispatchWindowClick(win);
  waitwhilerender(id);
  EXPECT_EQ(histories[id].count, 1);
  std::vector<uint8_t> px(4);
  for (const auto& [x, y] : {std::pair{20, 30}, {85, 55}, {150, 80}}) {
    LayerRowGet(id, 1, x, y, x, px.data());
    EXPECT_EQ(px[0], 200) << "paint at " << x << ", " << y;
    EXPECT_EQ(px[1], 20) << "paint at " << x << ", " << y;
  }
}

// The shipped libraries on the screen: a stroke with the shipped round
// brush paints the shipped "Bricks" pattern, pattern pixel for pixel.
TEST_F(StrokeOnScreen, AStrokeWithAShippedBrushPaintsTheShippedPattern) {
  const std::string program = std::getenv("TOBRA_TEST_PROGRAM_DIR");
  Brushes = program + "/Brushes";
  Patterns = program + "/Patterns";
  ActiveBrush = 8;  // Round 35
  init_brushes();
  init_patterns();
  int32_t bricks = 0;
  for (size_t i = 0; i < PatternTable.size(); ++i)
    if (PatternTable[i].name == "Bricks (64x32)") bricks = int32_t(i + 1);
  ASSERT_GT(bricks, 0);
  ActivePattern = bricks;
  ColorSource = sourcepattern;
  BrushSpacing = 0;

  const twinrecord& w = windows[win];
  const int32_t ox = w.x1 + w.viewx1, oy = w.y1 + w.viewy1;
  PushMotion(ox + 30, oy + 40);
  ProcessPendingMessages();
  PushButton(true, ox + 30, oy + 40, 1);
  for (int32_t i = 1; i <= 14; ++i) PushMotion(ox + 30 + 10 * i, oy + 40 + 3 * i);
  PushButton(false, ox + 170, oy + 82, 1);
  ProcessPendingMessages();
  DispatchWindowClick(win);
  waitwhilerender(id);
  DrawWindow(win);
  ColorSource = sourcecolor;

  // The middle of the stroke is the pattern, tiled from the image origin.
  ASSERT_EQ(LoadPatternPixels(bricks), 1);
  const tpattern& p = PatternTable[size_t(bricks - 1)];
  std::vector<uint8_t> px(4);
  for (const auto& [x, y] : {std::pair{60, 49}, {100, 61}, {140, 73}}) {
    LayerRowGet(id, 1, x, y, x, px.data());
    const uint8_t* want = &p.pixels[(size_t(y % p.height) * p.width + x % p.width) * 3];
    EXPECT_EQ(px[0], want[0]) << x << ", " << y;
    EXPECT_EQ(px[1], want[1]) << x << ", " << y;
    EXPECT_EQ(px[2], want[2]) << x << ", " << y;
  }
  const std::string path = GetTempFolder() + "/pattern-shot.rgb";
  ASSERT_TRUE(TakeScreenshot(path));
  if (const char* keep = std::getenv("TOBRA_SCREENSHOT"))
    std::filesystem::copy_file(path, keep, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(path);
  Brushes.clear();
  Patterns.clear();
  PatternTable.clear();
}

// Each shape tool driven by a script on the window, one event per wait: a
// plain line, a rectangle, an ellipse, a closed polygon and a brushed
// Bezier curve, each one undo step, and the window shows the image.
TEST_F(StrokeOnScreen, EachShapeToolDrawsWhatTheWindowShows) {
  const twinrecord& w = windows[win];
  const int32_t ox = w.x1 + w.viewx1, oy = w.y1 + w.viewy1;
  SetPaintColorRGB(1, 20, 40, 200);
  LineWidth = 5;
  ToolLine = ToolCircle = ToolRectangle = ToolPolygon = ToolBezier = 1;
  // x, y in the view; kind 0 a move, 1 a press, 2 a release.
  struct tevent {
    int32_t x, y, kind;
  };
  static std::vector<tevent> script;
  static size_t next;
  static int32_t sox, soy;
  sox = ox, soy = oy;
  auto click = [](int32_t x, int32_t y) {
    script.push_back({x, y, 0});
    script.push_back({x, y, 1});
    script.push_back({x, y, 2});
  };
  struct tshape {
    int32_t tool;
    const char* name;
  };
  for (const tshape& shape :
       {tshape{toolline, "line"}, tshape{toolrectangle, "rectangle"}, tshape{toolcircle, "circle"},
        tshape{toolpolygon, "polygon"}, tshape{toolbezier, "beziere"}}) {
    ActiveTool = shape.tool;
    script.clear();
    next = 0;
    int32_t px = 0, py = 0;  // the press
    switch (shape.tool) {
      case toolline:
        px = 20, py = 20;
        for (int32_t i = 1; i <= 8; ++i) script.push_back({20 + 10 * i, 20 + i, 0});
        script.push_back({100, 28, 2});
        break;
      case toolrectangle:
        px = 20, py = 50;
        for (int32_t i = 1; i <= 4; ++i) script.push_back({20 + 10 * i, 50 + 7 * i, 0});
        script.push_back({60, 78, 2});
        break;
      case toolcircle:
        px = 80, py = 45;
        for (int32_t i = 1; i <= 4; ++i) script.push_back({80 + 10 * i, 45 + 10 * i, 0});
        script.push_back({120, 85, 2});
        break;
      case toolpolygon:
        px = 130, py = 15;
        script.push_back({130, 15, 2});
        click(185, 20);
        click(175, 65);
        click(131, 16);  // back at the first point: closed
        break;
      default:
        px = 20, py = 95;
        script.push_back({20, 95, 2});
        click(60, 80);
        click(100, 118);
        click(150, 100);
        break;
    }
    // A hand's next step comes while the program waits for it.
    pumphook = [](bool waits) {
      if (!waits || next >= script.size()) return;
      const tevent e = script[next++];
      if (e.kind == 0) PushMotion(sox + e.x, soy + e.y);
      else PushButton(e.kind == 1, sox + e.x, soy + e.y, 1);
    };
    PushMotion(ox + px, oy + py);
    ProcessPendingMessages();
    PushButton(true, ox + px, oy + py, 1);
    ProcessPendingMessages();
    PressAt(ox + px, oy + py);
    DispatchWindowClick(win);
    pumphook = nullptr;
    waitwhilerender(id);
    DrawWindow(win);
    EXPECT_EQ(next, script.size()) << shape.name << ": the whole script was read";
    ASSERT_GT(histories[id].count, 0);
    EXPECT_STREQ(histories[id].snapshots[histories[id].count - 1].name, shape.name);
  }
  EXPECT_EQ(histories[id].count, 5);
  EXPECT_EQ(images[id].layercount, 1);
  std::vector<uint8_t> px(4);
  for (const auto& [x, y] : {std::pair{60, 24}, {40, 64}, {100, 65}, {160, 35}}) {
    LayerRowGet(id, 1, x, y, x, px.data());
    EXPECT_EQ(px[2], 200) << "the colour at " << x << ", " << y;
  }

  const std::string path = GetTempFolder() + "/shapes-shot.rgb";
  ASSERT_TRUE(TakeScreenshot(path));
  EXPECT_EQ(ViewDifferences(id, win), 0);
  if (const char* keep = std::getenv("TOBRA_SCREENSHOT"))
    std::filesystem::copy_file(path, keep, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(path);
  ToolLine = ToolCircle = ToolRectangle = ToolPolygon = ToolBezier = 1;
}

}  // namespace
}  // namespace tobra
