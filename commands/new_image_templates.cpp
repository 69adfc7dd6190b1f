// The template editor of the New file dialog: a copy of the selected
// template is edited (size in its units, resolution, comment, content,
// frames, guides) and stored back by Apply, written to the template folder
// by "Save...", or started afresh by New.
#include <algorithm>

#include <SDL/SDL.h>

#include "commands/new_image.h"
#include "helpers/colorops.h"
#include "platform/core/os_files.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "system/units.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"

namespace tobra {

// Runs the modal editor for one template on a copy, so the shared table changes only when the user
// applies. edittemplate loads the selected entry into ed, opens a window whose controls point
// straight into ed, and waits until a callback sets an answer. Names, units and the animation flag
// have separate fields: LoadFields must run after the record is replaced, TakeFields before it is
// saved or stored. Redraw must follow a change in the number of guides, since the list and the
// selection test use a stored count. Writing to disk and storing in the table are separate.
int32_t templateeditorwindow = 0;

namespace {

constexpr const char* r_edittemplate_s1 = "First select template to edit.";
constexpr const char* r_edittemplate_s2 = "First select guide to edit.";
constexpr const char* r_edittemplate_s3 = "First select guide to delete.";
constexpr const char* r_edittemplate_s4 = "Are you sure you want to delete this guide ?";
constexpr const char* r_edittemplate_s5 = "Are you sure you want to delete all guides ?";
constexpr const char* r_edittemplate_s6 =
    "Filename of image to load instead of template,;this file must be located in your Template "
    "directory.;If this file is specified other settings are ignored.";
constexpr const char* r_edittemplate_s7 = "Failed to write template to: %s";
constexpr const char* r_edittemplate_s8 =
    "Template file %s already exists, do you want to replace it ?";

// The editor's working copy and its fields; unit options are the codes
// plus one.
struct teditor {
  ttemplate t;
  // Becomes 0 after New, which makes Apply append instead of replace.
  int32_t index = 0;  // 1-based entry of the table being edited
  tshortstring name, comment, contentimage;
  int32_t widthoption = 1, heightoption = 1;
  int32_t animation = 0;
  int32_t selectedguide = 0, guidecount = 0;
  int32_t answer = 0;  // 1 Apply, 3 closed
  // The guide dialog.
  int32_t guidewindow = 0, guidetype = 1, guideoption = 1, guideposition = 0, guideanswer = 0;
};
// Lives outside the functions because controls keep the addresses of its members while the window
// is open; New assigns into it and leaves those addresses valid.
teditor ed;
tmenu* unitoptions = nullptr;
tmenu* guidetypes = nullptr;

// Setting each pointer to null lets this run before the menus are built, after a failed open and
// after the editor closes without freeing a menu twice.
void FreeMenus() {
  for (tmenu** m : {&unitoptions, &guidetypes})
    if (*m) FreeMenu(*m), *m = nullptr;
}

std::string UnitLabel(int32_t code) {
  if (code < 1 || code > int32_t(unitlist.size())) return std::string();
  return unitlist[size_t(code - 1)].sign2;
}

// Option 1 is pixels and gives 0, option 2 gives code 1. With three units option 4 gives 3, and
// option 5 falls back to 0.
int32_t CodeOf(int32_t option) {
  return option >= 2 && option - 1 <= int32_t(unitlist.size()) ? option - 1 : 0;
}

void Redraw() {
  ed.guidecount = int32_t(ed.t.guides.size());
  if (templateeditorwindow != 0) DrawWindow(templateeditorwindow);
}

// Tests against the stored count, not the vector, so Redraw must have run since the last guide was
// added or removed.
bool GuideSelected() { return ed.selectedguide >= 1 && ed.selectedguide <= ed.guidecount; }

void DrawGuideRow(int32_t row, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t selected) {
  if (row < 1 || row > int32_t(ed.t.guides.size())) return;
  const ttemplateguiderec& g = ed.t.guides[size_t(row - 1)];
  if (selected) bar(x1, y1, x2, y2, EditSelected);
  DrawText(x1 + 3, y1 + 2, g.orientation == guidehorizontal ? "Horizontal" : "Vertical", TextColor);
  DrawText(x1 + 70, y1 + 2, std::to_string(RoundFloat(g.position)) + " " + UnitLabel(g.unit),
           TextColor);
}

// The fields back into the working copy.
void TakeFields() {
  ed.t.name = ShortString(ed.name).substr(0, 31);
  ed.t.comment = ShortString(ed.comment).substr(0, 255);
  const std::string image = ShortString(ed.contentimage).substr(0, 31);
  // A name that PlainTemplateFileName rejects is dropped without a message, and the template then
  // has no content image.
  ed.t.contentimage = PlainTemplateFileName(image) ? image : std::string();
  ed.t.widthunit = CodeOf(ed.widthoption);
  ed.t.heightunit = CodeOf(ed.heightoption);
  // Clamped again so that the record keeps its ranges whatever the fields left in it: a width of 0
  // becomes 1, 20000 becomes 16000.
  ed.t.width = std::clamp(ed.t.width, 1, 16000);
  ed.t.height = std::clamp(ed.t.height, 1, 16000);
  ed.t.dpi = std::clamp(ed.t.dpi, 72, 600);
  ed.t.frames = std::clamp(ed.t.frames, 1, 253);
  ed.t.animation = ed.animation != 0;
}

// The reverse of TakeFields. It also drops the guide selection, which would otherwise carry over
// to the guides of another template.
void LoadFields() {
  SetShortString(ed.name, ed.t.name);
  SetShortString(ed.comment, ed.t.comment);
  SetShortString(ed.contentimage, ed.t.contentimage);
  // The reverse of CodeOf: code 2 gives option 3, and a code outside the table shows as pixels.
  const auto option = [](int32_t code) {
    return code >= 1 && code <= int32_t(unitlist.size()) ? code + 1 : 1;
  };
  ed.widthoption = option(ed.t.widthunit);
  ed.heightoption = option(ed.t.heightunit);
  ed.t.width = std::clamp(ed.t.width, 1, 16000);
  ed.t.height = std::clamp(ed.t.height, 1, 16000);
  ed.t.dpi = std::clamp(ed.t.dpi, 72, 600);
  ed.t.frames = std::clamp(ed.t.frames, 1, 253);
  ed.animation = ed.t.animation ? 1 : 0;
  ed.selectedguide = 0;
  ed.guidecount = int32_t(ed.t.guides.size());
}

void GuideApply() { ed.guideanswer = 1; }

bool GuideAnswered(int32_t clicked, int32_t& answer, void*) {
  if (clicked == closeboxclicked) ed.guideanswer = 2;
  answer = ed.guideanswer;
  return answer != 0;
}

void edittemplate_editguide() {
  if (!GuideSelected()) {
    message(r_edittemplate_s2);
    return;
  }
  // A reference into the vector, held across the modal loop: nothing may add or erase guides until
  // the loop has returned.
  ttemplateguiderec& g = ed.t.guides[size_t(ed.selectedguide - 1)];
  ed.guidetype = g.orientation == guidehorizontal ? 2 : 1;
  ed.guideoption = g.unit >= 1 && g.unit <= int32_t(unitlist.size()) ? g.unit + 1 : 1;
  ed.guideposition = std::clamp(RoundFloat(g.position), 0, 16000);
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(220, 106, x1, y1, x2, y2);
  ed.guidewindow = OpenWindow(x1, y1, x2, y2, "Edit guide...", wfmodal | wfclose);
  if (ed.guidewindow == 0) return;
  ed.guideanswer = 0;
  BeginControls();
  AddLabel(70, 9, "Guide type:", 0, labelright);
  AddOptionList(73, 5, 200, 22, guidetypes, &ed.guidetype);
  AddLabel(70, 29, "Position:", 0, labelright);
  AddIntField(73, 25, 140, 42, &ed.guideposition, 0, 16000, 0);
  AddOptionList(143, 25, 200, 42, unitoptions, &ed.guideoption);
  AddProcButton(140, 56, 200, 73, "Apply", GuideApply, 0);
  EndControls(ed.guidewindow);
  RestoreWindow(ed.guidewindow);
  ActivateWindow(ed.guidewindow);
  DrawWindow(ed.guidewindow);
  const int32_t answer = RunModalLoop(ed.guidewindow, GuideAnswered, nullptr, nullptr);
  if (windows[ed.guidewindow].inuse) CloseWindow(ed.guidewindow);
  ed.guidewindow = 0;
  if (answer == 1) {
    g.orientation = ed.guidetype == 2 ? guidehorizontal : guidevertical;
    g.unit = CodeOf(ed.guideoption);
    g.position = float(std::clamp(ed.guideposition, 0, 16000));
  }
  Redraw();
}

// Appends a horizontal guide at pixel 0, selects it and opens its dialog. Closing that dialog
// without Apply keeps the new guide with these defaults.
void AddGuide() {
  if (int32_t(ed.t.guides.size()) >= maxtemplateguides) return;
  ed.t.guides.push_back({guidehorizontal, 0, 0.0f});
  ed.selectedguide = int32_t(ed.t.guides.size());
  // Must come before the edit call: with two guides and a third added, the selection is 3 while
  // the count is still 2, and GuideSelected would refuse it.
  Redraw();
  edittemplate_editguide();
}

void edittemplate_delguide() {
  if (!GuideSelected()) {
    message(r_edittemplate_s3);
    return;
  }
  if (QueryYesNo(r_edittemplate_s4) != 1) return;
  ed.t.guides.erase(ed.t.guides.begin() + (ed.selectedguide - 1));
  // The old number would now select the following guide, or lie past the end.
  ed.selectedguide = 0;
  Redraw();
}

void edittemplate_clearguides() {
  if (ed.t.guides.empty() || QueryYesNo(r_edittemplate_s5) != 1) return;
  ed.t.guides.clear();
  ed.selectedguide = 0;
  Redraw();
}

// Replaces the working copy without asking, so edits not yet applied or saved are lost; the table
// is untouched.
void NewTemplate() {
  ed.t = ttemplate{};
  ed.t.name = "New template";
  ed.t.width = 640, ed.t.height = 480, ed.t.dpi = 72, ed.t.frames = 1;
  ed.index = 0;
  LoadFields();
  Redraw();
}

// Works on the copy alone: the table and the editor's answer stay as they are, so the window
// remains open after a save or a refusal.
void SaveTemplate() {
  TakeFields();
  const std::string file = TemplateFileName(ed.t.name);
  // Different names can give the same file, as "a/b" and "a_b" do, so the question names the file,
  // not the template.
  if (FileExists(Templates + "/" + file) && QueryYesNo(FormatMsg1(r_edittemplate_s8, file)) != 1)
    return;
  if (!SaveTemplateFile(ed.t, file)) message(FormatMsg1(r_edittemplate_s7, Templates + "/" + file));
}

void ApplyTemplate() { ed.answer = 1; }

bool EditorAnswered(int32_t clicked, int32_t& answer, void*) {
  if (clicked == closeboxclicked) ed.answer = 3;
  answer = ed.answer;
  return answer != 0;
}

// Escape answers 3 like the close box, so the changes are dropped. Other keys return false and are
// left to the loop.
bool EditorKey(int32_t, int32_t key, int32_t& answer, void*) {
  if (key != SDLK_ESCAPE) return false;
  answer = 3;
  return true;
}

}  // namespace

// Works byte by byte, so a letter of two bytes in UTF-8 becomes two underscores. Slashes and dots
// are replaced too: "A4/300.dpi" gives "A4_300_dpi.ttm".
std::string TemplateFileName(const std::string& name) {
  std::string file;
  for (const char c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == ' ' || c == '-' || c == '_';
    file += keep ? c : '_';
  }
  if (file.empty()) file = "template";
  return file + ".ttm";
}

void edittemplate() {
  const int32_t n = newfilestate.selectedtemplate;
  if (n < 1 || n > int32_t(TemplateTable.size())) {
    message(r_edittemplate_s1);
    return;
  }
  // An open editor is left alone, as ed and the menus serve one window at a time.
  if (templateeditorwindow != 0) return;
  ed.t = TemplateTable[size_t(n - 1)];
  ed.index = n;
  LoadFields();
  FreeMenus();
  // The item order defines the option numbers: px is 1 and unit k is k + 1, as CodeOf and
  // LoadFields expect.
  NewMenu();
  AddMenuItem("px", 0);
  for (const tunit& u : unitlist) AddMenuItem(u.sign2.empty() ? u.name : u.sign2, 0);
  unitoptions = CurrentMenu();
  // Vertical must stay item 1 and Horizontal item 2, since the guide dialog converts the
  // orientation by these numbers.
  NewMenu();
  AddMenuItem("Vertical", 0);
  AddMenuItem("Horizontal", 0);
  guidetypes = CurrentMenu();
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(400, 242, x1, y1, x2, y2);
  templateeditorwindow = OpenWindow(x1, y1, x2, y2, "Edit template...", wfmodal | wfclose);
  if (templateeditorwindow == 0) {
    FreeMenus();
    return;
  }
  ed.answer = 0;
  BeginControls();
  const char* labels[] = {
      "Name:", "Width:", "Height:", "DPI:", "Text:", "Content:", "Color:", "Frames:"};
  for (int32_t k = 0; k < 8; ++k) AddLabel(55, 9 + 20 * k, labels[k], 0, labelright);
  AddEditField(58, 5, 200, 22, &ed.name, editshortstring);
  AddIntField(58, 25, 130, 42, &ed.t.width, 1, 16000, 0);
  AddOptionList(133, 25, 200, 42, unitoptions, &ed.widthoption);
  AddIntField(58, 45, 130, 62, &ed.t.height, 1, 16000, 0);
  AddOptionList(133, 45, 200, 62, unitoptions, &ed.heightoption);
  AddIntField(58, 65, 130, 82, &ed.t.dpi, 72, 600, 0);
  AddEditField(58, 85, 390, 102, &ed.comment, editshortstring);
  AddEditField(58, 105, 200, 122, &ed.contentimage, editshortstring);
  AddHint(58, 105, 200, 122, r_edittemplate_s6);
  AddColorButton(58, 125, 100, 142, nullptr, 0, &ed.t.red, &ed.t.green, &ed.t.blue, 0);
  AddHint(58, 125, 100, 142, "Background color of image created");
  AddIntField(58, 145, 100, 162, &ed.t.frames, 1, 253, 0);
  AddCheckBox(105, 148, &ed.animation, "Create animation...", 0);
  AddDrawnList(205, 5, 330, 80, &ed.selectedguide, &ed.guidecount, DrawGuideRow, Redraw, 15, 0);
  AddProcButton(335, 5, 390, 22, "Add", AddGuide, 0);
  AddHint(335, 5, 390, 22, "Add new guide");
  AddProcButton(335, 25, 390, 42, "Edit", edittemplate_editguide, 0);
  AddHint(335, 25, 390, 42, "Edit currently selected guide");
  AddProcButton(335, 45, 390, 62, "Delete", edittemplate_delguide, 0);
  AddHint(335, 45, 390, 62, "Remove selected guide");
  AddProcButton(335, 65, 390, 82, "Clear", edittemplate_clearguides, 0);
  AddHint(335, 65, 390, 82, "Remove all guides from this template");
  AddSeparator(0, -1, 172);
  AddProcButton(210, 180, 265, 197, "New", NewTemplate, 0);
  AddHint(210, 180, 265, 197, "Create new template");
  AddProcButton(270, 180, 325, 197, "Save...", SaveTemplate, 0);
  AddHint(270, 180, 325, 197, "Save this template to disk");
  AddProcButton(330, 180, 390, 197, "Apply", ApplyTemplate, 0);
  AddHint(330, 180, 390, 197,
          "Apply changes to this template, you should save it first to keep them");
  EndControls(templateeditorwindow);
  RestoreWindow(templateeditorwindow);
  ActivateWindow(templateeditorwindow);
  DrawWindow(templateeditorwindow);
  const int32_t answer = RunModalLoop(templateeditorwindow, EditorAnswered, EditorKey, nullptr);
  if (windows[templateeditorwindow].inuse) CloseWindow(templateeditorwindow);
  templateeditorwindow = 0;
  // Freed only after the window whose option lists use them is closed.
  FreeMenus();
  if (answer == 1) {
    TakeFields();
    // New adds a template (while the table has room), else the edited one
    // is replaced; the table stays sorted by name.
    if (ed.index >= 1 && ed.index <= int32_t(TemplateTable.size()))
      TemplateTable[size_t(ed.index - 1)] = ed.t;
    else if (int32_t(TemplateTable.size()) < maxtemplates) TemplateTable.push_back(ed.t);
    // Applying can change the name and so the place in the table; the entry is therefore looked up
    // by name afterwards to select it.
    std::stable_sort(TemplateTable.begin(), TemplateTable.end(),
                     [](const ttemplate& a, const ttemplate& b) { return a.name < b.name; });
    newfilestate.templatecount = int32_t(TemplateTable.size());
    for (size_t i = 0; i < TemplateTable.size(); ++i)
      if (TemplateTable[i].name == ed.t.name) newfilestate.selectedtemplate = int32_t(i + 1);
  }
  if (newfilestate.window != 0 && windows[newfilestate.window].inuse)
    DrawWindow(newfilestate.window);
}

}  // namespace tobra
