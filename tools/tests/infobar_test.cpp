// The tool options bar and the Tool options window: the controls each page
// shows for its tool and conditions, the values typed or read from the
// configuration kept in range, the file and undo buttons, the window's
// place, the shared option lists and three pages' pictures.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "image/render.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/tests/document_support.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/fonts.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/menus.h"
#include "toolkit/tests/interaction_support.h"
#include "system/gradients.h"
#include "tools/colorsamples.h"
#include "system/resources.h"
#include "tools/brushes.h"
#include "tools/infobar.h"
#include "tools/tests/window_golden_support.h"
#include "tools/proc3.h"
#include "tools/tooloptions.h"
#include "tools/toolsettings.h"
#include "tools/toolwindows.h"

namespace tobra {
namespace {

// A shown control: its kind, rectangle relative to the window's client
// area and, for integer fields, its range.
struct tshown {
  int32_t kind, x1, x2, min, max;
};

std::vector<tshown> Shown(int32_t window) {
  std::vector<tshown> out;
  const trect c = ClientRect(window);
  WalkShownControls(window, [&](const tcontrolheader& h, const trect& r) {
    tshown s{h.kind, r.x1 - c.x1, r.x2 - c.x1, 0, 0};
    if (h.kind == ckintfield) {
      ReadListPointer();
      s.min = ReadListLong();
      s.max = ReadListLong();
    }
    out.push_back(s);
  });
  return out;
}

int32_t Count(const std::vector<tshown>& shown, int32_t kind) {
  int32_t n = 0;
  for (const tshown& s : shown) n += s.kind == kind;
  return n;
}

const tshown* At(const std::vector<tshown>& shown, int32_t kind, int32_t x1) {
  for (const tshown& s : shown)
    if (s.kind == kind && s.x1 == x1) return &s;
  return nullptr;
}

class Bar : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    proc1_init();
    proc3_init();
    screenwidth = 1024;
    InfoBarWindowId = ToolOptionsWindowId = ToolWindowId = 0;
    windowmemory[wmToolSetupWindow] = {};
    ActiveTool = toolbrush;
    ToolBrushFX = ToolTransform = ToolCircle = ToolPan = ToolSelection = 1;
    CropActive = TextEditingActive = TextEditDecision = 0;
    SelectionStyle = 1;
    activewindow = 0;
    Script({});
  }
  void TearDown() override {
    pumphook = nullptr;
    InfoBarWindowId = ToolOptionsWindowId = 0;
    for (tmenu** m : {&GradientTypeMenu, &FontSizeMenu, &BrushFxMenu, &ColorSourceMenu})
      if (*m != nullptr) FreeMenu(*m);
    ActiveTool = toolbrush;
    proc1_done();
    DocumentFixture::TearDown();
  }
  // A press at the bar's point (x, y), released at once.
  void ClickBar(int32_t x, int32_t y) {
    const trect c = ClientRect(InfoBarWindowId);
    PressAt(c.x1 + x, c.y1 + y);
    Script({Up(c.x1 + x, c.y1 + y), Idle(), Idle()});
    DispatchWindowClick(InfoBarWindowId);
    mousebuttons[0] = 0;
  }
};

constexpr int32_t page = 95;  // the page origin on the bar

TEST_F(Bar, PagesShowTheirControlsOnlyUnderTheirConditions) {
  open_infobar();
  ASSERT_NE(InfoBarWindowId, 0);
  const struct {
    const char* what;
    std::function<void()> set;
    int32_t kind, x1, min, max;    // a control that must show (max 0: any range)
    int32_t absentkind, absentx1;  // and one that must not (0: none)
  } cases[] = {
      {"blur radius", [] { ActiveTool = toolbrushfx, ToolBrushFX = 1; }, ckintfield, page + 279, 1,
       50, ckintfield, page + 355},
      {"sharpen radius", [] { ActiveTool = toolbrushfx, ToolBrushFX = 2; }, ckintfield, page + 279,
       1, 200, 0, 0},
      {"sharpen amount", [] { ActiveTool = toolbrushfx, ToolBrushFX = 2; }, ckintfield, page + 355,
       1, 100, ckcheckbox, page + 263},
      {"pen transparency", [] { ActiveTool = toolbrushfx, ToolBrushFX = 9; }, ckcheckbox,
       page + 263, 0, 0, ckintfield, page + 279},
      {"burn", [] { ActiveTool = toolbrushfx, ToolBrushFX = 18; }, ckintfield, page + 279, 1, 100,
       0, 0},
      {"transform", [] { ActiveTool = tooltransform, ToolTransform = 1; }, ckdrawarea, page, 0, 0,
       ckoptionlist, page + 29},
      {"crop style", [] { ActiveTool = tooltransform, ToolTransform = 3; }, ckoptionlist, page + 29,
       0, 0, ckfloatfield, page + 335},
      {"crop angle", [] { ActiveTool = tooltransform, ToolTransform = 3, CropActive = 1; },
       ckfloatfield, page + 335, 0, 0, 0, 0},
      {"fixed crop size", [] { ActiveTool = tooltransform, ToolTransform = 3, SelectionStyle = 3; },
       ckintfield, page + 164, 1, 16000, 0, 0},
      {"circle", [] { ActiveTool = toolcircle, ToolCircle = 1; }, ckintfield, page + 50, 0, 100,
       ckimageradio, page + 200},
      {"vector circle", [] { ActiveTool = toolcircle, ToolCircle = 4; }, ckimageradio, page + 200,
       0, 0, 0, 0},
      {"panning", [] { ActiveTool = toolpan, ToolPan = 1; }, ckdrawarea, page, 0, 0, ckoptionlist,
       page + 27},
      {"sampler", [] { ActiveTool = toolpan, ToolPan = 3; }, ckoptionlist, page + 27, 0, 0, 0, 0},
      {"brush", [] { ActiveTool = toolbrush; }, ckintfield, page + 273, 32, 1024, 0, 0},
      {"text", [] { ActiveTool = tooltext, TextEditDecision = 0; }, ckcombofield, page + 290, 0, 0,
       ckargbutton, UndoButtonLeft() - 57 + 1024},
  };
  for (const auto& c : cases) {
    CropActive = 0;
    SelectionStyle = 1;
    c.set();
    const std::vector<tshown> shown = Shown(InfoBarWindowId);
    const tshown* s = At(shown, c.kind, c.x1);
    ASSERT_NE(s, nullptr) << c.what;
    if (c.max != 0) {
      EXPECT_EQ(s->min, c.min) << c.what;
      EXPECT_EQ(s->max, c.max) << c.what;
    }
    if (c.absentkind != 0) { EXPECT_EQ(At(shown, c.absentkind, c.absentx1), nullptr) << c.what; }
  }
  // The vector radios come three on the circle page.
  ActiveTool = toolcircle, ToolCircle = 4;
  EXPECT_EQ(Count(Shown(InfoBarWindowId), ckimageradio), 3);
}

// Each BrushFX type's radius field has its own range; the toolkit's field
// keeps the shared setting inside the range of the field shown.
TEST_F(Bar, TheRadiusFieldsRangeFollowsTheBrushFxType) {
  open_infobar();
  ActiveTool = toolbrushfx;
  ToolBrushFX = 2;
  BrushFxRadius = 120;
  DrawWindow(InfoBarWindowId);
  EXPECT_EQ(BrushFxRadius, 120);
  ToolBrushFX = 1;
  DrawWindow(InfoBarWindowId);
  EXPECT_EQ(BrushFxRadius, 50);
  // The up arrow stops at the blur range's end.
  ClickBar(page + 334 - 4, 5);
  EXPECT_EQ(BrushFxRadius, 50);
}

// Both text pages build the style list of the family in the font field as
// they draw, without the text tool having run: the first style of a new
// family is chosen, a choice within the same family is kept.
TEST_F(Bar, TheTextPagesBuildTheStyleListOfTheTypedFamily) {
  const std::vector<tfont> kept = FontTable;
  auto family = [](const char* name, std::vector<const char*> styles) {
    tfont f;
    f.name = name;
    for (const char* style : styles) f.styles.push_back(tfontstyle{style, "", "", {}});
    return f;
  };
  FontTable = {family("Alpha", {"Regular", "Bold"}), family("Beta", {"Book", "Italic", "Oblique"})};
  open_infobar();
  OpenToolOptions();
  ASSERT_NE(InfoBarWindowId, 0);
  ASSERT_NE(ToolOptionsWindowId, 0);
  ActiveTool = tooltext;
  auto styles = [] {
    std::vector<std::string> names;
    for (int32_t i = 0; FontStyleMenu != nullptr && i < FontStyleMenu->count; ++i)
      names.push_back(FontStyleMenu->items[size_t(i)].caption);
    return names;
  };
  for (const int32_t window : {InfoBarWindowId, ToolOptionsWindowId}) {
    const std::string which = window == InfoBarWindowId ? "bar" : "window";
    if (FontStyleMenu != nullptr) FreeMenu(FontStyleMenu);
    fontstylesfamily.clear();
    SetShortString(TextFontField, "alpha");  // typed: the family's spelling is taken
    TextStyle = 2;
    DrawWindow(window);
    EXPECT_EQ(styles(), (std::vector<std::string>{"Regular", "Bold"})) << which;
    EXPECT_EQ(TextFont, "Alpha") << which;
    EXPECT_EQ(TextStyle, 1) << which;
    TextStyle = 2;
    DrawWindow(window);
    EXPECT_EQ(TextStyle, 2) << which << ": the same family keeps its style";
    SetShortString(TextFontField, "Beta");
    DrawWindow(window);
    EXPECT_EQ(styles(), (std::vector<std::string>{"Book", "Italic", "Oblique"})) << which;
    EXPECT_EQ(TextStyle, 1) << which;
    SetShortString(TextFontField, "Gamma");
    DrawWindow(window);
    ASSERT_EQ(styles(), (std::vector<std::string>{"none"})) << which;
    EXPECT_NE(FontStyleMenu->items[0].flags & midisabled, 0) << which;
  }
  CloseToolOptions();
  FontTable = kept;
}

// Values that no field range holds (a typed size, the configuration's)
// are brought into range at the next draw; a size the menu lacks is kept.
TEST_F(Bar, ATypedFontSizeIsKeptInsideItsRange) {
  open_infobar();
  ActiveTool = tooltext;
  const struct {
    int32_t typed, kept;
  } cases[] = {{13, 13}, {0, 1}, {-5, 1}, {500, 500}, {9000, 500}};
  for (const auto& c : cases) {
    TextFontSize = c.typed;
    DrawWindow(InfoBarWindowId);
    EXPECT_EQ(TextFontSize, c.kept) << c.typed;
  }
}

// The configuration's brush, pattern and gradient numbers index the tables
// that the bar's boxes and the dabs read: each is kept inside its table.
TEST_F(Bar, TheActiveResourcesStayInsideTheirTables) {
  const std::vector<tpattern> patterns = PatternTable;
  const std::vector<tgradient> gradients = GradientTable;
  PatternTable.assign(3, tpattern{});
  GradientTable.assign(2, tgradient{});
  const struct {
    int32_t pattern, gradient, keptpattern, keptgradient;
  } cases[] = {{2, 1, 2, 1}, {999, 7, 3, 2}, {0, -4, 1, 1}, {-1, 2, 1, 2}};
  for (const auto& c : cases) {
    ActivePattern = c.pattern;
    ActiveGradient = c.gradient;
    KeepToolSettingsInRange();
    EXPECT_EQ(ActivePattern, c.keptpattern) << c.pattern;
    EXPECT_EQ(ActiveGradient, c.keptgradient) << c.gradient;
  }
  PatternTable.clear();
  ActivePattern = 5;
  KeepToolSettingsInRange();
  EXPECT_EQ(ActivePattern, 0);
  // The BrushFX type indexes the type table and its menu.
  for (const auto& [type, kept] : {std::pair{0, 1}, {-3, 1}, {5, 5}, {999, brushfxcount}}) {
    ToolBrushFX = type;
    KeepToolSettingsInRange();
    EXPECT_EQ(ToolBrushFX, kept) << type;
  }
  PatternTable = patterns;
  GradientTable = gradients;
}

TEST_F(Bar, FileButtonsRestWhileTextIsEditedAndUndoNeedsAStep) {
  static int32_t runs = 0;
  runs = 0;
  const tcommand recorder[] = {{"image_new", [](int32_t) { ++runs; }, nullptr}};
  RegisterCommands(recorder);
  open_infobar();
  TextEditingActive = 1;
  ClickBar(15, 10);
  EXPECT_EQ(runs, 0);
  TextEditingActive = 0;
  ClickBar(15, 10);
  EXPECT_EQ(runs, 1);
  // No image: Undo and its arrow are greyed; an image with a step is not.
  EXPECT_EQ(InfoBarUndoImage(), 0);
  const int32_t id = OpenPatternImage(20, 20, 0);
  activewindow = images[id].window;
  EXPECT_EQ(InfoBarUndoImage(), id);
  const tcommand undo[] = {{"UndoLastStep", [](int32_t) { ++runs; }, nullptr}};
  RegisterCommands(undo);
  ClickBar(1024 + UndoButtonLeft() + 5, 10);
  EXPECT_EQ(runs, 1) << "no step to undo";
  ASSERT_EQ(SaveState(id, 1, 1, 0, 0, 4, 4, "brush"), 1);
  TextEditingActive = 1;
  ClickBar(1024 + UndoButtonLeft() + 5, 10);
  EXPECT_EQ(runs, 1) << "text is edited";
  TextEditingActive = 0;
  ClickBar(1024 + UndoButtonLeft() + 5, 10);
  EXPECT_EQ(runs, 2);
}

TEST_F(Bar, TheUndoButtonMovesWithItsTranslatedWidth) {
  const int32_t font = currentfont;
  currentfont = 0;
  EXPECT_EQ(UndoButtonLeft(), -(272 + TextWidth("Undo")));
  currentfont = font;
}

TEST_F(Bar, TheOptionsWindowDocksBottomRightWithoutASavedPlace) {
  OpenToolOptions();
  ASSERT_NE(ToolOptionsWindowId, 0);
  const twinrecord& w = windows[ToolOptionsWindowId];
  EXPECT_EQ(w.x2 - Window_SizeRight, workarea.x2);
  EXPECT_EQ(w.y2 - Window_SizeBottom, workarea.y2 - 1);
  EXPECT_EQ(w.x2 - w.x1 - Window_SizeLeft - Window_SizeRight + 1, 201);
  EXPECT_EQ(w.y2 - w.y1 - Window_SizeTop - Window_SizeBottom + 1, 158);
  EXPECT_EQ(w.minwidth, w.maxwidth);
  // Opening again while collapsed expands it; while expanded nothing.
  const int32_t id = ToolOptionsWindowId;
  MinimizeWindow(id);
  ASSERT_EQ(windows[id].collapsed, 1);
  OpenToolOptions();
  EXPECT_EQ(windows[id].collapsed, 0);
  EXPECT_EQ(ToolOptionsWindowId, id);
  CloseToolOptions();
  EXPECT_EQ(ToolOptionsWindowId, 0);
  EXPECT_EQ(windowmemory[wmToolSetupWindow].x2 - windowmemory[wmToolSetupWindow].x1, 200);
}

// A place saved on a larger screen (or edited by hand) is brought back
// into the desktop, keeping the width of 201.
TEST_F(Bar, ASavedPlaceOutsideTheDesktopIsBroughtBack) {
  const struct {
    int32_t x1, y1, y2;
  } cases[] = {{3000, 2000, 2300}, {-400, -300, -100}, {900, 600, 400}};
  for (const auto& c : cases) {
    windowmemory[wmToolSetupWindow] = {};
    windowmemory[wmToolSetupWindow].x1 = c.x1;
    windowmemory[wmToolSetupWindow].y1 = c.y1;
    windowmemory[wmToolSetupWindow].y2 = c.y2;
    OpenToolOptions();
    ASSERT_NE(ToolOptionsWindowId, 0);
    const twinrecord& w = windows[ToolOptionsWindowId];
    EXPECT_GE(w.x1, workarea.x1) << c.x1;
    EXPECT_GE(w.y1, workarea.y1) << c.y1;
    EXPECT_LE(w.x2, workarea.x2) << c.x1;
    EXPECT_LE(w.y2, workarea.y2) << c.y1;
    EXPECT_EQ(w.x2 - w.x1 - Window_SizeLeft - Window_SizeRight + 1, 201);
    CloseToolOptions();
  }
}

TEST_F(Bar, TheWheelScrollsOnlyTheSamplerList) {
  // Enough samples that the list scrolls further than the steps go.
  ColorSamples.assign(40, tcolorsample{});
  ColorSampleScroll = 0;
  ActiveTool = toolpan;
  ToolPan = 3;
  OpenToolOptions();
  const int32_t max = ColorSampleScrollMax;
  ASSERT_GE(max, 90);
  const struct { int32_t key, scroll; } steps[] = {{-2, 30}, {-2, 60}, {-1, 30}, {-1, 0}, {-1, 0}};
  for (const auto& s : steps) {
    ToolOptionsKey(ToolOptionsWindowId, s.key);
    EXPECT_EQ(ColorSampleScroll, s.scroll);
  }
  for (int32_t i = 0; i <= max / 30; ++i) ToolOptionsKey(ToolOptionsWindowId, -2);
  EXPECT_EQ(ColorSampleScroll, max);
  ToolPan = 2;
  ToolOptionsKey(ToolOptionsWindowId, -1);
  EXPECT_EQ(ColorSampleScroll, max);
  ColorSamples.clear();
  ColorSampleScroll = 0;
}

// The colours drawn in the client rectangle (x1, y1)-(x2, y2) of a window,
// as the screen shows them.
std::set<uint32_t> ColoursIn(int32_t window, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const trect c = ClientRect(window);
  const int32_t width = x2 - x1 + 1, height = y2 - y1 + 1;
  SDL_Surface* shot =
      SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  SDL_Rect from{int16_t(c.x1 + x1), int16_t(c.y1 + y1), uint16_t(width), uint16_t(height)};
  SDL_BlitSurface(screensurface, &from, shot, nullptr);
  std::set<uint32_t> colours;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint32_t v = 0;
      std::memcpy(&v, static_cast<uint8_t*>(shot->pixels) + y * shot->pitch + 4 * x, 4);
      colours.insert(v & 0xFFFFFF);
    }
  SDL_FreeSurface(shot);
  return colours;
}

// A description wider than the panel ends in "...", clear of the header's
// right edge.
TEST_F(Bar, AToolDescriptionTooWideForThePanelEndsInDots) {
  ActiveTool = tooltransform;
  OpenToolOptions();
  ASSERT_NE(ToolOptionsWindowId, 0);
  DrawWindow(ToolOptionsWindowId);
  const int32_t right = ClientRect(ToolOptionsWindowId).x2 - ClientRect(ToolOptionsWindowId).x1;
  EXPECT_EQ(ColoursIn(ToolOptionsWindowId, right - 8, 17, right - 2, 28),
            std::set<uint32_t>{0xF5F5F5u});
  EXPECT_GT(ColoursIn(ToolOptionsWindowId, 33, 17, 80, 28).size(), 1u) << "the words shown";
  CloseToolOptions();
}

// The move page's align and the map page's order buttons show their icons over the
// button's face: the icons' empty pixels are their key, never drawn.
TEST_F(Bar, ImageButtonsLeaveTheirIconsKeyColourUndrawn) {
  open_infobar();
  const trect c = ClientRect(InfoBarWindowId);
  for (const int32_t tool : {toolmove, toolmap}) {
    ActiveTool = tool;
    DrawWindow(InfoBarWindowId);
    const std::set<uint32_t> colours =
        ColoursIn(InfoBarWindowId, page, 0, c.x2 - c.x1 - 250, c.y2 - c.y1);
    EXPECT_EQ(colours.count(0xFF00FFu), 0u) << "tool " << tool;
    EXPECT_GT(colours.size(), 2u) << "tool " << tool;
  }
}

// The zoom page's "Options" half shows the magnifier's settings, bound to
// the variables its owner gave, inside the window's 201 pixels.
TEST_F(Bar, TheZoomPagesSettingsHalfShowsTheMagnifiersSettings) {
  static int32_t factor, grid, showcursor, showfactor;
  factor = 3, grid = 2, showcursor = 1, showfactor = 0;
  NewMenu();
  for (const char* item : {"none", "standard", "lighten", "darken"}) AddMenuItem(item, 0);
  static tmenu* gridmenu;
  gridmenu = CurrentMenu();
  const auto kept = magnifiersettingshook;
  magnifiersettingshook = [] {
    static const tmagnifiersettings settings{&factor,
                                             &grid,
                                             &gridmenu,
                                             &showcursor,
                                             &showfactor,
                                             [](int32_t, int32_t, int32_t, int32_t) {
                                               if (factor > 1 && factor % 2 != 0) ++factor;
                                             }};
    return &settings;
  };
  ActiveTool = toolzoom;
  OpenToolOptions();
  ASSERT_NE(ToolOptionsWindowId, 0);
  EXPECT_EQ(QuickZoomPage, 1);
  std::vector<tshown> shown = Shown(ToolOptionsWindowId);
  EXPECT_EQ(Count(shown, ckintslider), 0);
  EXPECT_EQ(Count(shown, ckcheckbox), 1) << "Fit window size";
  QuickZoomPage = 2;
  DrawWindow(ToolOptionsWindowId);
  EXPECT_EQ(factor, 4) << "kept 1 or even at every draw";
  shown = Shown(ToolOptionsWindowId);
  EXPECT_EQ(Count(shown, ckintslider), 1);
  EXPECT_EQ(Count(shown, ckeditfield), 1) << "the factor, shown only";
  EXPECT_EQ(Count(shown, ckoptionlist), 1);
  EXPECT_EQ(Count(shown, ckcheckbox), 3);
  for (const tshown& c : shown) EXPECT_LE(c.x2, 200) << "kind " << c.kind;
  // Below the separator the rows hold the controls' pictures, not only the
  // window's face.
  EXPECT_GT(ColoursIn(ToolOptionsWindowId, 0, 66, 195, 140).size(), 3u);
  CloseToolOptions();
  magnifiersettingshook = kept;
  FreeMenu(gridmenu);
}

// The position and size readout in the ruler unit of the unit table, each
// axis at its own resolution, 0 without one; shorter forms in a narrow room.
TEST_F(Bar, TheReadoutConvertsByTheUnitTableAtEachAxisResolution) {
  const std::vector<tunit> kept = rulerunits;
  const int32_t keptunit = RulerUnits;
  // Pixels first, then the table as units.def orders it.
  rulerunits.assign(1, tunit{"px", 1.0f});
  for (const auto& [name, factor, sign] :
       {std::tuple{"Millimeters", 25.4f, "mm"}, std::tuple{"Centimeters", 2.54f, "cm"},
        std::tuple{"Inches", 1.0f, "in"}}) {
    tunit u{name, factor};
    u.sign1 = u.sign2 = sign;
    rulerunits.push_back(u);
  }
  const int32_t id = OpenPatternImage(300, 200, 0);
  activewindow = images[id].window;
  readoutmode = readoutpositionsize;
  const int32_t font = currentfont;
  currentfont = 0;
  const struct {
    int32_t unit;
    float resx, resy;
    int32_t x, y, w, h, room;
    const char* text;
  } cases[] = {
      {1, 100, 50, 12, 34, 0, 0, 500, "12,34 px"},
      {1, 100, 50, 12, 34, 201, 151, 500, "12,34  201x151 px"},
      {2, 100, 50, 100, 100, 0, 0, 500, "25.4,50.8 mm"},
      {4, 100, 50, 100, 100, 50, 25, 500, "1.0,2.0  0.5x0.5 in"},
      {3, 254, 0, 254, 508, 0, 0, 500, "2.5,5.1 cm"},  // no y resolution: the x one
      {2, 0, 72, 100, 100, 0, 0, 500, "0.0,0.0 mm"},   // none at all: 0
      // Rooms just as wide as the text (0): one blank, then no unit, then
      // dots after the position.
      {1, 72, 72, 123, 45, 201, 151, 0, "123,45 201x151 px"},
      {1, 72, 72, 123, 45, 201, 151, 0, "123,45 201x151"},
      {1, 72, 72, 123, 45, 201, 151, 0, "123,45..."},
  };
  for (const auto& c : cases) {
    RulerUnits = c.unit;
    images[id].resolutionx = c.resx, images[id].resolutiony = c.resy;
    readoutx = c.x, readouty = c.y, readoutwidth = c.w, readoutheight = c.h;
    const int32_t room = c.room != 0 ? c.room : TextWidth(c.text);
    const std::string text = ReadoutText(room);
    EXPECT_EQ(text, c.text) << c.unit << " at " << c.resx << " x " << c.resy << " in " << room;
    EXPECT_LE(TextWidth(text), room) << text;
  }
  // A unit the table no longer holds shows pixels.
  RulerUnits = 9;
  readoutwidth = readoutheight = 0;
  EXPECT_EQ(ReadoutText(500), "123,45 px");
  currentfont = font;
  readoutx = readouty = -1;
  RulerUnits = keptunit;
  rulerunits = kept;
  activewindow = 0;
}

TEST_F(Bar, TheSharedListsNumberTheirItemsWithSeparators) {
  const struct {
    tmenu* menu;
    int32_t count, item;
    const char* caption;
  } cases[] = {{WebPaletteMenu, 9, 9, "Custom..."},
               {WebDitherMenu, 5, 3, "Random"},
               {HtmlTargetMenu, 5, 2, "_top"},
               {SampleSizeMenu, 4, 4, "7x7 average"},
               {SelectionStyleMenu, 3, 3, "fixed size"}};
  for (const auto& c : cases) {
    ASSERT_NE(c.menu, nullptr);
    EXPECT_EQ(c.menu->count, c.count) << c.caption;
    EXPECT_EQ(MenuItemTitle(c.item, c.menu), c.caption);
  }
  EXPECT_NE(WebPaletteMenu->items[1].flags & miseparator, 0);
  EXPECT_NE(WebPaletteMenu->items[7].flags & miseparator, 0);
}

// Three pages of the bar as drawn, compared with the pictures beside this
// file (TOBRA_UPDATE_GOLDEN rewrites them after a person has looked).
TEST_F(Bar, ThreePagesLookAsTheirPictures) {
  // The brush box shows one known brush, whatever the table held before.
  const std::vector<tbrush> kept = BrushTable;
  const int32_t active = ActiveBrush;
  // No pattern or gradient: their boxes stay empty whatever ran before.
  const std::vector<tpattern> patterns = PatternTable;
  const std::vector<tgradient> gradients = GradientTable;
  PatternTable.clear();
  GradientTable.clear();
  // Nor a readout an earlier drag or pointer left.
  readoutmode = readoutpositionsize;
  readoutx = readouty = -1;
  readoutwidth = readoutheight = 0;
  readouttextvalue.clear();
  BrushTable.assign(1, tbrush{});
  BrushTable[0].size = 9, BrushTable[0].hardness = 200;
  SetActiveBrush(1);
  open_infobar();
  const struct {
    const char* name;
    std::function<void()> set;
  } pages[] = {{"brush", [] { ActiveTool = toolbrush; }},
               {"selection", [] { ActiveTool = toolselection, SelectionStyle = 2; }},
               {"brushfx", [] { ActiveTool = toolbrushfx, ToolBrushFX = 2; }}};
  for (const auto& p : pages) {
    BrushSpacing = 5, BrushPressure = 100, BrushFadeout = 0, GradientPoints = 32;
    ColorSource = PaintMode = SelectionMode = 1;
    SelectionCornerRadius = SelectionFeather = 0;
    SelectionAspectX = 4, SelectionAspectY = 3, BrushFxRadius = 20, BrushFxSharpen = 26;
    p.set();
    DrawWindow(InfoBarWindowId);
    const std::string path = (std::filesystem::path(TOBRA_TEST_SOURCE_DIR) / "golden" /
                              (std::string("infobar_") + p.name + ".bmp"))
                                 .string();
    EXPECT_EQ(testsupport::CompareWindowWithPicture(InfoBarWindowId, path), "") << p.name;
  }
  BrushTable = kept;
  ActiveBrush = active;
  PatternTable = patterns;
  GradientTable = gradients;
}

}  // namespace
}  // namespace tobra
