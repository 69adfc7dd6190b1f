// The brush, pattern and gradient pickers opened on the dummy screen:
// their place, tabs, grids and scroll maxima, picking by a click, the brush
// library's buttons with the save question, and golden pictures of each.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "cmake/test_files.h"
#include "platform/screen/caspeno_grids.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "system/gradients.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "panels/tests/brushes_support.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/brushes.h"
#include "tools/brushfiles.h"
#include "tools/paintcolor.h"
#include "tools/pickers.h"
#include "tools/previews.h"
#include "tools/toolwindows.h"

namespace tobra {
namespace {

// Procedural patterns: stripes and checks in colours from the number.
tpattern Pattern(int32_t n, int32_t w, int32_t h) {
  tpattern p;
  p.width = w, p.height = h;
  p.pixels.resize(size_t(w) * h * 3);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* px = &p.pixels[(size_t(y) * w + x) * 3];
      const bool on = ((x / (2 + n % 5)) + (y / (3 + n % 3))) % 2 == 0;
      px[0] = uint8_t(on ? 40 * (n % 7) : 250);
      px[1] = uint8_t(on ? 200 - 20 * (n % 9) : 240);
      px[2] = uint8_t(on ? 30 * (n % 8) : 220);
    }
  return p;
}

tgradient Gradient(std::vector<tgradpoint> stops) {
  tgradient g;
  g.count = uint8_t(stops.size());
  for (size_t i = 0; i < stops.size(); ++i) g.stops[i] = stops[i];
  return g;
}

class Pickers : public InteractionTest {
 protected:
  void SetUp() override {
    InteractionTest::SetUp();
    ConvertInterfaceImages();
    // The screen's size as the video mode sets it.
    screenwidth = screensurface->w, screenheight = screensurface->h;
    BrushTable.clear();
    AddRoundTestBrushes();
    SetActiveBrush(1);
    PatternTable.clear();
    for (int32_t n = 1; n <= 10; ++n) PatternTable.push_back(Pattern(n, 32, 32));
    ActivePattern = 1;
    GradientTable = {
        Gradient({{0, 0, 0, 0, 0, gradsourceforeground}, {100, 255, 255, 255, 0, 2}}),
        Gradient({{0, 0, 0, 0, 0, gradsourceforeground}, {100, 0, 0, 0, 255, 1}}),
        Gradient({{0, 255, 0, 0, 0, 0}, {50, 255, 255, 0, 60, 0}, {100, 0, 0, 255, 0, 0}})};
    ActiveGradient = 1;
    SetPaintColorRGB(1, 0, 0, 0);
    SetPaintColorRGB(2, 255, 255, 255);
    BrushPickerTab = PatternPickerTab = GradientPickerTab = 0;
    BrushPickerScroll = PatternPickerScroll = GradientListScroll = 0;
    TabletPresent = false;
    BrushesChanged = 0;
  }
  void TearDown() override {
    CloseBrushPicker();
    ClosePatternPicker();
    CloseGradientPicker();
    BrushesChanged = 0;
    BrushTable.clear();
    PatternTable.clear();
    GradientTable.clear();
    screenwidth = screenheight = 0;
    InteractionTest::TearDown();
  }
  static int32_t Tabs(int32_t window) {
    int32_t tabs = 0;
    const twinrecord& w = windows[window];
    for (const uint8_t* p = w.list; p != nullptr && p + controlheadersize <= w.list + w.listsize;) {
      const tcontrolheader h = ReadControlHeader(p);
      if (h.kind == ckend) break;
      if (h.kind == cktab) ++tabs;
      p = h.next;
    }
    return tabs;
  }
  // The window's outer rectangle compared with its picture (written
  // instead with TOBRA_UPDATE_GOLDEN set).
  static void Golden(int32_t window, const char* name) {
    const twinrecord& w = windows[window];
    const int32_t width = w.x2 - w.x1 + 1, height = w.y2 - w.y1 + 1;
    SDL_Surface* shot =
        SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        static_cast<uint32_t*>(shot->pixels)[y * shot->pitch / 4 + x] =
            ScreenPixel(w.x1 + x, w.y1 + y) & 0xFFFFFF;
    const std::filesystem::path dir = std::filesystem::path(TOBRA_TEST_SOURCE_DIR) / "golden";
    const std::string path = (dir / (std::string(name) + ".bmp")).string();
    if (std::getenv("TOBRA_UPDATE_GOLDEN") != nullptr) {
      std::filesystem::create_directories(dir);
      EXPECT_EQ(SDL_SaveBMP(shot, path.c_str()), 0);
      SDL_FreeSurface(shot);
      return;
    }
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    ASSERT_NE(loaded, nullptr) << path;
    SDL_Surface* golden = SDL_ConvertSurface(loaded, shot->format, SDL_SWSURFACE);
    SDL_FreeSurface(loaded);
    ASSERT_EQ(golden->w, width) << name;
    ASSERT_EQ(golden->h, height) << name;
    int32_t differing = 0;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t want =
            static_cast<uint32_t*>(golden->pixels)[y * golden->pitch / 4 + x] & 0xFFFFFF;
        const uint32_t got = static_cast<uint32_t*>(shot->pixels)[y * shot->pitch / 4 + x];
        if (want != got && differing++ < 5)
          ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") is " << std::hex << got
                        << ", golden " << want;
      }
    EXPECT_EQ(differing, 0) << name;
    SDL_FreeSurface(golden);
    SDL_FreeSurface(shot);
  }
};

TEST_F(Pickers, TheBrushPickerHangsUnderTheBarWithThreeTabsOrFourWithATablet) {
  for (bool tablet : {false, true}) {
    TabletPresent = tablet;
    TabletDevices = {"Pen"};
    clicked_activebrush();
    ASSERT_NE(BrushPickerWindowId, 0);
    const twinrecord& w = windows[BrushPickerWindowId];
    EXPECT_EQ(w.title, "Brush");
    EXPECT_EQ(w.x1, 120 - Window_SizeLeft);
    EXPECT_EQ(w.x2, 385 + Window_SizeRight);
    EXPECT_EQ(w.y1, workarea.y1 + 22 - 14 - Window_SizeTop);
    EXPECT_NE(w.flags & wfoutsideclose, 0);
    EXPECT_NE(w.flags & wfmodal, 0);
    EXPECT_EQ(Tabs(BrushPickerWindowId), tablet ? 4 : 3);
    EXPECT_EQ(BrushPickerTab, 1);
    CloseBrushPicker();
    EXPECT_EQ(BrushPickerWindowId, 0);
  }
  TabletDevices.clear();
  // Under the tool options bar: from its bottom edge.
  InfoBarWindowId = OpenWindow(0, 19, 1023, 60, "", popuptoplayerflags);
  for (void (*open)() : {clicked_activebrush, clicked_activepattern, ShowActiveGradientWindow}) {
    open();
    const int32_t w = TopmostWindow();
    ASSERT_NE(w, InfoBarWindowId);
    EXPECT_EQ(windows[w].y1, 60 - 14 - Window_SizeTop);
    windows[w].closeproc();
  }
  CloseWindow(InfoBarWindowId);
}

TEST_F(Pickers, TheWheelScrollsFifteenPixelsWithinTheGridAndEscapeCloses) {
  BrushTable.resize(200, BrushTable[0]);
  int32_t* ids[3] = {&BrushPickerWindowId, &PatternPickerWindowId, &GradientPickerWindowId};
  int32_t* scrolls[3] = {&BrushPickerScroll, &PatternPickerScroll, &GradientListScroll};
  void (*openers[3])() = {clicked_activebrush, clicked_activepattern, ShowActiveGradientWindow};
  for (int32_t i = 0; i < 3; ++i) {
    openers[i]();
    const int32_t w = *ids[i];
    ASSERT_NE(w, 0);
    windows[w].keyproc(w, -2);
    EXPECT_EQ(*scrolls[i], i == 0 ? 15 : 0) << i;  // only the brushes fill more than a page
    windows[w].keyproc(w, -1);
    windows[w].keyproc(w, -1);
    EXPECT_EQ(*scrolls[i], 0);
    // Escape is the window's key: the main loop hands it to the picker.
    EXPECT_EQ(windows[w].keys[0], SDLK_ESCAPE);
    windows[w].keyproc(w, SDLK_ESCAPE);
    EXPECT_EQ(*ids[i], 0) << i;
  }
}

TEST_F(Pickers, TheTabletTabShowsThePressureAsAFilledPartOfItsBar) {
  TabletPresent = true;
  TabletDevices = {"Pen", "Eraser"};
  TabletPressure = 0.5f;
  BrushPickerTab = 4;
  clicked_activebrush();
  ASSERT_NE(BrushPickerWindowId, 0);
  const trect c = ClientRect(BrushPickerWindowId);
  // The bar's inside from 7 to the width less 7, 28 to 7 rows above the bottom.
  const int32_t y = c.y2 - 9, left = c.x1 + 12, right = c.x2 - 12;
  const uint32_t fill = Progress_Color & 0xFFFFFF;
  EXPECT_EQ(ScreenPixel(left, y) & 0xFFFFFF, fill);
  EXPECT_NE(ScreenPixel(right, y) & 0xFFFFFF, fill);
  CloseBrushPicker();
  TabletPresent = false;
  TabletDevices.clear();
  TabletPressure = 0;
}

TEST_F(Pickers, GridsScrollNoFurtherThanTheirRows) {
  struct {
    void (*draw)(int32_t, int32_t, int32_t, int32_t);
    int32_t* scroll;
    int32_t* max;
    int32_t count, height, want;
  } const cases[] = {
      // The brush grid subtracts the height, the others one less.
      {DrawBrushGrid, &BrushPickerScroll, &BrushPickerScrollMax, 20, 150, 3 * 26 - 150},
      {DrawBrushGrid, &BrushPickerScroll, &BrushPickerScrollMax, 200, 150, 23 * 26 - 150},
      {DrawPatternGrid, &PatternPickerScroll, &PatternPickerScrollMax, 10, 150, 2 * 24 - 149},
      {DrawPatternGrid, &PatternPickerScroll, &PatternPickerScrollMax, 60, 150, 43},
      {DrawGradientList, &GradientListScroll, &GradientListScrollMax, 12, 150, 12 * 20 - 149},
  };
  for (const auto& c : cases) {
    BrushTable.resize(size_t(c.count), BrushTable[0]);
    PatternTable.resize(size_t(c.count), PatternTable[0]);
    GradientTable.resize(size_t(c.count), GradientTable[0]);
    *c.scroll = 10000;
    c.draw(100, 100, 339, 100 + c.height - 1);
    EXPECT_EQ(*c.max, c.want) << c.count << " in " << c.height;
    EXPECT_EQ(*c.scroll, std::max(0, c.want)) << c.count;
    *c.scroll = -30;
    c.draw(100, 100, 339, 100 + c.height - 1);
    EXPECT_EQ(*c.scroll, 0);
  }
}

TEST_F(Pickers, AClickOnAnotherCellPicksItAndClosesTheActiveOneDoesNothing) {
  clicked_activebrush();
  ASSERT_NE(BrushPickerWindowId, 0);
  ClickInWindow(BrushPickerWindowId, 3 + 1, 23 + 1);  // brush 1, the active one
  EXPECT_NE(BrushPickerWindowId, 0);
  EXPECT_EQ(ActiveBrush, 1);
  ClickInWindow(BrushPickerWindowId, 3 + 26 * 2 + 10, 23 + 26 + 10);  // row 2, column 3
  EXPECT_EQ(ActiveBrush, 12);
  EXPECT_EQ(BrushPickerWindowId, 0);

  clicked_activepattern();
  ASSERT_NE(PatternPickerWindowId, 0);
  ClickInWindow(PatternPickerWindowId, 3 + 24 + 5, 23 + 24 + 5);
  EXPECT_EQ(ActivePattern, 10);
  EXPECT_EQ(PatternPickerWindowId, 0);

  ShowActiveGradientWindow();
  ASSERT_NE(GradientPickerWindowId, 0);
  ClickInWindow(GradientPickerWindowId, 50, 23 + 2 * 20 + 5);
  EXPECT_EQ(ActiveGradient, 3);
  EXPECT_EQ(GradientPickerWindowId, 0);
}

TEST_F(Pickers, SaveIsOfferedOnlyForChangedBrushesAndClosingAsksToSaveThem) {
  // The brush library writes brush.def into a folder of this test's own.
  const std::string kept = Brushes;
  Brushes = std::string(TOBRA_TEST_HOME) + "/tmp/pickers-brushes-" + std::to_string(getpid());
  std::filesystem::remove_all(Brushes);
  std::filesystem::create_directories(Brushes);
  const std::string file = BrushDefinitionsPath();
  // How many brushes brush.def holds, or -1 without the file.
  const auto saved = [&file]() -> int32_t {
    if (!std::filesystem::exists(file)) return -1;
    int32_t lines = 0;
    const std::string text = ReadAll(file);
    for (std::string_view rest = text; !rest.empty();) {
      const size_t end = std::min(rest.find('\n'), rest.size());
      if (rest[0] != ';') ++lines;
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return lines;
  };
  const int32_t first = BrushCount();
  clicked_activebrush();
  const trect c = ClientRect(BrushPickerWindowId);
  const int32_t bottom = c.y2 - c.y1, right = c.x2 - c.x1;
  ClickInWindow(BrushPickerWindowId, right - 30, bottom - 10);  // Save, disabled
  EXPECT_EQ(saved(), -1);
  ClickInWindow(BrushPickerWindowId, 30, bottom - 10);  // New
  EXPECT_EQ(BrushCount(), first + 1);
  EXPECT_NE(BrushesChanged, 0);
  ClickInWindow(BrushPickerWindowId, right - 30, bottom - 10);
  EXPECT_EQ(saved(), first + 1);
  EXPECT_EQ(BrushesChanged, 0);
  // New, then closing: No keeps the brush for this run only, Yes saves.
  for (const int32_t key : {int32_t(SDLK_ESCAPE), int32_t('y')}) {
    if (BrushPickerWindowId == 0) clicked_activebrush();
    ClickInWindow(BrushPickerWindowId, 30, bottom - 10);
    Script({Key(key, key == 'y' ? 'y' : 0)});
    CloseBrushPicker();
    EXPECT_FALSE(ScriptOverran());
    EXPECT_EQ(saved(), key == 'y' ? first + 3 : first + 1);
  }
  EXPECT_EQ(BrushCount(), first + 3);
  std::filesystem::remove_all(Brushes);
  Brushes = kept;
}

TEST_F(Pickers, TheShapeTabAppliesTheEditorToTheActiveEditableBrushAtEachRedraw) {
  BrushPickerTab = 2;
  clicked_activebrush();
  EditBrushSize = 50;
  DrawWindow(BrushPickerWindowId);
  EXPECT_EQ(BrushTable[0].size, 50);
  EXPECT_EQ(BrushTable[0].width, 50);
  CloseBrushPicker();
  // A brush read from a file keeps its mask whatever the controls say.
  tbrush file;
  file.fromfile = true, file.hasmask = true, file.width = file.height = 3;
  file.mask.assign(9, 255);
  BrushTable.push_back(file);
  SetActiveBrush(BrushCount());
  clicked_activebrush();
  EditBrushSize = 80;
  DrawWindow(BrushPickerWindowId);
  EXPECT_EQ(BrushTable.back().width, 3);
}

// A spacing of 0 never moved the preview's pen on, so the draw never ended:
// every dab is now at least a pixel further.
TEST_F(Pickers, TheSpacingPreviewStepsAtLeastAPixelAtSpacingZero) {
  struct {
    int32_t spacing, size;
  } const cases[] = {{0, 10}, {0, 300}, {30, 10}, {30, 100}};
  for (const auto& c : cases) {
    EditBrushSpacing = c.spacing;
    BrushTable[0].size = c.size;
    RebuildBrushMask(1);
    const std::vector<int32_t> steps = SpacingPreviewSteps(5, 153, 255, 180);
    ASSERT_FALSE(steps.empty());
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_GT(steps[i], steps[i - 1]);
    EXPECT_LE(steps.back(), 255 - 5 - 28);
  }
  EditBrushSpacing = 0;
  BrushPickerTab = 2;
  clicked_activebrush();  // draws the spacing preview
  EXPECT_NE(BrushPickerWindowId, 0);
}

TEST_F(Pickers, TheOffsetPreviewTilesThePatternShiftedByTheOffset) {
  PatternTable[0] = Pattern(3, 64, 20);
  const auto picture = [](int32_t offset) {
    PatternOffsetX = offset;
    PatternOffsetY = 0;
    DrawPatternOffsetPreview(100, 100, 231, 231);
    std::vector<uint32_t> px;
    for (int32_t x = 102; x <= 229; ++x) px.push_back(ScreenPixel(x, 150));
    return px;
  };
  const std::vector<uint32_t> minusfive = picture(-5);
  EXPECT_EQ(PatternOffsetX, 59);
  EXPECT_EQ(picture(59), minusfive);
  EXPECT_NE(picture(0), minusfive);
}

TEST_F(Pickers, IndexesFromTheConfigurationOutsideTheTablesShowNothingOnEveryTab) {
  for (int32_t n : {0, -7, 1000}) {
    ActiveBrush = ActivePattern = ActiveGradient = n;
    EditBrushTexture = n;
    for (int32_t tab = 1; tab <= 3; ++tab) {
      BrushPickerTab = tab;
      clicked_activebrush();
      ASSERT_NE(BrushPickerWindowId, 0);
      CloseBrushPicker();
    }
    for (int32_t tab = 1; tab <= 2; ++tab) {
      ActivePattern = ActiveGradient = n;  // a click on the list may have picked one
      PatternPickerTab = GradientPickerTab = tab;
      clicked_activepattern();
      ASSERT_NE(PatternPickerWindowId, 0);
      ClickInWindow(PatternPickerWindowId, 40, 60);
      ClosePatternPicker();
      ShowActiveGradientWindow();
      ASSERT_NE(GradientPickerWindowId, 0);
      ClickInWindow(GradientPickerWindowId, tab == 1 ? 60 : 100, tab == 1 ? 300 : 40);
      CloseGradientPicker();
    }
    for (const tgradient& g : GradientTable) EXPECT_LE(g.count, 3) << n;
    EXPECT_EQ(GradientTable[0].count, 2) << n;
  }
  EditBrushTexture = 0;
}

TEST_F(Pickers, GoldenPictures) {
  GradientTable[2].stops[1].transparency = 0;
  clicked_activebrush();
  Golden(BrushPickerWindowId, "brush_picker");
  CloseBrushPicker();
  BrushPickerTab = 2;
  clicked_activebrush();
  Golden(BrushPickerWindowId, "brush_picker_shape");
  CloseBrushPicker();
  for (int32_t n = 11; n <= 30; ++n) PatternTable.push_back(Pattern(n, 24 + n, 20 + n % 11));
  clicked_activepattern();
  Golden(PatternPickerWindowId, "pattern_picker");
  ClosePatternPicker();
  ShowActiveGradientWindow();
  Golden(GradientPickerWindowId, "gradient_picker");
  CloseGradientPicker();
  GradientPickerTab = 2;
  ActiveGradient = 3;
  ShowActiveGradientWindow();
  ClickInWindow(GradientPickerWindowId, 5 + 1, 40);  // selects the first stop
  DrawWindow(GradientPickerWindowId);
  Golden(GradientPickerWindowId, "gradient_picker_edit");
}

// The selected stop's colour button asks the custom colour picker and the
// stop takes its answer.
TEST_F(Pickers, TheStopColourButtonTakesTheCustomPickersColour) {
  GradientPickerTab = 2;
  ActiveGradient = 3;
  ShowActiveGradientWindow();
  ClickInWindow(GradientPickerWindowId, 5 + 1, 40);  // selects the first stop
  colorchooser.customhook = [](uint8_t, uint8_t, uint8_t) { return int32_t(0x102030); };
  DrawWindow(GradientPickerWindowId);
  ClickInWindow(GradientPickerWindowId, 10, 90);
  DrawWindow(GradientPickerWindowId);
  const tgradpoint& p = GradientTable[2].stops[0];
  EXPECT_EQ(p.red, 0x10);
  EXPECT_EQ(p.green, 0x20);
  EXPECT_EQ(p.blue, 0x30);
  colorchooser.customhook = nullptr;
  CloseGradientPicker();
}

}  // namespace
}  // namespace tobra
