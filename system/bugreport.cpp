/*
 * Builds the bug report window and registers the command that opens it. report_bug fills the
 * file's shared strings first, then opens the window and adds controls that show those strings.
 * The address check decides twice whether the browser may start: once when the Report button is
 * created and again when it is pressed.
 */
#include "system/bugreport.h"

#include <cctype>
#include <string>
#include <vector>

#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_sysinfo.h"
#include "system/commandtable.h"
#include "system/tob_sys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"

namespace tobra {

std::string BugReportVersion = "0.1.0", BugReportBuild = "1";
int32_t BugReportWindowId = 0;

namespace {

// The window's texts: the text blocks point into them while it is open.
std::string introduction, request, crashnote, trackerline, versionline, osline, logline, oldlogline,
    logname, oldlogname;

// The text is translated before the name goes in, so the lookup sees the original with its %s.
// Every %s is replaced: "%s version:" becomes "Tobra version:". The loop ends because the inserted
// name holds no %s itself.
std::string WithProgram(std::string_view text) {
  std::string s(TranslateMessage(text));
  for (size_t at; (at = s.find("%s")) != std::string::npos;) s.replace(at, 2, "Tobra");
  return s;
}

// A label's caption, a tab to x 112 (past the longest caption) and the value
// (bold when asked).
std::string Line(std::string_view caption, const std::string& value, bool bold) {
  // The tab position travels as a single byte right after the tab character, so it has to fit in
  // one char.
  return std::string(TranslateMessage(caption)) + "\x09" + char(112) + (bold ? "\x07" : "") + value;
}

void Report() {
  // Checked again at the click, since the address is a global that can change while the window is
  // open.
  if (BugTrackerAddressUsable(BugTrackerAddress)) launch(BugTrackerAddress);
}

// The lambda drops the command argument, which report_bug does not take.
const tcommand bugreportcommands[] = {
    {"report_bug", [](int32_t) { report_bug(); }, nullptr},
};

}  // namespace

bool BugTrackerAddressUsable(const std::string& address) {
  auto starts = [&](std::string_view scheme) {
    if (address.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i]) return false;
    return true;
  };
  // Spaces, control characters and DEL are refused anywhere in the address; the unsigned cast lets
  // bytes from 128 up through.
  for (char c : address)
    if (static_cast<unsigned char>(c) <= 32 || c == 127) return false;
  return starts("http://") || starts("https://");
}

// report_bug picks these labels by index, so their order must match its assignments. A tracker
// address that is set but not usable is still shown here, although Report is then disabled.
std::vector<std::string> BugReportLabels() {
  std::string os;
  GetOsVersionText(os);
  const std::string log = DebugLogPath();
  return {
      Line("Bug tracker:",
           BugTrackerAddress.empty() ? std::string(TranslateMessage("none")) : BugTrackerAddress,
           true),
      Line(WithProgram("%s version:"),
           "Linux " + BugReportVersion + " build " + BugReportBuild + " for x86_64", true),
      Line("Operating system:", os, true), Line("Report file:", log, false),
      Line("Previous report:", log + ".old", false)};
}

void CloseBugReport() { CloseWindow(BugReportWindowId); }

void report_bug() {
  // Returning here also keeps the strings below from being reassigned while an open window's text
  // blocks point into them.
  if (BugReportWindowId != 0 && windows[BugReportWindowId].inuse) return;
  introduction =
      WithProgram(
          "It is mostly likely that you have found a bug in %s. By clicking on Report "
          "button you will be able to let us know about this bug, and we will do our best "
          "to fix it in next release of %s.") +
      " " +
      std::string(TranslateMessage(
          "By clicking on Report button your web browser will be started and pointed to "
          "following URL:"));
  request = TranslateMessage(
      "You may also need following information to report a bug so we can easily reproduce it "
      "while reviewing your report.");
  crashnote = WithProgram(
      "Warning: If you are reporting bug right after %s crashed, please include also previous "
      "report file where we might find important information about crash. It is located here:");
  logname = DebugLogPath();
  oldlogname = logname + ".old";
  const std::vector<std::string> labels = BugReportLabels();
  trackerline = labels[0];
  versionline = labels[1];
  osline = labels[2];
  logline = labels[3];
  oldlogline = labels[4];

  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(420, 325, x1, y1, x2, y2);
  BugReportWindowId = OpenWindow(x1, y1, x2, y2, std::string(TranslateMessage("Bug report...")),
                                 wfclose | wfminimise);
  if (BugReportWindowId == 0) return;
  windows[BugReportWindowId].closeproc = CloseBugReport;
  BeginControls();
  if (interfaceimages[imagewarning])
    AddImage(2, 8, interfaceimages[imagewarning], int32_t(interfacekeycolor), 0);
  AddTextBlock(50, 18, -5, -5, introduction.c_str(), Window_TextColor, 0);
  AddLabel(65, 90, trackerline, Window_TextColor, 0);
  AddTextBlock(50, 115, -5, -5, request.c_str(), Window_TextColor, 0);
  AddLabel(65, 150, versionline, Window_TextColor, 0);
  AddLabel(65, 165, osline, Window_TextColor, 0);
  AddLabel(65, 180, logline, Window_TextColor, 0);
  // The hint covers rows 175 to 195 around the label at 180 and holds the bare path, without the
  // caption.
  AddHint(65, 175, -5, 195, logname);
  AddTextBlock(50, 205, -5, -5, crashnote.c_str(), Window_TextColor, 0);
  AddLabel(65, 255, oldlogline, Window_TextColor, 0);
  AddHint(65, 250, -5, 270, oldlogname);
  AddSeparator(0, -1, -26);
  AddProcButton(-143, -21, -83, -4, TranslateMessage("Report"), Report,
                BugTrackerAddressUsable(BugTrackerAddress) ? 1 : 1 | controldisabled);
  AddProcButton(-78, -21, -18, -4, TranslateMessage("Close"), CloseBugReport, 0);
  EndControls(BugReportWindowId);
  DrawWindowBuffered(BugReportWindowId);
}

void BugReportInit() { RegisterCommands(bugreportcommands); }

}  // namespace tobra
