/*
 * Runs a format module from the file library, with or without an options dialog. runfilter first
 * calls the module with plgopparams to fill plugininfo, then either opens a dialog built from
 * those parameters or copies in the unattended values and runs at once. The controls are given
 * pointers into the parameters' own value cells, so OK only has to run the module again with
 * plgopwrite. The outcome reaches the caller through filterdoneproc, for a dialog only after
 * runfilter has returned. Messages can meanwhile be held back per thread and queued later or
 * dropped.
 */
#include "plugins/moduleoptions.h"

#include <algorithm>
#include <vector>

#include "system/progress.h"
#include "image/docwindow.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/core/os_log.h"
#include "plugins/host.h"
#include "plugins/runner.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/filerequester.h"

namespace tobra {

// Nonzero makes runfilter skip the dialog and take the option values from unattendedoptions.
int32_t unattendedsave = 0;
std::vector<tunattendedoption> unattendedoptions;
void (*filterdoneproc)(bool ran) = nullptr;

namespace {

constexpr const char* r_moduleoptions_s1 = "#This filter is not installed correctly.";

// Carried from runfilter to the OK button, since the dialog outlives the call that opened it. The
// dialog is modal, so one pair is enough.
std::string dialogformat, dialogmodule;

bool Live(int32_t w) { return w >= 1 && w <= maxwindows && windows[w].inuse; }

// The callback is cleared before it is called: it may then set a new one for a following run, and
// a second Finish for the same run does nothing.
void Finish(bool ran) {
  void (*done)(bool) = filterdoneproc;
  filterdoneproc = nullptr;
  if (done) done(ran);
}

void RunNow(const std::string& path, const std::string& format) {
  ProgressStart("Filter " + format + " (" + filemanagername + ")");
  debuglog("RunningPlugin \"" + path + "\"");
  runplugin(path);
  debuglog("ReturnedFromPlugin.");
  RefreshStatusBar();
}

// Indexed by the kind number itself, so the order must follow the paramkind constants. The names
// go only to the debug log.
const char* const kindnames[] = {"",          "EditBoxInt", "EditBoxStr",   "Meter",
                                 "Menu",      "Radio",      "Separator",    "Matrix3x3",
                                 "Matrix5x5", "CheckBox",   "ColorSelector"};

std::string Caption(const tparameter& p) {
  return PluginText(*reinterpret_cast<const tplgstring*>(&p.caption)).substr(0, p.caption.length);
}

// The kinds whose caption is a label right-aligned before the control.
bool LabelledKind(int32_t kind) {
  return kind == paramkindeditint || kind == paramkindeditstr || kind == paramkindmeter ||
         kind == paramkindmenu || kind == paramkindcolor;
}

// The labels end at x 80 unless a caption is wider: then the column
// widens so that every caption shows whole, and the controls move right.
constexpr int32_t labelcolumn = 80;
// A widest caption of 79 pixels gives 79 + 1 - 80 = 0 and the columns stay; one of 100 pixels
// moves the controls right by 21.
int32_t LabelShift(const tplginfo& r) {
  int32_t widest = 0;
  for (int32_t i = 0; i < r.paramcount; ++i)
    if (LabelledKind(r.params[i].kind)) widest = std::max(widest, TextWidth(Caption(r.params[i])));
  return std::max(0, widest + 1 - labelcolumn);
}

// A caption whose text runs into the tab that follows it ("RGB 8-bit
// Dithered", a tab to 95, the size) ends in "..." before the tab's place;
// the codes and columns after the text stay as the module wrote them.
std::string FitBeforeTab(const std::string& caption) {
  const size_t tab = caption.find('\x09');
  // A tab as the last byte has no column byte after it, so there is no limit to fit to.
  if (tab == std::string::npos || tab + 1 >= caption.size()) return caption;
  size_t textend = 0;
  while (textend < tab && static_cast<unsigned char>(caption[textend]) >= 32) ++textend;
  // The byte after the tab is its column: 95 leaves 91 pixels for the text, a gap of 4.
  const int32_t room = static_cast<unsigned char>(caption[tab + 1]) - 4;
  const std::string text = caption.substr(0, textend);
  if (TextWidth(text) <= room) return caption;
  std::string fitted;
  EllipsizeWords(text, room, fitted);
  return fitted + caption.substr(textend);
}

// One row of a dialog for an option item at y; the extra height it takes
// beyond its 20 pixels.
int32_t OptionRow(tparameter& p, tparameter* groupfirst, int32_t y, const toptioncolumns& c) {
  // An option with too few cells, or without a pointer it needs, gets no control but still takes
  // its 20 pixel row, so the rows below keep their places.
  std::string caption = Caption(p);
  const std::string kind =
      p.kind >= paramkindeditint && p.kind <= paramkindcolor ? kindnames[p.kind] : "Unknown";
  debuglog(p.kind == paramkindseparator ? "  Separator" : "  " + kind + " \"" + caption + "\"");
  // Counts cells from 1 and gives null for one the module did not supply. Testing the highest cell
  // a kind needs covers the lower ones too.
  auto cell = [&](int32_t n) -> int32_t* { return p.count >= n ? &p.values[n - 1].i : nullptr; };
  switch (p.kind) {
    case paramkindeditint:
      if (!cell(1)) break;
      AddLabel(c.label, y + 4, caption, 0, labelright);
      AddEditField(c.field1, y, c.field2, y + 17, cell(1), editint32);
      break;
    case paramkindeditstr:
      if (!cell(1) || !p.values[0].p) break;
      AddLabel(c.label, y + 4, caption, 0, labelright);
      AddEditField(c.field1, y, c.field2, y + 17, p.values[0].p, 0);
      break;
    case paramkindmeter:
      if (!cell(3)) break;
      AddLabel(c.label, y + 4, caption, 0, labelright);
      AddIntSlider(c.slider1, c.slider2, y + 6, cell(1), *cell(2), *cell(3));
      AddIntField(c.number1, y, c.field2, y + 17, cell(1), *cell(2), *cell(3), 0);
      break;
    case paramkindmenu: {
      if (!cell(2) || !p.values[1].p) break;
      int32_t label = c.label;
      // With menucaptions on, the first character steers the layout: '#' is removed and moves
      // label and list 20 pixels left, '@' puts the list on a second row. With it off, the caption
      // is shown as it stands.
      if (c.menucaptions && !caption.empty() && caption[0] == '#') {
        caption.erase(0, 1);
        label = c.label - 20;
      } else if (c.menucaptions && !caption.empty() && caption[0] == '@') {
        // The caption on a row of its own, the list below it.
        AddLabel(c.line1 + 1, y + 4, caption.substr(1), 0, 0);
        AddOptionList(c.line1 + 1, y + 20, c.field2, y + 37, p.values[1].p, cell(1));
        return 20;
      } else if (c.menucaptions && caption.empty()) {
        label = c.line1 - 4;
      }
      AddLabel(label, y + 4, caption, 0, labelright);
      AddOptionList(c.menucaptions ? label + 5 : c.field1, y, c.field2, y + 17, p.values[1].p,
                    cell(1));
      break;
    }
    case paramkindradio:
      // The buttons of a group are all given the same cell, the third of the group's first button,
      // so they share one choice.
      if (!cell(4) || !groupfirst || groupfirst->count < 3) break;
      AddRadioButton(c.radio, y + 4, FitBeforeTab(caption), *cell(1), &groupfirst->values[2].i,
                     *cell(4) & 0xFFFF);
      break;
    case paramkindseparator: AddSeparator(c.line1, c.line2, y + 9); break;
    case paramkindmatrix3x3:
    case paramkindmatrix5x5: {
      const int32_t side = p.kind == paramkindmatrix3x3 ? 3 : 5;
      if (!c.matrix || p.count < side * side * 3) break;
      const int32_t* columns = side == 3 ? c.matrix3 : c.matrix5;
      const int32_t width = side == 3 ? c.matrix3width : c.matrix5width;
      for (int32_t row = 0; row < side; ++row)
        for (int32_t col = 0; col < side; ++col) {
          // Each matrix entry takes three cells, stored row by row: row 1, column 2 of a 3x3
          // starts at index (1 * 3 + 2) * 3 = 15. Hence the test for 27 or 75 cells above.
          tvalue* v = &p.values[(row * side + col) * 3];
          AddIntField(columns[col], y + row * 20, columns[col] + width, y + row * 20 + 17, &v[0].i,
                      v[1].i, v[2].i, 0);
        }
      return (side - 1) * 20;
    }
    case paramkindcheckbox:
      if (!cell(1)) break;
      AddCheckBox(c.check, y + 4, cell(1), caption, 0);
      break;
    case paramkindcolor:
      if (!cell(3)) break;
      AddLabel(c.label, y + 4, caption, 0, labelright);
      AddColorButton(c.field1, y, c.field2, y + 17, nullptr, 0, cell(1), cell(2), cell(3), 0);
      break;
    default: break;
  }
  return 0;
}

// The columns of the format modules' options dialog, widened by shift.
toptioncolumns FormatColumns(int32_t shift) {
  toptioncolumns c{};
  c.label = labelcolumn + shift;
  c.field1 = shift + 85;
  c.field2 = shift + 195;
  c.slider1 = shift + 88;
  c.slider2 = shift + 152;
  c.number1 = shift + 160;
  c.radio = c.check = 35;
  c.line1 = 5;
  c.line2 = shift + 198;
  return c;
}

void BuildOptionsDialog(const std::string& format) {
  tplginfo& r = plugininfo;
  // Allows 20 pixels for each option and nothing for rows that return extra height, so it relies
  // on FormatColumns not turning on matrix or menucaptions.
  const int32_t height = r.paramcount * 20 + 58;
  const int32_t shift = LabelShift(r);
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(210 + shift, height, x1, y1, x2, y2);
  moduleoptionsdialog = OpenWindow(x1, y1, x2, y2, format, wfclose | wfmodal);
  if (moduleoptionsdialog == 0) {
    // Without a window no button can ever report, so the waiting caller is told here.
    Finish(false);
    return;
  }
  windows[moduleoptionsdialog].closeproc = CloseFilterDialog;
  if (r.dialogtext.length) SetWindowHelp(moduleoptionsdialog, PluginText(r.dialogtext));
  BeginControls();
  int32_t y = AddOptionRows(r, 5, FormatColumns(shift));
  AddSeparator(0, shift + 203, y + 4);
  y += 9;
  AddProcButton(shift + 70, y, shift + 130, y + 17, "OK", RunFilterConfirmed, 0);
  AddProcButton(shift + 135, y, shift + 195, y + 17, "Cancel", CloseFilterDialog, 0);
  EndControls(moduleoptionsdialog);
  RestoreWindow(moduleoptionsdialog);
  DrawWindowBuffered(moduleoptionsdialog);
}

}  // namespace

// Returns the y below the last row, where the caller continues. A 3x3 matrix at y 5 adds 40 to the
// usual 20, so the next row is at 65.
int32_t AddOptionRows(tplginfo& r, int32_t y, const toptioncolumns& c) {
  tparameter* groupfirst = nullptr;
  int32_t lastgroup = -1;
  for (int32_t i = 0; r.params && i < r.paramcount; ++i, y += 20) {
    tparameter& p = r.params[i];
    if (p.kind == paramkindradio && p.count >= 2) {
      // A group lasts while the group number in the second cell repeats from one radio button to
      // the next, even with other kinds between. Numbers 1, 1, 2, 1 make three groups, not two.
      if (!groupfirst || p.values[1].i != lastgroup) groupfirst = &p;
      lastgroup = p.values[1].i;
    }
    y += OptionRow(p, groupfirst, y, c);
  }
  return y;
}

namespace {
void (*shellmessage)(std::string_view text) = nullptr;
}  // namespace

void ModuleOptionsInit(void (*showmessage)(std::string_view text)) {
  shellmessage = showmessage;
  queuemessagehook = nullptr;
  // The lambda captures nothing and reads shellmessage when called, so that is set first. A null
  // showmessage leaves the hook off.
  if (showmessage) queuemessagehook = [](const std::string& text) { shellmessage(text); };
}

namespace {
// Each thread holds its own: the loader's reads on its worker and the GUI
// thread's queue never mix.
thread_local std::vector<std::string> heldmessages;
thread_local bool holding = false;
}  // namespace

// Holds are not counted: a second call changes nothing and the first release ends the hold. Hold
// and release must come from the same thread, as the flag and the list belong to it.
void HoldModuleMessages() {
  if (holding) return;
  holding = true;
  heldmessages.clear();
  messagecapture = &heldmessages;
}

std::vector<std::string> ReleaseModuleMessages(bool drop) {
  std::vector<std::string> texts;
  if (!holding) return texts;
  holding = false;
  // The capture ends before the texts are queued again, or they would be collected a second time.
  // The caller gets the texts whether or not they are dropped.
  messagecapture = nullptr;
  texts.swap(heldmessages);
  if (!drop)
    for (const std::string& text : texts) QueueMessage(text);
  return texts;
}

void SetRunnerNumber(int32_t number) { runnernumber = number; }

void runfilter(const std::string& module, const std::string& format, int32_t options) {
  const std::string path = PluginFolder() + "/" + module;
  if (options) {
    debuglog(" RequestParameters");
    // Saved because the parameter request overwrites the operation; it is put back before the
    // dialog opens or the module runs.
    const int32_t operation = plugininfo.operation;
    ClearPluginParameters();
    plugininfo.operation = plgopparams;
    runplugin(path);
    if (plugininfo.paramcount == 0 || !plugininfo.status) {
      QueueMessage(r_moduleoptions_s1);
      Finish(false);
      return;
    }
    if (!unattendedsave) {
      dialogformat = format;
      dialogmodule = path;
      plugininfo.operation = operation;
      BuildOptionsDialog(format);
      return;
    }
    plugininfo.operation = operation;
    plugininfo.status = 1;
    for (int32_t i = 0; plugininfo.params && i < plugininfo.paramcount; ++i) {
      tparameter& p = plugininfo.params[i];
      // Compared with the caption's raw bytes, at most 31, not with the PluginText form the dialog
      // shows. Every parameter with that caption gets the value, and of duplicate entries in the
      // list the last one wins.
      const std::string caption(p.caption.text, std::min<size_t>(p.caption.length, 31));
      for (const tunattendedoption& o : unattendedoptions)
        if (o.caption == caption && p.count >= 1 && p.values) p.values[0].i = o.value;
    }
  }
  RunNow(path, format);
  Finish(true);
}

void RunFilterConfirmed() {
  // Read before the window closes, while its entry is still valid. CloseFilterDialog is not called
  // at the end, since it would report false to a callback set during Finish.
  twinproc after = Live(moduleoptionsdialog) ? windows[moduleoptionsdialog].closeproc : nullptr;
  CloseWindow(moduleoptionsdialog);
  plugininfo.operation = plgopwrite;
  plugininfo.status = 1;
  RunNow(dialogmodule, dialogformat);
  Finish(true);
  if (after && after != CloseFilterDialog) after();
}

// Serves both Cancel and the window's close button, and also works when the window is already
// gone.
void CloseFilterDialog() {
  if (Live(moduleoptionsdialog)) CloseWindow(moduleoptionsdialog);
  moduleoptionsdialog = 0;
  Finish(false);
}

}  // namespace tobra
