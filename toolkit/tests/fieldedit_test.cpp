// Field editors: the number readers, and edits driven by scripted keys
// and clicks (selection, caret moves, clipboard, undo, Tab and Escape).
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include "platform/core/os_msgbox.h"
#include "platform/screen/os_clipboard.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "toolkit/fieldedit.h"
#include "toolkit/tests/interaction_support.h"

namespace tobra {
namespace {

using FieldEdit = InteractionTest;

// Blanks and a sign may come before the base mark, so "-$10" is minus hexadecimal 10, or -16. The
// limits are lopsided: -2147483648 fits in 32 bits while 2147483648 does not and is refused. A
// mark without digits, or with a digit outside its base as in "%2", is refused too.
TEST(NumberReaders, ReadIntegersInEveryBaseAndRefuseTheRest) {
  struct tcase {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"42", true, 42},
      {" \t-17", true, -17},
      {"$10", true, 16},
      {"0x1F", true, 31},
      {"%101", true, 5},
      {"&17", true, 15},
      {"-$10", true, -16},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"1-2", false, 0},
      {"", false, 0},
      {"12a", false, 0},
      {"$", false, 0},
      {"%2", false, 0},
  };
  for (const tcase& c : cases) {
    // No case expects -1, so a reader that returns without writing its result is caught. Refused
    // text must set the value to 0, not leave it alone.
    int32_t v = -1;
    EXPECT_EQ(ReadIntText(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

// The whole text has to be a number: "1e" is refused although "1" alone would read. Digits may be
// absent on one side of the point (".5", "3.") but not on both.
TEST(NumberReaders, ReadDecimalsWithExponents) {
  struct tcase {
    const char* text;
    bool ok;
    float value;
  } cases[] = {
      {"1e3", true, 1000.0f}, {"-2.5", true, -2.5f}, {".5", true, 0.5f},  {"3.", true, 3.0f},
      {"+1E-2", true, 0.01f}, {"1e", false, 0.0f},   {".", false, 0.0f},  {"1.2.3", false, 0.0f},
      {"e5", false, 0.0f},    {"", false, 0.0f},     {"7x", false, 0.0f},
  };
  for (const tcase& c : cases) {
    float v = -1;
    EXPECT_EQ(ReadFloatText(c.text, v), c.ok) << c.text;
    EXPECT_FLOAT_EQ(v, c.value) << c.text;
  }
}

constexpr int32_t X1 = 100, X2 = 300, Y1 = 100, Y2 = 115;

// Runs one editing session on a copy of the text and returns that copy. The steps must be set
// before EditTextField is called, since it returns only when the edit is over, and they must
// include something that ends it, such as Return, Escape, Tab or a press outside.
std::string Edit(std::string text, std::vector<tstep> steps, int32_t flags = 0) {
  Script(std::move(steps));
  mousex = X2;  // the press that opens the editor lies right of the text
  mousey = Y1 + 2;
  EditTextField(X1, X2, Y1, Y2, text, 0, 0xFFFFFF, flags);
  // An EXPECT is needed here, as a fatal ASSERT cannot be used in a function that returns a value.
  EXPECT_FALSE(ScriptOverran());
  return text;
}

std::vector<tstep> Enter() { return {Key(SDLK_RETURN)}; }

// An edit opens with the whole text selected, which is why many cases begin with Home or End to
// drop the selection. In the "abcd" case the caret goes to 2, Shift+Right selects c with the
// anchor at 2, and Shift+Home moves the caret to 0 with that anchor kept. So "ab" is selected and
// z leaves "zcd".
TEST_F(FieldEdit, KeysEditTheText) {
  struct tcase {
    const char* name;
    const char* start;
    std::vector<tstep> steps;
    const char* result;
  } cases[] = {
      {"a letter replaces the whole selected text", "word", Then(Type("x"), Enter()), "x"},
      {"Home, Right, Shift+Right twice selects bc",
       "abc",
       {Key(SDLK_HOME), Key(SDLK_RIGHT), Key(SDLK_RIGHT, 0, KMOD_LSHIFT),
        Key(SDLK_RIGHT, 0, KMOD_LSHIFT), Key('z', 'z'), Key(SDLK_RETURN)},
       "az"},
      {"End, Shift+Left selects c",
       "abc",
       {Key(SDLK_END), Key(SDLK_LEFT, 0, KMOD_LSHIFT), Key('z', 'z'), Key(SDLK_RETURN)},
       "abz"},
      {"Shift+Home from the end selects the whole text",
       "abc",
       {Key(SDLK_END), Key(SDLK_HOME, 0, KMOD_LSHIFT), Key('z', 'z'), Key(SDLK_RETURN)},
       "z"},
      {"Shift+End after the first letter selects the rest",
       "abc",
       {Key(SDLK_HOME), Key(SDLK_RIGHT), Key(SDLK_END, 0, KMOD_LSHIFT), Key('z', 'z'),
        Key(SDLK_RETURN)},
       "az"},
      {"Shift+Home keeps the anchor of a selection made with Shift+Right",
       "abcd",
       {Key(SDLK_HOME), Key(SDLK_RIGHT), Key(SDLK_RIGHT), Key(SDLK_RIGHT, 0, KMOD_LSHIFT),
        Key(SDLK_HOME, 0, KMOD_LSHIFT), Key('z', 'z'), Key(SDLK_RETURN)},
       "zcd"},
      {"Ctrl+Left stops right after the first word",
       "one two",
       {Key(SDLK_END), Key(SDLK_LEFT, 0, KMOD_LCTRL), Key('!', '!'), Key(SDLK_RETURN)},
       "one! two"},
      {"Backspace and Delete",
       "abcd",
       {Key(SDLK_END), Key(SDLK_BACKSPACE), Key(SDLK_HOME), Key(SDLK_DELETE), Key(SDLK_RETURN)},
       "bc"},
      {"Up in a number steps it", "41", {Key(SDLK_UP), Key(SDLK_RETURN)}, "42"},
      {"Up in a text with a letter does nothing", "41a", {Key(SDLK_UP), Key(SDLK_RETURN)}, "41a"},
      {"Escape keeps the caller's text", "keep", Then(Type("gone"), {Key(SDLK_ESCAPE)}), "keep"},
      {"a click outside keeps the edit", "old", Then(Type("new"), {Down(600, 600), Up(600, 600)}),
       "new"},
      {"Ctrl+A after a caret move selects again",
       "abc",
       {Key(SDLK_HOME), Key('a', 'a', KMOD_LCTRL), Key('q', 'q'), Key(SDLK_RETURN)},
       "q"},
  };
  // The loop variable is not const so that the steps can be moved out; each row is good for one
  // run.
  for (tcase& c : cases) EXPECT_EQ(Edit(c.start, std::move(c.steps)), c.result) << c.name;
}

// A letter of more than one byte (a French keyboard's é, on its own key or
// composed) goes in as the text tool takes it, and the caret, Backspace,
// Delete and the selection step over it whole; a number editor refuses it.
TEST_F(FieldEdit, ComposedLettersAreTypedAndEditedWhole) {
  const std::string e = "\xC3\xA9";  // é, as SDL's key record gives it: 0xE9
  // The first argument is the key and the second the character it types. The case with 0x20AC
  // passes 0 as the key, so the character alone must be enough.
  const tstep eacute = Key(233, 0xE9);
  struct tcase {
    const char* name;
    std::string start;
    std::vector<tstep> steps;
    std::string result;
  } cases[] = {
      {"é replaces the selected text", "word", {eacute, Key(SDLK_RETURN)}, e},
      {"é among plain letters",
       "",
       {Key('c', 'c'), eacute, Key('t', 't'), Key(SDLK_RETURN)},
       "c" + e + "t"},
      {"a sign from beyond Latin-1", "", {Key(0, 0x20AC), Key(SDLK_RETURN)}, "\xE2\x82\xAC"},
      {"Backspace takes the whole letter",
       "caf" + e,
       {Key(SDLK_END), Key(SDLK_BACKSPACE), Key(SDLK_RETURN)},
       "caf"},
      {"Left steps over it and Delete takes it whole",
       e + "x",
       {Key(SDLK_END), Key(SDLK_LEFT), Key(SDLK_LEFT), Key(SDLK_DELETE), Key(SDLK_RETURN)},
       "x"},
      {"Right steps over it",
       e + "b",
       {Key(SDLK_HOME), Key(SDLK_RIGHT), Key('-', '-'), Key(SDLK_RETURN)},
       e + "-b"},
      {"Shift+Left selects it whole",
       "a" + e,
       {Key(SDLK_END), Key(SDLK_LEFT, 0, KMOD_LSHIFT), Key('z', 'z'), Key(SDLK_RETURN)},
       "az"},
      {"Shift+Right selects it whole",
       e + e,
       {Key(SDLK_HOME), Key(SDLK_RIGHT, 0, KMOD_LSHIFT), Key('z', 'z'), Key(SDLK_RETURN)},
       "z" + e},
  };
  for (tcase& c : cases) EXPECT_EQ(Edit(c.start, std::move(c.steps)), c.result) << c.name;
  int32_t v = 5;
  // The 5 is selected when the editor opens, and the refused letter must leave that selection
  // alone: the 7 then replaces the 5 instead of joining it as 57 or 75.
  Script({eacute, Key('7', '7'), Key(SDLK_RETURN)});
  mousex = X2;
  EditIntValue(X1, X2, Y1, Y2, v, 0, 0xFFFFFF, 0);
  EXPECT_EQ(v, 7) << "no letter in a number";
  EXPECT_FALSE(ScriptOverran());
}

// A quick click (the release taken in by the same pump as the press)
// outside the field ends the edit like a held one, and its press is left
// for the click dispatch to answer.
TEST_F(FieldEdit, AQuickClickOutsideEndsTheEditAndLeavesItsPress) {
  // Down and Up each build a step, and the second pair of parentheses runs it at once. Both events
  // therefore come from one step, where the held click in KeysEditTheText takes two.
  EXPECT_EQ(Edit("old", Then(Type("new"), {[] {
                               Down(600, 600)();
                               Up(600, 600)();
                             }})),
            "new");
  EXPECT_EQ(editleftbypress, 1);
  int32_t x = 0, y = 0;
  EXPECT_TRUE(PeekButtonPress(1, x, y));
  EXPECT_EQ(x, 600);
  // The press is still queued after the look at it, so it is dropped before the next edit, which
  // should see just its Return.
  ForgetButtonPresses();
  EXPECT_EQ(Edit("kept", {Key(SDLK_RETURN)}), "kept");
  // The mark of the earlier press must not outlive the next edit.
  EXPECT_EQ(editleftbypress, 0);
}

TEST_F(FieldEdit, TabAsksForTheNextOrPreviousField) {
  Edit("a", {Key(SDLK_TAB)});
  EXPECT_EQ(edittabresult, 1);
  Edit("a", {Key(SDLK_TAB, 0, KMOD_LSHIFT)});
  EXPECT_EQ(edittabresult, 2);
  // Ending with Return also shows that the 2 from Shift+Tab is reset.
  Edit("a", Enter());
  EXPECT_EQ(edittabresult, 0);
}

TEST_F(FieldEdit, NumberEditorsRefuseLettersAndReadBack) {
  int32_t v = 5;
  Script(Then(Type("x1$"), Enter()));
  mousex = X2;
  EditIntValue(X1, X2, Y1, Y2, v, 0, 0xFFFFFF, 0);
  EXPECT_EQ(v, 0) << "x refused, then 1$ reads as nothing";
  Script(Then(Type("$10"), Enter()));
  EditIntValue(X1, X2, Y1, Y2, v, 0, 0xFFFFFF, 0);
  EXPECT_EQ(v, 16);
  float f = 0.26f;
  // Unlike a text edit, a cancelled float edit still writes to the caller's variable: 0.26 is
  // shown with one decimal as 0.3, and that comes back.
  Script({Key(SDLK_ESCAPE)});
  EditFloatValue(X1, X2, Y1, Y2, f, 0, 0xFFFFFF, 0);
  EXPECT_FLOAT_EQ(f, 0.3f) << "a cancelled edit keeps the value as shown";
  Script(Then(Type("1e3"), Enter()));
  EditFloatValue(X1, X2, Y1, Y2, f, 0, 0xFFFFFF, 0);
  EXPECT_FLOAT_EQ(f, 1000.0f);
  f = 0.125f;
  // End drops the selection first; without it Backspace would clear the whole text instead of the
  // last digit.
  Script({Key(SDLK_END), Key(SDLK_BACKSPACE), Key(SDLK_RETURN)});
  EditFloatValueDigits(X1, X2, Y1, Y2, 2, f, 0, 0xFFFFFF, 0);
  EXPECT_FLOAT_EQ(f, 0.1f) << "opened as 0.13 (two decimals)";
  EXPECT_FALSE(ScriptOverran());
}

std::string ClipboardText() {
  ClipboardOpen();
  const tglobalhandle block = ClipboardGetText();
  const char* p = static_cast<const char*>(LockGlobalMemory(block));
  // The text is copied while the block is still locked, and a null pointer reads as empty text.
  std::string text = p != nullptr ? p : "";
  UnlockGlobalMemory(block);
  ClipboardClose();
  return text;
}

// At namespace scope, so the hook's lambda can reach it without a capture.
std::vector<std::string> boxes;

TEST_F(FieldEdit, ClipboardCutCopyPasteAndUndo) {
  boxes.clear();
  // The checks up to the restore are all EXPECTs: a failing ASSERT would return early and leave
  // the test's hook installed for later tests.
  const auto keptbox = msgboxhook;
  msgboxhook = [](tboxkind, std::string_view, std::string_view text) {
    boxes.emplace_back(text);
    return false;
  };
  // A paste that does not fit is refused whole, with the user told: cut
  // at the end, a name would lose its extension.
  const std::string longname = std::string(300, 'p') + ".png";
  // The name is 304 bytes and a field holds 255, so both pastes below are refused and each adds
  // one box.
  SetClipboard(longname);
  EXPECT_EQ(Edit("", {Key('v', 'v', KMOD_LCTRL), Key(SDLK_RETURN)}), "");
  EXPECT_EQ(Edit("name.png", {Key(SDLK_HOME), Key('v', 'v', KMOD_LCTRL), Key(SDLK_RETURN)}),
            "name.png");
  EXPECT_EQ(boxes.size(), 2u);
  // What fits, with the selection it replaces, goes in; the caret follows it.
  SetClipboard(std::string(250, 'p'));
  // The room is counted after the selection is taken away: 204 bytes plus 250 would not fit, but
  // 250 alone does. Backspace then removes the last p, leaving 249, which shows that the caret
  // stands behind the pasted text.
  EXPECT_EQ(Edit(std::string(200, 'x') + ".png",
                 {Key('v', 'v', KMOD_LCTRL), Key(SDLK_BACKSPACE), Key(SDLK_RETURN)}),
            std::string(249, 'p'))
      << "the whole text was selected and is replaced";
  EXPECT_EQ(Edit("ab", {Key(SDLK_END), Key('v', 'v', KMOD_LCTRL), Key(SDLK_RETURN)}),
            "ab" + std::string(250, 'p'));
  EXPECT_EQ(boxes.size(), 2u);
  // A full field takes no more typed letters, and keeps its selection.
  EXPECT_EQ(Edit(std::string(255, 'f'),
                 {Key(SDLK_END), Key(SDLK_LEFT, 0, KMOD_LSHIFT), Key('z', 'z'), Key(SDLK_RETURN)}),
            std::string(254, 'f') + "z")
      << "one selected letter makes room for one";
  EXPECT_EQ(Edit(std::string(255, 'f'), {Key(SDLK_END), Key('z', 'z'), Key(SDLK_RETURN)}),
            std::string(255, 'f'));
  msgboxhook = keptbox;
  EXPECT_EQ(Edit("cut me", {Key('x', 'x', KMOD_LCTRL), Key(SDLK_RETURN)}), "");
  EXPECT_EQ(ClipboardText(), "cut me");
  // End drops the selection after the copy, so the paste is added to the text instead of replacing
  // it.
  EXPECT_EQ(Edit("copy", {Key('c', 'c', KMOD_LCTRL), Key(SDLK_END), Key('v', 'v', KMOD_LCTRL),
                          Key(SDLK_RETURN)}),
            "copycopy");
  // A known text is put in first, so that an untouched clipboard can be told from an emptied one.
  SetClipboard("before");
  EXPECT_EQ(Edit("secret", {Key('c', 'c', KMOD_LCTRL), Key('x', 'x', KMOD_LCTRL), Key(SDLK_RETURN)},
                 efpassword),
            "secret")
      << "a password field can be neither copied nor cut";
  EXPECT_EQ(ClipboardText(), "before");
  // Another program's invalid UTF-8 arrives replaced, and what a field
  // copies leaves as clean UTF-8.
  SetClipboard("bad \xFF byte");
  EXPECT_EQ(Edit("", {Key('v', 'v', KMOD_LCTRL), Key(SDLK_RETURN)}), "bad \xEF\xBF\xBD byte");
  // The byte E9 would begin a three-byte sequence, but y cannot continue it. The field gives its
  // own bytes back unchanged, and the replacement is made just in the copy sent to the clipboard.
  EXPECT_EQ(Edit("x\xE9y", {Key('c', 'c', KMOD_LCTRL), Key(SDLK_RETURN)}), "x\xE9y");
  EXPECT_EQ(ClipboardText(), "x\xEF\xBF\xBDy");
}

}  // namespace
}  // namespace tobra
