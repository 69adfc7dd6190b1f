// The gradient editor window. Edits reach the record in the preview's draw
// procedure, which every control change runs: the fields are applied there.
#include "panels/gradienteditor.h"

#include <algorithm>
#include <cstdlib>

#include "helpers/colorops.h"
#include "helpers/pixel_layouts.h"
#include "platform/core/os_files.h"
#include "platform/core/os_memory.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/config_keys.h"
#include "system/syshelpers.h"
#include "system/tob_sys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"
#include "tools/paintcolor.h"
#include "tools/infobar.h"
#include "tools/previews.h"

namespace tobra {

// All three count from 1. The edited item numbers only the editable gradients, which begin at the
// table's third entry, so item 1 is GradientTable[2].
int32_t GradientEditorWindowId = 0, GradientEditedItem = 1, GradientSelectedStop = 1;

namespace {

constexpr int32_t editorwidth = 270, editorheight = 180;
// Maps positions 0 to 100 onto 189 pixels, the width of the strip from 7 to 195 where the preview
// is painted and the stops are clicked.
constexpr float pixelsperpercent = 1.89f;

// The item and stop that the edit fields belong to at the moment. The preview compares them with
// the selection to tell an edited field from a changed selection, so code that fills the fields
// itself must update these as well.
int32_t previousitem = 1, previousstop = 1;
tshortstring namefield;
int32_t fieldred = 0, fieldgreen = 0, fieldblue = 0, fieldtransparency = 0;
tmenu* editablemenu = nullptr;

constexpr const char* r_noeditable = "There are no editable gradients installed.";
constexpr const char* r_saveerror = "Error saving gradient.";
constexpr const char* r_saved = "Gradient \"%s\" saved.";
constexpr const char* r_deletequery = "Are you sure you want to delete gradient \"%s\" ?";
constexpr const char* r_deleteerror = "Unable to delete gradient from disk.";
constexpr const char* r_twostops = "Gradient must have atleast 2 colors.";
constexpr const char* r_borderstops = "Cannot delete gradient border colors.";

int32_t GradientCount() { return static_cast<int32_t>(GradientTable.size()); }

bool EditorOpen() {
  return GradientEditorWindowId >= 1 && GradientEditorWindowId <= maxwindows &&
         windows[GradientEditorWindowId].inuse != 0;
}

std::string BoldName(const std::string& name) { return "\x07" + name + "\x06"; }

std::string Cut32(const std::string& s) { return s.substr(0, 32); }

// The selected stop of the record, clamped to its count (the index is kept
// across openings and deletions, so it may name a stop no longer there).
tgradpoint* SelectedStopRecord(tgradient& g) {
  // The corrected count is written back into the record. A minimum of 1 keeps the next clamp's
  // limits in order and the index at 0 or above.
  g.count = static_cast<uint8_t>(std::clamp<int32_t>(g.count, 1, maxgradientstops));
  GradientSelectedStop = std::clamp(GradientSelectedStop, 1, static_cast<int32_t>(g.count));
  return &g.stops[GradientSelectedStop - 1];
}

void LoadFields() {
  tgradient* g = EditedGradient();
  if (g == nullptr) return;
  const tgradpoint& p = *SelectedStopRecord(*g);
  fieldred = p.red, fieldgreen = p.green, fieldblue = p.blue;
  fieldtransparency = p.transparency;
}

// Has to run whenever a gradient is added, removed or renamed. The table's first two entries are
// left out, so an item's number is its entry's number less 2.
void BuildMenus() {
  FreeMenu(editablemenu);
  NewMenu();
  for (int32_t n = 3; n <= GradientCount(); ++n) AddMenuItem(GradientTable[n - 1].name, 0);
  editablemenu = CurrentMenu();
}

void RedrawEditor() {
  if (EditorOpen()) DrawWindow(GradientEditorWindowId);
}

void RedrawOptions() { RedrawInfoBar(); }

void ForegroundRGB(uint8_t rgb[3]) {
  coloruniv c{};
  GetPaintColorPixel(1, colormodergb, 1, c);
  rgb[0] = c.rgb8.red, rgb[1] = c.rgb8.green, rgb[2] = c.rgb8.blue;
}

// Works in a fixed order: take over the name, react to a changed selection, write the fields into
// the selected stop, then draw. Were the fields written before the selection check, the old stop's
// colour would overwrite the newly chosen stop.
void DrawGradientEditorPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  UpdateGradientColors();
  DrawEditFrame(x1, y1, x2, y2);
  tgradient* g = EditedGradient();
  if (g == nullptr) return;
  const std::string name = Cut32(ShortString(namefield));
  // The name is taken only while the item is unchanged. Right after another gradient is chosen,
  // the field still holds the previous one's name.
  if (name != g->name && GradientEditedItem == previousitem) {
    g->name = name;
    BuildMenus();
  }
  if (GradientSelectedStop != previousstop || GradientEditedItem != previousitem) {
    if (GradientEditedItem != previousitem) GradientSelectedStop = 1;
    previousstop = GradientSelectedStop;
    // Any last change to the name goes to the gradient it was typed for. The range test covers the
    // case where that entry has since been deleted.
    const int32_t before = previousitem + 2;
    if (before >= 3 && before <= GradientCount()) GradientTable[before - 1].name = name;
    previousitem = GradientEditedItem;
    SetShortString(namefield, g->name);
    LoadFields();
  }
  tgradpoint& p = *SelectedStopRecord(*g);
  // For a stop tied to a paint colour the record leads and the fields follow, so a typed value is
  // overwritten. For a stored stop the fields lead. Transparency comes from its field in both
  // cases.
  if (p.source == gradsourceforeground || p.source == gradsourcebackground) {
    fieldred = p.red, fieldgreen = p.green, fieldblue = p.blue;
  } else {
    p.red = static_cast<uint8_t>(std::clamp(fieldred, 0, 255));
    p.green = static_cast<uint8_t>(std::clamp(fieldgreen, 0, 255));
    p.blue = static_cast<uint8_t>(std::clamp(fieldblue, 0, 255));
  }
  p.transparency = static_cast<uint8_t>(std::clamp(fieldtransparency, 0, 255));
  DrawCheckerboard(x1 + 2, y1 + 2, x2 - 2, y2 - 2);
  // DrawGradientPreview also draws the bar in the Colors window, so the markers are switched on
  // for this call alone.
  GradientEditorMarkers = 1;
  GradientEditorStop = GradientSelectedStop;
  DrawGradientPreview(GradientEditedItem + 2, x1 + 2, y1 + 2, x2 - 2, y2 - 2);
  GradientEditorMarkers = 0;
}

// Each ramp varies one component and keeps the others as they are: with 200, 100, 50 in the fields
// the first runs from 0, 100, 50 to 255, 100, 50. The fourth runs over the transparency, on a
// checkerboard that has to be drawn first.
void DrawStopColorRamps(int32_t x1, int32_t y1, int32_t x2, int32_t) {
  const int32_t r = fieldred, g = fieldgreen, b = fieldblue;
  DrawColorRamp(x1, y1, x2, y1 + 3, 0, g, b, 0, 255, g, b, 0);
  DrawColorRamp(x1, y1 + 20, x2, y1 + 23, r, 0, b, 0, r, 255, b, 0);
  DrawColorRamp(x1, y1 + 40, x2, y1 + 43, r, g, 0, 0, r, g, 255, 0);
  DrawCheckerboard(x1, y1 + 60, x2, y1 + 63);
  DrawColorRamp(x1, y1 + 60, x2, y1 + 63, r, g, b, 0, r, g, b, 255);
}

void DrawStopSourceButtons(int32_t x1, int32_t y1, int32_t, int32_t y2) {
  tgradient* g = EditedGradient();
  const int32_t source = g != nullptr ? SelectedStopRecord(*g)->source : 0;
  const char* captions[3] = {"N", "F", "B"};
  const int32_t lefts[3] = {x1, x1 + 21, x1 + 41};
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t bx = lefts[i];
    // The comparison relies on the source values of N, F and B being 0, 1 and 2. Without a
    // gradient the source is taken as 0, and N appears pressed.
    if (i == source) DrawSunkenPanel(bx, y1, bx + 17, y2);
    else DrawRaisedBevel(bx, y1, bx + 17, y2);
    const int32_t w = TextWidth(captions[i]);
    DrawText(bx + (18 - w) / 2, y1 + (y2 - y1) / 2 - 5, captions[i], TextColor);
  }
}

void StopSourceClick(int32_t x, int32_t) {
  tgradient* g = EditedGradient();
  if (g == nullptr) return;
  tgradpoint& p = *SelectedStopRecord(*g);
  // The limits follow the buttons drawn at 0 to 17, 21 to 38 and 41 to 58, and a click in a gap
  // does nothing. Going back to N keeps the last linked colour, because the fields have been
  // following it.
  if (x < 18) p.source = gradsourcestored;
  else if (x > 20 && x < 39) p.source = gradsourceforeground;
  else if (x > 40) p.source = gradsourcebackground;
  else return;
  UpdateGradientColors();
  RedrawEditor();
}

void BuildEditorControls(int32_t window) {
  BeginControls();
  // The list gets the address of the menu pointer, not the menu, because BuildMenus replaces the
  // menu while the window is open.
  AddOptionListRef(5, 5, 197, 22, reinterpret_cast<void* const*>(&editablemenu),
                   &GradientEditedItem);
  AddDrawArea(5, 25, 197, 42, DrawGradientEditorPreview);
  // Starts at 7, the column where position 0 is painted, so that x can be compared directly with
  // the scaled stop positions.
  AddClickArea(7, 44, 195, 52, GradientStopClick);
  AddLabel(50, 60, "Name:", TextColor, labelright);
  AddEditField(55, 56, 188, 73, &namefield, editshortstring);
  const char* labels[3] = {"R:", "G:", "B:"};
  for (int32_t i = 0; i < 3; ++i)
    AddLabel(50, 80 + 20 * i, labels[i], TextColor, labelright | labelbold);
  AddLabel(50, 140, "Alpha:", TextColor, labelright);
  AddDrawArea(59, 83, 144, 150, DrawStopColorRamps);
  // The order must match the labels and the ramps, row by row. A slider and its field share one
  // variable.
  int32_t* vars[4] = {&fieldred, &fieldgreen, &fieldblue, &fieldtransparency};
  for (int32_t i = 0; i < 4; ++i) {
    AddIntSlider(58, 145, 82 + 20 * i, vars[i], 0, 255);
    AddIntField(153, 76 + 20 * i, 188, 93 + 20 * i, vars[i], 0, 255, 0);
  }
  AddProcButton(202, 5, 260, 22, "OK", CloseGradientEditor, 0);
  AddProcButton(202, 30, 260, 47, "New", NewGradient, 0);
  AddHint(202, 30, 260, 47, "Create new gradient");
  AddProcButton(202, 50, 260, 67, "Save", gradient_save, 0);
  AddHint(202, 50, 260, 67, "Save current gradient to disk");
  AddProcButton(202, 70, 260, 87, "Delete", gradient_delete, 0);
  AddHint(202, 70, 260, 87, "Remove current gradient");
  AddProcButton(202, 96, 260, 113, "New color", InsertGradientStop, 0);
  AddHint(202, 96, 260, 113, "Insert new color to gradient");
  AddProcButton(202, 116, 260, 133, "Delete", gradient_deletecolor, 0);
  AddHint(202, 116, 260, 133, "Delete color from gradient");
  AddDrawArea(202, 136, 260, 153, DrawStopSourceButtons);
  AddClickArea(202, 136, 260, 153, StopSourceClick);
  AddHint(202, 136, 219, 153, "Color defined by R,G,B,Alpha components");
  AddHint(223, 136, 240, 153, "Color defined by actual Foreground color");
  AddHint(243, 136, 260, 153, "Color defined by actual Background color");
  EndControls(window);
}

}  // namespace

// Returns null when no editable gradient is selected, as with item 0 after the last one was
// deleted. The pointer leads into the table's vector, so it must be fetched again after a gradient
// is added or removed.
tgradient* EditedGradient() {
  const int32_t n = GradientEditedItem + 2;
  if (n < 3 || n > GradientCount()) return nullptr;
  return &GradientTable[n - 1];
}

void GradientStopClick(int32_t x, int32_t) {
  tgradient* g = EditedGradient();
  if (g == nullptr) return;
  const int32_t hit = GradientStopAt(*g, x);
  if (hit == 0) return;
  // A press on another stop only selects it. Dragging takes a press on the stop that is already
  // selected, so choosing one does not move it by accident.
  if (hit != GradientSelectedStop) {
    GradientSelectedStop = hit;
    RedrawEditor();
    return;
  }
  // The first and last stops hold the ends of the gradient and are not dragged.
  if (g->count < 3 || hit == 1 || hit == g->count) return;
  int32_t lastx, lasty;
  GetMousePos(lastx, lasty);
  // The movement is read before the button: a move that arrives with the
  // release still counts.
  for (;;) {
    const bool held = MouseButton(1);
    int32_t mx, my;
    GetMousePos(mx, my);
    if (mx != lastx) {
      DragGradientStop(*g, hit, mx - lastx);
      // Movement is handed on piece by piece, each measured from the position last applied, since
      // DragGradientStop adds to where the stop is now.
      lastx = mx;
      RedrawEditor();
      RedrawOptions();
    }
    if (!held || quitrequested) break;
    processmessages();
  }
}

// Finds the stop within 3 pixels of x, or 0 if there is none. A stop at 40 percent lies at pixel
// 76 and answers from 73 to 79. Where stops overlap, the later one wins.
int32_t GradientStopAt(const tgradient& g, int32_t x) {
  int32_t hit = 0;
  const int32_t count = std::min<int32_t>(g.count, maxgradientstops);
  for (int32_t i = 1; i <= count; ++i)
    if (std::abs(x - RoundFloat(float(g.stops[i - 1].position) * pixelsperpercent)) <= 3) hit = i;
  return hit;
}

void DragGradientStop(tgradient& g, int32_t stop, int32_t dx) {
  const int32_t count = std::min<int32_t>(g.count, maxgradientstops);
  if (count < 3 || stop <= 1 || stop >= count) return;
  tgradpoint& p = g.stops[stop - 1];
  // A stop stays at least one percent away from both neighbours: between 20 and 60 it can be moved
  // from 21 to 59. Neighbours at 50 and 51 leave no room, low being 51 and high 50, so the upper
  // limit is raised to low to keep the clamp valid.
  const int32_t low = g.stops[stop - 2].position + 1, high = g.stops[stop].position - 1;
  const int32_t moved = p.position + RoundFloat(float(dx) / pixelsperpercent);
  p.position = static_cast<int8_t>(std::clamp(moved, low, std::max(low, high)));
}

bool InsertStopAt(tgradient& g, int32_t& selected, const uint8_t rgb[3]) {
  const int32_t count = g.count;
  // A full record has no slot left for the new stop.
  if (count >= maxgradientstops || count < 2) return false;
  // The new stop takes the selected number and pushes the old one up. The limits keep it behind
  // the first stop and before the last, so with stop 1 selected it becomes stop 2.
  selected = std::clamp(selected, 2, count);
  // The ranges overlap and move towards the end, so the copy has to run backwards or it would
  // overwrite stops it has not moved yet.
  std::copy_backward(g.stops + selected - 1, g.stops + count, g.stops + count + 1);
  ++g.count;
  tgradpoint& p = g.stops[selected - 1];
  // Halfway between the neighbours, with fractions dropped: 0 and 100 give 50, 0 and 25 give 12.
  // The right neighbour is the old selected stop, already in its new slot.
  p.position =
      static_cast<int8_t>((g.stops[selected - 2].position + g.stops[selected].position) / 2);
  p.red = rgb[0], p.green = rgb[1], p.blue = rgb[2];
  p.transparency = 0;
  p.source = gradsourcestored;
  return true;
}

// Returns an empty string when the stop was removed, and otherwise the reason for refusing, which
// the caller shows.
std::string DeleteStopAt(tgradient& g, int32_t selected) {
  const int32_t count = std::min<int32_t>(g.count, maxgradientstops);
  if (count <= 2) return r_twostops;
  if (selected <= 1 || selected >= count) return r_borderstops;
  // Moves the later stops down by one, after which the selected number names the stop that
  // followed the deleted one.
  std::copy(g.stops + selected, g.stops + count, g.stops + selected - 1);
  g.count = static_cast<uint8_t>(count - 1);
  g.stops[count - 1] = tgradpoint{};
  return "";
}

std::string FreeGradientFileName() {
  for (int32_t n = 1;; ++n) {
    const std::string name = "grad" + std::to_string(n) + ".grd";
    // An unsaved new gradient holds its name only in the table.
    const bool taken = std::any_of(GradientTable.begin(), GradientTable.end(),
                                   [&](const tgradient& g) { return g.file == name; });
    if (!taken && !FileExists(Gradients + "/" + name)) return name;
  }
}

// Adds the gradient to the table only; no file exists until it is saved. It runs from the present
// foreground colour at 0 to the background at 100, both as stored colours, so later changes of the
// paint colours leave it alone.
bool AddNewGradient() {
  if (GradientCount() >= maxgradients) return false;
  tgradient g;
  g.name = Cut32("Gradient " + std::to_string(GradientCount() + 1));
  g.file = FreeGradientFileName();
  g.count = 2;
  uint8_t fg[3];
  ForegroundRGB(fg);
  coloruniv bg{};
  GetPaintColorPixel(2, colormodergb, 1, bg);
  g.stops[0] = {0, fg[0], fg[1], fg[2], 0, gradsourcestored};
  g.stops[1] = {100, bg.rgb8.red, bg.rgb8.green, bg.rgb8.blue, 0, gradsourcestored};
  GradientTable.push_back(g);
  return true;
}

bool SaveGradientFile(const tgradient& g) {
  // Without a file name there is nowhere to write, and the caller reports this as a failed save.
  if (g.file.empty()) return false;
  return WriteFileReplacing(Gradients + "/" + g.file, GradientFileText(g));
}

bool RemoveGradientEntry(int32_t n) {
  // An entry that cannot be removed counts as success, so no disk error is reported for it.
  if (n < 3 || n > GradientCount()) return true;
  const std::string file = GradientTable[n - 1].file;
  // The result concerns the file alone. The entry leaves the table even if erasing fails, and
  // false then lets the caller report it.
  const bool erased = !file.empty() && EraseFile(Gradients + "/" + file);
  GradientTable.erase(GradientTable.begin() + (n - 1));
  // True only when the last entry was removed, and the selection then steps back to the new last
  // one: with six entries, removing entry 6 leaves five and selects item 3. Otherwise the number
  // stays and names the gradient that moved up.
  if (n - 2 > GradientCount() - 2) GradientEditedItem = GradientCount() - 2;
  if (ActiveGradient > GradientCount()) ActiveGradient = GradientCount();
  return erased;
}

void ReverseGradient(tgradient& g) {
  const int32_t count = std::min<int32_t>(g.count, maxgradientstops);
  // Reversing the order and mirroring the positions belong together: stops at 0, 30 and 100 become
  // 100, 30, 0 and then 0, 70, 100, so positions still rise with the index.
  std::reverse(g.stops, g.stops + count);
  for (int32_t i = 0; i < count; ++i)
    g.stops[i].position = static_cast<int8_t>(100 - g.stops[i].position);
  g.reversed = !g.reversed;
}

void gradient_editor() {
  if (GradientCount() < 3) {
    message(r_noeditable);
    return;
  }
  if (EditorOpen()) {
    if (windows[GradientEditorWindowId].minimised != 0) RestoreWindow(GradientEditorWindowId);
    else ActivateWindow(GradientEditorWindowId);
    return;
  }
  // An active gradient that cannot be edited opens the first editable one. With at least three
  // entries the item is always valid, so the name below can be read without a null test.
  GradientEditedItem = std::clamp(ActiveGradient - 2, 1, GradientCount() - 2);
  // Marks the fields as belonging to this selection, so the first draw does not take the opening
  // for a change of gradient.
  previousitem = GradientEditedItem;
  previousstop = GradientSelectedStop;
  SetShortString(namefield, EditedGradient()->name);
  BuildMenus();
  LoadFields();
  int32_t x1, y1, x2, y2;
  PlaceNewWindow(editorwidth, editorheight, x1, y1, x2, y2);
  GradientEditorWindowId = OpenWindow(x1, y1, x2, y2, "Gradient editor", wfclose | wfminimise);
  if (GradientEditorWindowId == 0) return;
  twinrecord& w = windows[GradientEditorWindowId];
  const trect client = ClientRect(GradientEditorWindowId);
  // The window is enlarged by what the client area falls short of, which allows for the frame and
  // title whatever their size.
  w.x2 += editorwidth - (client.x2 - client.x1 + 1);
  w.y2 += editorheight - (client.y2 - client.y1 + 1);
  w.closeproc = CloseGradientEditor;
  BuildEditorControls(GradientEditorWindowId);
  DrawWindowBuffered(GradientEditorWindowId);
}

void CloseGradientEditor() {
  if (EditorOpen()) CloseWindow(GradientEditorWindowId);
  GradientEditorWindowId = 0;
  RedrawOptions();
  // Freed after the window is closed, because the window's option list refers to the menu.
  FreeMenu(editablemenu);
}

void NewGradient() {
  if (!AddNewGradient()) return;
  BuildMenus();
  // Only the selection changes here. The preview notices it on the redraw, stores the previous
  // gradient's name and loads the new one's name and first stop.
  GradientEditedItem = GradientCount() - 2;
  RedrawEditor();
}

// Edits reach only the table while the user works; closing the editor does not write them to disk.
void gradient_save() {
  const tgradient* g = EditedGradient();
  if (g == nullptr) return;
  if (!SaveGradientFile(*g)) message(r_saveerror);
  else message("!" + FormatMsg1(TranslateMessage(r_saved), BoldName(g->name)));
}

void gradient_delete() {
  const tgradient* g = EditedGradient();
  if (g == nullptr) return;
  if (QueryYesNo(FormatMsg1(TranslateMessage(r_deletequery), BoldName(g->name))) != 1) return;
  if (!RemoveGradientEntry(GradientEditedItem + 2)) message(r_deleteerror);
  // The gradient that moved into the freed place can have the same item number, so the preview
  // would see no change and write the deleted one's name and colour into it. The name field and
  // the colour fields are therefore reloaded before the redraw.
  previousitem = GradientEditedItem;
  if (const tgradient* e = EditedGradient()) SetShortString(namefield, e->name);
  else SetShortString(namefield, "");
  LoadFields();
  BuildMenus();
  RedrawEditor();
  RedrawOptions();
}

void InsertGradientStop() {
  tgradient* g = EditedGradient();
  if (g == nullptr) return;
  uint8_t fg[3];
  ForegroundRGB(fg);
  if (!InsertStopAt(*g, GradientSelectedStop, fg)) return;
  previousstop = GradientSelectedStop;
  // The selected number may be the same as before, and the preview would then copy the old stop's
  // values into the new one. Filling the fields here prevents that.
  fieldred = fg[0], fieldgreen = fg[1], fieldblue = fg[2];
  fieldtransparency = 0;
  RedrawEditor();
}

void gradient_deletecolor() {
  tgradient* g = EditedGradient();
  if (g == nullptr) return;
  const std::string refusal = DeleteStopAt(*g, GradientSelectedStop);
  if (!refusal.empty()) {
    message(refusal);
    return;
  }
  // Another stop now has the selected number, so its values must be in the fields before the
  // redraw writes them back.
  LoadFields();
  previousstop = GradientSelectedStop;
  RedrawEditor();
}

void ReverseActiveGradient() {
  // Any entry can be the active gradient, including the first two, which the editor does not list.
  if (ActiveGradient < 1 || ActiveGradient > GradientCount()) return;
  ReverseGradient(GradientTable[ActiveGradient - 1]);
  RedrawEditor();
}

void GradientEditorInit() {
  // Other units reach the editor and the reversal through these hooks, so they have to be set
  // before either is asked for.
  gradienteditorhook = gradient_editor;
  reversegradienthook = ReverseActiveGradient;
}

}  // namespace tobra
