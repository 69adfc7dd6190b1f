// The "Bug report..." window: how to report a bug, the facts a report
// needs (version, system, this run's log and the previous run's) and a
// Report button that opens the bug tracker in the web browser.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

// The tracker's web address (configuration key BugTrackerAddress, empty by
// default: Report is disabled while it is empty).
extern std::string BugTrackerAddress;
// The version and build the window names (the program sets them).
extern std::string BugReportVersion, BugReportBuild;
extern int32_t BugReportWindowId;  // 0 while closed

// Only http and https addresses are handed to the browser.
bool BugTrackerAddressUsable(const std::string& address);
// The five labels: tracker, version, system, this run's log, the previous
// run's (caption, a tab past the captions, the value).
std::vector<std::string> BugReportLabels();
// Opens the window; nothing when it is open already.
void report_bug();
void CloseBugReport();
void BugReportInit();

}  // namespace tobra
