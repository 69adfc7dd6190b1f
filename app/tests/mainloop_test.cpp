#include <SDL/SDL.h>

#include <algorithm>
#include <cstring>

#include "exchange/help.h"
#include "system/config_keys.h"
#include "exchange/printing.h"
#include "app/mainloop.h"
#include "app/menus_layer.h"
#include "app/program.h"
#include "system/tob_sys.h"
#include "app/tests/app_support.h"
#include "commands/geometry_size.h"
#include "commands/merge.h"
#include "image/compositor.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/view.h"
#include "panels/layermasks.h"
#include "platform/screen/os_events.h"
#include "platform/core/os_time.h"
#include "platform/screen/os_mouse.h"
#include "platform/screen/os_shell.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "tools/brushes.h"
#include "tools/canvasclick.h"
#include "system/commandtable.h"
#include "toolkit/tests/desktop_support.h"
#include "tools/paintcolor.h"
#include "tools/selectionoutline.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

using testing::actions;
using testing::AppDesktop;
using testing::conditions;
using testing::PressKey;

constexpr int32_t ctrl = KMOD_LCTRL, alt = KMOD_LALT, shift = KMOD_LSHIFT;

bool Did(const std::string& action) {
  return std::find(actions.begin(), actions.end(), action) != actions.end();
}

// An image shown by an ordinary window that is the active one.
int32_t ActiveDocument(int32_t layers = 1) {
  const int32_t id = CreateImage(32, 32, "photo.png", 72.0f, 0, 1);
  while (images[id].layercount < layers) CreateLayer(id, 32, 32, 0, 0, 0, 0);
  const int32_t w = OpenWindow(100, 100, 300, 300, "photo.png", wfclose | wfminimise);
  windows[w].image = id;
  images[id].window = w;
  ActivateWindow(w);
  OuterTurn();
  return id;
}

// A pointer move pumped through the loop's pending steps.
void MoveAndRunSteps() {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.type = SDL_MOUSEMOTION;
  e.motion.x = 500;
  e.motion.y = 400;
  SDL_PushEvent(&e);
  testing::RunPendingSteps();
}

// The files the open hook was given, in order.
std::vector<std::string> opened;
int32_t RecordOpen(bool, bool, bool, const std::string& file) {
  opened.push_back(file);
  return 0;
}

int32_t OpenWindowCount() {
  int32_t n = 0;
  for (int32_t i = 1; i <= maxwindows; ++i) n += windows[i].inuse != 0;
  return n;
}

using MainLoopKeys = AppDesktop;

// Each row: the key, its modifiers, whether it needs an active image, and
// the action it must reach (with its argument); released: the keys are
// let go at once (a command that waits while they are held then ends).
struct tkeycase {
  const char* name;
  int32_t key, modifiers;
  bool image;
  const char* action;
  bool released = false;
};

const tkeycase keycases[] = {
    {"AltDigitOffersTheMenuThenRecentFile", '1', alt, false, "OpenRecentFile(1)"},
    {"XSwapsColours", 'x', 0, false, "SwapColors(0)"},
    {"F5Browser", SDLK_F5, 0, false, "browse_images(0)"},
    {"CtrlF1Index", SDLK_F1, ctrl, false, "assistant_openpage index(0)"},
    {"BracketShrinksBrush", SDLK_LEFTBRACKET, 0, false, "ChangeBrushSize(-5)"},
    {"CtrlAOnImageSelectsAll", 'a', ctrl, true, "selectall(0)"},
    {"CtrlIOnImageInverts", 'i', ctrl, true, "image_adjust_invert(0)"},
    {"CtrlShiftEFlattens", 'e', ctrl | shift, true, "flattenlayers(1)"},
    {"CtrlDigitFillsGrey", '2', ctrl, true, "fillimagewith(9)"},
    {"DeleteOnLayerOneFillsBackground", SDLK_DELETE, 0, true, "apply_fillwith(2)"},
    {"F6EffectExplorer", SDLK_F6, 0, true, "tobra_effect_explorer(1)"},
    {"CtrlAltSpaceZoomsOut", SDLK_SPACE, ctrl | alt, true, "ZoomOutAtPointer(0)", true},
};

class KeyTable : public AppDesktop, public ::testing::WithParamInterface<tkeycase> {};

TEST_P(KeyTable, ReachesItsAction) {
  const tkeycase& c = GetParam();
  // The browser waits in its own window: here the key only has to reach it.
  static const tcommand quietbrowser[] = {{"browse_images", [](int32_t) {}, nullptr}};
  RegisterCommands(quietbrowser);
  if (c.image) ActiveDocument();
  if (c.released) {
    SDL_Event up{};
    up.type = SDL_KEYUP;
    up.key.keysym.sym = static_cast<SDLKey>(c.key);
    // Queued behind the press, taken in by the same pump call.
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.state = SDL_PRESSED;
    down.key.keysym.sym = static_cast<SDLKey>(c.key);
    down.key.keysym.mod = static_cast<SDLMod>(c.modifiers);
    SDL_PushEvent(&down);
    SDL_PushEvent(&up);
    testing::RunPendingSteps();
  } else {
    PressKey(c.key, c.modifiers);
  }
  EXPECT_TRUE(Did(c.action)) << ::testing::PrintToString(actions);
}

INSTANTIATE_TEST_SUITE_P(Shortcuts, KeyTable, ::testing::ValuesIn(keycases),
                         [](const auto& info) { return std::string(info.param.name); });

// The panels go on showing the image under a message box (the Layers list
// drew empty while one was up), and let it go once its window is hidden.
TEST_F(MainLoopKeys, PanelsKeepTheImageUnderAWindowOfNoImage) {
  const int32_t id = ActiveDocument(3);
  ASSERT_EQ(activeimage, id);
  EXPECT_EQ(PanelImageId(), id);
  message("Something to say.");
  ASSERT_NE(windows[activewindow].image, id);
  OuterTurn();
  EXPECT_EQ(activeimage, 0);
  EXPECT_EQ(PanelImageId(), id);
  int32_t box = activewindow;
  OuterTurn();
  EXPECT_EQ(PanelImageId(), id) << "kept on later turns";
  windows[images[id].window].minimised = 1;
  OuterTurn();
  EXPECT_EQ(PanelImageId(), 0);
  windows[images[id].window].minimised = 0;
  CloseWindow(box);
  ActivateWindow(images[id].window);
  OuterTurn();
  EXPECT_EQ(PanelImageId(), id);
}

// Ctrl+P prints the active image: the Print dialog opens for it.
TEST_F(MainLoopKeys, CtrlPOpensThePrintDialogForTheActiveImage) {
  const int32_t id = ActiveDocument();
  InitPrintUnit();
  const std::string keep = printerlistprogram;
  printerlistprogram = "no-such-lpstat";  // only "Print to file" is listed
  PressKey('p', ctrl);
  printerlistprogram = keep;
  EXPECT_TRUE(Did("print_image(" + std::to_string(id) + ")")) << ::testing::PrintToString(actions);
  ASSERT_NE(printwindow, 0);
  EXPECT_EQ(windows[printwindow].title, "Print");
  EXPECT_EQ(printstate.image, id);
  windows[printwindow].closeproc();
  FreePrinterList();
}

// Ctrl+Alt+I and Ctrl+Alt+C open the size dialogs of the active image.
TEST_F(MainLoopKeys, CtrlAltIAndCOpenTheSizeDialogs) {
  const int32_t id = ActiveDocument();
  PressKey('i', ctrl | alt);
  EXPECT_TRUE(Did("image_size(" + std::to_string(id) + ")")) << ::testing::PrintToString(actions);
  ASSERT_NE(imagesizestate.window, 0);
  EXPECT_EQ(windows[imagesizestate.window].title, "Image size");
  CloseImageSizeDialog();
  ActivateWindow(images[id].window);
  OuterTurn();
  PressKey('c', ctrl | alt);
  EXPECT_TRUE(Did("image_size canvas(" + std::to_string(id) + ")"));
  ASSERT_NE(imagesizestate.window, 0);
  EXPECT_EQ(windows[imagesizestate.window].title, "Canvas size");
  CloseImageSizeDialog();
}

// Keys whose commands are built do what they say, not only name them.
TEST_F(MainLoopKeys, XSwapsThePaintColoursAndCtrlEMergesDown) {
  SetPaintColorRGB(1, 10, 20, 30);
  SetPaintColorRGB(2, 200, 100, 50);
  const tpaintcolor foreground = ForegroundColor, background = BackgroundPaintColor;
  PressKey('x', 0);
  EXPECT_EQ(std::memcmp(&ForegroundColor, &background, sizeof background), 0);
  EXPECT_EQ(std::memcmp(&BackgroundPaintColor, &foreground, sizeof foreground), 0);
  PressKey('x', 0);
  EXPECT_EQ(std::memcmp(&ForegroundColor, &foreground, sizeof foreground), 0);
  const int32_t id = ActiveDocument(2);
  images[id].currentlayer = 2;
  PressKey('e', ctrl);
  EXPECT_EQ(images[id].layercount, 1);
  EXPECT_EQ(images[id].currentlayer, 1);
  PressKey('e', ctrl);
  EXPECT_EQ(images[id].layercount, 1) << "the bottom layer has nothing to merge into";
}

TEST_F(MainLoopKeys, ImageKeysNeedTheirConditions) {
  // Without an active image, no image command runs.
  PressKey('a', ctrl);
  PressKey('c', ctrl);
  EXPECT_FALSE(Did("selectall(0)"));
  // With an image but no selection, copy and deselect stay silent.
  const int32_t id = ActiveDocument();
  PressKey('c', ctrl);
  PressKey('d', ctrl);
  EXPECT_TRUE(actions.empty() || !Did("clipboard_copy(0)")) << ::testing::PrintToString(actions);
  images[id].hasselection = 1;
  // The copy's row looks at the image the layers panel shows, as the
  // program's init sets it.
  int32_t (*const previousimagehook)() = layersactiveimagehook;
  layersactiveimagehook = [] { return activeimage; };
  PressKey('c', ctrl);
  layersactiveimagehook = previousimagehook;
  EXPECT_TRUE(Did("clipboard_copy(0)"));
  // Undo needs history: without a step Ctrl+Z does nothing, with one it
  // undoes it.
  HistoryUnitInit();
  PressKey('z', ctrl);
  EXPECT_EQ(histories[id].count, 0);
  SaveStateSimple(id, 1, snaplayerrecord, "Rename");
  ASSERT_EQ(histories[id].count, 1);
  PressKey('z', ctrl);
  EXPECT_EQ(histories[id].count, 0) << "the step was undone";
}

TEST_F(MainLoopKeys, F7RedrawsWithAnyModifierButShiftAlone) {
  for (int32_t mods : {0, ctrl, alt}) {
    actions.clear();
    PressKey(SDLK_F7, mods);
    EXPECT_TRUE(Did("RedrawDesktop(0)")) << mods;
    EXPECT_EQ(currentworkspace, 1) << mods;
  }
  PressKey(SDLK_F7, shift);
  EXPECT_EQ(currentworkspace, 7) << "Shift+F7 switches to workspace 7";
  PressKey(SDLK_F1, shift);
  EXPECT_EQ(currentworkspace, 1);
}

TEST_F(MainLoopKeys, TabAndShiftTabStepTheActiveDocumentWindow) {
  const int32_t first = ActiveDocument();
  const int32_t second = ActiveDocument();
  const int32_t third = ActiveDocument();
  PressKey(SDLK_TAB, 0);
  EXPECT_EQ(activewindow, images[first].window) << "after the last slot comes the first";
  PressKey(SDLK_TAB, 0);
  EXPECT_EQ(activewindow, images[second].window);
  PressKey(SDLK_TAB, shift);
  PressKey(SDLK_TAB, shift);
  EXPECT_EQ(activewindow, images[third].window);
}

TEST_F(MainLoopKeys, DisplaySwitchesToggle) {
  const int32_t grid = ShowGrid, guides = ShowGuides, maps = ShowMaps;
  PressKey('g', ctrl);
  PressKey('j', ctrl);
  PressKey('m', ctrl | alt);
  EXPECT_EQ(ShowGrid, !grid);
  EXPECT_EQ(ShowGuides, !guides);
  EXPECT_EQ(ShowMaps, !maps);
  PressKey('m', ctrl | alt);
  EXPECT_EQ(ShowMaps, maps);
}

TEST_F(MainLoopKeys, PlusAndMinusStepTheCurrentLayer) {
  const int32_t id = ActiveDocument(3);
  images[id].currentlayer = 1;
  PressKey(SDLK_PLUS, 0);
  PressKey(SDLK_KP_PLUS, 0);
  PressKey(SDLK_PLUS, 0);  // already the top layer
  EXPECT_EQ(images[id].currentlayer, 3);
  PressKey(SDLK_MINUS, 0);
  EXPECT_EQ(images[id].currentlayer, 2);
  images[id].animation = 1;
  PressKey(SDLK_MINUS, 0);
  EXPECT_TRUE(Did("GoToPreviousFrame(" + std::to_string(id) + ")"));
  EXPECT_EQ(images[id].currentlayer, 1);
  PressKey(SDLK_MINUS, 0);  // frames do not wrap around
  EXPECT_EQ(images[id].currentlayer, 1);
  PressKey(SDLK_PLUS, 0);
  EXPECT_EQ(images[id].currentlayer, 2);
}

// A key press as SDL reports it with the character it typed.
void PressTyped(int32_t symbol, int32_t modifiers, int32_t character) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = static_cast<SDLKey>(symbol);
  e.key.keysym.mod = static_cast<SDLMod>(modifiers);
  e.key.keysym.unicode = static_cast<Uint16>(character);
  SDL_PushEvent(&e);
  testing::RunPendingSteps();
}

// The main keyboard's "+" on a US layout is Shift+=, which SDL reports as
// the "=" key with Shift and the character "+": it steps layers and frames
// as the keypad's does, and with Ctrl zooms in once.
TEST_F(MainLoopKeys, ThePlusTypedWithShiftStepsLikeTheKeypadPlus) {
  const int32_t id = ActiveDocument(3);
  images[id].currentlayer = 1;
  PressTyped(SDLK_EQUALS, shift, '+');
  EXPECT_EQ(images[id].currentlayer, 2);
  PressTyped(SDLK_EQUALS, 0, '=');
  EXPECT_EQ(images[id].currentlayer, 2) << "the = key alone steps nothing";
  images[id].animation = 1;
  PressTyped(SDLK_EQUALS, shift, '+');
  EXPECT_TRUE(Did("GoToNextFrame(" + std::to_string(id) + ")"));
  actions.clear();
  PressTyped(SDLK_EQUALS, ctrl | shift, '+');
  EXPECT_EQ(std::count_if(actions.begin(), actions.end(),
                          [](const std::string& a) { return a.rfind("SetImageZoom", 0) == 0; }),
            1);
}

// Escape does what the close box does also in a window with keys of its
// own (System Info and Memory Details scroll with the arrows).
TEST_F(MainLoopKeys, EscapeClosesAWindowWithKeysOfItsOwn) {
  ASSERT_TRUE(RunCommand("OpenMemoryDetails", 0));
  const int32_t w = FindWindowTitle("Memory Details");
  ASSERT_NE(w, 0);
  ActivateWindow(w);
  ASSERT_NE(windows[w].keyproc, nullptr);
  PressKey(SDLK_ESCAPE, 0);
  EXPECT_EQ(windows[w].inuse, 0);
}

TEST_F(MainLoopKeys, DigitsSetThePressure) {
  PressKey('0', 0);
  EXPECT_EQ(BrushPressure, 100);
  PressKey('3', 0);
  EXPECT_EQ(BrushPressure, 30);
}

TEST_F(MainLoopKeys, ToolLettersSelectAndCycle) {
  const struct {
    int32_t letter, tool;
  } letters[] = {{'a', 7}, {'b', 8}, {'q', 3}, {'v', 1}, {'z', 14}, {'y', 10}, {'i', 26}};
  for (const auto& l : letters) {
    PressKey(l.letter, 0);
    EXPECT_EQ(ActiveTool, l.tool) << char(l.letter);
  }
  // Pressing the active tool's letter again cycles its mode.
  PressKey('q', 0);
  ToolSelection = 1;
  std::vector<int32_t> seen;
  for (int i = 0; i < 6; ++i) {
    PressKey('q', 0);
    seen.push_back(ToolSelection);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{2, 4, 5, 7, 8, 1}));
  EXPECT_EQ(ToolOfLetter('x'), 0);
}

TEST_F(MainLoopKeys, ModeCyclesWrap) {
  const struct {
    int32_t tool, mode, next;
  } cycles[] = {{3, 3, 4},  {3, 6, 7},  {6, 3, 1},  {6, 1, 2},  {13, 4, 1}, {15, 2, 3},
                {17, 3, 1}, {18, 4, 1}, {26, 1, 2}, {25, 2, 1}, {25, 1, 2}, {8, 1, 1}};
  for (const auto& c : cycles) EXPECT_EQ(NextToolMode(c.tool, c.mode), c.next) << c.tool;
  // The brush-effect list skips an entry without a name once.
  BrushFxCount = 4;
  BrushFxSeparator = 3;
  EXPECT_EQ(NextToolMode(10, 2), 4);
  EXPECT_EQ(NextToolMode(10, 4), 1);
  BrushFxCount = 0;
  BrushFxSeparator = 0;
}

TEST_F(MainLoopKeys, QuitKeysEndTheLoopUnlessAnEffectRuns) {
  for (auto [key, mods] : {std::pair<int32_t, int32_t>{'q', ctrl}, {'x', alt}, {SDLK_F4, alt}})
    EXPECT_EQ(HandleKey(key, mods), loopquit) << key;
  EXPECT_EQ(HandleKey('q', ctrl | shift), loopouter);
  const int32_t id = ActiveDocument();
  runningeffects[id].running = 1;
  EXPECT_EQ(HandleKey('q', ctrl), loopouter);
  EXPECT_GE(messagecount + (activewindow != 0 ? 1 : 0), 1);
  runningeffects[id].running = 0;
}

TEST_F(MainLoopKeys, FileExitTakesTheQuitPath) {
  RequestOrderlyExit();
  EXPECT_EQ(MainLoopStep(loopinner), loopquit) << "seen without waiting for an event";
  // Refused while an effect runs, like every other quit.
  const int32_t id = ActiveDocument();
  runningeffects[id].running = 1;
  RequestOrderlyExit();
  EXPECT_EQ(MainLoopStep(loopinner), loopouter);
  runningeffects[id].running = 0;
}

TEST_F(MainLoopKeys, ARefreshAskedForBetweenOuterTurnsIsDoneOnTheNextStep) {
  // An effect run that finished in the per-frame procedures, and a render
  // that completed there, both leave the loop in its inner turns. A wake
  // ends each step's wait: with nothing to animate the loop sleeps until one.
  layerpanelrefresh = 1;
  WakePump();
  MainLoopStep(loopinner);
  EXPECT_EQ(layerpanelrefresh.load(), 0);
  toolwindowrefresh = 1;
  WakePump();
  MainLoopStep(loopinner);
  EXPECT_EQ(toolwindowrefresh.load(), 0);
}

TEST_F(MainLoopKeys, ModalWindowKeepsTheGlobalKeys) {
  const int32_t w = OpenWindow(10, 40, 200, 200, "Dialog", wfclose | wfmodal);
  ActivateWindow(w);
  PressKey('x', 0);
  EXPECT_FALSE(Did("SwapColors(0)"));
  // Escape closes it through its close procedure, or directly.
  PressKey(SDLK_ESCAPE, 0);
  EXPECT_EQ(windows[w].inuse, 0);
}

TEST_F(MainLoopKeys, DroppedFilesReachTheOpenHook) {
  opened.clear();
  auto saved = OpenImageHook;
  OpenImageHook = RecordOpen;
  DeliverFileDrop({"/tmp/a.png", "/tmp/b c.png", "/tmp/d.tb"});
  const int32_t handle = drophandle;
  EXPECT_EQ(GetDroppedFileCount(handle), 3);
  EXPECT_EQ(GetDroppedFileCount(handle + 1), 0);
  // The pump's flag reaches the loop's dropped-files step.
  MoveAndRunSteps();
  OpenImageHook = saved;
  EXPECT_EQ(opened, (std::vector<std::string>{"/tmp/a.png", "/tmp/b c.png", "/tmp/d.tb"}));
  EXPECT_EQ(filesdropped, 0);
  EXPECT_EQ(GetDroppedFileCount(handle), 0) << "the drop is ended";
}

// A drop that lands in the same drain as the tick (a loaded machine) is
// opened all the same: nothing but ticks may follow it.
TEST_F(MainLoopKeys, ADropDrainedWithATickIsNotLeftWaiting) {
  opened.clear();
  auto saved = OpenImageHook;
  OpenImageHook = RecordOpen;
  for (const uint8_t code : {usereventtick, usereventsecond}) {
    SDL_Event e{};
    e.type = code;
    SDL_PushEvent(&e);
    DeliverFileDrop({std::string("/tmp/drop") + char('0' + code % 10) + ".png"});
    testing::RunPendingSteps();
  }
  OpenImageHook = saved;
  EXPECT_EQ(opened, (std::vector<std::string>{"/tmp/drop7.png", "/tmp/drop8.png"}));
  EXPECT_EQ(filesdropped, 0);
}

// A left button event at (x, y) on the desktop, run through the loop.
void PushLeft(bool down, int32_t x, int32_t y) {
  PushMotion(x, y);
  PushButton(down, x, y);
  testing::RunPendingSteps();
}

// A click held for ms on the fake clock; the pointer, standing still, is
// reported every 40 ms while the button is down.
void ClickDesktop(int32_t x, int32_t y, int64_t ms) {
  PushLeft(true, x, y);
  for (int64_t t = 40; t <= ms; t += 40) {
    AdvanceFakeClock(40);
    PushMotion(x, y);
    testing::RunPendingSteps();
  }
  PushLeft(false, x, y);
}

TEST_F(MainLoopKeys, TheDesktopOpensOnTwoPressesCloseInTimeAndPlace) {
  auto saved = OpenImageHook;
  OpenImageHook = RecordOpen;
  SetFakeClock({.year = 2026, .month = 1, .day = 1}, 100000);
  struct {
    const char* what;
    int64_t held;  // each press
    int64_t gap;   // from the first press to the second; -1 no second press
    int32_t dx;    // the second press's offset
    size_t opens;
  } cases[] = {
      {"one click held", 300, -1, 0, 0}, {"one quick click", 0, -1, 0, 0},
      {"a double click", 0, 200, 0, 1},  {"a double click a hand makes", 40, 300, 2, 1},
      {"too slow", 0, 600, 0, 0},        {"too far", 0, 100, 3, 0},
  };
  for (const auto& c : cases) {
    opened.clear();
    AdvanceFakeClock(10000);  // nothing left of the case before
    ClickDesktop(500, 400, c.held);
    if (c.gap >= 0) {
      AdvanceFakeClock(c.gap - (c.held / 40) * 40);
      ClickDesktop(500 + c.dx, 400, c.held);
    }
    EXPECT_EQ(opened.size(), c.opens) << c.what;
  }
  UseSystemClock();
  OpenImageHook = saved;
}

// The loop at rest keeps the ticks only while something needs them: input
// of the last two seconds (bubble help, the clipboard looked at after it),
// pages marked for the swap file; otherwise it sleeps with no timer.
TEST_F(MainLoopKeys, TheLoopRestsWithoutTicksOnceNothingNeedsThem) {
  SetFakeClock({.year = 2026, .month = 1, .day = 1}, 100000);
  const int32_t id = ActiveDocument();
  images[id].modified = 0;
  // Nothing of the tests before: no outline kept, no page marked for swap.
  FreeSelectionOutline();
  for (int32_t i = 0; i < 100000 && SwapOutOldestPage(0) != 0; ++i) {}
  MoveAndRunSteps();
  EXPECT_EQ(MainLoopRest(), -2) << "just after a pointer move";
  AdvanceFakeClock(1900);
  EXPECT_EQ(MainLoopRest(), -2) << "within two seconds of it";
  AdvanceFakeClock(100);
  EXPECT_EQ(MainLoopRest(), -1) << "nothing animates";
  std::vector<uint8_t> row(32 * 4, 7);  // a page of the layer in memory
  LayerRowPut(id, 1, 0, 0, 31, row.data());
  ForceMemorySwap(Layer(images[id], 1).pixels);
  EXPECT_EQ(MainLoopRest(), -2) << "pages wait for the swap file";
  for (int32_t i = 0; i < 64 && SwapOutOldestPage(0) != 0; ++i) {}
  EXPECT_EQ(MainLoopRest(), -1) << "swapped out";
  UseSystemClock();
}

// Under a modal window a drop opens nothing: the user is told why.
TEST_F(MainLoopKeys, ADropUnderAModalWindowIsRefused) {
  opened.clear();
  auto saved = OpenImageHook;
  OpenImageHook = RecordOpen;
  const int32_t w = OpenWindow(100, 100, 300, 200, "Preferences...", wfclose | wfmodal);
  ASSERT_NE(w, 0);
  RestoreWindow(w);
  ActivateWindow(w);
  const int32_t windowsbefore = OpenWindowCount();
  const int32_t messagesbefore = messagecount;
  DeliverFileDrop({"/tmp/a.png"});
  const int32_t handle = drophandle;
  MoveAndRunSteps();
  OpenImageHook = saved;
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(GetDroppedFileCount(handle), 0) << "the drop is ended";
  const int32_t windowsafter = OpenWindowCount();
  EXPECT_GE(windowsafter - windowsbefore + messagecount - messagesbefore, 1) << "told";
}

// What a click area heard: where, and whether the right button read as held.
struct theardclick {
  int32_t x, y;
  bool right;
  bool operator==(const theardclick&) const = default;
};
std::vector<theardclick> heard;
void HearClick(int32_t x, int32_t y) { heard.push_back({x, y, MouseButton(3)}); }

// A press and its release that one pump call takes in together, the
// pointer moved away after them.
void PushQuickClick(int32_t x, int32_t y, int32_t button) {
  PushMotion(x, y);
  PushButton(true, x, y, button);
  PushButton(false, x, y, button);
  PushMotion(700, 600);
}

// The same, then the loop's steps.
void QuickClick(int32_t x, int32_t y, int32_t button) {
  PushQuickClick(x, y, button);
  testing::RunPendingSteps();
}

trect clickarea;

// Quick clicks reach a window's controls where they were pressed, with the
// button they were made with; afterwards the pointer is where it went and
// no button reads as held.
TEST_F(MainLoopKeys, QuickClicksReachTheControlsWherePressed) {
  const int32_t w = OpenWindow(100, 100, 400, 300, "dialog", wfclickthrough);
  BeginControls();
  AddButton(10, 10, 70, 27, "OK", 0);
  AddClickArea(10, 50, 200, 150, HearClick);
  EndControls(w);
  ActivateWindow(w);
  DrawWindow(w);
  const trect c = ClientRect(w);
  clickarea = {c.x1 + 10, c.y1 + 50, c.x1 + 200, c.y1 + 150};
  heard.clear();
  clickedcontrol = 0;
  QuickClick(c.x1 + 20, c.y1 + 15, 1);
  EXPECT_EQ(clickedcontrol, 1) << "the button";
  EXPECT_EQ(mousex, 700);
  EXPECT_EQ(mousey, 600);
  QuickClick(c.x1 + 15, c.y1 + 53, 1);
  QuickClick(c.x1 + 40, c.y1 + 70, 3);
  EXPECT_EQ(heard, (std::vector<theardclick>{{5, 3, false}, {30, 20, true}}));
  EXPECT_EQ(mousebuttons[0] + mousebuttons[1] + mousebuttons[2], 0);
  // A loop that a key runs uses a click of its own (reading the buttons
  // only): once it returns, the main loop takes none of it for a click.
  heard.clear();
  commandrunhook = [](const tcommand& row, int32_t) {
    if (std::string_view(row.name) != "SwapColors") return;
    PushQuickClick(clickarea.x1 + 5, clickarea.y1 + 5, 1);
    ProcessPendingMessages();
  };
  PressKey('x', 0);
  MoveAndRunSteps();  // the loop's next turn
  EXPECT_TRUE(heard.empty());
}

// A modal window that asks for it closes on a right press anywhere, even a
// quick one; another modal window stays.
int32_t rightcloses = 0;
TEST_F(MainLoopKeys, ARightPressClosesAModalWindowThatAsksForIt) {
  for (const bool asks : {false, true}) {
    rightcloses = 0;
    int32_t w =
        OpenWindow(100, 100, 300, 200, "Rotate", wfclose | wfmodal | (asks ? wfrightclose : 0));
    ASSERT_NE(w, 0);
    windows[w].closeproc = [] {
      ++rightcloses;
      CloseWindow(closedwindow);
    };
    RestoreWindow(w);
    ActivateWindow(w);
    QuickClick(600, 500, 3);
    EXPECT_EQ(rightcloses, asks ? 1 : 0);
    EXPECT_EQ(windows[w].inuse != 0, !asks);
    if (windows[w].inuse) CloseWindow(w);
  }
}

// A panel lying where the Print dialog opens hides none of it: a click where
// the dialog's Cancel is drawn reaches Cancel, and once the dialog is gone
// the panel lies above the document again.
TEST_F(MainLoopKeys, APanelOverAModalDialogLeavesItsButtonsToTheClick) {
  const int32_t id = ActiveDocument();
  InitPrintUnit();
  const std::string keep = printerlistprogram;
  printerlistprogram = "no-such-lpstat";  // only "Print to file" is listed
  // Over the point new dialogs are centred on, and over the document.
  const int32_t cx = workarea.x1 + (workarea.x2 - workarea.x1 + 1) / 2;
  const int32_t cy = workarea.y1 + (workarea.y2 - workarea.y1 + 1) / 3;
  const int32_t panel =
      OpenWindow(cx - 50, cy - 150, cx + 300, cy + 150, "Layers", wftoplayer | wfclose);
  twinrecord& doc = windows[images[id].window];
  doc.x2 = cx + 100, doc.y2 = cy + 100;
  DrawWindow(panel);
  print_image(id);
  printerlistprogram = keep;
  ASSERT_NE(printwindow, 0);
  // Cancel, (225, 50)-(300, 67) of the client area, lies under the panel.
  const trect c = ClientRect(printwindow);
  const int32_t bx = c.x1 + 260, by = c.y1 + 58;
  ASSERT_TRUE(bx > cx - 50 && bx < cx + 300 && by > cy - 150 && by < cy + 150);
  EXPECT_EQ(WindowAtPoint(bx, by), printwindow);
  QuickClick(bx, by, 1);
  EXPECT_EQ(printwindow, 0) << "Cancel took the click";
  EXPECT_EQ(WindowAtPoint(bx, by), panel);
  EXPECT_EQ(WindowAtPoint(cx - 40, cy + 90), panel) << "above the document";
  FreePrinterList();
}

// Every link the Assistant draws answers a click made where it is drawn,
// through the loop: in the window as it opens, scrolled to its end, and
// once it was made taller.
TEST_F(MainLoopKeys, EveryDrawnLinkOfTheAssistantAnswersAClick) {
  helpfilepath = (testing::ProgramDir() / "tobra.hlp").string();
  windowmemory[wmAssistantWindow] = {};
  enum { opened, scrolled, taller };
  for (const int32_t variant : {opened, scrolled, taller}) {
    auto show = [variant] {
      assistant_openpage("index");
      ActivateWindow(AssistantWindowId);
      if (variant == scrolled) windows[AssistantWindowId].keyproc(AssistantWindowId, 279);
      DrawWindow(AssistantWindowId);
    };
    assistant_openpage("index");
    ASSERT_NE(AssistantWindowId, 0);
    if (variant == taller) windows[AssistantWindowId].y1 -= 300;
    show();
    const size_t count = helplinks.size();
    ASSERT_GT(count, 5u);
    int32_t clicked = 0;
    for (size_t i = 0; i < count; ++i) {
      show();
      ASSERT_EQ(helplinks.size(), count);
      const thlplink l = helplinks[i];
      const trect c = ClientRect(AssistantWindowId);
      int32_t x = 0, y = 1, right = 0, bottom = -29;
      ResolveControlPoint(AssistantWindowId, c.x1, c.y1, c.x2, c.y2, x, y);
      ResolveControlPoint(AssistantWindowId, c.x1, c.y1, c.x2, c.y2, right, bottom);
      const int32_t px = x + (l.x1 + l.x2) / 2, py = y + (l.y1 + l.y2) / 2;
      if (py < y + 2 || py > bottom - 2) continue;  // scrolled out of the text area
      ++clicked;
      QuickClick(px, py, 1);
      EXPECT_EQ(helptopic, l.target)
          << "link " << i << " at " << px << "," << py << ", variant " << variant;
    }
    EXPECT_GE(clicked, variant == taller ? 8 : 2) << variant;
    CloseAssistant();
  }
  helpfilepath.clear();
}

// The brush tool with one round brush of 9 pixels, in a red foreground;
// the caller puts the brush table and the tool back.
void UseRoundBrush() {
  HistoryUnitInit();
  ToolSettingsInit();
  ToolsUnitInit();
  BrushTable.clear();
  tbrush round;
  round.size = 9;
  BrushTable.push_back(round);
  SetActiveBrush(1);
  ActiveTool = toolbrush;
  SetPaintColorRGB(1, 200, 20, 40);
}

// On the canvas a quick click paints one dab where it was made, not a line
// to where the pointer went after; a drag faster than the pump paints from
// where the button went down to where it came up.
TEST_F(MainLoopKeys, QuickClicksAndFastDragsPaintWhereTheyWereMade) {
  const std::vector<tbrush> brushes = BrushTable;
  const int32_t tool = ActiveTool;
  UseRoundBrush();
  const int32_t id = CreateUntitledImage(200, 120, 1, 72.0f);
  ASSERT_GT(id, 0);
  const int32_t win = images[id].window;
  RestoreWindow(win);
  ActivateWindow(win);
  OuterTurn();
  const twinrecord& w = windows[win];
  const int32_t ox = w.x1 + w.viewx1, oy = w.y1 + w.viewy1;
  auto painted = [&](int32_t x, int32_t y) {
    uint8_t px[4] = {};
    LayerRowGet(id, 1, x, y, x, px);
    return px[0] == 200 && px[1] == 20;
  };
  QuickClick(ox + 20, oy + 30, 1);  // the pointer goes on to (700, 600)
  EXPECT_TRUE(painted(20, 30));
  EXPECT_FALSE(painted(60, 50)) << "no line towards where the pointer went";
  EXPECT_EQ(histories[id].count, 1);
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = 1;
  e.button.x = static_cast<Uint16>(ox + 20);
  e.button.y = static_cast<Uint16>(oy + 90);
  SDL_PushEvent(&e);
  e.type = SDL_MOUSEBUTTONUP;
  e.button.x = static_cast<Uint16>(ox + 150);
  SDL_PushEvent(&e);
  MoveAndRunSteps();
  EXPECT_TRUE(painted(20, 90));
  EXPECT_TRUE(painted(85, 90));
  EXPECT_TRUE(painted(150, 90));
  EXPECT_EQ(histories[id].count, 2);
  images[id].modified = 0;  // closing it at the end asks nothing
  BrushTable = brushes;
  ActiveTool = tool;
}

// A command that removes the layer, mask or selection being edited leaves
// the edit target on what remains: the next stroke paints the layer, and
// no tool writes through the freed block.
struct ttargetcase {
  const char* name;
  int32_t target;  // what is being edited when the command runs
  const char* command;
  int32_t argument;  // -1: the image's id
};

const ttargetcase targetcases[] = {
    {"FlattenWithTheMaskEdited", editmask, "flattenlayers", 0},
    {"MergeVisibleWithTheMaskEdited", editmask, "flattenlayers", 1},
    {"MergeDownWithTheMaskEdited", editmask, "mergedown", 0},
    {"DeleteTheLayerWhoseMaskIsEdited", editmask, "DeleteActiveLayer", -1},
    {"DeselectWithTheSelectionEdited", editselection, "Deselect", 0},
};

class RemovedTargetTable : public AppDesktop, public ::testing::WithParamInterface<ttargetcase> {};

TEST_P(RemovedTargetTable, PaintingGoesToTheLayerThatRemains) {
  const ttargetcase& c = GetParam();
  const std::vector<tbrush> brushes = BrushTable;
  const int32_t tool = ActiveTool;
  UseRoundBrush();
  LayerMasksUnitInit();
  LayerMenusInit();
  auto* const panelimage = layersactiveimagehook;
  layersactiveimagehook = [] { return activeimage; };
  auto* const asked = queryyesnohook;
  queryyesnohook = [](const std::string&) { return 1; };
  mergequestionhook = [](const std::string&) { return true; };
  const int32_t id = CreateUntitledImage(200, 120, 1, 72.0f);
  ASSERT_GT(id, 0);
  timage& img = images[id];
  ASSERT_EQ(CreateLayer(id, 200, 120, 255, 255, 255, 255), 2);
  img.currentlayer = 2;
  const int32_t win = img.window;
  RestoreWindow(win);
  ActivateWindow(win);
  OuterTurn();
  if (c.target == editmask) {
    ASSERT_TRUE(RunCommand("addlayermask", 255));  // Layer > Add layer mask > Show all
  } else {
    ASSERT_TRUE(RunCommand("selectall"));
    SetEditTarget(id, editselection);
  }
  ASSERT_EQ(img.edittarget, c.target);
  const twinrecord& w = windows[win];
  const int32_t ox = w.x1 + w.viewx1, oy = w.y1 + w.viewy1;
  QuickClick(ox + 20, oy + 30, 1);  // paints the mask or the selection
  const int32_t steps = histories[id].count;
  ASSERT_TRUE(RunCommand(c.command, c.argument < 0 ? id : c.argument));
  EXPECT_EQ(img.edittarget, editpixels);
  QuickClick(ox + 60, oy + 50, 1);
  uint8_t px[4] = {};
  LayerTargetRowGet(id, img.currentlayer, editpixels, 60, 50, 60, px);
  EXPECT_EQ(px[0], 200);
  EXPECT_EQ(px[1], 20);
  EXPECT_GT(histories[id].count, steps);
  img.modified = 0;
  queryyesnohook = asked;
  layersactiveimagehook = panelimage;
  mergequestionhook = nullptr;
  BrushTable = brushes;
  ActiveTool = tool;
}

INSTANTIATE_TEST_SUITE_P(Commands, RemovedTargetTable, ::testing::ValuesIn(targetcases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tobra
