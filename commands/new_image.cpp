/*
 * Runs the dialog that makes a new image, a new animation or an image from a template, and creates
 * the result. The fields are bound by address to newfilestate and the NewImage variables, so the
 * size must be brought into step by NewFileUnitSync before it is read in another unit. The Image
 * and Template buttons both end in CreateFromDialog, the template after loading its values into
 * the same fields; the animation makes its image itself. Creation comes first, then the dialog
 * closes, and ShowNewImage opens and renders the window. The three menus live as long as the
 * dialog and are freed with it.
 */
#include "commands/new_image.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "commands/image_defaults.h"
#include "commands/units.h"
#include "commands/zoom.h"
#include "helpers/colorops.h"
#include "helpers/lcms_adapter.h"
#include "helpers/pixel_layouts.h"
#include "image/docwindow.h"
#include "image/image.h"
#include "image/render.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_style.h"
#include "plugins/colourpolicy.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/progress.h"
#include "system/tob_sys.h"
#include "system/units.h"
#include "tools/guides.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"

namespace tobra {

tnewfilestate newfilestate;

namespace {

// Stands in the comment line of the template list while no template is selected.
constexpr const char* r_image_new_s1 = "We recommend to change DPI to fit your printer.";
constexpr const char* r_image_new_s2 = "First select template to create image from.";
constexpr const char* r_image_new_s3 = "Cannot locate \"%s\" color profile.";
constexpr const char* r_image_new_s5 = "Cannot locate monitor color profile.";
constexpr const char* r_image_new_s6 = "Creating new animation";

// Owned here: BuildMenus makes them, FreeMenus releases them, and the open dialog's option lists
// use them in between.
tmenu* contentmenu = nullptr;
tmenu* modelmenu = nullptr;
tmenu* unitmenu = nullptr;

// Window numbers start at 1, so the 0 kept in newfilestate.window for a closed dialog is never
// live.
bool Live(int32_t w) { return w >= 1 && w <= maxwindows && windows[w].inuse; }

// Option 1 is pixels and option k + 1 is the k-th unit. With three units the options 2 to 4 pass;
// an option left over from a longer list fails and is treated like pixels.
bool InUnit(int32_t option) { return option >= 2 && option - 1 <= int32_t(unitlist.size()); }

// The unit label of a template readout: the unit's short sign, nothing
// for pixels.
std::string UnitLabel(int32_t code) {
  // Codes here are one less than the dialog's options: 1 is the first unit. Code 0 and a code
  // beyond the list give an empty label.
  if (code < 1 || code > int32_t(unitlist.size())) return std::string();
  return unitlist[size_t(code - 1)].sign2;
}

// Each pointer is cleared after its menu is freed, so a second call does nothing. BuildMenus and
// the close path both rely on that.
void FreeMenus() {
  for (tmenu** m : {&contentmenu, &modelmenu, &unitmenu})
    if (*m) FreeMenu(*m), *m = nullptr;
}

// The position of an item is the value its option list stores, so the order is fixed by the
// readers: content by ContentColour, model by ModelOf and NewImageBytes, units by InUnit.
// Reordering items here changes what gets created.
void BuildMenus() {
  FreeMenus();
  NewMenu();
  for (const char* c : {"Background", "White paper", "Transparent"}) AddMenuItem(c, 0);
  contentmenu = CurrentMenu();
  NewMenu();
  AddMenuItem("Grayscale", 0);
  AddMenuItem("RGB Color", 0);
  AddMenuItem("CMYK Color", 0);
  // Disabled rather than left out, so that HDR stays item 5 whether or not colour management is
  // available.
  AddMenuItem("CIE Lab Color", colormanagementavailable.load() ? 0 : midisabled);
  AddMenuItem("HDR Color", 0);
  modelmenu = CurrentMenu();
  NewMenu();
  AddMenuItem("px", 0);
  // Unit k lands at item k + 1, after the pixels. A unit without a short sign is listed by its
  // name.
  for (const tunit& u : unitlist) AddMenuItem(u.sign2.empty() ? u.name : u.sign2, 0);
  unitmenu = CurrentMenu();
}

void Redraw() {
  if (Live(newfilestate.window)) DrawWindow(newfilestate.window);
}

// Drawn first on every redraw so the fields show values in step.
void DrawMemory(int32_t x1, int32_t y1, int32_t, int32_t) {
  NewFileUnitSync();
  const tnewfilestate& s = newfilestate;
  // The animation tab counts four bytes a pixel for each frame, whatever model the Image tab has:
  // 640 by 480 with 10 frames is 12288000 bytes, shown as 11.7Mb.
  const int64_t bytes = s.tab == 2
                            ? NewImageBytes(NewImageWidth, NewImageHeight, 2, s.frames)
                            : NewImageBytes(NewImageWidth, NewImageHeight, NewImageColorMode, 1);
  DrawText(x1, y1, MemoryEstimateText(bytes), TextColor);
}

void DrawTemplateRow(int32_t row, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t selected) {
  if (row < 1 || row > int32_t(TemplateTable.size())) return;
  if (selected) bar(x1, y1, x2, y2, EditSelected);
  // A copy, since shortening cuts characters off it. The text starts 3 pixels in, and the 6 taken
  // from the width leaves the same margin on the right.
  std::string name = TemplateTable[size_t(row - 1)].name;
  // Shortened with "..." to the line.
  if (TextWidth(name) > x2 - x1 - 6) {
    while (!name.empty() && TextWidth(name + "...") > x2 - x1 - 6) name.pop_back();
    name += "...";
  }
  DrawText(x1 + 3, y1 + 2, name, TextColor);
}

// Nil while nothing is selected or the number is beyond the list. The result points into
// TemplateTable, so it must not be kept across a change of the table.
const ttemplate* SelectedTemplate() {
  const int32_t n = newfilestate.selectedtemplate;
  return n >= 1 && n <= int32_t(TemplateTable.size()) ? &TemplateTable[size_t(n - 1)] : nullptr;
}

// A chosen template brings its resolution into the DPI field.
void TemplateChosen() {
  // The limits are those of the Template tab's DPI field; a template with a resolution outside
  // them leaves the field as it was.
  if (const ttemplate* t = SelectedTemplate(); t && t->dpi >= 72 && t->dpi <= 600)
    newfilestate.dpi = t->dpi;
  Redraw();
}

// The comment line under the list.
void updatetemplate(int32_t x1, int32_t y1, int32_t, int32_t) {
  const ttemplate* t = SelectedTemplate();
  DrawText(x1, y1, t ? t->comment : std::string(r_image_new_s1), TextColor);
}

// The selected template's size readout.
void updatetemplate2(int32_t x1, int32_t y1, int32_t, int32_t) {
  const ttemplate* t = SelectedTemplate();
  DrawText(x1, y1, "W:", TextColor);
  DrawText(x1, y1 + 16, "H:", TextColor);
  if (!t) return;
  DrawText(x1 + 18, y1, std::to_string(t->width) + " " + UnitLabel(t->widthunit), TextColor);
  DrawText(x1 + 18, y1 + 16, std::to_string(t->height) + " " + UnitLabel(t->heightunit), TextColor);
}

// A size field: the pixels while the unit is pixels, else the value in
// the chosen unit.
void AddSizeField(int32_t y, int32_t* pixels, int32_t* option, std::vector<float>& values) {
  // The pixel field and one field per unit share the same place, each on a sub page shown for its
  // own option value. Changing the unit thus only swaps the visible field, and NewFileUnitSync has
  // already put the same size into it.
  BeginSubPage(0, 0, 0, 0, "", 1, option, pagenoframe);
  AddIntField(51, y, 115, y + 17, pixels, 1, maximageside, 0);
  EndSubPage();
  for (size_t u = 0; u < unitlist.size(); ++u) {
    BeginSubPage(0, 0, 0, 0, "", int32_t(u) + 2, option, pagenoframe);
    // Binds the address of a vector element: the vector must have an entry for each unit before
    // this runs, and must not be reallocated while the window is open.
    AddFloatField(51, y, 115, y + 17, &values[u], 0.0f, 99999.0f, 2, 0);
    EndSubPage();
  }
  AddOptionList(118, y, 170, y + 17, unitmenu, option);
}

void BuildDialog();

void OpenUnits() {
  // The field bindings point into the unit values, which the units
  // editor may change: the dialog is built again after it, with the size
  // in pixels, its name and tab as they were.
  tnewfilestate& s = newfilestate;
  // Turns a size typed in a unit into pixels while the old unit list still gives it its meaning.
  NewFileUnitSync();
  CloseWindow(s.window);
  s.window = 0;
  FreeMenus();
  edit_units();
  // Pixels become the source of the size. Were a unit still chosen, the zeros filled in below
  // would be converted back and the size would shrink to 1 pixel.
  s.widthunit = s.heightunit = 1;
  s.widthin.assign(unitlist.size(), 0.0f);
  s.heightin.assign(unitlist.size(), 0.0f);
  NewFileUnitSync();
  BuildDialog();
}

// The buttons take procedures without a result, so the new image's number is dropped here.
void OkImage() { app_new(); }
void OkAnimation() { app_newanimation(); }
void OkTemplate() { app_newtemplate(); }

void BuildDialog() {
  tnewfilestate& s = newfilestate;
  BuildMenus();
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(255, 190, x1, y1, x2, y2);
  s.window = OpenWindow(x1, y1, x2, y2, "New file", wfclose | wfmodal);
  // Without a window no close procedure will run, so the menus are freed here.
  if (s.window == 0) {
    FreeMenus();
    return;
  }
  // Closing the window by its own close box takes the same path as Cancel, which also frees the
  // menus and clears the window number.
  windows[s.window].closeproc = CloseNewFileDialog;
  BeginControls();
  AddTab("Image", &s.tab);
  AddDrawArea(60, 151, 170, 163, DrawMemory);
  AddLabel(48, 27, "Name:", 0, labelright);
  AddEditField(51, 23, 243, 40, &s.name, editshortstring);
  AddLabel(48, 48, "X:", 0, labelright);
  AddLabel(48, 68, "Y:", 0, labelright);
  AddSizeField(44, &NewImageWidth, &s.widthunit, s.widthin);
  AddSizeField(64, &NewImageHeight, &s.heightunit, s.heightin);
  AddLabel(48, 88, "DPI:", 0, labelright);
  AddIntField(51, 84, 115, 101, &s.dpi, 1, 1200, 0);
  AddLabel(48, 108, "Content:", 0, labelright);
  AddOptionList(51, 104, 170, 121, contentmenu, &NewImageFill);
  AddLabel(48, 128, "Model:", 0, labelright);
  AddOptionList(51, 124, 170, 141, modelmenu, &NewImageColorMode);
  AddProcButton(178, 44, 243, 61, "OK", OkImage, 0);
  AddProcButton(178, 64, 243, 81, "Cancel", CloseNewFileDialog, 0);
  AddProcButton(178, 124, 243, 141, "Units...", OpenUnits, 0);
  AddGroupFrame(5, 145, 243, 166, "");
  AddLabel(55, 151, "Memory:", 0, labelright);

  AddTab("Animation", &s.tab);
  AddDrawArea(60, 151, 170, 163, DrawMemory);
  AddLabel(90, 27, "Total frames:", 0, labelright);
  AddIntField(93, 23, 170, 40, &s.frames, 1, 32767, 0);
  AddLabel(90, 47, "Default timing:", 0, labelright);
  AddIntField(93, 43, 170, 60, &s.timing, 1, 30, 0);
  AddGroupFrame(5, 66, 170, 140, "Parameters");
  AddLabel(42, 82, "X:", 0, labelright);
  AddIntField(45, 78, 115, 95, &NewImageWidth, 1, maximageside, 0);
  AddLabel(118, 82, "px", 0, 0);
  AddLabel(42, 102, "Y:", 0, labelright);
  AddIntField(45, 98, 115, 115, &NewImageHeight, 1, maximageside, 0);
  AddLabel(118, 102, "px", 0, 0);
  AddLabel(42, 122, "DPI:", 0, labelright);
  AddLabel(45, 122, "72", 0, 0);
  AddProcButton(178, 23, 243, 40, "OK", OkAnimation, 0);
  AddProcButton(178, 43, 243, 60, "Cancel", CloseNewFileDialog, 0);
  AddGroupFrame(5, 145, 243, 166, "");
  AddLabel(55, 151, "Memory:", 0, labelright);

  if (!TemplateTable.empty()) {
    // The list is given the address of the count, which therefore lives in the state and not in a
    // local variable.
    s.templatecount = int32_t(TemplateTable.size());
    AddTab("Template", &s.tab);
    AddDrawnList(5, 23, 170, 128, &s.selectedtemplate, &s.templatecount, DrawTemplateRow,
                 TemplateChosen, 15, 0);
    AddDrawArea(5, 133, 243, 145, updatetemplate);
    AddDrawArea(178, 88, 243, 120, updatetemplate2);
    AddLabel(200, 148, "DPI", 0, labelright);
    AddIntField(203, 146, 243, 163, &s.dpi, 72, 600, 0);
    AddProcButton(178, 23, 243, 40, "OK", OkTemplate, 0);
    AddProcButton(178, 43, 243, 60, "Cancel", CloseNewFileDialog, 0);
    AddProcButton(178, 63, 243, 80, "Edit...", edittemplate, 0);
  } else if (s.tab == 3) {
    // The tab would be missing, so a dialog rebuilt after the units editor falls back to Image.
    s.tab = 1;
  }
  EndControls(s.window);
  RestoreWindow(s.window);
  ActivateWindow(s.window);
  DrawWindow(s.window);
}

// The file name of a new image: the dialog's name, ".tb" added when it has
// no full stop.
std::string NewFileName() {
  std::string name = ShortString(newfilestate.name);
  // An empty name gives "untitled.tb". Any full stop counts as an extension, so "v1.2" is left as
  // it is and "scan" becomes "scan.tb".
  if (name.empty()) name = "untitled";
  if (name.find('.') == std::string::npos) name += ".tb";
  return name;
}

// Profile and policy point at the settings themselves, so they are read as they stand when the
// image is made. Both are nil for a model without a working profile.
struct tmodel {
  int32_t mode;
  const std::string* profile;
  const int32_t* policy;
};

tmodel ModelOf(int32_t model) {
  switch (model) {
    case 1: return {colormodegrey, &WorkingGray, &WorkingGraypolicy};
    case 3: return {colormodecmyk, &WorkingCMYK, &WorkingCMYKpolicy};
    case 4: return {colormodelab, &WorkingLab, &WorkingLabpolicy};
    case 5: return {colormodehdr, nullptr, nullptr};
    // Item 2, and any number outside the menu, gives RGB.
    default: return {colormodergb, &WorkingRGB, &WorkingRGBpolicy};
  }
}

// Shows the new image's window the way every new image opens: fitted to
// the desktop, rendered before it is drawn.
void ShowNewImage(int32_t id) {
  timage& img = images[id];
  img.zoom = FitZoomToDesktop(id);
  // Without a window the image is destroyed again. Callers must look at its inuse flag afterwards
  // before they use or return the number.
  if (OpenImageWindow(id) == 0) {
    DestroyImage(id);
    return;
  }
  layerpanelrefresh = 1;
  InvalidateImage(id);
  waitwhilerender(id);
  RestoreWindow(img.window);
  ActivateWindow(img.window);
}

// The layer a fill makes: red, green, blue and transparency.
void ContentColour(int32_t content, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& t) {
  // White and opaque is the base: content 2 keeps it, content 1 replaces it with the background
  // colour when the hook is set, and content 3 makes it fully transparent.
  r = g = b = 255, t = 0;
  if (content == 1 && backgroundcolorhook) backgroundcolorhook(r, g, b);
  if (content == 3) t = 255;
}

// The template being made (its content colour) for app_new; nil for the
// dialog's own content.
const ttemplate* creatingtemplate = nullptr;

int32_t CreateFromDialog() {
  tnewfilestate& s = newfilestate;
  NewFileUnitSync();
  const tmodel m = ModelOf(NewImageColorMode);
  const bool profile =
      ColorManagement && colormanagementavailable.load() && m.profile && m.policy && *m.policy > 1;
  // Both profiles are looked up before anything is created, so a missing one leaves no image
  // behind and the dialog open with its entries.
  if (profile) {
    if (SearchProfile(*m.profile) == 0) {
      message(FormatMsg1(r_image_new_s3, *m.profile));
      return 0;
    }
    if (SearchProfile(WorkingMonitor) == 0) {
      message(r_image_new_s5);
      return 0;
    }
  }
  const std::string file = NewFileName();
  const float dpi = float(std::clamp(s.dpi, 1, 1200));
  const int32_t content = std::clamp(NewImageFill, 1, 3);
  int32_t id = 0;
  if (creatingtemplate) {
    // Content 0 here, because the template's own colour fills the layer created next, which
    // becomes the background.
    id = CreateImage(NewImageWidth, NewImageHeight, file, dpi, 0, m.mode);
    if (id != 0) {
      const ttemplate& t = *creatingtemplate;
      if (CreateLayer(id, NewImageWidth, NewImageHeight, uint8_t(t.red), uint8_t(t.green),
                      uint8_t(t.blue), 0) == 0) {
        // An image without its layer is not kept; the zero leads to the memory message below.
        DestroyImage(id);
        id = 0;
      } else {
        SetRecordName(images[id].layers[0].name, sizeof images[id].layers[0].name, "Background");
      }
    }
  } else {
    id = CreateImage(NewImageWidth, NewImageHeight, file, dpi, content, m.mode);
  }
  if (id == 0) {
    memory_error();
    return 0;
  }
  // image_new starts its DPI field from this value, so the next dialog offers the resolution used
  // last.
  NewImageResolution = dpi;
  CloseNewFileDialog();
  // Done before ShowNewImage, so that the first render already has the profile.
  if (profile) customprofile(id, *m.profile, 0);
  ShowNewImage(id);
  return images[id].inuse ? id : 0;
}

const tcommand newimagecommands[] = {
    {"image_new", [](int32_t) { image_new(); }, nullptr},
    {"edittemplate", [](int32_t) { edittemplate(); }, nullptr},
};

}  // namespace

int64_t NewImageBytes(int32_t width, int32_t height, int32_t model, int32_t frames) {
  // Bytes per pixel by model number: 2 for grey, 8 for CMYK, 16 for HDR, 4 for the others. The
  // product is formed in 64 bits, and a negative size or frame count gives 0.
  const int64_t perpixel = model == 1 ? 2 : model == 3 ? 8 : model == 5 ? 16 : 4;
  return int64_t(std::max(width, 0)) * std::max(height, 0) * perpixel * std::max(frames, 0);
}

std::string MemoryEstimateText(int64_t bytes) {
  char text[48];
  // Steps by 1024: 1023 shows as "1023b", 1536 as "1.5kB" and 1048576 as "1.0Mb".
  if (bytes < 1024) std::snprintf(text, sizeof text, "%lldb", static_cast<long long>(bytes));
  else if (bytes < 1048576) std::snprintf(text, sizeof text, "%.1fkB", double(bytes) / 1024.0);
  else std::snprintf(text, sizeof text, "%.1fMb", double(bytes) / 1048576.0);
  return text;
}

int32_t UnitLengthToPixels(float value, float factor, int32_t dpi) {
  // The factor is the number of units in an inch: 10 at factor 2.54 and 300 DPI is 1181.1, so 1181
  // pixels. The test is written negated so that a factor that is not a number also ends here.
  if (!(factor > 0.0f)) return 1;
  const float pixels = value / factor * float(dpi);
  // Compared before rounding, as a huge float would not fit the integer. Not-a-number fails the
  // comparison too and gives the largest side.
  if (!(pixels < float(maximageside))) return maximageside;
  return std::clamp(RoundFloat(pixels), 1, maximageside);
}

// Each side has one source, the field of its chosen option. Pixels are derived from it first, then
// the other units from the pixels; width and height may use different units. Calling it again
// without a change gives the same values.
void NewFileUnitSync() {
  tnewfilestate& s = newfilestate;
  // New entries start at 0. While the number of units is unchanged this moves nothing, which the
  // addresses bound in AddSizeField depend on.
  s.widthin.resize(unitlist.size(), 0.0f);
  s.heightin.resize(unitlist.size(), 0.0f);
  const int32_t dpi = std::max(s.dpi, 1);
  if (InUnit(s.widthunit)) {
    const size_t u = size_t(s.widthunit - 2);
    NewImageWidth = UnitLengthToPixels(s.widthin[u], unitlist[u].factor, dpi);
  }
  if (InUnit(s.heightunit)) {
    const size_t u = size_t(s.heightunit - 2);
    NewImageHeight = UnitLengthToPixels(s.heightin[u], unitlist[u].factor, dpi);
  }
  NewImageWidth = std::clamp(NewImageWidth, 1, maximageside);
  NewImageHeight = std::clamp(NewImageHeight, 1, maximageside);
  for (size_t u = 0; u < unitlist.size(); ++u) {
    const float f = unitlist[u].factor / float(dpi);
    // The chosen unit's own value is skipped: written back from whole pixels, a typed 10 would
    // turn into 9.999 (1181 pixels at 300 DPI, factor 2.54).
    if (int32_t(u) + 2 != s.widthunit) s.widthin[u] = float(NewImageWidth) * f;
    if (int32_t(u) + 2 != s.heightunit) s.heightin[u] = float(NewImageHeight) * f;
  }
}

void CloseNewFileDialog() {
  // Also reached when no dialog is open, as after a creation called directly; then only the state
  // is cleared.
  if (Live(newfilestate.window)) CloseWindow(newfilestate.window);
  newfilestate.window = 0;
  FreeMenus();
}

void image_new() {
  tnewfilestate& s = newfilestate;
  // One dialog at a time: a second call brings the open one forward and keeps its entries.
  if (Live(s.window)) {
    ActivateWindow(s.window);
    return;
  }
  // Counts openings of the dialog, so a cancelled one uses up its number.
  ++untitledcounter;
  SetShortString(s.name, "untitled" + std::to_string(untitledcounter));
  s.widthunit = s.heightunit = 1;
  s.frames = 1, s.timing = 30, s.tab = 1;
  s.dpi = std::clamp(RoundFloat(NewImageResolution), 1, 1200);
  NewImageFill = std::clamp(NewImageFill, 1, 3);
  NewImageColorMode = std::clamp(NewImageColorMode, 1, 5);
  // Lab falls back to RGB, since its menu item is disabled in this case.
  if (NewImageColorMode == 4 && !colormanagementavailable.load()) NewImageColorMode = 2;
  // The list may have become shorter since the last use.
  if (s.selectedtemplate > int32_t(TemplateTable.size())) s.selectedtemplate = 0;
  NewFileUnitSync();
  BuildDialog();
}

int32_t app_new() {
  // The dialog's own content applies here, not a template's colour.
  creatingtemplate = nullptr;
  return CreateFromDialog();
}

int32_t app_newanimation() {
  tnewfilestate& s = newfilestate;
  const std::string file = NewFileName();
  uint8_t r, g, b, t;
  ContentColour(std::clamp(NewImageFill, 1, 3), r, g, b, t);
  const int32_t id =
      CreateImage(NewImageWidth, NewImageHeight, file, 72.0f, NewImageFill, colormodergb);
  if (id == 0) {
    memory_error();
    return 0;
  }
  CloseNewFileDialog();
  timage& img = images[id];
  const int32_t frames = std::clamp(s.frames, 1, 32767);
  ProgressStart(r_image_new_s6);
  // CreateImage has made the first frame, so 10 frames need nine more layers. When memory runs out
  // the loop ends and the animation keeps the frames it has.
  for (int32_t f = 2; f <= frames; ++f) {
    if (CreateLayer(id, img.width, img.height, r, g, b, t) == 0) break;
    ProgressUpdate(f, frames);
  }
  RefreshStatusBar();
  // Set before the window opens, so that the first render shows frame 1 as part of an animation.
  img.currentlayer = 1;
  img.animation = 1;
  ShowNewImage(id);
  return images[id].inuse ? id : 0;
}

int32_t app_newtemplate() {
  tnewfilestate& s = newfilestate;
  const ttemplate* t = SelectedTemplate();
  if (!t) {
    message(r_image_new_s2);
    return 0;
  }
  // A copy, so that nothing below depends on the table or on the selection staying as they are.
  const ttemplate chosen = *t;
  NewFileUnitSync();
  const int32_t keptwidth = NewImageWidth;
  // Unit codes: 0 pixels, k the k-th unit (the option k + 1).
  const auto take = [&](int32_t code, int32_t value, int32_t& pixels, int32_t& option,
                        std::vector<float>& values) {
    // Loads one side as if it had been typed: code 2 selects option 3 and writes the second unit's
    // value. Code 0, or a unit no longer in the list, takes the number as pixels.
    if (code >= 1 && code <= int32_t(unitlist.size())) {
      option = code + 1;
      values[size_t(code - 1)] = float(value);
    } else {
      option = 1;
      pixels = value;
    }
  };
  take(chosen.widthunit, chosen.width, NewImageWidth, s.widthunit, s.widthin);
  take(chosen.heightunit, chosen.height, NewImageHeight, s.heightunit, s.heightin);
  SetShortString(s.name, chosen.name);
  // Converts the loaded values to pixels with the DPI now in the field, which the user may have
  // changed since choosing the template.
  NewFileUnitSync();
  creatingtemplate = &chosen;
  const int32_t id = CreateFromDialog();
  creatingtemplate = nullptr;
  if (id == 0) return 0;
  timage& img = images[id];
  if (chosen.animation) {
    // The template's frames, each filled like the first.
    const int32_t frames = std::clamp(chosen.frames, 1, 253);
    // CreateFromDialog has made the first frame. A layer that cannot be had ends the loop, and the
    // frames made so far remain.
    for (int32_t f = 2; f <= frames; ++f)
      if (CreateLayer(id, img.width, img.height, uint8_t(chosen.red), uint8_t(chosen.green),
                      uint8_t(chosen.blue), 0) == 0)
        break;
    img.currentlayer = 1;
    img.animation = 1;
  }
  // Each guide converted as a width would be, in the new image's resolution.
  const float dpi = float(std::max(RoundFloat(img.resolutionx), 1));
  for (const ttemplateguiderec& g : chosen.guides) {
    float position = g.position;
    // Other unit codes leave the position in pixels. With factor 2.54 at 300 DPI, a position of
    // 5.08 becomes 600.
    if (g.unit >= 1 && g.unit <= int32_t(unitlist.size()))
      position = position / unitlist[size_t(g.unit - 1)].factor * dpi;
    // Guides may lie off the image on either side. The limit is applied before rounding so that
    // the result fits an integer.
    position = std::clamp(position, -float(maximageside), float(maximageside));
    if (!AppendGuide(id, g.orientation == guidehorizontal ? guidehorizontal : guidevertical,
                     RoundFloat(position)))
      break;
  }
  // Back to pixels, so that the template's unit values no longer drive the size at the next sync.
  s.widthunit = s.heightunit = 1;
  NewImageWidth = keptwidth;
  // ShowNewImage rendered the image before these frames and guides were added, so it is rendered
  // once more.
  if (chosen.animation || !chosen.guides.empty()) {
    InvalidateImage(id);
    waitwhilerender(id);
  }
  if (Live(img.window)) DrawWindow(img.window);
  return id;
}

void NewImageCommandsInit() { RegisterCommands(newimagecommands); }

}  // namespace tobra
