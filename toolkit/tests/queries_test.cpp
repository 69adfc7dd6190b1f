// Modal queries answered by scripted keys and clicks, their geometry, the
// line bound, the pointer shape, and the message boxes of the platform.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <signal.h>

#include "platform/core/os_msgbox.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/os_events.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/queries.h"
#include "toolkit/tests/interaction_support.h"

namespace tobra {
namespace {

using Queries = InteractionTest;

// The query window as it stands while the query runs.
struct tseen {
  int32_t window = 0;
  twinrecord record;
};
tseen seen;

tstep Look() {
  return [] {
    seen = {};
    for (int32_t i = 1; i <= maxwindows; ++i)
      if (windows[i].inuse != 0 && windows[i].title.empty()) {
        seen.window = i;
        seen.record = windows[i];
        seen.record.list = nullptr;
      }
  };
}

// A click at the window-relative point of the query window, found at run.
tstep ClickQuery(int32_t fromright, int32_t frombottom, bool down) {
  return [=] {
    const twinrecord& w = windows[seen.window];
    const int32_t x = w.x2 - fromright, y = w.y2 - frombottom;
    (down ? Down(x, y) : Up(x, y))();
  };
}

TEST_F(Queries, YesNoAnswersByKeysAndHasItsSize) {
  struct tcase {
    std::vector<tstep> steps;
    int32_t answer;
  } cases[] = {
      {{Look(), Key(SDLK_RETURN)}, 0},
      {{Look(), Key(SDLK_LEFT), Key(SDLK_RETURN)}, 1},
      {{Look(), Key('c', 'c'), Key('y', 'y')}, 1},
      {{Look(), Key(SDLK_ESCAPE)}, 0},
  };
  for (tcase& c : cases) {
    Script(std::move(c.steps));
    EXPECT_EQ(QueryYesNo("Overwrite the file?"), c.answer);
    EXPECT_FALSE(ScriptOverran());
  }
  EXPECT_EQ(seen.record.focusbutton, 2) << "No is focused";
  const trect c =
      ClientRectOf(seen.window, seen.record.x1, seen.record.y1, seen.record.x2, seen.record.y2);
  EXPECT_EQ(seen.record.y2 - seen.record.y1 + 1 - (Window_SizeTop + Window_SizeBottom), 112);
  EXPECT_EQ(seen.record.flags & wftoplayer, 0) << "an ordinary window, so it becomes active";
  (void)c;
  Script({Look(), Key(SDLK_ESCAPE)});
  QueryYesNo("first;second");
  EXPECT_EQ(seen.record.y2 - seen.record.y1 + 1 - (Window_SizeTop + Window_SizeBottom), 127);
}

TEST_F(Queries, ThreeAndFourButtonQueriesKeepTheirFocusInRange) {
  Script({Key(SDLK_LEFT), Key(SDLK_LEFT), Key(SDLK_LEFT), Key(SDLK_LEFT), Key(SDLK_RETURN)});
  EXPECT_EQ(QueryYesNoCancel("Save?"), 1) << "Left stops at the first button";
  Script({Key(SDLK_RIGHT), Key(SDLK_RETURN)});
  EXPECT_EQ(QueryYesNoCancel("Save?"), 3) << "Right at the last stays there";
  Script({Key('a', 'a'), Key('n', 'n')});
  EXPECT_EQ(QueryYesNoCancel("Save?"), 2) << "a is dropped";
  Script({Key('a', 'a')});
  EXPECT_EQ(query3("Replace?"), 3);
  Script({Key(SDLK_ESCAPE)});
  EXPECT_EQ(query3("Replace?"), 4);
  EXPECT_FALSE(ScriptOverran());
}

TEST_F(Queries, CloseBoxAndButtonClicksAnswer) {
  struct tcase {
    int32_t (*ask)();
    int32_t closebox;
  } cases[] = {
      {[] { return QueryYesNo("q"); }, 0},
      {[] { return QueryYesNoCancel("q"); }, 3},
      {[] { return query3("q"); }, 4},
      {[] { return QueryChoice("h", "q", "A", "B", "C", 1); }, 3},
  };
  for (const tcase& c : cases) {
    // The close button: the title slot 5 pixels in from the right edge.
    Script({Look(),
            [] {
              const twinrecord& w = windows[seen.window];
              Down(w.x2 - 10, w.y1 + 10)();
            },
            [] {
              const twinrecord& w = windows[seen.window];
              Up(w.x2 - 10, w.y1 + 10)();
            }});
    EXPECT_EQ(c.ask(), c.closebox);
    EXPECT_FALSE(ScriptOverran());
  }
  // Yes of QueryYesNo: (-140, -27, -80, -10) in the client area.
  Script({Look(), ClickQuery(Window_SizeRight + 3 + 110, Window_SizeBottom + 3 + 18, true),
          ClickQuery(Window_SizeRight + 3 + 110, Window_SizeBottom + 3 + 18, false)});
  EXPECT_EQ(QueryYesNo("Go on?"), 1);
  EXPECT_FALSE(ScriptOverran());
}

TEST_F(Queries, YesNoOverAModalDialogTakesClicks) {
  OpenWindow(100, 100, 600, 500, "modal dialog", wfclose | wfmodal);
  Script({Look(), ClickQuery(Window_SizeRight + 3 + 40, Window_SizeBottom + 3 + 18, true),
          ClickQuery(Window_SizeRight + 3 + 40, Window_SizeBottom + 3 + 18, false)});
  EXPECT_EQ(QueryYesNo("Delete it?"), 0) << "No was clicked";
  EXPECT_FALSE(ScriptOverran());
}

// Every question asked over a modal dialog (Ctrl+Q over the image search's
// dialog asks to save) comes above it, as the active window, where its
// text and buttons can be seen.
TEST_F(Queries, QuestionsOverAModalDialogComeAboveIt) {
  const int32_t dialog = OpenWindow(100, 100, 600, 500, "modal dialog", wfclose | wfmodal);
  int32_t (*const asks[])() = {
      [] { return QueryYesNo("Delete it?"); },
      [] { return QueryYesNoCancel("Save?"); },
      [] { return query3("Save?"); },
      [] { return QueryChoice("h", "q", "A", "B", "C", 1); },
  };
  for (size_t i = 0; i < std::size(asks); ++i) {
    ActivateWindow(dialog);
    int32_t top = 0, active = 0;
    Script({Look(),
            [&] {
              top = TopmostWindow();
              active = activewindow;
            },
            Key(SDLK_ESCAPE)});
    asks[i]();
    EXPECT_FALSE(ScriptOverran()) << i;
    ASSERT_NE(seen.window, 0) << i;
    EXPECT_EQ(top, seen.window) << i;
    EXPECT_EQ(active, seen.window) << i;
  }
}

TEST_F(Queries, ChoiceWithoutDefaultIgnoresEnterAndADisabledFirstButton) {
  Script({Look(), Key(SDLK_RETURN), Key(SDLK_ESCAPE)});
  EXPECT_EQ(QueryChoice("Heading", "Which?", "#First;hint one", "Second", "Third", 0), 3);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(seen.record.focusbutton, 0);
  Script({Key(SDLK_RETURN)});
  EXPECT_EQ(QueryChoice("Heading", "Which?", "First", "Second", "Third", 2), 2);
}

TEST_F(Queries, LongMessagesAreBoundedToSixteenLines) {
  std::string lines[querylinesmax];
  std::string message;
  for (int i = 0; i < 40; ++i) message += "line;";
  EXPECT_EQ(SplitQueryLines(message, lines), 16);
  EXPECT_EQ(SplitQueryLines("a;", lines), 1) << "no empty last line";
  EXPECT_EQ(SplitQueryLines("a;;b", lines), 3);
  EXPECT_EQ(lines[1], "");
  Script({Look(), Key(SDLK_ESCAPE)});
  QueryYesNo(message);
  EXPECT_EQ(seen.record.y2 - seen.record.y1 + 1 - (Window_SizeTop + Window_SizeBottom),
            97 + 15 * 16);
}

TEST_F(Queries, TheLockedPointerShapeComesBack) {
  SetMouseCursor(3);
  LockMouseCursor();
  static int32_t during = 0;
  Script({[] { during = cursorid; }, Key(SDLK_ESCAPE)});
  QueryYesNo("q");
  EXPECT_EQ(during, 1) << "the arrow while the query is up";
  EXPECT_EQ(cursorid, 3);
  EXPECT_EQ(cursorlock.load(), 1);
  UnlockMouseCursor();
}

TEST_F(Queries, PlatformBoxesBecomeQueriesOnTheDesktop) {
  Script({Key('y', 'y')});
  EXPECT_TRUE(AskYesNo("Question", "Really?"));
  Script({Look(), Key(SDLK_RETURN)});
  ShowInfoBox("All done.");
  EXPECT_FALSE(ScriptOverran());
  EXPECT_NE(seen.window, 0) << "the message was a window";
  EXPECT_EQ(windows[seen.window].inuse, 0) << "and Enter closed it";
}

// What the program's termination handler does on SIGTERM.
void OnTermination(int) { RequestTermination(); }

// The program's close box (SDL's quit event) or a termination signal while
// a question waits: the question ends as its close box would, at once, and
// the quit request stays for the main loop's shutdown.
TEST_F(Queries, AQuitRequestEndsTheQuestionAsCancelled) {
  struct sigaction handler {
  }, kept{};
  handler.sa_handler = OnTermination;
  sigemptyset(&handler.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &handler, &kept), 0);
  const tstep requests[] = {[] {
                              SDL_Event e{};
                              e.type = SDL_QUIT;
                              SDL_PushEvent(&e);
                            },
                            [] { raise(SIGTERM); }};
  struct tcase {
    int32_t (*ask)();
    int32_t cancelled;
  } cases[] = {
      {[] { return QueryYesNo("Delete it?"); }, 0},
      {[] { return QueryYesNoCancel("Save?"); }, 3},
      {[] { return query3("Save all?"); }, 4},
      {[] { return QueryChoice("h", "q", "A", "B", "C", 1); }, 3},
      {[] {
         ShowMessageBox("Note", "Done.", false);
         return -1;
       },
       -1},
  };
  for (const tstep& request : requests)
    for (const tcase& c : cases) {
      Script({Look(), Idle(), request});
      EXPECT_EQ(c.ask(), c.cancelled);
      EXPECT_FALSE(ScriptOverran()) << "the question waited on";
      EXPECT_EQ(windows[seen.window].inuse, 0);
      EXPECT_EQ(quitrequested, 1) << "the shutdown still has to run";
    }
  sigaction(SIGTERM, &kept, nullptr);
}

// A dialog of the shared modal loop: OK answers 1, Cancel and the close
// box 2.
struct tdialog {
  int32_t window = 0;
  int32_t answer = 0;
};
tdialog dialog;

void OpenDialog() {
  dialog = {};
  dialog.window = OpenWindow(200, 200, 420, 300, "dialog", wfclose | wfmodal);
  windows[dialog.window].closeproc = [] {
    dialog.answer = 2;
    int32_t w = dialog.window;
    CloseWindow(w);
  };
  BeginControls();
  AddProcButton(
      10, 10, 70, 27, "OK", [] { dialog.answer = 1; }, 0);
  AddProcButton(
      80, 10, 140, 27, "Cancel", [] { dialog.answer = 2; }, 0);
  EndControls(dialog.window);
  DrawWindow(dialog.window);
}

bool DialogAnswered(int32_t, int32_t& answer, void*) {
  answer = dialog.answer;
  return answer != 0;
}

// Return presses the focused (default) button and Escape does what the
// close box does, in a dialog without keys of its own and in one whose
// keys leave Escape alone; the other keys wait for a field.
TEST_F(Queries, TheModalLoopGivesDialogsReturnAndEscape) {
  const tquerykey ownkeys = [](int32_t, int32_t, int32_t&, void*) { return false; };
  struct tcase {
    const char* name;
    std::vector<tstep> keys;
    tquerykey onkey;
    int32_t answer;
  } cases[] = {
      {"Escape", {Key(SDLK_ESCAPE, 27)}, nullptr, 2},
      {"Escape the window's keys leave", {Key(SDLK_ESCAPE, 27)}, ownkeys, 2},
      {"Return", {Key('x', 'x'), Key(SDLK_RETURN, 13)}, nullptr, 1},
  };
  for (tcase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenDialog();
    const int32_t w = dialog.window;
    Script(std::move(c.keys));
    EXPECT_EQ(RunModalLoop(w, DialogAnswered, c.onkey, nullptr), c.answer);
    EXPECT_FALSE(ScriptOverran());
    if (c.answer == 2) { EXPECT_EQ(windows[w].inuse, 0); }
    if (windows[w].inuse != 0) {
      int32_t closing = w;
      CloseWindow(closing);
    }
  }
  ASSERT_EQ(keyqueue.size(), 1u) << "the letter waits for whoever reads keys next";
  EXPECT_EQ(keyqueue.front().symbol, 'x');
  keyqueue.clear();
}

// A window the loop waits on (the image browser, a comment asked for) lies
// above a panel while it waits, even when it was opened as an ordinary
// window, and a click on its OK under the panel answers it; afterwards it is
// ordinary again and the panel lies above it.
TEST_F(Queries, AWindowWaitedOnLiesAbovePanels) {
  OpenDialog();
  const int32_t w = dialog.window;
  windows[w].flags &= ~wfmodal;
  const trect c = ClientRect(w);
  const int32_t okx = c.x1 + 40, oky = c.y1 + 18;
  const int32_t panel =
      OpenWindow(okx - 20, oky - 30, okx + 300, oky + 200, "Layers", wfclose | wftoplayer);
  DrawWindow(panel);
  ASSERT_EQ(WindowAtPoint(okx, oky), panel);
  int32_t under = 0;
  Script({[&] { under = WindowAtPoint(okx, oky); }, Down(okx, oky), Up(okx, oky)});
  EXPECT_EQ(RunModalLoop(w, DialogAnswered, nullptr, nullptr), 1);
  EXPECT_FALSE(ScriptOverran());
  EXPECT_EQ(under, w);
  EXPECT_EQ(windows[w].flags & wfmodal, 0);
  EXPECT_EQ(WindowAtPoint(okx, oky), panel);
  int32_t closing = w;
  CloseWindow(closing);
}

TEST_F(Queries, AFullWindowTableAnswersAsCancelled) {
  for (int32_t i = 0; i < maxwindows; ++i) OpenWindow(10, 30, 50, 60, "filler", 0);
  const auto kept = windowtablefullhook;
  windowtablefullhook = [] {};
  Script({});
  EXPECT_EQ(QueryYesNo("q"), 0);
  EXPECT_EQ(QueryYesNoCancel("q"), 3);
  EXPECT_EQ(query3("q"), 4);
  EXPECT_EQ(QueryChoice("h", "q", "A", "B", "C", 1), 3);
  windowtablefullhook = kept;
}

}  // namespace
}  // namespace tobra
