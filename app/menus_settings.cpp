// The Settings, Help and error-console drop-downs: the view toggles, the
// window layouts, the themes, the setup dialogs and preferences; the help
// pages, the system information and the log of this run.
#include "app/menus_settings.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "app/layouts.h"
#include "app/skins.h"
#include "app/topbar.h"
#include "image/docwindow.h"
#include "image/view.h"
#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_screen.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/resources.h"
#include "system/tob_sys.h"
#include "toolkit/desktop.h"
#include "toolkit/menubar.h"
#include "toolkit/menus.h"

namespace tobra {

// Row last chosen in the error-console menu, 0 until then. menu_reportbug sets it before the row's
// command runs, so that command can already read it.
int32_t errorconsolechoice = 0;

namespace {

// The caption names what a click will do, not the present state: with ShowRuler at 1 the row reads
// "Hide rulers".
std::string HideShow(int32_t shown, const char* hide, const char* show) {
  return std::string(TranslateMessage(shown ? hide : show));
}

// These caption functions sit in the rows of settingsrows and read their flag at each call, so the
// text follows the flag without the constant table changing.
std::string RulersCaption() { return HideShow(ShowRuler, "Hide rulers", "Show rulers"); }
std::string SlicesCaption() { return HideShow(ShowSlices, "Hide slices", "Show slices"); }
std::string MapsCaption() { return HideShow(ShowMaps, "Hide maps", "Show maps"); }
std::string GridCaption() { return HideShow(ShowGrid, "Hide grid", "Show grid"); }
std::string GuidesCaption() { return HideShow(ShowGuides, "Hide guidelines", "Show guidelines"); }

// A view toggle inverts its flag and shows the work area again; a snap
// toggle changes nothing on screen.
void ToggleShown(int32_t& flag) {
  // Any nonzero value counts as on and becomes 0, and the next call gives 1. The flag is changed
  // before the redraw so that the work area is drawn with the new value.
  flag = flag ? 0 : 1;
  RedrawWorkArea();
}
void ToggleSnap(int32_t& flag) { flag = flag ? 0 : 1; }

// The error console: the log of this run, its last megabyte at most (a
// long session's log would otherwise fill the memory of the window).
void ShowErrorConsole() {
  const std::string path = DebugLogPath();
  std::string text;
  // The empty path is tested first, so no read is tried without a name. Both failures end in the
  // same message, with the path after the semicolon.
  if (path.empty() || !ReadLogTail(path, errorconsolelimit, text)) {
    message(std::string(" ") + std::string(TranslateMessage("Cannot find error console file.")) +
            ";" + path);
    return;
  }
  const std::string title(TranslateMessage("Error console"));
  // The window is found by its translated title, which therefore has to be the same string that
  // OpenInfoWindow gets below. An open console is brought forward with the lines it already has,
  // and the text just read is dropped.
  const int32_t w = FindWindowTitle(title);
  if (w != 0) {
    if (windows[w].minimised) RestoreWindow(w);
    else ActivateWindow(w);
    return;
  }
  // These are views into text, not copies, so text must stay unchanged until the lines have been
  // handed to the buffer.
  std::vector<std::string_view> lines;
  size_t at = 0;
  // Splits at line feeds and drops a carriage return before them: "ab\r\n\ncd" gives "ab", an
  // empty line and "cd". A line feed at the very end adds no extra empty line, because at then
  // equals the size and the loop stops.
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    size_t stop = end;
    // Without the stop > at test, an empty first line would index one before the start of the
    // text.
    if (stop > at && text[stop - 1] == '\r') --stop;
    lines.push_back(std::string_view(text).substr(at, stop - at));
    at = end + 1;
  }
  ttextbuffer buffer = TextBufferNew();
  TextBufferAppendLines(buffer, lines);
  OpenInfoWindow(300, 350, title, buffer, 0, "", "", nullptr, 0);
}

// One table serves the settings, help and console rows, which find these entries by name, so a
// name has to be changed in both places. GridAbsolute goes through ToggleShown because changing it
// needs a redraw, while UseAssistant is flipped without one.
const tcommand settingscommands[] = {
    {"ToggleFullscreen", [](int32_t) { ToggleFullscreen(); }, nullptr},
    {"ToggleShowRuler", [](int32_t) { ToggleShown(ShowRuler); }, nullptr},
    {"ToggleShowSlices", [](int32_t) { ToggleShown(ShowSlices); }, nullptr},
    {"ToggleSnapToSlices", [](int32_t) { ToggleSnap(SnapToSlices); }, nullptr},
    {"ToggleShowMaps", [](int32_t) { ToggleShown(ShowMaps); }, nullptr},
    {"ToggleShowGrid", [](int32_t) { ToggleShown(ShowGrid); }, nullptr},
    {"ToggleSnapToGrid", [](int32_t) { ToggleSnap(SnapToGrid); }, nullptr},
    {"ToggleGridAbsolute", [](int32_t) { ToggleShown(GridAbsolute); }, nullptr},
    {"ToggleShowGuides", [](int32_t) { ToggleShown(ShowGuides); }, nullptr},
    {"ToggleSnapToGuides", [](int32_t) { ToggleSnap(SnapToGuides); }, nullptr},
    {"ToggleUseAssistant", [](int32_t) { UseAssistant = UseAssistant ? 0 : 1; }, nullptr},
    {"ShowErrorConsole", [](int32_t) { ShowErrorConsole(); }, nullptr},
};

// Settings > Layout: saving and loading, then the layouts found.
void BuildLayoutList() {
  // The answer for argument 0 of "restoredialog" also decides whether the single layouts listed
  // below are enabled.
  const bool save = CommandReady(CommandId("storelay"), 0);
  const bool load = CommandReady(CommandId("restoredialog"), 0);
  AddMenuItemHint(TranslateMessage("Save..."), TranslateMessage("Save current layout to file."),
                  DisabledUnless(save));
  AddMenuItemHint(TranslateMessage("Load layout"),
                  TranslateMessage("Load layout previously saved to disk."), DisabledUnless(load));
  // With no layouts the separator is left out too, so the list ends at item 2.
  if (LayoutList.empty()) return;
  AddMenuItem("", miseparator);
  for (const std::string& name : LayoutList) AddMenuItem(name, DisabledUnless(load));
}

// Items count from 1 in the order BuildLayoutList adds them: save, load, separator, then the
// layouts. Item 4 is thus the first layout and passes 1, item 5 passes 2, while argument 0 is kept
// for the plain "Load layout" row. Item 3, the separator, does nothing. A new fixed row has to
// shift these numbers.
void ChooseLayout(int32_t n) {
  if (n == 1) RunCommand("storelay", 0);
  else if (n == 2) RunCommand("restoredialog", 0);
  else if (n >= 4) RunCommand("restoredialog", n - 3);
}

// Settings > Select theme: the installed skins, the active one bold and
// checked.
void BuildThemeList() {
  // The disabled "none" keeps the submenu from being empty. Should its number 1 still arrive,
  // ChooseTheme turns it away because the list size is 0.
  if (SkinList.empty()) {
    AddMenuItem(TranslateMessage("none"), midisabled);
    return;
  }
  for (const std::string& name : SkinList)
    AddCheckItem(name, name == ActiveSkin, name == ActiveSkin ? mibold : 0);
}

void ChooseTheme(int32_t n) {
  // Choices count from 1 and the list from 0: with three skins, 1 to 3 pass and pick entries 0 to
  // 2.
  if (n < 1 || n > static_cast<int32_t>(SkinList.size())) return;
  // The title is put back with the old look and highlighted with the new
  // one, so that the bar's own restore afterwards shows the new skin.
  RestoreMenuTitle();
  SwitchSkin(SkinList[size_t(n - 1)]);
  RedrawWorkArea();
  // Index 8 is the number menu_nastavenia gives its drop-down, so the two must agree. The title is
  // read after the switch, so the highlight uses whatever position it has by then.
  const tmenutitle& t = menutitles[8];
  HighlightMenuTitle(t.x1, t.y1, t.x2, t.y2, t.title);
}

// These turn the integer flags into the tick of a row. They are the row's last field, which is why
// such rows spell out the null caption function and argactiveimage before them.
bool SnapSlicesChecked() { return SnapToSlices != 0; }
bool SnapGridChecked() { return SnapToGrid != 0; }
bool AbsoluteChecked() { return GridAbsolute != 0; }
bool SnapGuidesChecked() { return SnapToGuides != 0; }
bool AssistantChecked() { return UseAssistant != 0; }

// The null caption marks the row as a separator. It still needs its own number, so numbering
// around it skips one.
constexpr tmenurow Separator(int32_t id) {
  return {id, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0};
}

// The last number of a row opens a submenu: 400, 500 and 600 lead to the rows from 401, 501 and
// 601 in this array, while 300 and 800 have no rows here and are filled by settingslists.
const tmenurow settingsrows[] = {
    {1, "Toggle fullscreen", skplain, "F12", "Change between normal and fullscreen mode.", mcalways,
     "ToggleFullscreen", 0},
    Separator(2),
    {3, "Layout", sknone, nullptr, nullptr, mcalways, nullptr, 800},
    {4, "Select theme", sknone, nullptr, nullptr, mcalways, nullptr, 300},
    Separator(5),
    {6, "Rulers", sknone, nullptr, nullptr, mcalways, nullptr, 400},
    {7, "Slices & maps", sknone, nullptr, nullptr, mcalways, nullptr, 500},
    {8, "Grid and guidelines", sknone, nullptr, nullptr, mcalways, nullptr, 600},
    Separator(9),
    {10, "Preferences...", sknone, nullptr, nullptr, mcalways, "tobra32_configuration", 0},
    {11, "File associations...", sknone, nullptr, nullptr, mcalways, "FileAssociations", 0},
    // The colour-management settings, reached here as well as from Image > Mode.
    Separator(12),
    {13, "Color management...", sknone, nullptr, nullptr, mcalways, "colormgmt_setup", 0},
    {14, "Proof colors...", sknone, nullptr, nullptr, mcalways, "proof_setup", 0},
    {15, "Color management wizard", sknone, nullptr, nullptr, mcalways, "colormgmt_wizard", 0},
    // Rulers
    {401, "Setup rulers...", sknone, nullptr, nullptr, mcalways, "setup_rulers", 0},
    Separator(402),
    {403, "Show rulers", skctrl, "R", nullptr, mcalways, "ToggleShowRuler", 0, RulersCaption},
    // Slices & maps
    {501, "Setup slices & maps...", sknone, nullptr, nullptr, mcalways, "setup_slices", 0},
    Separator(502),
    {503, "Show slices", skaltctrl, "E", nullptr, mcalways, "ToggleShowSlices", 0, SlicesCaption},
    {504, "Snap to slice", sknone, nullptr, nullptr, mcalways, "ToggleSnapToSlices", 0, nullptr,
     argactiveimage, SnapSlicesChecked},
    {505, "Show maps", skaltctrl, "M", nullptr, mcalways, "ToggleShowMaps", 0, MapsCaption},
    // Grid and guidelines
    {601, "Setup grid & guides...", sknone, nullptr, nullptr, mcalways, "setup_grid", 0},
    Separator(602),
    {603, "Show grid", skctrl, "G", nullptr, mcalways, "ToggleShowGrid", 0, GridCaption},
    {604, "Snap to grid", sknone, nullptr, nullptr, mcalways, "ToggleSnapToGrid", 0, nullptr,
     argactiveimage, SnapGridChecked},
    {605, "Lock with absolute pixels", sknone, nullptr, nullptr, mcalways, "ToggleGridAbsolute", 0,
     nullptr, argactiveimage, AbsoluteChecked},
    Separator(606),
    {607, "Show guidelines", skctrl, "J", nullptr, mcalways, "ToggleShowGuides", 0, GuidesCaption},
    {608, "Snap to guidelines", sknone, nullptr, nullptr, mcalways, "ToggleSnapToGuides", 0,
     nullptr, argactiveimage, SnapGuidesChecked},
};

// The first value must match the submenu number in the "Layout" and "Select theme" rows. Each
// builder is paired with the function that decodes its item positions, so the two have to be
// changed together.
const tmenulist settingslists[] = {{800, BuildLayoutList, ChooseLayout},
                                   {300, BuildThemeList, ChooseTheme}};

// The web pages have no address in this build: their rows stay disabled.
const tmenurow helprows[] = {
    {1, "Tobra Help", skplain, "F1", "Starting to work with program.", mcalways,
     "assistant_openpage help", 0},
    {2, "Index", skctrl, "F1", "Show all help topics.", mcalways, "assistant_openpage index", 0},
    {3, "Tip of day...", sknone, nullptr, "Show current tip of the day.", mcalways,
     "ShowTipOfTheDay", 0},
    {4, "Use assistant", sknone, nullptr, nullptr, mcalways, "ToggleUseAssistant", 0, nullptr,
     argactiveimage, AssistantChecked},
    Separator(5),
    {6, "About Tobra", sknone, nullptr, nullptr, mcalways, "aboutauthor", 0},
    Separator(7),
    {8, "World wide web", sknone, nullptr, nullptr, mcalways, nullptr, 100},
    Separator(9),
    {10, "System info", sknone, nullptr, "Show system information.", mcalways, "OpenSystemInfo", 0},
    {11, "Memory details", sknone, nullptr, nullptr, mcalways, "OpenMemoryDetails", 0},
    Separator(12),
    {13, "Check for updates", sknone, nullptr, nullptr, mcalways, "StartUpdateCheck", 0},
    {14, "Support chat...", sknone, nullptr, nullptr, mcalways, "OpenSupportChat", 0},
    // World wide web
    {101, "Tobra homepage", sknone, nullptr, nullptr, mcalways, nullptr, 0},
    Separator(102),
    {103, "Support", sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {104, "Read latest news", sknone, nullptr, nullptr, mcalways, nullptr, 0},
    Separator(105),
    {106, "Downloads", sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {107, "Community forums", sknone, nullptr, nullptr, mcalways, nullptr, 0},
    {108, "Report bugs", sknone, nullptr, nullptr, mcalways, nullptr, 0},
};

const tmenurow consolerows[] = {
    {1, "Error console", sknone, nullptr, "Show log file, present only in beta versions.", mcalways,
     "ShowErrorConsole", 0},
    {2, "Report a bug...", sknone, nullptr, "Report a bug through our web bug tracking system.",
     mcalways, "report_bug", 0},
};

}  // namespace

// Submenus filled at run time need the second array and its count; the help and console tables
// have none and pass null and 0.
const tmenutable settingsmenu{settingsrows, std::size(settingsrows), settingslists,
                              std::size(settingslists)};
const tmenutable helpmenu{helprows, std::size(helprows), nullptr, 0};
const tmenutable consolemenu{consolerows, std::size(consolerows), nullptr, 0};

// Puts at most limit bytes from the end of the file into text. Cleared first, text stays empty
// when false is returned. An empty file is no failure: it gives true and an empty text.
bool ReadLogTail(const std::string& path, size_t limit, std::string& text) {
  text.clear();
  std::FILE* f = OpenRegularFile(path);
  if (f == nullptr) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  // A failed seek is turned into size -1, so one test below covers both the seek and ftell.
  const long size = ok ? std::ftell(f) : -1;
  ok = size >= 0;
  // A file of 2500 bytes with a limit of 1000 is read from 1500, one of 800 bytes from 0. Testing
  // ok first keeps a size of -1 from becoming a huge unsigned number.
  const long from = ok && static_cast<unsigned long>(size) > limit ? size - long(limit) : 0;
  ok = ok && std::fseek(f, from, SEEK_SET) == 0;
  if (ok) {
    text.resize(size_t(size - from));
    // The second resize cuts the text to the bytes really read, so no zero filling is left at its
    // end if the read comes up short.
    text.resize(std::fread(text.data(), 1, text.size(), f));
  }
  // Failures after the opening are carried in ok instead of returning early, so the file is closed
  // on each path.
  std::fclose(f);
  // A tail cut inside a line starts at the next whole line.
  if (ok && from > 0) {
    // A tail of "lf line\nnext\n" becomes "next\n". If the tail holds no line feed at all,
    // everything is erased and the result is still true.
    const size_t nl = text.find('\n');
    text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
  }
  return ok;
}

// Has to run before the menus are used, since their rows refer to these commands by name.
void SettingsMenusInit() { RegisterCommands(settingscommands); }

void menu_nastavenia() { RunMenuTable(settingsmenu, 8); }
void menu_napoveda() { RunMenuTable(helpmenu, 10); }
void menu_reportbug() {
  // Does the steps one by one instead of calling RunMenuTable, so that the choice can be kept
  // between closing the menu and running its row. The shared menuchoice is copied first, and the
  // row is run from the copy, so a command that opens another menu cannot alter it.
  tmenu* menu = BuildMenuTable(consolemenu);
  RunDropDown(11, menu);
  errorconsolechoice = menuchoice;
  RunMenuItem(consolemenu, errorconsolechoice);
}

}  // namespace tobra
