/*
 * Keeps named sets of an effect's parameter values on disk and puts them back into the effect's
 * record on request. Two files lie side by side per effect: fixed-size name records that fill the
 * menu, and the values, looked up by name. effect_preset builds the menu, turns the picked id into
 * an index into the names and then saves, loads or deletes; saving first opens a modal window
 * whose OK button does the work later. Both saving and loading take their cells from
 * SettableCells, and changes write the names file before the values.
 */
#include "plugins/effectpresets.h"

#include <algorithm>
#include <cstring>

#include "platform/core/os_files.h"
#include "platform/core/os_text.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "plugins/effectdialog.h"
#include "plugins/registry.h"
#include "system/resources.h"
#include "system/tob_sys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"

namespace tobra {

namespace {

constexpr int64_t presetfilelimit = int64_t(presetmenumax) * presetrecordsize;
// 16 << 20 is 16777216 bytes, 16 MiB. Values entries vary in length, so unlike the names file this
// limit does not follow from a count of records.
constexpr int64_t valuesfilelimit = 16 << 20;
// Octal: the owner may read and write, nobody else has access.
constexpr uint32_t presetfilemode = 0600;

tshortstring savename;  // the "Save preset..." field, kept between uses
int32_t savewindow = 0;

// Effect numbers start at 1, and a slot within the count may still be null, so both must be tested
// before effects[e] is dereferenced.
bool ValidEffect(int32_t e) { return e >= 1 && e <= effectcount && effects[e] != nullptr; }

// A name from a module used as a folder or file name: one component.
bool OneComponent(std::string_view s) {
  // A slash would lead into another folder, "." and ".." name existing folders, and a zero byte
  // would end the path early where it is passed on as a C string.
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\0') == std::string_view::npos;
}

std::string PresetFolder(const teffect& fx) { return GetDataFolder() + "/Presets/" + fx.category; }

// Swaps the four characters of ".tpf" for ".tpv", so "Soft.tpf" gives "Soft.tpv". The path must be
// a non-empty result of PresetFilePath; a string shorter than four characters would make the
// length wrap round.
std::string ValuesPath(const std::string& presetpath) {
  return presetpath.substr(0, presetpath.size() - 4) + ".tpv";
}

bool ReadLimited(const std::string& path, int64_t limit, std::string& data) {
  int64_t size = 0;
  return ReadFilePrefix(path, limit, data, size);
}

// A cell of an item a preset sets, with its range.
struct tcell {
  int32_t at, minimum, maximum;
};

// The order of the cells is part of the file format: values are stored without their positions and
// are matched again by their place in this list. Kinds not handled here yield an empty list and
// are left out of presets.
std::vector<tcell> SettableCells(const tparameter& p) {
  std::vector<tcell> cells;
  if (!p.values || p.count < 1) return cells;
  constexpr int32_t lo = INT32_MIN, hi = INT32_MAX;
  switch (p.kind) {
    case paramkindeditint: cells.push_back({0, lo, hi}); break;
    case paramkindmeter:
      // The value is in cell 0 and its range in cells 1 and 2. An inverted range is left out
      // because std::clamp needs minimum <= maximum.
      if (p.count >= 3 && p.values[1].i <= p.values[2].i)
        cells.push_back({0, p.values[1].i, p.values[2].i});
      break;
    case paramkindmenu:
      if (p.count >= 2 && p.values[1].p)
        cells.push_back({0, 1, std::max(1, static_cast<const tmenu*>(p.values[1].p)->count)});
      break;
    case paramkindradio:
      if (p.count >= 3) cells.push_back({2, lo, hi});
      break;
    case paramkindmatrix3x3:
    case paramkindmatrix5x5: {
      const int32_t side = p.kind == paramkindmatrix3x3 ? 3 : 5;
      // Each matrix element takes three cells: value, minimum, maximum. Element k = 2 has its
      // value in cell 6 and its range in cells 7 and 8; the loop ends at the first element that
      // the list does not hold completely.
      for (int32_t k = 0; k < side * side && k * 3 + 2 < p.count; ++k)
        if (p.values[k * 3 + 1].i <= p.values[k * 3 + 2].i)
          cells.push_back({k * 3, p.values[k * 3 + 1].i, p.values[k * 3 + 2].i});
      break;
    }
    case paramkindcheckbox: cells.push_back({0, 0, 1}); break;
    case paramkindcolor:
      for (int32_t k = 0; k < 3 && k < p.count; ++k) cells.push_back({k, 0, 255});
      break;
    default: break;
  }
  return cells;
}

// Little-endian readers that fail past the end.
struct treader {
  std::string_view bytes;
  size_t at = 0;
  bool Byte(int32_t& v) {
    if (at + 1 > bytes.size()) return false;
    v = uint8_t(bytes[at++]);
    return true;
  }
  bool Int(int32_t& v) {
    if (at + 4 > bytes.size()) return false;
    uint32_t u = 0;
    // The lowest byte comes first: 2C 01 00 00 gives 44 + 1 x 256 = 300. Going through uint8_t
    // keeps bytes above 127 from being sign-extended.
    for (int32_t k = 0; k < 4; ++k) u |= uint32_t(uint8_t(bytes[at + k])) << (8 * k);
    at += 4;
    v = int32_t(u);
    return true;
  }
  // The count must not be negative, as it is cast to size_t; the parser passes a value from Byte,
  // which is 0..255.
  bool Text(int32_t n, std::string& s) {
    if (at + size_t(n) > bytes.size()) return false;
    s.assign(bytes.substr(at, size_t(n)));
    at += size_t(n);
    return true;
  }
};

void PutInt(std::string& out, int32_t v) {
  const uint32_t u = uint32_t(v);
  for (int32_t k = 0; k < 4; ++k) out.push_back(char((u >> (8 * k)) & 0xFF));
}

bool WritePresetFile(const std::string& path, const std::vector<std::string>& names) {
  return WriteFileReplacing(path, PresetFileBytes(names), presetfilemode);
}

// The values beside a preset file kept in step with its names: entry
// name dropped (deleted) or replaced by values (saved).
void UpdateValues(const std::string& path, std::string_view name, const tpresetvalues* values) {
  // The old entry is removed before the new one is appended, so a saved name ends up with a single
  // entry, at the end. The order may therefore differ from the names file, which does no harm
  // since entries are found by name. A null values pointer just deletes.
  std::string data;
  ReadLimited(ValuesPath(path), valuesfilelimit, data);
  std::vector<tpresetvalues> all = ParsePresetValues(data);
  std::erase_if(all, [&](const tpresetvalues& v) { return v.name == name; });
  if (values) all.push_back(*values);
  if (!WriteFileReplacing(ValuesPath(path), PresetValuesBytes(all), presetfilemode))
    message("Error saving preset record to file.");
}

// The limit counts bytes, not characters. Names are cut before they are compared or stored, so
// that a long name finds its own earlier record again.
std::string Cut(std::string_view name) {
  return std::string(name.substr(0, size_t(presetnamemax)));
}

// The preset takes the values in the effect's record at the moment OK is pressed, not those
// present when the window was opened.
void SaveConfirmed() {
  if (savewindow) CloseWindow(savewindow);
  savewindow = 0;
  effect_preset_saverecord(dialogeffect, ShortString(savename));
}

// Serves both the Cancel button and the window's closeproc. savewindow must go back to 0, or
// effect_preset_save would refuse to open the window again.
void SaveCancelled() {
  if (savewindow) CloseWindow(savewindow);
  savewindow = 0;
}

}  // namespace

std::vector<std::string> ParsePresetNames(std::string_view bytes) {
  std::vector<std::string> names;
  // An incomplete record at the end is ignored. The length byte is capped, so a damaged one cannot
  // make a name run past the permitted length into the next record.
  for (size_t at = 0; at + presetrecordsize <= bytes.size(); at += presetrecordsize) {
    const size_t n = std::min<size_t>(uint8_t(bytes[at]), presetnamemax);
    names.emplace_back(bytes.substr(at + 1, n));
  }
  return names;
}

std::string PresetFileBytes(const std::vector<std::string>& names) {
  std::string out;
  out.reserve(names.size() * presetrecordsize);
  for (const std::string& name : names) {
    const std::string cut = Cut(name);
    // Records have one fixed size: a length byte, the name, then zeros. "Soft" is stored as 4, its
    // four letters and zero filling. presetrecordsize must be at least presetnamemax + 1 for the
    // copy to fit.
    std::string record(presetrecordsize, '\0');
    record[0] = char(cut.size());
    std::memcpy(record.data() + 1, cut.data(), cut.size());
    out += record;
  }
  return out;
}

// An entry is a name length, the name, an item count and then the items, each with index, kind,
// cell count and four bytes per cell. A preset named "Soft" with one meter takes 1 + 4 + 1 + 3 + 4
// = 13 bytes.
std::vector<tpresetvalues> ParsePresetValues(std::string_view bytes) {
  std::vector<tpresetvalues> all;
  treader r{bytes};
  while (r.at < bytes.size()) {
    tpresetvalues v;
    int32_t n = 0, items = 0;
    if (!r.Byte(n) || n > presetnamemax || !r.Text(n, v.name) || !r.Byte(items) ||
        items > TOBRA_MAXPARAMS)
      break;
    bool whole = true;
    for (int32_t i = 0; i < items && whole; ++i) {
      tpresetitem item;
      int32_t cells = 0;
      whole = r.Byte(item.index) && r.Byte(item.kind) && r.Byte(cells) && cells <= TOBRA_MAXVALUES;
      for (int32_t k = 0; whole && k < cells; ++k) {
        int32_t c = 0;
        whole = r.Int(c);
        item.cells.push_back(c);
      }
      if (whole) v.items.push_back(std::move(item));
    }
    // Entries have no fixed size, so after a damaged or truncated one the start of the next cannot
    // be found. Reading stops there; the complete entries before it are kept.
    if (!whole) break;
    all.push_back(std::move(v));
  }
  return all;
}

std::string PresetValuesBytes(const std::vector<tpresetvalues>& presets) {
  std::string out;
  for (const tpresetvalues& v : presets) {
    const std::string name = Cut(v.name);
    // The counts are held to the limits that ParsePresetValues enforces; a larger count would make
    // it drop this entry and everything behind it.
    const size_t items = std::min<size_t>(v.items.size(), TOBRA_MAXPARAMS);
    out.push_back(char(name.size()));
    out += name;
    out.push_back(char(items));
    for (size_t i = 0; i < items; ++i) {
      const tpresetitem& item = v.items[i];
      const size_t cells = std::min<size_t>(item.cells.size(), TOBRA_MAXVALUES);
      out.push_back(char(item.index & 0xFF));
      out.push_back(char(item.kind & 0xFF));
      out.push_back(char(cells));
      for (size_t k = 0; k < cells; ++k) PutInt(out, item.cells[k]);
    }
  }
  return out;
}

tpresetvalues PresetValuesOf(const tplginfo& r, std::string_view name) {
  tpresetvalues v;
  v.name = Cut(name);
  const int32_t count = std::clamp(r.paramcount, 0, int32_t(TOBRA_MAXPARAMS));
  for (int32_t i = 0; r.params && i < count; ++i) {
    const tparameter& p = r.params[i];
    const std::vector<tcell> cells = SettableCells(p);
    if (cells.empty()) continue;
    // The item is stored with its position in the parameter list and its kind, so loading can tell
    // whether that position still holds the same sort of control.
    tpresetitem item{i, p.kind, {}};
    for (const tcell& c : cells) item.cells.push_back(p.values[c.at].i);
    v.items.push_back(std::move(item));
  }
  return v;
}

void ApplyPresetValues(tplginfo& r, const tpresetvalues& values) {
  const int32_t count = std::clamp(r.paramcount, 0, int32_t(TOBRA_MAXPARAMS));
  for (const tpresetitem& item : values.items) {
    if (!r.params || item.index < 0 || item.index >= count) continue;
    tparameter& p = r.params[item.index];
    // If the effect's list has changed since the preset was saved, an item whose position now
    // holds another kind is skipped and the parameter keeps its present value.
    if (p.kind != item.kind) continue;
    const std::vector<tcell> cells = SettableCells(p);
    // The range is that of the current list, not the one at saving: a stored 120 on a meter that
    // now runs 0..100 becomes 100. Surplus cells on either side are left alone.
    for (size_t k = 0; k < cells.size() && k < item.cells.size(); ++k)
      p.values[cells[k].at].i = std::clamp(item.cells[k], cells[k].minimum, cells[k].maximum);
  }
}

// The actions are 1 save, 2 retrieve, 3 delete, with the index into the names. With count 3, id
// presetretrievebase + 2 gives {2, 2}, while presetretrievebase + 3 is no longer a retrieve
// choice.
tpresetchoice PresetMenuChoice(int32_t id, int32_t count) {
  count = std::clamp(count, 0, presetmenumax);
  if (id == presetsaveitem) return {1, 0};
  if (id >= presetretrievebase && id < presetretrievebase + count)
    return {2, id - presetretrievebase};
  if (id >= presetdeletebase && id < presetdeletebase + count) return {3, id - presetdeletebase};
  return {};
}

// An empty result means an invalid effect or an unusable name. Callers test for it before they
// index effects, so it also stands in for their own range check.
std::string PresetFilePath(int32_t effect) {
  if (!ValidEffect(effect)) return {};
  const teffect& fx = *effects[effect];
  if (!OneComponent(fx.category) || !OneComponent(fx.name)) return {};
  return PresetFolder(fx) + "/" + fx.name + ".tpf";
}

void effect_preset() {
  const int32_t effect = dialogeffect;
  const std::string path = PresetFilePath(effect);
  int32_t x = 0, y = 0;
  GetMousePos(x, y);
  std::string data;
  // The empty path stops the evaluation before effects[effect] is dereferenced. When the names
  // file cannot be read, an empty one is written, so an unwritable folder shows up before the menu
  // opens.
  bool ok = !path.empty() && ForceFolders(PresetFolder(*effects[effect]));
  if (ok && !ReadLimited(path, presetfilelimit, data)) ok = WritePresetFile(path, {});
  if (!ok) {
    message("Error creating preset file: " + (path.empty() ? std::string("?") : path));
    return;
  }
  std::vector<std::string> names = ParsePresetNames(data);
  if (names.size() > size_t(presetmenumax)) names.resize(size_t(presetmenumax));
  tmenu* lists[2] = {};
  for (int32_t m = 0; m < 2; ++m) {
    const int32_t base = m == 0 ? presetretrievebase : presetdeletebase;
    NewMenuFrom(base);
    for (size_t i = 0; i < names.size(); ++i)
      InsertMenuItem(names[i], "", "", base + int32_t(i), 0);
    // With no names the count passed to PresetMenuChoice is 0, so this placeholder's id falls in
    // neither the retrieve nor the delete range.
    if (names.empty()) InsertMenuItem("none", "", "", base + presetmenumax, midisabled);
    lists[m] = CurrentMenu();
  }
  NewMenu();
  InsertMenuItem("Save...", "", "", presetsaveitem, 0);
  AddSubMenu("Retrieve", lists[0], 0);
  AddSubMenu("Delete", lists[1], 0);
  tmenu* menu = CurrentMenu();
  int32_t result = 0;
  ExecMenu(x, y, menu, result, 0);
  FreeMenuTree(menu);  // the submenus with it
  // The name comes from the list, not the caption: a caption holds only 63
  // characters of a name.
  const tpresetchoice choice = PresetMenuChoice(result, int32_t(names.size()));
  // The save call returns once its window is drawn; the preset is written later from
  // SaveConfirmed.
  if (choice.action == 1) effect_preset_save();
  if (choice.action == 2) effect_preset_loadrecord(effect, names[size_t(choice.index)]);
  if (choice.action == 3) effect_preset_deleterecord(effect, names[size_t(choice.index)]);
}

void effect_preset_save() {
  if (savewindow) return;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(220, 78, x1, y1, x2, y2);
  savewindow = OpenWindow(x1, y1, x2, y2, "Save preset...", wfclose | wfmodal);
  if (!savewindow) return;
  windows[savewindow].closeproc = SaveCancelled;
  BeginControls();
  AddLabel(40, 11, "Name:", 0, labelright);
  AddEditField(45, 7, 208, 24, &savename, editshortstring);
  AddSeparator(0, 213, 30);
  AddProcButton(103, 35, 153, 52, "OK", SaveConfirmed, buttonbold);
  AddProcButton(158, 35, 208, 52, "Cancel", SaveCancelled, 0);
  EndControls(savewindow);
  RestoreWindow(savewindow);
  DrawWindowBuffered(savewindow);
}

// An existing name keeps its place in the menu and has its values replaced. If the names file
// cannot be written, the values file is not touched.
void effect_preset_saverecord(int32_t effect, std::string_view name) {
  const std::string path = PresetFilePath(effect);
  // A name nobody could pick from the menu is not kept.
  if (name.empty() || path.empty() || !ForceFolders(PresetFolder(*effects[effect]))) return;
  const std::string cut = Cut(name);
  std::string data;
  ReadLimited(path, presetfilelimit, data);
  std::vector<std::string> names = ParsePresetNames(data);
  if (std::find(names.begin(), names.end(), cut) == names.end()) names.push_back(cut);
  if (!WritePresetFile(path, names)) {
    message("Error saving preset record to file.");
    return;
  }
  const tpresetvalues values = PresetValuesOf(effects[effect]->info, cut);
  UpdateValues(path, cut, &values);
}

void effect_preset_loadrecord(int32_t effect, std::string_view name) {
  const std::string path = PresetFilePath(effect);
  std::string data;
  if (path.empty() || !ReadLimited(path, presetfilelimit, data)) {
    message("Error retrieving preset: " + path);
    return;
  }
  const std::vector<std::string> names = ParsePresetNames(data);
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    message("Error retrieving preset.");
    return;
  }
  std::string values;
  ReadLimited(ValuesPath(path), valuesfilelimit, values);
  // A listed name without a values entry changes nothing in the record.
  for (const tpresetvalues& v : ParsePresetValues(values))
    if (v.name == name) ApplyPresetValues(effects[effect]->info, v);
  // The menu's button still down would start a drag in the dialog.
  while (MouseButton(1)) processmessages();
  // The values were written straight into the record, so the dialog must be redrawn to show them.
  if (effectdialog) DrawWindow(effectdialog);
}

void effect_preset_deleterecord(int32_t effect, std::string_view name) {
  const std::string path = PresetFilePath(effect);
  std::string data;
  if (path.empty() || !ReadLimited(path, presetfilelimit, data)) {
    message("Error deleting preset: " + path);
    return;
  }
  std::vector<std::string> names = ParsePresetNames(data);
  const auto at = std::find(names.begin(), names.end(), name);
  if (at == names.end()) {
    message("Error deleting preset.");
    return;
  }
  names.erase(at);
  if (!WritePresetFile(path, names)) {
    message("Error deleting preset.");
    return;
  }
  // Reached after the shortened names file has been written; a failure before this point leaves
  // the preset's values in place.
  UpdateValues(path, name, nullptr);
}

}  // namespace tobra
