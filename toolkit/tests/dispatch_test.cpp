// Click dispatch driven by scripted sessions: buttons and the close box,
// raising, number-field arrows, sliders, keyboard field navigation, check
// boxes, option lists and the modal rule.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include "platform/screen/os_events.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/menus.h"
#include "toolkit/tests/desktop_support.h"
#include "toolkit/tests/interaction_support.h"

namespace tobra {
namespace {

using Dispatch = InteractionTest;

// A framed window at (100, 100); its client area starts at (104, 119).
int32_t Framed(int32_t flags = wfclose) { return OpenWindow(100, 100, 400, 300, "dialog", flags); }

void Click(int32_t window, int32_t x, int32_t y, std::vector<tstep> then = {}) {
  PressAt(x, y);
  then.push_back(Up(x, y));
  Script(std::move(then));
  DispatchWindowClick(window);
  mousebuttons[0] = 0;
}

TEST_F(Dispatch, ButtonsLeaveTheirRecordNumberAndTheCloseBox255) {
  const int32_t w = Framed();
  const trect c = ClientRect(w);
  BeginControls();
  AddLabel(5, 5, "one", TextColor, 0);
  AddLabel(5, 20, "two", TextColor, 0);
  AddLabel(5, 35, "three", TextColor, 0);
  AddButton(10, 60, 70, 77, "Fourth", 0);
  AddLabel(5, 90, "five", TextColor, 0);
  AddButton(80, 60, 140, 77, "Sixth", 0);
  AddButton(150, 60, 210, 77, "Off", 0x8000);
  EndControls(w);
  DrawWindow(w);
  Click(w, c.x1 + 20, c.y1 + 65);
  EXPECT_EQ(clickedcontrol, 4);
  Click(w, c.x1 + 100, c.y1 + 65);
  EXPECT_EQ(clickedcontrol, 6);
  PressAt(c.x1 + 100, c.y1 + 65);
  Script({Move(700, 700), Up(700, 700)});
  DispatchWindowClick(w);
  EXPECT_EQ(clickedcontrol, 0) << "released outside";
  Click(w, c.x1 + 160, c.y1 + 65);
  EXPECT_EQ(clickedcontrol, 0) << "a disabled button is never hit";
  // The close button is the right-most title slot.
  Click(w, 400 - 5 - 5, 100 + 10);
  EXPECT_EQ(clickedcontrol, 255);
  EXPECT_EQ(closedwindow, w);
  EXPECT_EQ(windows[w].inuse, 0);
  EXPECT_FALSE(ScriptOverran());
}

TEST_F(Dispatch, AClickOnNoControlRaisesTheWindow) {
  const int32_t a = Framed(0);
  const int32_t b = OpenWindow(200, 150, 500, 350, "other", 0);
  BeginControls();
  AddLabel(5, 5, "label", TextColor, 0);
  EndControls(a);
  ASSERT_GT(windows[b].z, windows[a].z);
  Click(a, 150, 250);
  EXPECT_GT(windows[a].z, windows[b].z);
  EXPECT_EQ(windows[a].z, MaxWindowZ());
}

TEST_F(Dispatch, IntFieldArrowsStepWithinTheRangeAndTheValueIsClamped) {
  const int32_t w = Framed(0);
  const trect c = ClientRect(w);
  int32_t value = 20;
  BeginControls();
  AddIntField(10, 10, 80, 27, &value, 10, 20, 0);
  EndControls(w);
  DrawWindow(w);
  const int32_t ax = c.x1 + 80 - 5;
  Click(w, ax, c.y1 + 10 + 4, {Advance(300), Idle()});
  EXPECT_EQ(value, 20) << "the up arrow at the maximum steps by 0";
  value = 12;
  // The down arrow held: one step, then one a turn after 100 ms.
  Click(w, ax, c.y1 + 10 + 12, {Advance(150), Idle(), Advance(150), Idle(), Advance(150)});
  EXPECT_EQ(value, 10) << "never below the minimum";
}

TEST_F(Dispatch, SlidersJumpToThePressAndFollowTheDrag) {
  const int32_t w = Framed(0);
  const trect c = ClientRect(w);
  int32_t value = 0;
  BeginControls();
  AddIntSlider(10, 110, 50, &value, 0, 100);  // 101 pixels
  EndControls(w);
  DrawWindow(w);
  const int32_t x1 = c.x1 + 10, y = c.y1 + 52;
  Click(w, x1 + 50, y);
  EXPECT_EQ(value, 50);
  PressAt(x1 + 50, y);
  Script({Move(x1 + 200, y), Up(x1 + 200, y)});
  DispatchWindowClick(w);
  EXPECT_EQ(value, 100) << "clamped to the maximum";
  EXPECT_FALSE(ScriptOverran());
}

// The calls of a slider's procedure: its flag and the window's draws so far.
std::vector<std::pair<int32_t, int32_t>> slidercalls;
int32_t sliderdraws = 0;

TEST_F(Dispatch, AnIntSliderProcedureGetsItsFlagBeforeAndAfterEachRedraw) {
  const int32_t w = Framed(0);
  const trect c = ClientRect(w);
  int32_t value = 0;
  slidercalls.clear();
  sliderdraws = 0;
  BeginControls();
  AddDrawArea(0, 0, 5, 5, [](int32_t, int32_t, int32_t, int32_t) { ++sliderdraws; });
  AddIntSliderProc(
      10, 110, 50, &value, 0, 100,
      [](int32_t flag) { slidercalls.emplace_back(flag, sliderdraws); }, 0);
  EndControls(w);
  const int32_t x1 = c.x1 + 10, y = c.y1 + 52;
  // On the knob: two moves, then the release.
  PressAt(x1, y);
  Script({Move(x1 + 20, y), Move(x1 + 40, y), Up(x1 + 40, y)});
  DispatchWindowClick(w);
  EXPECT_EQ(value, 40);
  ASSERT_EQ(slidercalls.size(), 6u) << "a pair for each move and one at the end";
  for (size_t i = 0; i < slidercalls.size(); i += 2) {
    EXPECT_EQ(slidercalls[i].first, 1) << i;
    EXPECT_EQ(slidercalls[i + 1].first, 0) << i;
    EXPECT_LT(slidercalls[i].second, slidercalls[i + 1].second) << "a redraw between " << i;
  }
  EXPECT_FALSE(ScriptOverran());
}

TEST_F(Dispatch, TabMovesToTheNextFieldAndCheckBoxesToggle) {
  const int32_t w = Framed(0);
  const trect c = ClientRect(w);
  tshortstring a, b, d;
  SetShortString(a, "a");
  SetShortString(b, "b");
  SetShortString(d, "d");
  int32_t check = 0;
  BeginControls();
  AddEditField(10, 10, 150, 27, &a, 0x100);
  AddEditField(10, 40, 150, 57, &b, 0x100);
  AddEditField(10, 70, 150, 87, &d, 0x100);
  AddCheckBox(10, 100, &check, "Check", 0);
  EndControls(w);
  DrawWindow(w);
  // A click into the first field, Tab, then a letter replaces the second.
  PressAt(c.x1 + 140, c.y1 + 15);
  Script({Up(c.x1 + 140, c.y1 + 15), Key(SDLK_TAB), Idle(), Key('x', 'x'), Key(SDLK_RETURN)});
  DispatchWindowClick(w);
  EXPECT_EQ(ShortString(a), "a");
  EXPECT_EQ(ShortString(b), "x");
  EXPECT_EQ(ShortString(d), "d");
  // Shift+Tab from the first field goes nowhere.
  PressAt(c.x1 + 140, c.y1 + 15);
  Script({Up(c.x1 + 140, c.y1 + 15), Key(SDLK_TAB, 0, KMOD_LSHIFT)});
  DispatchWindowClick(w);
  Click(w, c.x1 + 12, c.y1 + 102);
  EXPECT_EQ(check, 1);
  Click(w, c.x1 + 12, c.y1 + 102);
  EXPECT_EQ(check, 0);
  EXPECT_FALSE(ScriptOverran());
}

TEST_F(Dispatch, OptionListsStoreTheChosenIdAndEscapeKeepsTheValue) {
  const int32_t w = Framed(0);
  const trect c = ClientRect(w);
  NewMenuFrom(10);
  AddMenuItem("Ten+1", 0);
  AddMenuItem("Ten+2", 0);
  tmenu* menu = CurrentMenu();
  int32_t value = 11;
  BeginControls();
  AddOptionList(10, 10, 150, 29, menu, &value);
  EndControls(w);
  DrawWindow(w);
  Click(w, c.x1 + 50, c.y1 + 15, {Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_RETURN)});
  EXPECT_EQ(value, 12);
  EXPECT_EQ(menu->x2 - menu->x1 + 1, 140) << "the menu is as wide as the list";
  Click(w, c.x1 + 50, c.y1 + 15, {Key(SDLK_DOWN), Key(SDLK_ESCAPE)});
  EXPECT_EQ(value, 12);
  EXPECT_FALSE(ScriptOverran());
  FreeMenu(menu);
}

int32_t okpresses = 0;

// While a field is edited, one click on a button ends the edit and presses
// the button, also a quick click whose release the pump took in with its
// press. Enter and Escape end the edit and come back as the dialog's own
// Return (its default button) and Escape (its close box).
TEST_F(Dispatch, AClickOrAReturnWhileAFieldIsEditedEndsTheEditAndActs) {
  const int32_t w = Framed();
  const trect c = ClientRect(w);
  tshortstring name;
  SetShortString(name, "old");
  okpresses = 0;
  BeginControls();
  AddEditField(10, 10, 150, 27, &name, editshortstring);
  AddProcButton(
      10, 60, 70, 77, "OK", [] { ++okpresses; }, 0);
  EndControls(w);
  DrawWindow(w);
  const int32_t fx = c.x1 + 140, fy = c.y1 + 15, okx = c.x1 + 40, oky = c.y1 + 68;
  const auto quickclick = [=] {
    Down(okx, oky)();
    Up(okx, oky)();
  };
  for (const bool quick : {true, false}) {
    SCOPED_TRACE(quick ? "quick click" : "held click");
    okpresses = 0;
    PressAt(fx, fy);
    Script(quick ? std::vector<tstep>{Up(fx, fy), Key('n', 'n'), quickclick}
                 : std::vector<tstep>{Up(fx, fy), Key('n', 'n'), Down(okx, oky), Up(okx, oky)});
    DispatchWindowClick(w);
    EXPECT_EQ(ShortString(name), "n");
    EXPECT_EQ(okpresses, 1) << "the click that ended the edit pressed OK";
    EXPECT_FALSE(KeyPending());
    SetShortString(name, "old");
  }
  okpresses = 0;
  PressAt(fx, fy);
  Script({Up(fx, fy), Key('m', 'm'), Key(SDLK_RETURN)});
  DispatchWindowClick(w);
  EXPECT_EQ(ShortString(name), "m");
  EXPECT_EQ(okpresses, 0);
  ASSERT_TRUE(KeyPending()) << "Enter is handed on";
  int32_t symbol = 0, character = 0, modifiers = 0;
  uint8_t charbyte = 0;
  ReadKeyRecord(symbol, character, modifiers, charbyte);
  EXPECT_EQ(symbol, SDLK_RETURN);
  EXPECT_TRUE(DispatchWindowKey(w, symbol));
  EXPECT_EQ(okpresses, 1) << "as the main loop serves it: the default button";
  PressAt(fx, fy);
  Script({Up(fx, fy), Key('z', 'z'), Key(SDLK_ESCAPE)});
  DispatchWindowClick(w);
  EXPECT_EQ(ShortString(name), "m") << "the edit is discarded";
  EXPECT_EQ(windows[w].inuse, 1);
  ASSERT_TRUE(KeyPending());
  EXPECT_TRUE(DispatchWindowKey(w, ReadKey()));
  EXPECT_EQ(windows[w].inuse, 0) << "Escape then does what the close box does";
  EXPECT_FALSE(ScriptOverran());
}

// A window without buttons, or a panel, keeps the old rule: Enter only
// ends the edit.
TEST_F(Dispatch, EnterInAFieldOfAPanelOnlyEndsTheEdit) {
  for (const int32_t flags : {int32_t(0), wftoplayer | wfclose}) {
    int32_t w = Framed(flags);
    const trect c = ClientRect(w);
    tshortstring name;
    BeginControls();
    AddEditField(10, 10, 150, 27, &name, editshortstring);
    if (flags != 0)
      AddProcButton(
          10, 60, 70, 77, "OK", [] { ++okpresses; }, 0);
    EndControls(w);
    DrawWindow(w);
    PressAt(c.x1 + 140, c.y1 + 15);
    Script({Up(c.x1 + 140, c.y1 + 15), Key('a', 'a'), Key(SDLK_RETURN)});
    DispatchWindowClick(w);
    EXPECT_EQ(ShortString(name), "a");
    EXPECT_FALSE(KeyPending()) << flags;
    CloseWindow(w);
  }
}

// A window with keys of its own still closes with Escape, unless its key
// table takes Escape.
TEST_F(Dispatch, EscapeClosesAWindowWithAKeyProcedure) {
  int32_t w = Framed();
  windows[w].keyproc = [](int32_t, int32_t) {};
  AddWindowKey(w, SDLK_UP);
  EXPECT_FALSE(DispatchWindowKey(w, SDLK_RETURN));
  EXPECT_TRUE(DispatchWindowKey(w, SDLK_ESCAPE));
  EXPECT_EQ(windows[w].inuse, 0);
  w = Framed();
  windows[w].keyproc = [](int32_t, int32_t) {};
  AddWindowKey(w, SDLK_ESCAPE);
  EXPECT_FALSE(DispatchWindowKey(w, SDLK_ESCAPE)) << "its own Escape";
  EXPECT_EQ(windows[w].inuse, 1);
}

// A drop list opens from a click anywhere on it, not only on its arrow,
// also from a quick click whose release one pump took in with its press.
TEST_F(Dispatch, AQuickClickOnTheBodyOfADropListOpensIt) {
  const int32_t w = Framed(0);
  const trect c = ClientRect(w);
  NewMenuFrom(10);
  AddMenuItem("Ten+1", 0);
  AddMenuItem("Ten+2", 0);
  tmenu* menu = CurrentMenu();
  int32_t value = 11;
  BeginControls();
  AddOptionList(10, 10, 150, 29, menu, &value);
  EndControls(w);
  DrawWindow(w);
  for (const int32_t x : {c.x1 + 20, c.x1 + 100}) {
    value = 11;
    PushMotion(x, c.y1 + 15);
    PushButton(true, x, c.y1 + 15);
    PushButton(false, x, c.y1 + 15);
    Script({Key(SDLK_DOWN), Key(SDLK_DOWN), Key(SDLK_RETURN)});
    DispatchWindowClick(w);
    EXPECT_EQ(value, 12) << x - c.x1;
  }
  EXPECT_FALSE(ScriptOverran());
  FreeMenu(menu);
}

TEST_F(Dispatch, WhileAModalWindowIsActiveOtherWindowsTakeNoClicks) {
  const int32_t under = Framed(0);
  int32_t value = 0;
  BeginControls();
  AddCheckBox(10, 10, &value, "Under", 0);
  EndControls(under);
  OpenWindow(500, 400, 700, 500, "modal", wfmodal);
  const trect c = ClientRect(under);
  Click(under, c.x1 + 12, c.y1 + 12);
  EXPECT_EQ(value, 0);
}

TEST_F(Dispatch, WindowKeysCloseFocusAndPress) {
  const int32_t w = Framed();
  BeginControls();
  AddButton(10, 60, 70, 77, "One", 0);
  AddButton(80, 60, 140, 77, "Two", 0);
  EndControls(w);
  DrawWindow(w);
  EXPECT_EQ(windows[w].focusbutton, 1);
  EXPECT_TRUE(DispatchWindowKey(w, SDLK_RIGHT));
  EXPECT_TRUE(DispatchWindowKey(w, SDLK_RIGHT));
  EXPECT_EQ(windows[w].focusbutton, 2) << "kept within the buttons";
  Script({});
  EXPECT_TRUE(DispatchWindowKey(w, SDLK_RETURN));
  EXPECT_EQ(clickedcontrol, 2);
  EXPECT_FALSE(DispatchWindowKey(w, SDLK_a));
  EXPECT_TRUE(DispatchWindowKey(w, SDLK_ESCAPE));
  EXPECT_EQ(windows[w].inuse, 0);
}

}  // namespace
}  // namespace tobra
