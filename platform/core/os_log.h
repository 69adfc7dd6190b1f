// Debug log: one plain-text diagnostic log per run, tobradbg.txt in the data
// folder. The first line of a run is a dated header; the previous run's log
// is kept as tobradbg.txt.old (replacing an older one, so the last run's log,
// crash lines included, survives one restart). A copy started while another
// runs adds to the running copy's log instead of moving it.
#pragma once
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tobra {

// Appends one line (the text, its bytes below 32 and DEL escaped as "\n",
// "\x1b" and the like, and a line feed) to the log, opening and
// closing the file each time so the log on disk is complete up to the last
// call. Never fails towards the caller; callable before any other unit is
// initialised, during shutdown, and from any thread: calls are serialised,
// so lines of two threads never mix and only one call is the first of a run.
// When the first call cannot create the log, the user is told once (on
// standard error until the toolkit draws boxes) and the run goes on.
void debuglog(std::string_view text);

// While set, the calling thread's lines are added to lines instead of the
// log (nil ends it): work done ahead on a worker keeps its lines for the
// moment its step comes, so the log reads in the start-up's order.
void HoldDebugLogLines(std::vector<std::string>* lines);
// Held lines at their step, as that many debuglog calls would write them
// but in one write: a worker's scan holds hundreds.
void debuglog(std::span<const std::string> lines);

// A start-up step's work begun ahead on a thread of its own, its log lines
// held (lines) for the step, which waits for it and logs them at its turn.
// A run that ends before the step waits for the work at the exit, while
// everything the work uses still stands.
struct taheadwork {
  std::thread worker;
  std::vector<std::string> lines;
};
// Starts job unless the work runs already (false then); lines start empty.
bool BeginAheadWork(taheadwork& work, std::function<void()> job);
// Waits for work begun ahead; false when none was. Its lines stay in lines.
bool WaitAheadWork(taheadwork& work);

// The log's path for the current data folder; empty when it is unknown.
std::string DebugLogPath();

// Tests: the next call of debuglog behaves as the first call of a run
// (moves the log to ".old", writes a new header) and this run's hold on the
// log ends.
void ResetDebugLog();

}  // namespace tobra
