/*
 * Checks message boxes, the warning console, text buffers and screen notices by looking at the
 * desktop's window table. A message either becomes a window at once or, while drawbusy is set,
 * goes into a queue that ShowWaitingMessage and MessageClose empty one at a time. Warnings gather
 * in a text buffer that passes to a window when the console is shown, and notices are queued from
 * several threads before being shown one per call. The tests call the close procedures themselves,
 * so they first set dispatchwindow and closedwindow, the globals that name the window. Other
 * globals, such as drawbusy and ShowComponentWarning, are set back by hand.
 */
#include <algorithm>
#include <thread>
#include <vector>

#include "app/mainloop.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "app/tests/app_support.h"
#include "platform/screen/caspeno_font.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"

namespace tobra {
namespace {

using Messages = testing::AppDesktop;

// Takes the window with the highest z as the newest. Slots count from 1, so 0 means that no window
// is open.
int32_t NewestWindow() {
  int32_t best = 0;
  for (int32_t w = 1; w <= maxwindows; ++w)
    if (windows[w].inuse && (best == 0 || windows[w].z > windows[best].z)) best = w;
  return best;
}

TEST_F(Messages, MarkerPicksTitleAndModality) {
  // The first character picks the title and the modality and is not part of the words; text
  // without a marker gives a modal "Message". After "@@" come ten characters of date, which move
  // into the title.
  const struct {
    const char* text;
    const char* title;
    bool modal;
  } cases[] = {
      {"!Done", "Information", false},
      {"#Done", "Information", true},
      {"&Look here", "Comment", false},
      {"?Try this", "Dialog tip", true},
      {"@Update", "System notice", true},
      {"Plain words", "Message", true},
      {"@@2007-09-03Update", "System notice (2007-09-03)", true},
  };
  for (const auto& c : cases) {
    // Starts each case with an empty table, so the newest window can only be this case's box.
    ResetWindowTable();
    message(c.text);
    const int32_t w = NewestWindow();
    ASSERT_NE(w, 0) << c.text;
    EXPECT_EQ(windows[w].title, c.title) << c.text;
    EXPECT_EQ((windows[w].flags & wfmodal) != 0, c.modal) << c.text;
    EXPECT_EQ(windows[w].closeproc, MessageClose);
  }
}

TEST_F(Messages, LinesSetTheHeight) {
  message("!one");
  int32_t w = NewestWindow();
  EXPECT_EQ(windows[w].y2 - windows[w].y1 + 1, 85);
  ResetWindowTable();
  message("!first;;second");  // the middle row is a separator
  w = NewestWindow();
  // Two rows more than the single line, 15 pixels each: 85 + 2 * 15 = 115. The empty row between
  // the semicolons counts like the others.
  EXPECT_EQ(windows[w].y2 - windows[w].y1 + 1, 115);
  // Selected before measuring, because the expected width comes from TextWidth: the wider line
  // plus 60.
  currentfont = 0;
  EXPECT_EQ(windows[w].x2 - windows[w].x1 + 1,
            std::max(TextWidth("first"), TextWidth("second")) + 60);
}

TEST_F(Messages, WaitWhileDrawingAndComeOutInTurn) {
  drawbusy = 1;
  message("!first");
  message("!second");
  message("!third");
  drawbusy = 0;
  EXPECT_EQ(messagecount, 3);
  EXPECT_EQ(NewestWindow(), 0) << "nothing drawn while the toolkit was busy";
  // The main loop takes the oldest; closing a box takes the newest.
  ShowWaitingMessage();
  int32_t w = NewestWindow();
  ASSERT_NE(w, 0);
  EXPECT_EQ(messagecount, 2);
  // MessageClose takes no arguments; it learns from these globals which window is closing.
  dispatchwindow = closedwindow = w;
  MessageClose();
  EXPECT_EQ(messagecount, 1);
  // "!first" went out through the main loop's call and "!third" through the close, so "!second" is
  // left, in slot 1 of a queue counted from 1.
  EXPECT_EQ(messagequeue[1].text, "!second");
  // A full queue no longer holds messages back.
  drawbusy = 1;
  for (int i = 0; i < 12; ++i) message("!more");
  drawbusy = 0;
  // One message was still waiting and twelve more came, yet the count stops at the queue's limit.
  EXPECT_EQ(messagecount, maxqueuedmessages);
}

TEST_F(Messages, CheckBoxOnlyWithABinding) {
  int32_t flag = 1;
  messagecheckbinding = &flag;
  messagechecklabel = "Do not show again";
  // The "^" comes ahead of the usual marker, so "!" still decides the title.
  message("^!Noted");
  EXPECT_EQ(messagecheckbinding, nullptr) << "the box took the binding";
  const int32_t w = NewestWindow();
  EXPECT_EQ(windows[w].title, "Information");
}

TEST_F(Messages, WarningConsoleShowsOnceAndOnlyWithWarnings) {
  WarningConsole_Init();
  WarningConsole_Show("caption");
  EXPECT_EQ(NewestWindow(), 0) << "no warnings, no window";
  // Showing the console also ends the gathering, even when no window came of it; a later warning
  // is dropped and does not start a new buffer.
  WarningConsole_Add("dropped: the console is closed");
  EXPECT_EQ(warningbuffer, nullptr);

  ShowComponentWarning = 1;
  WarningConsole_Init();
  WarningConsole_Add("The brush folder cannot be read.");
  const std::string text = TextBufferText(warningbuffer);
  EXPECT_EQ(text, "The brush folder cannot be read.\r\n");
  WarningConsole_Show("Some of the program components failed to initialize properly...");
  const int32_t w = NewestWindow();
  ASSERT_NE(w, 0);
  EXPECT_EQ(windows[w].title, "Messages");
  // The window now owns the buffer through its data field and warningbuffer is null, so
  // InfoWindowClose is what frees it.
  const std::string shown = TextBufferText(static_cast<ttextbuffer>(windows[w].data));
  EXPECT_EQ(shown.rfind("The brush folder cannot be read.\r\n\x07Summary\x06\r\n", 0), 0u) << shown;
  EXPECT_EQ(warningbuffer, nullptr);
  dispatchwindow = closedwindow = w;
  InfoWindowClose();  // frees the buffer (the sanitizer checks)
  EXPECT_EQ(windows[w].inuse, 0);

  ShowComponentWarning = 0;
  WarningConsole_Init();
  WarningConsole_Add("something");
  WarningConsole_Show("caption");
  EXPECT_EQ(NewestWindow(), 0) << "switched off by its check box";
  // The switch is a global that outlives this test, so it is turned on again.
  ShowComponentWarning = 1;
}

TEST_F(Messages, TextBufferCutsLongLines) {
  ttextbuffer b = TextBufferNew();
  // A new buffer already measures 4, so the line of 300 characters, cut to 255, brings it to 259.
  EXPECT_EQ(TextBufferLength(b), 4);
  TextBufferAppend(b, std::string(300, 'a'));
  EXPECT_EQ(TextBufferLength(b), 4 + 255);
  ttextbuffer none = nullptr;
  TextBufferAppend(none, "x");
  EXPECT_EQ(none, nullptr);
  TextBufferFree(b);
}

// Many lines at once hold the same bytes as the lines one by one, cut
// lines and empty ones included, after what the buffer held.
TEST_F(Messages, TextBufferTakesManyLinesAsOneByOne) {
  const std::string longline(300, 'b');
  // The views point into longline, which has to live as long as this list.
  const std::vector<std::string_view> lines = {"first", "", longline, "last"};
  ttextbuffer one = TextBufferNew(), many = TextBufferNew();
  TextBufferAppend(one, "kept");
  TextBufferAppend(many, "kept");
  for (std::string_view l : lines) TextBufferAppend(one, l);
  TextBufferAppendLines(many, lines);
  EXPECT_EQ(TextBufferText(many), TextBufferText(one));
  EXPECT_EQ(TextBufferLength(many), TextBufferLength(one));
  TextBufferAppendLines(many, {});
  EXPECT_EQ(TextBufferText(many), TextBufferText(one));
  ttextbuffer none = nullptr;
  TextBufferAppendLines(none, lines);
  EXPECT_EQ(none, nullptr);
  TextBufferFree(one);
  TextBufferFree(many);
}

TEST_F(Messages, NoticesFromManyThreadsArriveWhole) {
  std::vector<std::thread> posters;
  // Four threads of 250 notices each make 1000; a post lost to a race would show as a smaller
  // count once all of them are joined.
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([t] {
      for (int i = 0; i < 250; ++i) AddScreenWarning("Update", "Thread " + std::to_string(t));
    });
  for (std::thread& p : posters) p.join();
  EXPECT_EQ(ScreenNoticeCount(), 1000);
  // One per outer turn, each in its own panel at the same place.
  ShowScreenWarning();
  ShowScreenWarning();
  EXPECT_EQ(ScreenNoticeCount(), 998);
  // Starts below zero to mark that no panel was seen yet: the first one sets the place and the
  // next is compared with it.
  int32_t panels = 0, x = -1;
  for (int32_t w = 1; w <= maxwindows; ++w)
    if (windows[w].inuse && (windows[w].flags & (wftoplayer | wfframeless))) {
      ++panels;
      if (x >= 0) { EXPECT_EQ(windows[w].x1, x); }
      x = windows[w].x1;
    }
  EXPECT_EQ(panels, 2);
  while (ScreenNoticeCount() > 0) {
    // Each call opens another panel, so the windows are closed every turn to keep the 998
    // remaining notices from filling the table.
    testing::CloseAllWindows();
    ShowScreenWarning();
  }
  EXPECT_EQ(NoticePanelHeight(450), 70);
  EXPECT_EQ(NoticePanelHeight(200), 40);
}

}  // namespace
}  // namespace tobra
