// The menu bar as the running program meets it: Alt letters, Left and
// Right, clicks and the quick menu through the real main loop on the dummy
// driver; the File and Edit items by id; the tool windows reopened.
#include <SDL/SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "exchange/printing.h"
#include "commands/new_image.h"
#include "app/mainloop.h"
#include "app/mainmenu.h"
#include "app/menus_file.h"
#include "app/menus_image.h"
#include "app/menus_select.h"
#include "tools/selectionhelpers.h"
#include "app/menus_layer.h"
#include "app/menus_settings.h"
#include "app/contextmenus.h"
#include "app/menus_table.h"
#include "app/program.h"
#include "app/tests/app_support.h"
#include "commands/geometry_size.h"
#include "app/topbar.h"
#include "panels/brushwindows.h"
#include "panels/workspaces.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "platform/core/os_log.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/os_events.h"
#include "plugins/imageopen.h"
#include "platform/screen/os_mouse.h"
#include "toolkit/desktop.h"
#include "toolkit/menubar.h"
#include "toolkit/menus.h"

namespace tobra {
namespace {

using testing::AppDesktop;

constexpr int32_t alt = KMOD_LALT, shift = KMOD_LSHIFT;

// ---- A scripted user: one step of events per waiting pump ----

std::deque<std::function<void()>> script;
int32_t idlepumps = 0, spins = 0;
bool overran = false;

void Push(SDL_Event e) { SDL_PushEvent(&e); }

std::function<void()> Key(int32_t symbol, int32_t modifiers = 0) {
  return [=] {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = static_cast<SDLKey>(symbol);
    e.key.keysym.mod = static_cast<SDLMod>(modifiers);
    Push(e);
  };
}

std::function<void()> Move(int32_t x, int32_t y) {
  return [=] {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = static_cast<Uint16>(x);
    e.motion.y = static_cast<Uint16>(y);
    Push(e);
  };
}

std::function<void()> Button(bool down, int32_t x, int32_t y, int32_t button = 1) {
  return [=] {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = static_cast<Uint8>(button);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = static_cast<Uint16>(x);
    e.button.y = static_cast<Uint16>(y);
    Push(e);
  };
}

// The main loop's own pump meets this one: the loop's input comes first.
std::function<void()> Idle() {
  return [] {};
}

void Feed(bool waits) {
  if (!waits && ++spins < 8) return;
  spins = 0;
  SDL_Event idle{};
  idle.type = SDL_USEREVENT + 5;  // keeps the pump from waiting
  if (!script.empty()) {
    auto step = std::move(script.front());
    script.pop_front();
    step();
    Push(idle);
    return;
  }
  Push(idle);
  if (++idlepumps == 500) {
    overran = true;
    Key(SDLK_ESCAPE)();
    Push(SDL_Event{SDL_QUIT});
  }
}

// The titles whose drop-downs opened, in order.
std::vector<int32_t> opened;
tmenubarproc realprocs[menutitlecount + 1];

template <int32_t n>
void Recorded() {
  opened.push_back(n);
  realprocs[n]();
}

class MenuBar : public AppDesktop {
 protected:
  void SetUp() override {
    AppDesktop::SetUp();
    HistoryUnitInit();
    mainmenu_init();
    RedrawDesktop();  // the top bar lays the titles out
    std::copy(std::begin(menubarprocs), std::end(menubarprocs), std::begin(realprocs));
    menubarprocs[1] = Recorded<1>;
    menubarprocs[2] = Recorded<2>;
    menubarprocs[3] = Recorded<3>;
    menubarprocs[6] = Recorded<6>;
    menubarprocs[8] = Recorded<8>;
    menubarprocs[9] = Recorded<9>;
    menubarprocs[10] = Recorded<10>;
    menubarprocs[11] = Recorded<11>;
    opened.clear();
    script.clear();
    idlepumps = spins = 0;
    overran = false;
    pumphook = Feed;
  }
  void TearDown() override {
    pumphook = nullptr;
    script.clear();
    quitrequested = 0;
    mainmenu_init();
    AppDesktop::TearDown();
  }
  void Run(std::vector<std::function<void()>> steps) {
    for (auto& s : steps) script.push_back(std::move(s));
  }
};

int32_t ImagesInUse() {
  int32_t n = 0;
  for (int32_t id = 1; id <= maximages; ++id) n += images[id].inuse ? 1 : 0;
  return n;
}

// A new image through File > New, its window the active one.
int32_t ActiveDocument() {
  FileNewImage();
  OuterTurn();
  return activeimage;
}

TEST_F(MenuBar, TheTitlesAreLaidOutWithTheirHotLetters) {
  const int32_t keys[menutitlecount + 1] = {0, 'f', 'e', 'i', 'a', 'l', 'c', 's', 't', 'w', 'h', 0};
  for (int32_t i = 1; i <= menutitlecount; ++i) {
    EXPECT_EQ(menutitles[i].hotkey, keys[i]) << i;
    EXPECT_EQ(menutitles[i].y1, 0);
    EXPECT_EQ(menutitles[i].y2, 18);
    if (i > 1) { EXPECT_EQ(menutitles[i].x1, menutitles[i - 1].x2 + 6) << "a 5-pixel gap"; }
  }
  EXPECT_EQ(menutitles[1].x1, 4);
  EXPECT_EQ(menutitles[6].title, "Effec~ts");
  EXPECT_EQ(menutitles[11].title, "") << "the default text has ten words";
  EXPECT_EQ(menutitles[11].x2 - menutitles[11].x1 + 1, 11);
  EXPECT_EQ(menubarend, menutitles[11].x2 + 12);
  EXPECT_EQ(CtrlKey("N"), "Ctrl+N");
  EXPECT_EQ(ShiftCtrlKey("S"), "Shift+Ctrl+S");
  EXPECT_EQ(AltKey("1"), "Alt+1");
}

TEST_F(MenuBar, AltLettersOpenTheirMenusThroughTheMainLoop) {
  struct tcase {
    int32_t key, title;
  } cases[] = {{'f', 1}, {'e', 2}, {'i', 3}, {'c', 6}, {'t', 8}, {'w', 9}, {'h', 10}};
  for (const tcase& c : cases) {
    opened.clear();
    Run({Key(SDLK_ESCAPE)});
    testing::PressKey(c.key, alt);
    ASSERT_EQ(opened, std::vector<int32_t>{c.title}) << char(c.key);
  }
  // No title has these letters, and Alt with Ctrl or Shift is no menu key.
  opened.clear();
  testing::PressKey('q', alt);
  testing::PressKey('f', alt | KMOD_LCTRL);
  testing::PressKey('f', alt | shift);
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(overran);
}

TEST_F(MenuBar, LeftAndRightWalkTheMenusAndWrapAround) {
  Run({Key(SDLK_RIGHT), Key(SDLK_RIGHT), Key(SDLK_LEFT), Key(SDLK_LEFT), Key(SDLK_LEFT),
       Key(SDLK_LEFT), Key(SDLK_RIGHT), Key(SDLK_ESCAPE)});
  testing::PressKey('f', alt);
  EXPECT_EQ(opened, (std::vector<int32_t>{1, 2, 3, 2, 1, 11, 10, 11})) << "Left from File is 11";
  // Right in Help opens the error console, Right from there is File.
  opened.clear();
  Run({Key(SDLK_RIGHT), Key(SDLK_RIGHT), Key(SDLK_ESCAPE)});
  testing::PressKey('h', alt);
  EXPECT_EQ(opened, (std::vector<int32_t>{10, 11, 1}));
  EXPECT_FALSE(overran);
}

TEST_F(MenuBar, AClickOpensATitleAndThePointerSwitchesToAnother) {
  const int32_t x = menutitles[1].x1 + 8, y = 8;
  const int32_t x3 = menutitles[3].x1 + 8;
  Move(x, y)();
  testing::RunPendingSteps();
  Run({Idle(), Button(false, x, y), Move(x3, y), Key(SDLK_ESCAPE)});
  Button(true, x, y)();
  testing::RunPendingSteps();
  EXPECT_EQ(opened, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(openmenutitle, 0);
  EXPECT_EQ(menubarhook, nullptr) << "the hook lives only while the bar tracks";
  // The gap between two titles opens nothing.
  opened.clear();
  Button(true, menutitles[2].x2 + 2, y)();
  Button(false, menutitles[2].x2 + 2, y)();
  testing::RunPendingSteps();
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(overran);
}

// A click whose press and release the pump takes in together is still a
// click: each of five opens File and its drop-down stays open until Escape
// closes it, even when the pointer has left the title by the time the loop
// looks (the menu took that press for a click outside it and closed).
TEST_F(MenuBar, QuickClicksOnATitleEachOpenIt) {
  const int32_t x = menutitles[1].x1 + 8, y = 8;
  int32_t shown = 0;
  const auto look = [&] {
    for (int32_t w = 1; w <= maxwindows; ++w)
      if (windows[w].inuse && windows[w].menu != nullptr) {
        ++shown;
        return;
      }
  };
  for (int32_t i = 0; i < 5; ++i) {
    Run({Idle(), Idle(), look, Key(SDLK_ESCAPE)});
    Move(x, y)();
    Button(true, x, y)();
    Button(false, x, y)();
    if (i == 4) Move(500, 400)();
    testing::RunPendingSteps();
    EXPECT_EQ(mousebuttons[0], 0) << "the replayed press is released again";
  }
  EXPECT_EQ(opened, (std::vector<int32_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(shown, 5) << "each drop-down stayed open";
  EXPECT_FALSE(overran);
}

TEST_F(MenuBar, ShiftSpaceOffersTheQuickMenuAroundThePointer) {
  Move(500, 400)();
  testing::RunPendingSteps();
  // Escape closes it without opening anything.
  Run({Key(SDLK_ESCAPE)});
  testing::PressKey(SDLK_SPACE, shift);
  EXPECT_TRUE(opened.empty());
  // File sits lower left, at 225 degrees on the ellipse (113 left, 57
  // down); the buttons come against the pointer, so half the way meets it.
  // The press comes with a one-pixel move: a press where the last button
  // test was is a repeat the pointer unit holds back.
  auto press = [](int32_t x, int32_t y) {
    return [=] {
      Move(x + 1, y)();
      Button(true, x + 1, y)();
    };
  };
  const int32_t fx = 500 - 57, fy = 400 + 32;
  Run({Idle(), Move(fx, fy), press(fx, fy), Button(false, fx + 1, fy), Key(SDLK_ESCAPE)});
  testing::PressKey(SDLK_SPACE, shift);
  EXPECT_EQ(opened, std::vector<int32_t>{1});
  EXPECT_EQ(menutitles[1].y1, 0) << "the bar's records are laid out again";
  EXPECT_FALSE(overran);
}

TEST_F(MenuBar, FileMenuAcceleratorRunsNewAndExitQuits) {
  const int32_t before = ImagesInUse();
  Run({Key('n')});
  testing::PressKey('f', alt);
  ASSERT_NE(newfilestate.window, 0) << "File > New opens the New file dialog";
  EXPECT_EQ(windows[newfilestate.window].title, "New file");
  EXPECT_EQ(ImagesInUse(), before);
  EXPECT_NE(app_new(), 0);
  EXPECT_EQ(ImagesInUse(), before + 1) << "its OK made an untitled image";
  for (int32_t id = 1; id <= maximages; ++id)
    if (images[id].inuse) {
      EXPECT_EQ(windows[images[id].window].minimised, 0) << "its window is shown";
      images[id].modified = 0;  // closing it at the end asks nothing
    }
  EXPECT_TRUE(RunMenuItem(filemenu, 23));
  EXPECT_EQ(quitrequested, 1) << "Exit takes the orderly road of the close box";
  quitrequested = 0;
}

// The items by id: what each runs, with and without what it needs.
TEST_F(MenuBar, ItemsRunByIdWhenTheirConditionHoldsAndTheirCommandExists) {
  // Without an image only the commands that need none run.
  EXPECT_FALSE(RunMenuItem(filemenu, 9)) << "Close needs an image";
  EXPECT_FALSE(RunMenuItem(editmenu, 1)) << "Undo needs history";
  for (int32_t id : {0, -1, -2, 4, 12, 999})
    EXPECT_FALSE(RunMenuItem(filemenu, id)) << "nothing chosen, separators, submenus: " << id;
  std::string savedrecent[recentfilecount];
  for (int32_t i = 0; i < recentfilecount; ++i)
    savedrecent[i] = recentfiles[i], recentfiles[i].clear();
  const int32_t open = ImagesInUse();
  RunMenuItem(filemenu, 601);
  EXPECT_EQ(ImagesInUse(), open) << "no recent entry: nothing opens";
  for (int32_t i = 0; i < recentfilecount; ++i) recentfiles[i] = savedrecent[i];
  // Undo history waits for a step, Paste for a clipboard buffer; Print file,
  // Cut, Copy, Clear and Fill with run.
  const int32_t id = ActiveDocument();
  images[id].hasselection = 1;
  struct tcase {
    const tmenutable* table;
    int32_t item;
    bool runs;
  } cases[] = {{&filemenu, 21, true}, {&editmenu, 2, false},  {&editmenu, 7, true},
               {&editmenu, 8, true},  {&editmenu, 10, false}, {&editmenu, 16, true},
               {&editmenu, 501, true}};
  // Cut and Copy look at the image the layers panel shows, as the
  // program's init sets it.
  int32_t (*const previousimagehook)() = layersactiveimagehook;
  layersactiveimagehook = [] { return activeimage; };
  for (const tcase& c : cases) EXPECT_EQ(RunMenuItem(*c.table, c.item), c.runs) << c.item;
  layersactiveimagehook = previousimagehook;
  EXPECT_NE(printwindow, 0) << "Print file opens the Print dialog";
  if (printwindow) windows[printwindow].closeproc();
  EraseHistory(id);  // the cut's step
  // Open, Save and Save as are offered (they run the requester, which the
  // scripted sessions of the open and save commands drive).
  tmenu* file = BuildMenuTable(filemenu);
  for (int32_t item : {2, 5, 6}) EXPECT_EQ(file->items[item - 1].flags & midisabled, 0) << item;
  FreeMenuTree(file);
  // Undo names and undoes the newest step; Erase image history empties it.
  SaveStateSimple(id, 1, snaplayerrecord, "Rename");
  SaveStateSimple(id, 1, snaplayerrecord, "Opacity");
  tmenu* edit = BuildMenuTable(editmenu);
  EXPECT_EQ(edit->items[0].caption, "Undo Opacity");
  EXPECT_EQ(edit->items[0].flags & midisabled, 0);
  EXPECT_EQ(edit->items[0].shortcut, "Ctrl+Z");
  FreeMenuTree(edit);
  EXPECT_TRUE(RunMenuItem(editmenu, 1));
  EXPECT_EQ(histories[id].count, 1);
  EXPECT_TRUE(RunMenuItem(editmenu, 22));
  EXPECT_EQ(histories[id].count, 0);
  EXPECT_FALSE(RunMenuItem(editmenu, 1)) << "no history left";
  // Close closes the active image's window (the image is modified: the
  // question answers No through the test's box).
  images[id].modified = 0;
  const int32_t before = ImagesInUse();
  EXPECT_TRUE(RunMenuItem(filemenu, 9));
  EXPECT_EQ(ImagesInUse(), before - 1);
}

TEST_F(MenuBar, EveryRowIdIsItsBasePlusItsPositionAndDisabledRowsShowSo) {
  for (const tmenutable* t : {&filemenu, &editmenu, &imagemenu, &selectmenu}) {
    int32_t level = -1, position = 0;
    for (size_t i = 0; i < t->rowcount; ++i) {
      const int32_t id = t->rows[i].id;
      const int32_t base = id < 100 ? 0 : id / 100 * 100;
      position = base == level ? position + 1 : 1;
      level = base;
      EXPECT_EQ(id, base + position);
    }
  }
  // With no image: New, Close all's neighbours and Exit as the table says.
  tmenu* file = BuildMenuTable(filemenu);
  ASSERT_EQ(file->count, 23);
  auto enabled = [&](int32_t id) { return (file->items[id - 1].flags & midisabled) == 0; };
  for (int32_t id : {1, 2, 4, 15, 16, 23}) EXPECT_TRUE(enabled(id)) << id;
  for (int32_t id : {3, 5, 6, 7, 9, 10, 11, 20, 21}) EXPECT_FALSE(enabled(id)) << id;
  EXPECT_EQ(file->items[5].shortcut, "Shift+Ctrl+S");
  const tmenu* recent = file->items[3].submenu;
  ASSERT_NE(recent, nullptr);
  EXPECT_EQ(recent->base, 600);
  FreeMenuTree(file);
}

TEST_F(MenuBar, OpenRecentListsEntriesUpToTheFirstEmptyOne) {
  std::string saved[recentfilecount];
  for (int32_t i = 0; i < recentfilecount; ++i) saved[i] = recentfiles[i];
  for (int32_t i = 0; i < recentfilecount; ++i) recentfiles[i].clear();
  recentfiles[0] = "a.png";
  recentfiles[1] = "b.png";
  recentfiles[3] = "d.png";  // after the empty one: not listed
  tmenu* file = BuildMenuTable(filemenu);
  const tmenu* recent = file->items[3].submenu;
  ASSERT_EQ(recent->count, 2);
  EXPECT_EQ(recent->items[0].id, 601);
  EXPECT_EQ(recent->items[0].flags & midisabled, 0) << "chosen, it opens the file";
  EXPECT_EQ(recent->items[1].caption,
            "2.\x09\x0b"
            "b.png");
  FreeMenuTree(file);
  for (int32_t i = 0; i < recentfilecount; ++i) recentfiles[i].clear();
  file = BuildMenuTable(filemenu);
  ASSERT_EQ(file->items[3].submenu->count, 1);
  EXPECT_EQ(file->items[3].submenu->items[0].caption, "no recent files");
  EXPECT_NE(file->items[3].submenu->items[0].flags & midisabled, 0);
  FreeMenuTree(file);
  for (int32_t i = 0; i < recentfilecount; ++i) recentfiles[i] = saved[i];
}

// Every command a menu row or a key names finds a row of the table (a row
// without one would be greyed for want of code), as do the program's own
// and those the keys reach without a menu.
TEST_F(MenuBar, EveryNamedCommandHasARow) {
  std::vector<std::string> names = KeyCommandNames();
  EXPECT_FALSE(names.empty());
  for (const tmenutable* t :
       {&filemenu, &editmenu, &windowmenu, &imagemenu, &selectmenu, &layermenu_table,
        &animationmenu, &settingsmenu, &helpmenu, &consolemenu, &layerpopupmenu})
    for (size_t i = 0; i < t->rowcount; ++i)
      if (t->rows[i].command != nullptr) names.emplace_back(t->rows[i].command);
  for (const std::string& name : names) EXPECT_NE(CommandId(name), 0) << name;
  for (const char* name :
       {"SwapColors",      "ChangeBrushSize", "ChangeBrushHardness", "MergeLayerIntoBelow",
        "OpenRecentFile",  "ImageOpen",       "image_save_nrm",      "image_save_as",
        "RevertImage",     "image_new",       "CloseImageWindow",    "CloseAllImages",
        "FileExit",        "UndoLastStep",    "EraseHistory",        "RedrawDesktop",
        "language_change", "miniwinmenu",     "newlayer_real",       "MoveLayerToFront",
        "MoveLayerToBack", "TileWindows",     "NextWindow"})
    EXPECT_NE(CommandId(name), 0) << name;
}

// Image > Transform turns and flips the active image as one undo step
// each; Crop image waits for a selection; Edit > Transform's rows wait for
// floating selections.
TEST_F(MenuBar, ImageTransformTurnsAndFlipsTheActiveImage) {
  const int32_t id = ActiveDocument();
  ASSERT_NE(id, 0);
  const int32_t w = images[id].width, h = images[id].height;
  EXPECT_TRUE(RunMenuItem(imagemenu, 302));
  EXPECT_EQ(images[id].width, h);
  EXPECT_EQ(images[id].height, w);
  EXPECT_TRUE(RunMenuItem(imagemenu, 304));
  EXPECT_EQ(histories[id].count, 2);
  EXPECT_TRUE(RunMenuItem(editmenu, 1));
  EXPECT_TRUE(RunMenuItem(editmenu, 1));
  EXPECT_EQ(images[id].width, w);
  EXPECT_EQ(histories[id].count, 0);
  EXPECT_FALSE(RunMenuItem(imagemenu, 11)) << "no selection";
  EXPECT_FALSE(RunMenuItem(editmenu, 305)) << "no selection to lift";
  tmenu* image = BuildMenuTable(imagemenu);
  ASSERT_NE(image->items[4].submenu, nullptr);
  EXPECT_EQ(image->items[4].submenu->items[1].caption, "Rotate to right");
  EXPECT_EQ(image->items[11].flags & midisabled, 0) << "Auto crop image...";
  FreeMenuTree(image);
  images[id].modified = 0;  // closed without the save question
}

// The Select menu: its rows follow the selection's state and run the
// commands on the active image.
TEST_F(MenuBar, SelectMenuFollowsTheSelection) {
  const int32_t id = ActiveDocument();
  ASSERT_NE(id, 0);
  auto enabled = [](int32_t position) {
    tmenu* m = BuildMenuTable(selectmenu);
    const bool on = (m->items[position - 1].flags & midisabled) == 0;
    FreeMenuTree(m);
    return on;
  };
  EXPECT_TRUE(enabled(1));
  EXPECT_FALSE(enabled(2)) << "Deselect without a selection";
  EXPECT_FALSE(enabled(4)) << "nothing to reselect";
  EXPECT_FALSE(enabled(18)) << "Save selection";
  EXPECT_TRUE(RunMenuItem(selectmenu, 1));
  EXPECT_TRUE(images[id].hasselection);
  EXPECT_TRUE(enabled(2));
  EXPECT_TRUE(enabled(18));
  EXPECT_TRUE(RunMenuItem(selectmenu, 3));  // inverted: nothing selected
  EXPECT_EQ(SelectionPixelGet(id, 0, 0), 0);
  EXPECT_TRUE(RunMenuItem(selectmenu, 2));
  EXPECT_FALSE(images[id].hasselection);
  EXPECT_TRUE(enabled(4));
  EXPECT_TRUE(RunMenuItem(selectmenu, 4));
  EXPECT_TRUE(images[id].hasselection);
  EXPECT_FALSE(RunMenuItem(selectmenu, 101)) << "Resize is never offered";
  EXPECT_TRUE(RunMenuItem(selectmenu, 109));  // Grow
  EXPECT_TRUE(RunMenuItem(selectmenu, 205));  // Align to left
  EXPECT_STREQ(histories[id].snapshots[histories[id].count - 1].name, "selection align");
  EraseHistory(id);
  images[id].modified = 0;
}

// The language box at the top bar's right end opens the chooser; choosing
// English clears the locale.
TEST_F(MenuBar, AClickOnTheLanguageBoxOpensTheChooser) {
  const std::string locale = Locale;
  Locale = "Deutsch";
  RedrawDesktop();
  const int32_t x = screenwidth - 1 - languageboxwidth / 2, y = 8;
  Move(x, y)();
  testing::RunPendingSteps();
  Run({Idle(), Button(false, x, y), Key(SDLK_DOWN), Key(SDLK_RETURN)});
  Button(true, x, y)();
  testing::RunPendingSteps();
  EXPECT_TRUE(std::find(testing::actions.begin(), testing::actions.end(), "language_change(0)") !=
              testing::actions.end());
  EXPECT_EQ(Locale, "") << "English was chosen";
  EXPECT_FALSE(overran);
  Locale = locale;
  RedrawDesktop();
}

// Revert is offered only for a modified image that came from a file.
TEST_F(MenuBar, RevertNeedsAModifiedImageWithAFile) {
  const int32_t id = ActiveDocument();
  images[id].modified = 1;
  auto revertenabled = [] {
    tmenu* file = BuildMenuTable(filemenu);
    const bool enabled = (file->items[10].flags & midisabled) == 0;
    FreeMenuTree(file);
    return enabled;
  };
  EXPECT_FALSE(revertenabled()) << "an untitled image has no file to go back to";
  SetImageFile(id, "/tmp", images[id].name);
  EXPECT_TRUE(revertenabled());
  images[id].modified = 0;
  EXPECT_FALSE(revertenabled()) << "nothing to discard";
}

// The Open recent hint names the whole path: the folder key and the name.
TEST_F(MenuBar, OpenRecentHintsNameTheFolderAndTheFile) {
  std::string files[recentfilecount], paths[recentfilecount];
  for (int32_t i = 0; i < recentfilecount; ++i) {
    files[i] = recentfiles[i], paths[i] = recentpaths[i];
    recentfiles[i].clear(), recentpaths[i].clear();
  }
  AddRecentFile("B.png", "/pictures/trip");
  EXPECT_EQ(recentpaths[0], "/pictures/trip") << "the path key holds the folder";
  recentfiles[1] = "old.png";
  recentpaths[1] = "/nowhere/old.png";  // written when the key held the whole path
  tmenu* file = BuildMenuTable(filemenu);
  const tmenu* recent = file->items[3].submenu;
  ASSERT_EQ(recent->count, 2);
  EXPECT_EQ(recent->items[0].hint, "Open /pictures/trip/B.png");
  EXPECT_EQ(recent->items[1].hint, "Open /nowhere/old.png");
  FreeMenuTree(file);
  for (int32_t i = 0; i < recentfilecount; ++i)
    recentfiles[i] = files[i], recentpaths[i] = paths[i];
}

// A document window is listed by its image's whole name.
TEST_F(MenuBar, TheWindowListShowsNamesWithBlanksWhole) {
  const int32_t id = ActiveDocument();
  images[id].modified = 0;  // closing it at the end asks nothing
  std::strcpy(images[id].name, "photo copy.jpg");
  const std::vector<std::string> captions = WindowListCaptions();
  EXPECT_NE(std::find(captions.begin(), captions.end(),
                      "1.\x09\x11"
                      "photo copy.jpg"),
            captions.end())
      << ::testing::PrintToString(captions);
}

// A menu opened and closed leaves its item count in the log, no address.
TEST_F(MenuBar, AMenuLogsItsItemCountAndNoAddress) {
  Run({Key(SDLK_ESCAPE)});
  testing::PressKey('f', alt);
  const std::string log = ReadAll(DebugLogPath());
  EXPECT_NE(log.find("ExecMenu 23 items at "), std::string::npos);
  testing::ExpectNoAddresses(log);
  EXPECT_FALSE(overran);
}

int32_t openedtool = 0;
void OpenTestLayerWindow() {
  openedtool = OpenWindow(700, 100, 900, 300, "Layers", wftoplayer | wfclose);
  windowmemory[wmLayerWindow].window = openedtool;
}
void OpenTestNavigator() {
  openedtool = OpenWindow(700, 400, 900, 600, "Navigator", wftoplayer | wfclose);
  windowmemory[wmNavigatorWindow].window = openedtool;
}

TEST_F(MenuBar, ToolWindowsSavedOpenReopenAndSavedCollapsedReopenCollapsed) {
  const twindowmemory layers = windowmemory[wmLayerWindow],
                      navigator = windowmemory[wmNavigatorWindow];
  tooldialogopeners[wmLayerWindow] = OpenTestLayerWindow;
  tooldialogopeners[wmNavigatorWindow] = OpenTestNavigator;
  windowmemory[wmLayerWindow] = {700, 100, 900, 300, 1, 1, 1, 0};
  windowmemory[wmNavigatorWindow] = {700, 400, 900, 600, 0, 1, 1, 0};
  OpenDialogs();
  const int32_t w = windowmemory[wmLayerWindow].window;
  ASSERT_NE(w, 0) << "the window saved open is open again";
  EXPECT_NE(windows[w].collapsed, 0) << "and collapsed, as it was saved";
  EXPECT_EQ(windowmemory[wmNavigatorWindow].window, 0) << "closed stays closed, collapsed or not";
  tooldialogopeners[wmLayerWindow] = tooldialogopeners[wmNavigatorWindow] = nullptr;
  windowmemory[wmLayerWindow] = layers;
  windowmemory[wmNavigatorWindow] = navigator;
}

TEST_F(MenuBar, WindowMenuShowsAndHidesTheWorkspacesPanel) {
  const twindowmemory kept = windowmemory[wmWorkspaceWindow];
  windowmemory[wmWorkspaceWindow] = twindowmemory{};
  auto caption = [] {
    tmenu* menu = BuildMenuTable(windowmenu);
    const std::string text = menu->items[15].caption;
    FreeMenuTree(menu);
    return text;
  };
  EXPECT_EQ(caption(), "Show workspaces");
  EXPECT_TRUE(RunMenuItem(windowmenu, 16));
  ASSERT_NE(WorkspacesWindowId, 0);
  EXPECT_EQ(windowmemory[wmWorkspaceWindow].window, WorkspacesWindowId);
  EXPECT_EQ(caption(), "Hide workspaces");
  EXPECT_TRUE(RunMenuItem(windowmenu, 16));
  EXPECT_EQ(WorkspacesWindowId, 0);
  EXPECT_EQ(windowmemory[wmWorkspaceWindow].open, 0);
  windowmemory[wmWorkspaceWindow] = kept;
}

// The brush and pattern panels have rows of their own beside the pickers'
// rows, which open the pickers under the bar and nothing else.
TEST_F(MenuBar, WindowMenuShowsAndHidesTheBrushAndPatternPanels) {
  const twindowmemory brushes = windowmemory[wmBrushWindow],
                      patterns = windowmemory[wmPatternWindow];
  windowmemory[wmBrushWindow] = windowmemory[wmPatternWindow] = twindowmemory{};
  const struct {
    int32_t id;
    const int32_t* window;
    const char* title;
    const char* show;
    const char* hide;
  } cases[] = {
      {22, &BrushWindowId, "Brushes", "Show brushes panel", "Hide brushes panel"},
      {23, &PatternWindowId, "Patterns", "Show patterns panel", "Hide patterns panel"},
  };
  for (const auto& c : cases) {
    auto caption = [&] {
      tmenu* menu = BuildMenuTable(windowmenu);
      const tmenuitem& item = menu->items[size_t(c.id - 1)];
      const std::string text = item.caption;
      EXPECT_EQ(item.flags & midisabled, 0) << c.id;
      FreeMenuTree(menu);
      return text;
    };
    ASSERT_EQ(*c.window, 0);
    EXPECT_EQ(caption(), c.show);
    EXPECT_TRUE(RunMenuItem(windowmenu, c.id));
    ASSERT_NE(*c.window, 0) << c.title;
    EXPECT_EQ(windows[*c.window].title, c.title);
    EXPECT_EQ(caption(), c.hide);
    EXPECT_TRUE(RunMenuItem(windowmenu, c.id));
    EXPECT_EQ(*c.window, 0) << c.title;
    EXPECT_EQ(caption(), c.show);
  }
  windowmemory[wmBrushWindow] = brushes;
  windowmemory[wmPatternWindow] = patterns;
}

// The Image menu: the size items run with an image, named with their keys.
TEST_F(MenuBar, ImageMenuOffersTheSizeDialogs) {
  EXPECT_FALSE(RunMenuItem(imagemenu, 8)) << "Image size needs an image";
  const int32_t id = ActiveDocument();
  tmenu* menu = BuildMenuTable(imagemenu);
  EXPECT_EQ(menu->items[7].caption, "Image size");
  EXPECT_EQ(menu->items[7].flags & midisabled, 0);
  EXPECT_EQ(menu->items[7].shortcut, "Alt+Ctrl+I");
  EXPECT_EQ(menu->items[8].flags & midisabled, 0);
  EXPECT_EQ(menu->items[13].caption, "Histogram");
  EXPECT_EQ(menu->items[13].flags & midisabled, 0);
  EXPECT_EQ(menu->items[20].caption, "Calculations");
  EXPECT_EQ(menu->items[20].flags & midisabled, 0) << "calculations are built";
  FreeMenuTree(menu);
  EXPECT_TRUE(RunMenuItem(imagemenu, 9));
  ASSERT_NE(imagesizestate.window, 0);
  EXPECT_EQ(imagesizestate.image, id);
  EXPECT_EQ(imagesizestate.canvas, 1);
  CloseImageSizeDialog();
  images[id].modified = 0;  // closing it at the end asks nothing
}

// The Layer and Animation menus: ids by base and position, and each
// condition against a still image of one and of three layers, an
// animation on its first and its last frame, and a layer with a mask.
TEST_F(MenuBar, LayerAndAnimationConditionsFollowTheStack) {
  for (const tmenutable* t : {&layermenu_table, &animationmenu}) {
    int32_t level = -1, position = 0;
    for (size_t i = 0; i < t->rowcount; ++i) {
      const int32_t id = t->rows[i].id;
      const int32_t base = id < 100 ? 0 : id / 100 * 100;
      position = base == level ? position + 1 : 1;
      level = base;
      EXPECT_EQ(id, base + position);
    }
  }
  const int32_t id = ActiveDocument();
  timage& img = images[id];
  while (img.layercount < 3) ASSERT_NE(0, CreateLayer(id, img.width, img.height, 0, 0, 0, 0));
  struct tstate {
    const char* name;
    int32_t layers, current, animation, mask;
    const char* holds;  // one letter per condition below: y or n
  };
  const tmenucondition conditions[] = {
      mcanimation, mcframes2, mcnotfirst, mcnotlast, mclayers2, mcstack2,  mcbelow, mcnomask,
      mcmask,      mcmaskoff, mcmaskon,   mcstill,   mceffects, mccontent, mctext,  mceffectable};
  const tstate states[] = {
      {"one layer", 1, 1, 0, 0, "nnnnnnnynnnynnny"},
      {"three layers", 3, 2, 0, 0, "nnnnyyyynnnynnny"},
      {"first frame", 3, 1, 1, 0, "yynyynnnnnnnnnny"},
      {"last frame", 3, 3, 1, 0, "yyynynnnnnnnnnny"},
      {"masked", 3, 1, 0, 1, "nnnnyynnyynynnny"},
  };
  const int32_t count = img.layercount;
  for (const tstate& st : states) {
    img.layercount = st.layers;
    img.currentlayer = st.current;
    img.animation = st.animation;
    Layer(img, st.current).maskpresent = st.mask;
    Layer(img, st.current).maskenabled = 0;
    for (size_t c = 0; c < std::size(conditions); ++c)
      EXPECT_EQ(st.holds[c] == 'y', MenuConditionHolds(conditions[c])) << st.name << " " << c;
    Layer(img, st.current).maskpresent = 0;
  }
  img.layercount = count;
  img.animation = 0;
  img.currentlayer = 1;
  tmenu* menu = BuildMenuTable(layermenu_table);
  EXPECT_EQ(menu->items[0].shortcut, "Shift+Ctrl+N");
  EXPECT_EQ(menu->items[3].flags & midisabled, 0) << "Remove layer with three layers";
  FreeMenuTree(menu);
  img.modified = 0;
}

}  // namespace
}  // namespace tobra
