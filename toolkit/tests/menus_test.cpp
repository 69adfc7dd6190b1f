// Menu records and builders, and ExecMenu driven by scripted sessions:
// keys, clicks, submenus, menu-bar navigation, placement and scrolling.
#include <gtest/gtest.h>

#include "platform/screen/os_events.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "toolkit/tests/interaction_support.h"

namespace tobra {
namespace {

using Menus = InteractionTest;

// Starts a new menu at the given base and leaves it under construction, so an AddMenuItem after
// the call still appends to it. The caller owns the menu and frees it.
tmenu* Build(std::initializer_list<const char*> captions, int32_t base = 0) {
  NewMenuFrom(base);
  for (const char* c : captions) AddMenuItem(c, 0);
  return CurrentMenu();
}

TEST_F(Menus, IdsAreBasePlusPositionAndFollowTheBase) {
  tmenu* m = Build({"a", "b", "c"}, 100);
  // Build left m as the current menu, so this lands in m as its fourth item, with the id 100 + 4.
  AddMenuItem("", miseparator);
  EXPECT_EQ(m->items[0].id, 101);
  EXPECT_EQ(m->items[2].id, 103);
  EXPECT_EQ(m->items[3].id, 104) << "separators take their position's id";
  // Changing the base renumbers the items already present: position 4 goes from 104 to 504.
  SetMenuBase(m, 500);
  EXPECT_EQ(m->items[0].id, 501);
  EXPECT_EQ(m->items[3].id, 504);
  AddCheckItem("check", true, midisabled);
  EXPECT_EQ(m->items[4].flags, 0x8020);
  EXPECT_EQ(m->items[4].checked, 1);
  // Over-long texts are cut rather than refused: 70 characters of caption become 63, 300 of hint
  // 255 and 40 of shortcut 31.
  AddMenuItemKey(std::string(70, 'x'), std::string(300, 'h'), std::string(40, 's'), 0);
  EXPECT_EQ(m->items[5].caption.size(), 63u);
  EXPECT_EQ(m->items[5].hint.size(), 255u);
  EXPECT_EQ(m->items[5].shortcut.size(), 31u);
  // FreeMenu clears the pointer it is given, and because m is also the menu under construction,
  // CurrentMenu has to become null with it.
  FreeMenu(m);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(CurrentMenu(), nullptr) << "the freed menu is no longer under construction";
  // With no menu under construction the item is dropped and error 666 recorded. The count is
  // asserted first, so that the element read next exists.
  AddMenuItem("orphan", 0);
  ASSERT_EQ(runtimeerrors.size(), 1u);
  EXPECT_EQ(runtimeerrors[0], 666);
}

// Positions count from 1. Open takes O, so Options falls back to its second letter, P at position
// 2. A caption without letters, such as 12-3, gets an empty letter and position 0.
TEST_F(Menus, AcceleratorsTakeTheFirstFreeLetter) {
  struct tcase {
    std::vector<const char*> captions;
    std::vector<std::pair<std::string, int32_t>> expected;
  } cases[] = {
      {{"Open", "Options", "Save", "Exit"}, {{"O", 1}, {"P", 2}, {"S", 1}, {"E", 1}}},
      {{"Open", "On"}, {{"O", 1}, {"N", 2}}},
      {{"12-3", "Zoom"}, {{"", 0}, {"Z", 1}}},
  };
  for (const tcase& c : cases) {
    NewMenu();
    for (const char* s : c.captions) AddMenuItem(s, 0);
    // The caption still has unused letters, such as A and R, so an empty accelerator here follows
    // from the item's kind and not from a lack of letters. It is added last, which is why back()
    // finds it.
    AddMenuItem("Separator", miseparator);
    tmenu* m = CurrentMenu();
    AssignMenuAccelerators(m);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ((*m->accelerators)[i].letter, c.expected[i].first) << c.captions[i];
      EXPECT_EQ((*m->accelerators)[i].position, c.expected[i].second) << c.captions[i];
    }
    EXPECT_TRUE(m->accelerators->back().letter.empty()) << "a separator never gets one";
    FreeMenu(m);
  }
}

TEST_F(Menus, DrawnCaptionsUnderlineTheAcceleratorAndOnlyLetterKeysMatch) {
  tmenu* m = Build({"Open", "Options"});
  AssignMenuAccelerators(m);
  std::string caption;
  // MenuItemCaption counts items from 1 while the accelerators vector counts from 0, so item 2 and
  // element [1] are the same item. The mark goes in behind the letter: position 2 in Options gives
  // "Op~tions".
  MenuItemCaption(m, 2, caption);
  EXPECT_EQ(caption, "Op~tions");
  EXPECT_TRUE(MatchAccelerator('p', (*m->accelerators)[1]));
  EXPECT_FALSE(MatchAccelerator('P', (*m->accelerators)[1])) << "only the letter keys a..z";
  FreeMenu(m);
}

TEST_F(Menus, TitleSearchPrefersTheDirectItemAndTreesFreeDeepestFirst) {
  // The tree is built from the inside out, because starting a menu replaces the current one: deep
  // is finished before sub, and sub before top.
  tmenu* deep = Build({"deep"}, 300);
  NewMenuFrom(200);
  AddMenuItem("sub 7", 0);
  AddSubMenu("deeper", deep, 0);
  tmenu* sub = CurrentMenu();
  // Overwrites the id 201, so that 7 occurs twice in the tree: here and at the seventh position of
  // top.
  sub->items[0].id = 7;
  NewMenu();
  AddSubMenu("first", sub, 0);
  for (int i = 0; i < 6; ++i) AddMenuItem("pad", 0);
  tmenu* top = CurrentMenu();  // item 7 is a direct "pad"
  top->items[6].caption = "direct 7";
  // The submenu hangs on the first item of top, so a search that went down into it before
  // finishing the top level would answer "sub 7".
  EXPECT_EQ(MenuItemTitle(7, top), "direct 7");
  EXPECT_EQ(MenuItemTitle(301, top), "deep");
  EXPECT_EQ(MenuItemTitle(999, top), "");
  EXPECT_EQ(MenuItemTitle(1, nullptr), "");
  tmenu* copy = CreateMenuCopy(top);
  EXPECT_EQ(copy->items[0].submenu, sub) << "a copy shares its submenus";
  // Only the copy itself may go here. Its submenu pointers are the ones top holds, and
  // FreeMenuTree(top) still has to free those.
  FreeMenu(copy);
  FreeMenuTree(top);
  EXPECT_EQ(top, nullptr);
  tmenu* empty = Build({});
  tmenu* emptycopy = CreateMenuCopy(empty);
  EXPECT_EQ(emptycopy->count, 0);
  EXPECT_TRUE(emptycopy->items.empty());
  FreeMenu(empty);
  FreeMenu(emptycopy);
}

// Runs the menu at (x, y) under the script; the menu is freed afterwards.
int32_t RunMenu(tmenu* m, std::vector<tstep> steps, int32_t x = 200, int32_t y = 200,
                int32_t flags = emraised) {
  // The steps must be in place before ExecMenu, which returns only when the menu is left. The menu
  // stays with the caller, who may run it again.
  Script(std::move(steps));
  // A start value that none of the tests expects, so a result left unwritten shows up.
  int32_t result = 12345;
  ExecMenu(x, y, m, result, flags);
  EXPECT_FALSE(ScriptOverran());
  return result;
}

TEST_F(Menus, KeysChooseSkipAndLeave) {
  // The result is the chosen id, or -1 after Escape. The signal is what menubarsignal holds
  // afterwards: -1 when Left ended the menu, 1 when Right did, otherwise 0.
  struct tcase {
    const char* name;
    std::vector<tstep> keys;
    int32_t result;
    int32_t signal;
  } cases[] = {
      {"Down from none reaches item 1", {Key(SDLK_DOWN), Key(SDLK_RETURN)}, 1, 0},
      {"Down skips disabled and separators",
       {Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_RETURN)},
       4,
       0},
      {"Down stops on a trailing disabled item, where Enter does nothing",
       {Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_RETURN),
        Key(SDLK_UP), Key(SDLK_RETURN)},
       4,
       0},
      {"Escape", {Key(SDLK_ESCAPE)}, -1, 0},
      {"Left", {Key(SDLK_LEFT)}, -1, -1},
      {"Right on a plain item", {Key(SDLK_DOWN), Key(SDLK_RIGHT)}, 0, 1},
      {"an accelerator letter acts as Enter", {Key('b', 'b')}, 4, 0},
      {"a disabled item's letter chooses nothing", {Key('d', 'd'), Key(SDLK_ESCAPE)}, -1, 0},
  };
  for (tcase& c : cases) {
    NewMenu();
    AddMenuItem("Alpha", 0);
    AddMenuItem("Disabled", midisabled);
    AddMenuItem("", miseparator);
    AddMenuItem("Beta", 0);
    // Items 1 and 4 can be chosen. The third Down moves from 4 to this one, the fourth finds
    // nothing further, and Up returns to 4.
    AddMenuItem("Gone", midisabled);
    tmenu* m = CurrentMenu();
    // The letter cases need emaccelerators, which RunMenu does not pass by default. The keys are
    // moved out, so each case can run only once.
    EXPECT_EQ(RunMenu(m, std::move(c.keys), 200, 200, emraised | emaccelerators), c.result)
        << c.name;
    EXPECT_EQ(menubarsignal, c.signal) << c.name;
    EXPECT_EQ(WindowAtPoint(210, 210), 0) << c.name << ": the menu window is closed";
    FreeMenu(m);
  }
}

TEST_F(Menus, SubmenusOpenByKeyAndEscapeReturnsToTheParent) {
  tmenu* sub = Build({"Inner one", "Inner two"}, 100);
  NewMenu();
  AddMenuItem("Plain", 0);
  // More is item 2, so two Downs reach it and Right then opens the submenu.
  AddSubMenu("More", sub, 0);
  tmenu* top = CurrentMenu();
  // Into the submenu, back out with Escape, in again, choose its second item.
  const int32_t r =
      RunMenu(top, {Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_RIGHT), Key(SDLK_ESCAPE),
                    Key(SDLK_RIGHT), Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_RETURN)});
  EXPECT_EQ(r, 102) << "a submenu's item returns its own id through the parent";
  // Right sets the signal on a plain item; here it opened a submenu, so nothing is left for a menu
  // bar.
  EXPECT_EQ(menubarsignal, 0);
  FreeMenuTree(top);
}

// Escape closes a submenu that the pointer opened by resting on its item;
// it stays closed while the pointer rests there, so a second Escape leaves
// the menu. Moving off the item and back opens it again.
TEST_F(Menus, EscapeKeepsASubmenuOpenedByThePointerClosed) {
  tmenu* sub = Build({"Inner one", "Inner two"}, 100);
  NewMenu();
  AddMenuItem("Plain", 0);
  AddSubMenu("More", sub, 0);
  tmenu* top = CurrentMenu();
  const int32_t keptx = mousex, kepty = mousey;  // the next test's pointer
  // Rows inside the two items: 5 rows of edge, 15 for each item above, and 4 into the item itself,
  // giving 224 for More and 209 for Plain.
  const int32_t more = 200 + 5 + 15 + 4, plain = 200 + 5 + 4;
  // The first Escape closes the submenu and two ticks on More leave it closed. Going to Plain and
  // back opens it again, the next Escape closes it, and the last one leaves the menu.
  const int32_t r =
      RunMenu(top, {Move(230, more), Tick(), Key(SDLK_ESCAPE), Tick(), Tick(), Move(230, plain),
                    Tick(), Move(230, more), Tick(), Key(SDLK_ESCAPE), Tick(), Key(SDLK_ESCAPE)});
  EXPECT_EQ(r, menuescaped) << "the second Escape left the menu";
  EXPECT_EQ(top->window, 0);
  FreeMenuTree(top);
  mousex = keptx, mousey = kepty;
}

TEST_F(Menus, ClicksChooseAndAClickOutsideCancels) {
  tmenu* m = Build({"First", "Second", "Third"});
  // Items start 5 rows below the top and are 15 rows high.
  EXPECT_EQ(RunMenu(m, {Idle(), Idle(), Idle(), Down(230, 200 + 5 + 15 + 4), Idle(),
                        Up(230, 200 + 5 + 15 + 4)}),
            2);
  // A click outside answers 0, which callers can tell from the -1 of Escape.
  EXPECT_EQ(RunMenu(m, {Idle(), Idle(), Idle(), Down(700, 600), Up(700, 600)}), 0);
  FreeMenu(m);
}

// A press and its release taken in by one pump: a click where it was made.
tstep QuickClick(int32_t x, int32_t y) {
  // The coordinates are captured by value, because the step runs long after this function has
  // returned.
  return [=] {
    PushMotion(x, y);
    PushButton(true, x, y);
    PushButton(false, x, y);
  };
}

TEST_F(Menus, QuickClicksChooseAndCancelToo) {
  tmenu* m = Build({"First", "Second", "Third"});
  EXPECT_EQ(RunMenu(m, {Idle(), Idle(), Idle(), QuickClick(230, 200 + 5 + 15 + 4), Idle()}), 2);
  EXPECT_EQ(RunMenu(m, {Idle(), Idle(), Idle(), QuickClick(700, 600), Idle()}), 0);
  FreeMenu(m);
}

TEST_F(Menus, HeldPressChoosesOnReleaseAfterThreeTicksAndAQuickReleaseKeepsItOpen) {
  tmenu* m = Build({"First", "Second", "Third"});
  // Pointer and button are set as if the press were still down, 10 rows above the menu's top at
  // 200.
  mousex = 200;
  mousey = 190;
  mousebuttons[0] = 1;  // the press on the menu title that opened it
  EXPECT_EQ(RunMenu(m, {Move(230, 224), Tick(), Tick(), Tick(), Up(230, 224)}), 2);
  // The run before ended with a release, so the held press has to be set up again.
  mousex = 200;
  mousey = 190;
  mousebuttons[0] = 1;
  EXPECT_EQ(RunMenu(m, {Up(200, 190), Idle(), Key(SDLK_DOWN), Key(SDLK_RETURN)}), 1)
      << "released before the third tick: the menu stays for clicking";
  FreeMenu(m);
}

TEST_F(Menus, PlacementScrollingAndForcedWidth) {
  NewMenu();
  for (int i = 0; i < 100; ++i) AddMenuItem("Item", 0);
  tmenu* tall = CurrentMenu();
  RunMenu(tall, {Idle(), Idle(), Idle(), Key(SDLK_ESCAPE)}, 100, 5);
  EXPECT_EQ(tall->y1, 19) << "never above the work area";
  EXPECT_EQ(tall->y2, 748 - 5);
  EXPECT_EQ(tall->scrolling, 1);
  // The unscrolled list would end at 19 + 5 + 100 * 15 = 1524; the lower edge is 743, which leaves
  // 781 rows to scroll.
  EXPECT_EQ(tall->scrollmax, 19 + 5 + 1500 - 743);
  Script({Idle(), Idle(),
          [] {
            SDL_Event e{};
            e.type = SDL_MOUSEBUTTONDOWN;
            e.button.button = 5;  // wheel down
            SDL_PushEvent(&e);
          },
          Idle(), Idle(), Key(SDLK_ESCAPE)});
  // Puts the pointer over the menu for the wheel step, since the pushed event carries no position
  // of its own.
  mousex = 110;
  mousey = 300;
  int32_t result = 0;
  ExecMenu(100, 5, tall, result, emraised);
  EXPECT_EQ(tall->scroll, 15) << "one wheel step is one item";
  FreeMenu(tall);

  tmenu* m = Build({"A rather long caption indeed"});
  menuforcedwidth = 120;
  RunMenu(m, {Key(SDLK_ESCAPE)});
  // The forced width is global and would also apply to the next run, which has to use the menu's
  // natural width.
  menuforcedwidth = 0;
  EXPECT_EQ(m->x2 - m->x1 + 1, 119);
  RunMenu(m, {Key(SDLK_ESCAPE)}, 1010, 100);
  EXPECT_EQ(m->x2, 1023 - 5) << "clamped at the right edge";
  FreeMenu(m);
}

TEST_F(Menus, SubmenuOfAMenuAtTheRightEdgeOpensLeftward) {
  tmenu* sub = Build({"Inner"}, 100);
  NewMenu();
  AddSubMenu("More", sub, 0);
  tmenu* top = CurrentMenu();
  RunMenu(top, {Key(SDLK_DOWN), Key(SDLK_RIGHT), Key(SDLK_ESCAPE), Key(SDLK_ESCAPE)}, 1010, 100);
  EXPECT_EQ(top->x2, 1018);
  // The records keep their last placement after the windows have closed, so it can be compared
  // here.
  EXPECT_EQ(sub->x2, top->x1 + 8) << "its right edge at the parent's left + 8";
  FreeMenuTree(top);
}

TEST_F(Menus, OnlyAMenuItsOwnerKeepsCanBeTornOff) {
  tmenu* m = Build({"One", "Two"});
  EXPECT_EQ(RunMenu(m, {Key(SDLK_DELETE), Key(SDLK_ESCAPE)}), -1)
      << "a transient menu ignores Delete: its window would outlive it";
  // The flag alone changes what Delete does: the run ends with -2 and the window stays open, its
  // number kept in m->window.
  m->tearable = 1;
  EXPECT_EQ(RunMenu(m, {Key(SDLK_DELETE)}), -2);
  const int32_t torn = m->window;
  ASSERT_NE(torn, 0);
  EXPECT_EQ(windows[torn].title, "Image menu");
  EXPECT_EQ(windows[torn].flags, wfclose | wftoplayer);
  EXPECT_EQ(windows[torn].menu, m);
  int32_t w = torn;
  // The window goes first, because its record still points at m.
  CloseWindow(w);
  FreeMenu(m);
}

TEST_F(Menus, WindowMenuOfAMinimisedWindow) {
  const int32_t w =
      OpenWindow(100, 100, 400, 300, "doc", wfclose | wfminimise | wfmaximise | wfresizable);
  windows[w].minimised = 1;
  // Static, so that the step below can reach them without capturing anything.
  static int32_t flags[9];
  static bool seen = false;
  seen = false;
  // The menu is read while it runs (it is freed when the call returns).
  Script({Idle(),
          [] {
            for (int32_t i = 1; i <= maxwindows; ++i)
              if (windows[i].inuse != 0 && windows[i].menu != nullptr) {
                const auto* m = static_cast<const tmenu*>(windows[i].menu);
                // Bounded twice: by the nine slots of the array and by the number of items the
                // menu has.
                for (int32_t n = 0; n < 9 && n < m->count; ++n) flags[n] = m->items[n].flags;
                seen = true;
              }
          },
          Key(SDLK_ESCAPE)});
  miniwinmenu(true, w, false);
  ASSERT_TRUE(seen);
  EXPECT_EQ(flags[0], mibold) << "Restore";
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(flags[i], midisabled) << i;
  EXPECT_EQ(flags[8], 0) << "Close shows plain";
  EXPECT_FALSE(ScriptOverran());
}

}  // namespace
}  // namespace tobra
