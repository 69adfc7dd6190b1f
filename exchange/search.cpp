/*
 * Walks a folder tree for files that match a name, date, size and format filter, and lists them in
 * a window from which one can be opened. search_images opens the filter dialog; its Search button
 * runs search_images_apply, which puts the results window in its place and calls the recursive
 * search_images_run directly. Both windows share searchwindow, so one is open at a time, and
 * resultsopen tells them apart. The walk goes on while searching is set; Esc, the close procedure
 * or the result limit clears it, and the levels of the recursion then return.
 */
#include "exchange/search.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include <SDL/SDL_keysym.h>

#include "platform/core/os_files.h"
#include "platform/core/os_startup.h"
#include "platform/core/os_text.h"
#include "platform/core/os_time.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "plugins/imageopen.h"
#include "plugins/registry.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "toolkit/desktop_statusbar.h"
#include "toolkit/dirtree.h"
#include "toolkit/filerequester.h"

namespace tobra {

std::vector<tresult> tresultlist;
tshortstring searchtext, searchfolder;
// 1 is the short dialog, 65 high; 2 is the full one, 193 high.
int32_t searchmode = 2;
int32_t searchcheckdate = 0, searchchecksize = 0, searchsupported = 1;
// Month, day, year, in that order; DateKey takes the year first.
int32_t searchnewer[3] = {1, 1, 2000}, searcholder[3] = {1, 1, 2000};
int32_t searchminsize = 0, searchmaxsize = 0;
// resultselected is 1-based and 0 when nothing is selected; resultcount repeats the size of
// tresultlist for the list control, which reads it by address.
int32_t resultcount = 0, resultselected = 0, searching = 0;
std::string searchingfolder;
int32_t searchwindow = 0;

namespace {

// Folders already searched in this run, by device and inode: a bind mount
// or a hard-linked folder cannot lead the search round in a circle.
std::set<std::pair<dev_t, ino_t>> visited;
int32_t resultsopen = 0;  // searchwindow is the results window
// 0 means nothing is drawn yet in this search.
uint64_t lastdrawn = 0;   // ClockTicks of the last redraw while searching

void Redraw() {
  if (searchwindow >= 1 && searchwindow <= maxwindows && windows[searchwindow].inuse)
    DrawWindow(searchwindow);
}

// Pending input between entries: Esc ends the whole search, other keys are
// dropped. False when the search is to stop.
bool KeepSearching() {
  // A handler run from here may close the window and so clear searching, which is why the flag is
  // read again at the end.
  ProcessPendingMessages();
  while (KeyPending())
    if (ReadKey() == SDLK_ESCAPE) searching = 0;
  return searching != 0;
}

// Packs a date so that comparing integers compares days: 15 March 2024 gives 20240315.
int32_t DateKey(int32_t year, int32_t month, int32_t day) {
  return year * 10000 + month * 100 + day;
}

// Serves both windows and also runs when none is open. Clearing searching ends a walk in progress
// at its next check, and the results are freed only when the results window is the one closing.
void CloseSearchWindow() {
  if (resultsopen) FreeSearchResults();
  resultsopen = 0;
  searching = 0;
  if (searchwindow) CloseWindow(searchwindow);
  searchwindow = 0;
}

void OpenSearchDialog(int32_t x1, int32_t y1);

// The window's bottom edge moves by 128; the buttons of the other mode take
// the place of these, so the dialog is built again where it stood.
void SwitchMode(int32_t mode) {
  if (searchwindow == 0 || resultsopen || mode == searchmode) return;
  // The corners are copied first, because the window is closed before they are used again.
  const trect old{windows[searchwindow].x1, windows[searchwindow].y1, windows[searchwindow].x2,
                  windows[searchwindow].y2};
  searchmode = mode;
  CloseWindow(searchwindow);
  searchwindow = 0;
  // The short dialog covers only the top 65 of the old 193 rows, so the rest must be repainted;
  // growing covers the old area by itself.
  if (mode == 1) RedrawRect(old.x1, old.y1, old.x2, old.y2);
  OpenSearchDialog(old.x1, old.y1);
}

void More() { SwitchMode(2); }
void Less() { SwitchMode(1); }

void ChooseStartFolder() {
  std::string path = ShortString(searchfolder);
  app_directorymanager(path, "", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  // An empty path leaves the start folder as it was.
  if (!path.empty()) SetShortString(searchfolder, path);
  Redraw();
}

// Columns are fixed: the name gets at most 220 from x 6, the size ends at 321 and so starts no
// further left than 241, and the date starts at 331.
void DrawResultRow(int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t selected) {
  if (n < 1 || n > int32_t(tresultlist.size())) return;
  const tresult& r = tresultlist[size_t(n) - 1];
  uint32_t colour = TextColor;
  if (selected || n == resultselected) {
    bar(x1, y1, x2, y2, Window_TitleBarColor1);
    colour = whitecolor;
  }
  std::string shown;
  EllipsizeText(EscapeControlBytes(r.name), 220, shown);
  DrawText(x1 + 6, y1 + 3, shown, colour);
  EllipsizeText(Int64ToTextSep(r.size), 80, shown);
  DrawTextRight(x1 + 321, y1 + 3, shown, colour);
  tdatetime dt;
  UnpackDateTime(r.date, dt);
  char text[64];
  std::snprintf(text, sizeof text, "%02u/%02u/%u %02u:%02u", unsigned(dt.month), unsigned(dt.day),
                unsigned(dt.year), unsigned(dt.hour), unsigned(dt.minute));
  DrawText(x1 + 331, y1 + 3, text, colour);
}

// The whole window is redrawn because the status line and the Open button depend on the selection
// too.
void ResultChanged() { Redraw(); }

// Shows the folder being searched during a search, and afterwards the folder of the selected
// result.
void DrawSearchStatus(int32_t x1, int32_t y1, int32_t x2, int32_t) {
  std::string text;
  if (searching) text = searchingfolder;
  else if (resultselected >= 1 && resultselected <= int32_t(tresultlist.size()))
    text = tresultlist[size_t(resultselected) - 1].folder;
  if (text.empty()) return;
  std::string shown;
  EllipsizeText(EscapeControlBytes(text), x2 - x1, shown);
  DrawText(x1, y1, shown, TextColor);
}

// Changes only the disabled bit; the other flags pass through.
void OpenState(int32_t& flags) {
  flags = (resultselected >= 1 && resultselected <= int32_t(tresultlist.size()) && !searching)
              ? flags & ~controldisabled
              : flags | controldisabled;
}

}  // namespace

void FreeSearchResults() {
  tresultlist.clear();
  tresultlist.shrink_to_fit();
  resultcount = resultselected = 0;
}

// A file must pass every test that is switched on. The name test ignores case and looks anywhere
// in the name, so ".jpg" also finds "A.JPG.TXT"; an empty text lets every name pass.
bool SearchMatches(const std::string& name, int64_t size, uint32_t date) {
  const std::string text = ShortString(searchtext);
  if (!text.empty() && UpperCaseStr(name).find(UpperCaseStr(text)) == std::string::npos)
    return false;
  if (searchcheckdate) {
    // Inclusive at both ends: the day given counts as newer and as older.
    tdatetime dt;
    UnpackDateTime(date, dt);
    // The time of day is dropped, so a file from 23:59 on the last day still passes. If the first
    // limit is later than the second, nothing does.
    const int32_t day = DateKey(dt.year, dt.month, dt.day);
    if (day < DateKey(searchnewer[2], searchnewer[0], searchnewer[1])) return false;
    if (day > DateKey(searcholder[2], searcholder[0], searcholder[1])) return false;
  }
  // Both limits are inclusive; with both at 0 only empty files pass.
  if (searchchecksize && (size < searchminsize || size > searchmaxsize)) return false;
  // The matcher every open uses: photo.JPEG is an image, xjpg is not.
  if (searchsupported && FindFormatForFile(name, fmtread) == 0) return false;
  return true;
}

// Takes the files of one folder first, then goes down into its subfolders. A folder that is
// missing or was already searched adds nothing and gives no message.
void search_images_run(const std::string& folder) {
  if (!searching) return;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if (!visited.insert({st.st_dev, st.st_ino}).second) return;
  std::string base = folder;
  if (base.empty() || base.back() != '/') base += '/';
  searchingfolder = base;
  // A tree of many small folders: the window follows at a steady rate
  // rather than once per folder.
  const uint64_t now = ClockTicks();
  if (lastdrawn == 0 || now - lastdrawn >= 40) {
    // A tick value of 0 is stored as 1, since 0 stands for not drawn yet.
    lastdrawn = now == 0 ? 1 : now;
    Redraw();
  }
  // Results keep the folder without its end slash: "/home/" becomes "/home", while "/" stays.
  const std::string shown = base.size() > 1 ? base.substr(0, base.size() - 1) : base;
  tfindrec rec;
  for (FindFirstEntry(base + "*.*", findfiles, rec); findresult == 0; FindNextEntry(rec)) {
    if (!KeepSearching()) break;
    if (rec.kind & kindfolder) continue;
    if (!SearchMatches(rec.name, rec.size, rec.time)) continue;
    // Tested before adding, so a search that finds exactly the limit ends without the message; the
    // next match stops it. The results found so far stay listed.
    if (int32_t(tresultlist.size()) >= searchresultlimit) {
      message("!More than 5000 matching results, please be more specific.");
      searching = 0;
      break;
    }
    tresultlist.push_back({rec.name, shown, rec.size, rec.time});
    // Raised only after the entry is in the list, so a redraw never asks for a row that is not
    // there.
    resultcount = int32_t(tresultlist.size());
  }
  // Reached after a break as well, so the enumeration is closed however the loop ends.
  FindEnd(rec);
  if (!searching) return;
  // The names are gathered before going down: findresult is not local to this call, and a nested
  // search inside the loop would overwrite it. It also keeps just one enumeration open at any
  // depth.
  std::vector<std::string> subfolders;
  for (FindFirstEntry(base + "*.*", findfolders, rec); findresult == 0; FindNextEntry(rec)) {
    if (!KeepSearching()) break;
    if (!(rec.kind & kindfolder) || rec.name == "." || rec.name == "..") continue;
    // A link to a folder is not followed: it may point anywhere, above too.
    struct stat lst {};
    const std::string path = base + rec.name;
    if (::lstat(path.c_str(), &lst) != 0 || !S_ISDIR(lst.st_mode)) continue;
    subfolders.push_back(path);
  }
  FindEnd(rec);
  for (const std::string& path : subfolders) {
    if (!searching) return;
    search_images_run(path);
  }
}

// Also the Search button of the results window, whose results are freed by the first call. Both
// dates go back to today here; the text, folder and other filters keep their values. SwitchMode
// does not pass through here, so it keeps the dates as well.
void search_images() {
  CloseSearchWindow();
  uint16_t year = 0, month = 0, day = 0, weekday = 0;
  GetClockDate(year, month, day, weekday);
  for (int32_t* d : {searchnewer, searcholder}) d[0] = month, d[1] = day, d[2] = year;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(300, searchmode == 1 ? 65 : 193, x1, y1, x2, y2);
  OpenSearchDialog(x1, y1);
}

namespace {

void OpenSearchDialog(int32_t x1, int32_t y1) {
  // Corners are inclusive: x1 + 299 makes a width of 300.
  const int32_t x2 = x1 + 299, y2 = y1 + (searchmode == 1 ? 65 : 193) - 1;
  searchwindow = OpenWindow(x1, y1, x2, y2, "Search...", wfclose | wfmodal);
  if (searchwindow == 0) return;
  windows[searchwindow].closeproc = CloseSearchWindow;
  BeginControls();
  AddLabel(6, 7, "Search for files:", 0, 0);
  AddEditField(6, 20, -117, 37, &searchtext, editshortstring);
  AddProcButton(-112, 20, -62, 37, "Search", search_images_apply, 0);
  if (searchmode == 1) AddProcButton(-57, 20, -7, 37, "More >>", More, 0);
  else AddProcButton(-57, 20, -7, 37, "<< Less", Less, 0);
  // These controls are added in both modes, and SearchMatches does not look at searchmode, so
  // filters set in the full dialog still apply from the short one.
  AddSeparator(0, -1, 44);
  AddLabel(6, 51, "Start to search from:", 0, 0);
  AddEditField(6, 64, -27, 81, &searchfolder, editshortstring);
  AddProcButton(-24, 64, -7, 81, "...", ChooseStartFolder, 0);
  AddCheckBox(9, 91, &searchcheckdate, "Check file date", 0);
  AddLabel(-123, 91, "Newer than:", 0, labelright);
  AddLabel(-123, 111, "Older than:", 0, labelright);
  for (int32_t row = 0; row < 2; ++row) {
    int32_t* d = row == 0 ? searchnewer : searcholder;
    const int32_t top = row == 0 ? 87 : 107;
    AddIntField(-118, top, -87, top + 17, &d[0], 1, 12, 0);
    AddIntField(-84, top, -53, top + 17, &d[1], 1, 31, 0);
    AddIntField(-50, top, -7, top + 17, &d[2], 1980, 2500, 0);
  }
  AddCheckBox(9, 131, &searchchecksize, "Check file size", 0);
  AddLabel(-123, 131, "Between:", 0, labelright);
  AddEditField(-118, 127, -75, 144, &searchminsize, editint32);
  AddLabel(-63, 131, "and", 0, labelcentred);
  AddEditField(-50, 127, -7, 144, &searchmaxsize, editint32);
  AddCheckBox(9, 151, &searchsupported, "Search only supported formats", 0);
  EndControls(searchwindow);
  SetWindowHelp(searchwindow,
                "You can search also for images with specific file;extensions. For example use "
                "\".jpg\" as search string.");
  DrawWindow(searchwindow);
}

}  // namespace

// Returns only when the search has ended; until then the window is kept alive by KeepSearching and
// the redraws in search_images_run.
void search_images_apply() {
  CloseSearchWindow();
  resultselected = resultcount = 0;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(460, 260, x1, y1, x2, y2);
  searchwindow = OpenWindow(x1, y1, x2, y2, "Search results...", wfclose | wfresizable | wfmodal);
  if (searchwindow == 0) return;
  resultsopen = 1;
  twinrecord& w = windows[searchwindow];
  w.closeproc = CloseSearchWindow;
  // Equal limits fix the width, as the columns do not stretch; only the height can change.
  w.minwidth = w.maxwidth = 459;
  w.minheight = 130;
  BeginControls();
  AddLabel(12, 7, "File name", 0, labelbold);
  AddLabel(242, 7, "File size", 0, labelbold);
  AddLabel(337, 7, "Date, time", 0, labelbold);
  AddDrawnList(4, 20, -3, -32, &resultselected, &resultcount, DrawResultRow, ResultChanged, 15, 0);
  AddSeparator(0, -1, -26);
  AddDrawArea(4, -17, -223, -4, DrawSearchStatus);
  AddProcButton(-218, -21, -158, -4, "Search", search_images, 0);
  AddStateButton(-143, -21, -83, -4, "Open", OpenSearchResult, OpenState);
  AddProcButton(-78, -21, -18, -4, "Close", CloseSearchWindow, 0);
  EndControls(searchwindow);
  // Set only now, because CloseSearchWindow above clears it and search_images_run returns at once
  // without it.
  searching = 1;
  statustext = "Searching, please wait (press ESC to stop)...";
  DrawStatusBar();
  SetMouseCursor(3);
  // Without this, folders seen in an earlier search would be skipped.
  visited.clear();
  lastdrawn = 0;
  // End slashes go, so "/home/me//" becomes "/home/me"; a lone "/" is kept as the root.
  std::string start = ShortString(searchfolder);
  while (start.size() > 1 && start.back() == '/') start.pop_back();
  search_images_run(start);
  visited.clear();
  SetMouseCursor(1);
  statustext = restingstatustext;
  DrawStatusBar();
  // Cleared before the last redraw, so that Open can become available and the status line turns to
  // the selected result. If the window was closed meanwhile, Redraw does nothing.
  searching = 0;
  Redraw();
}

void OpenSearchResult() {
  if (resultselected < 1 || resultselected > int32_t(tresultlist.size())) return;
  // A copy, so it stays valid if the list is freed while the image opens.
  const tresult r = tresultlist[size_t(resultselected) - 1];
  const std::string keepfolder = currentdirectory, keepname = filemanagername;
  // ImageOpen gets no name here; the file is handed over in these two globals, which are put back
  // afterwards so that the file manager stays where it was.
  currentdirectory = r.folder;
  filemanagername = r.name;
  ImageOpen(0, 1, 1, 0);
  currentdirectory = keepfolder;
  filemanagername = keepname;
  if (searchwindow) ActivateWindow(searchwindow);
}

// The start folder until another is typed or chosen.
void SearchInit() { SetShortString(searchfolder, programfolder); }

}  // namespace tobra
