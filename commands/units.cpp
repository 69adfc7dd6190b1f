/*
 * Runs the modal list of measurement units and, nested in it, a second modal dialog that adds or
 * edits one unit. Both keep their state in ud: controls are bound to its fields, buttons store an
 * answer code there, and the modal loops end once UnitsAnswered or EditAnswered sees a code other
 * than 0. Edited fields reach unitlist only when the unit dialog has ended; a change then sets
 * unitschanged and rebuilds the unit menus. Closing the list offers to save the changed table.
 */
#include "commands/units.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <SDL/SDL.h>

#include "platform/core/os_files.h"
#include "platform/core/os_log.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/resources.h"
#include "system/tob_sys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"

namespace tobra {

namespace {

constexpr const char* r_proc2_edit_units_s1 = "Define units...";
constexpr const char* r_proc2_edit_units_s2 = "Are you sure you want to remove %s unit ?";
constexpr const char* r_proc2_edit_units_s3 =
    "Units were changed, do you want to save them for future use ?";
std::string Cut(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

// The factor as the list shows it: five decimals, trailing zeros and a
// trailing point removed.
std::string FactorText(float factor) {
  char text[48];
  std::snprintf(text, sizeof text, "%.5f", double(factor));
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The point stops the removal of zeros, so whole numbers keep theirs: 100 goes from "100.00000"
  // to "100." and then "100", while 2.5 becomes "2.5".
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// ---- The dialogs ----
struct tunitsdialog {
  // Window numbers are 0 while the dialog is closed. The selected row counts from 1, so it names
  // unitlist[selected - 1]. The text fields, factor and digits are working copies for the unit
  // dialog, apart from the record itself.
  int32_t window = 0;
  int32_t selected = 0;
  int32_t count = 0;
  int32_t editwindow = 0;
  bool editnew = false;
  int32_t answer = 0;      // the list's: 3 Close
  int32_t editanswer = 0;  // the unit dialog's: 1 Apply or OK, 2 Cancel
  tshortstring name, singular, plural, sign1, sign2;
  float factor = 1.0f;
  int32_t digits = 0;
};
tunitsdialog ud;

bool SelectionValid() { return ud.selected >= 1 && ud.selected <= int32_t(unitlist.size()); }

void DrawUnitRow(int32_t row, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t selected) {
  if (row < 1 || row > int32_t(unitlist.size())) return;
  const tunit& u = unitlist[size_t(row - 1)];
  const uint32_t ink = TextColor;
  if (selected) bar(x1, y1, x2, y2, EditSelected);
  const int32_t y = y1 + 2;
  // The offsets are the heads' stops in edit_units plus 6 (0, 65, 130 give 6, 71, 136), so a
  // column has to be moved in both places.
  DrawText(x1 + 6, y, u.name, ink);
  DrawText(x1 + 71, y, u.singular, ink);
  DrawText(x1 + 136, y, u.plural, ink);
  DrawText(x1 + 201, y, u.sign1, ink);
  DrawText(x1 + 246, y, u.sign2, ink);
  DrawText(x1 + 291, y, FactorText(u.factor), ink);
  DrawText(x1 + 336, y, std::to_string(u.digits), ink);
}

// Edit and Delete while no unit is selected (the selection may lie past
// the end after the last unit was removed).
void NeedsSelection(int32_t& flags) {
  if (!SelectionValid()) flags |= controldisabled;
}

void RedrawUnits() {
  // The list control reads its length through a pointer to ud.count, so the count has to be
  // renewed before the window is drawn.
  ud.count = int32_t(unitlist.size());
  if (ud.window != 0) DrawWindow(ud.window);
}

// The unit dialog's fields back into the record.
void TakeUnitFields(tunit& u) {
  u.name = Cut(ShortString(ud.name), 15);
  u.singular = Cut(ShortString(ud.singular), 15);
  u.plural = Cut(ShortString(ud.plural), 15);
  u.sign1 = Cut(ShortString(ud.sign1), 2);
  u.sign2 = Cut(ShortString(ud.sign2), 2);
  u.factor = std::clamp(ud.factor, minunitfactor, maxunitfactor);
  u.digits = std::clamp(ud.digits, 0, maxunitdigits);
}

void EditAnswer(int32_t answer) { ud.editanswer = answer; }
void ApplyUnit() { EditAnswer(1); }
void CancelUnit() { EditAnswer(2); }
void AddUnit() { edit_units_edit(true); }
void EditUnit() { edit_units_edit(false); }
void CloseUnits() { ud.answer = 3; }

bool UnitsAnswered(int32_t, int32_t& answer, void*) {
  answer = ud.answer;
  return answer != 0;
}
bool EditAnswered(int32_t, int32_t& answer, void*) {
  answer = ud.editanswer;
  return answer != 0;
}

// Up and Down move the selection, kept within the list (0 when it is
// empty); Enter edits the selected unit, Escape closes.
bool UnitsKey(int32_t, int32_t key, int32_t& answer, void*) {
  const int32_t count = int32_t(unitlist.size());
  switch (key) {
    case SDLK_UP:
    case SDLK_DOWN:
      // The lower bound is 1, or 0 for an empty list. The clamp also repairs a selection left past
      // the end: with 4 units and row 5 selected, Up and Down both lead to row 4.
      ud.selected = std::clamp(ud.selected + (key == SDLK_UP ? -1 : 1), std::min(count, 1), count);
      RedrawUnits();
      return false;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: edit_units_edit(false); return false;
    case SDLK_ESCAPE: answer = 3; return true;
    default: return false;
  }
}

const tcommand unitcommands[] = {
    {"edit_units", [](int32_t) { edit_units(); }, nullptr},
};

}  // namespace

void edit_units_edit(bool isnew) {
  if (!isnew && !SelectionValid()) return;
  if (isnew) {
    // The new record joins the list before its dialog opens, so each way out without Apply has to
    // take it off again, and it must still be the last one then.
    tunit u;
    u.name = "New unit";
    unitlist.push_back(u);
  }
  const size_t n = isnew ? unitlist.size() - 1 : size_t(ud.selected - 1);
  const tunit& u = unitlist[n];
  SetShortString(ud.name, u.name);
  SetShortString(ud.singular, u.singular);
  SetShortString(ud.plural, u.plural);
  SetShortString(ud.sign1, u.sign1);
  SetShortString(ud.sign2, u.sign2);
  ud.factor = u.factor, ud.digits = u.digits;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(180, 200, x1, y1, x2, y2);
  ud.editwindow = OpenWindow(x1, y1, x2, y2, isnew ? "New unit..." : "Edit unit...", wfmodal);
  if (ud.editwindow == 0) {
    if (isnew) unitlist.pop_back();
    return;
  }
  // An answer left over from the previous unit dialog would end the new loop at once.
  ud.editanswer = 0;
  const char* labels[] = {
      "Name:", "Singular:", "Plural:", "Sign 1:", "Sign 2:", "Factor:", "Digits:"};
  BeginControls();
  for (int32_t k = 0; k < 7; ++k) AddLabel(62, 9 + 20 * k, labels[k], 0, labelright);
  AddEditField(65, 5, 170, 22, &ud.name, editshortstring);
  AddEditField(65, 25, 170, 42, &ud.singular, editshortstring);
  AddEditField(65, 45, 170, 62, &ud.plural, editshortstring);
  AddEditField(65, 65, 100, 82, &ud.sign1, editshortstring);
  AddEditField(65, 85, 100, 102, &ud.sign2, editshortstring);
  AddFloatField(65, 105, 170, 122, &ud.factor, minunitfactor, maxunitfactor, 6, 0);
  AddIntField(65, 125, 100, 142, &ud.digits, 0, maxunitdigits, 0);
  if (isnew) {
    AddProcButton(65, 150, 115, 167, "Apply", ApplyUnit, 0);
    AddProcButton(120, 150, 170, 167, "Cancel", CancelUnit, 0);
  } else {
    AddProcButton(120, 150, 170, 167, "OK", ApplyUnit, 0);
  }
  EndControls(ud.editwindow);
  RestoreWindow(ud.editwindow);
  ActivateWindow(ud.editwindow);
  DrawWindow(ud.editwindow);
  const int32_t answer = RunModalLoop(ud.editwindow, EditAnswered, nullptr, nullptr);
  if (windows[ud.editwindow].inuse) CloseWindow(ud.editwindow);
  ud.editwindow = 0;
  // Only a new unit can be given up. For an existing one the fields are taken over however the
  // dialog was closed, and the table counts as changed even if nothing was typed.
  if (answer == 1 || !isnew) {
    // The record is cut to its sizes and ranges whatever was typed.
    TakeUnitFields(unitlist[n]);
    unitschanged = 1;
  } else {
    unitlist.pop_back();
  }
  BuildUnitMenus();
  RedrawUnits();
}

void edit_units_remove() {
  if (!SelectionValid()) return;
  const std::string name = unitlist[size_t(ud.selected - 1)].name;
  // Bold on (7) and off (6) around the name.
  if (QueryYesNo(FormatMsg1(r_proc2_edit_units_s2, "\x07" + name + "\x06")) != 1) return;
  // Later units move down one place while the selected number stays: after removing unit 3 of 5,
  // the former unit 4 is selected. Removing the last one leaves the selection invalid, which
  // disables Edit and Delete.
  unitlist.erase(unitlist.begin() + (ud.selected - 1));
  unitschanged = 1;
  BuildUnitMenus();
  RedrawUnits();
}

void edit_units_close() {
  if (ud.window != 0 && windows[ud.window].inuse) CloseWindow(ud.window);
  ud.window = 0;
  // Answering no leaves the edited units in unitlist and does not reset unitschanged here, so the
  // question comes again at the next closing.
  if (unitschanged && QueryYesNo(r_proc2_edit_units_s3) == 1) SaveUnits();
}

void edit_units() {
  if (ud.window != 0) return;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(400, 240, x1, y1, x2, y2);
  ud.window = OpenWindow(x1, y1, x2, y2, r_proc2_edit_units_s1, wfclose | wfmodal);
  if (ud.window == 0) return;
  // The window's own close button ends here: edit_units_close sets ud.window to 0, and the answer
  // 3 ends the modal loop. The check after the loop then skips a second close, which would repeat
  // the save question.
  windows[ud.window].closeproc = [] {
    ud.answer = 3;
    edit_units_close();
  };
  ud.count = int32_t(unitlist.size());
  ud.answer = 0;
  const char* heads[] = {"Name", "Singular", "Plural", "Sign 1", "Sign 2", "Factor", "Digits"};
  const int32_t stops[] = {0, 65, 130, 195, 240, 285, 330};
  BeginControls();
  for (int32_t k = 0; k < 7; ++k) AddLabel(10 + stops[k], 6, heads[k], 0, 0);
  AddDrawnList(5, 20, 385, 170, &ud.selected, &ud.count, DrawUnitRow, RedrawUnits, 15, 0);
  AddProcButton(5, 178, 65, 195, "Add", AddUnit, 0);
  AddStateButton(70, 178, 130, 195, "Edit", EditUnit, NeedsSelection);
  AddStateButton(135, 178, 195, 195, "Delete", edit_units_remove, NeedsSelection);
  AddProcButton(325, 178, 385, 195, "Close", CloseUnits, 0);
  EndControls(ud.window);
  RestoreWindow(ud.window);
  ActivateWindow(ud.window);
  DrawWindow(ud.window);
  RunModalLoop(ud.window, UnitsAnswered, UnitsKey, nullptr);
  if (ud.window != 0) edit_units_close();
}

void UnitCommandsInit() { RegisterCommands(unitcommands); }

}  // namespace tobra
