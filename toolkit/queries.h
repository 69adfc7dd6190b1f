// Modal queries: a question in a small window of its own with two to four
// buttons, answered by a click or a key before the call returns, and the
// message boxes of the platform drawn the same way once the desktop is up.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tobra {

// A message holds at most this many lines; further lines are not shown.
inline constexpr int32_t querylinesmax = 16;

// Plays the alert sound before a question (a setting, on by default).
extern int32_t AlertSounds;

// 1 Yes; 0 No, Escape and the close box. ";" breaks the message into lines.
int32_t QueryYesNo(std::string_view message);
// 1 Yes, 2 No, 3 Cancel (also Escape and the close box).
int32_t QueryYesNoCancel(std::string_view message);
// 1 Yes, 2 No, 3 No to all, 4 Cancel (also Escape and the close box).
int32_t query3(std::string_view message);
// 1..3 for the button chosen; Escape and the close box give 3. A button
// text is "caption;hint"; a first text starting with "#" is disabled.
// Default is the focused button (0: none, and Enter does nothing).
int32_t QueryChoice(std::string_view heading, std::string_view message, std::string_view first,
                    std::string_view second, std::string_view third, int32_t defaultbutton);
// A message with an OK button, titled with the caption.
void ShowMessageBox(std::string_view caption, std::string_view text, bool error);

// Splits a message at ";" as the queries do (no empty last line after a
// trailing ";"), keeping at most querylinesmax lines.
int32_t SplitQueryLines(std::string_view message, std::string lines[querylinesmax]);

// The modal loop the queries, the file requester and the directory chooser
// share: pumps, runs the per-frame procedures, dispatches left presses to
// the window and hands keys to onkey; without onkey the keys stay queued
// for a field the window edits or for whoever reads keys after it, but for
// Return, which presses the focused button, and Escape, which does what the
// close box does (also an Escape onkey leaves alone). Ends
// when onclick or onkey answer true (answer set). onturn, when given, runs once a turn after the
// pump (the requesters' wheel, preview and quit request) and may end it too.
// A quit request pending after onturn ends it with the answer onclick gives
// for the close box (closeboxclicked), and is left set for the main loop.
using tqueryclick = bool (*)(int32_t clicked, int32_t& answer, void* data);
using tquerykey = bool (*)(int32_t window, int32_t key, int32_t& answer, void* data);
using tqueryturn = bool (*)(int32_t window, int32_t& answer, void* data);
int32_t RunModalLoop(int32_t window, tqueryclick onclick, tquerykey onkey, void* data,
                     tqueryturn onturn = nullptr);

// Start-up of the query unit: the platform's message boxes become windows.
void queries_init();

}  // namespace tobra
