/*
 * Runs three modal windows: the colour management settings, the proofing settings, and a wizard
 * made of clickable pictures supplied by a loaded library. The settings window turns the installed
 * profiles into lists, finds the present settings in them, builds menus of the same length and, on
 * OK, copies the chosen values back. The proofing window instead ties its controls straight to the
 * global settings, so it has nothing to store at the end. A window's handle variable doubles as
 * its open flag: a second request while it is non-zero is ignored, and the modal loop ends once it
 * reads 0. ColorSettingsUnitInit has to run before the first two windows open, because they share
 * the intent menu it builds.
 */
#include "adjust/colorsettings.h"

#include "adjust/adjust.h"
#include <algorithm>

#include "helpers/lcms_adapter.h"
#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/os_events.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/tob_sys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"

namespace tobra {

void* LoadWizardLibrary();  // adjust/wizardlibrary.cpp

// Filled when the settings window is set up and emptied by FreeLists. In between, they hold the
// profile choices that OK has yet to store.
tcmlist cmlists[cmlistcount];
int32_t colormgmtwindow = 0, proofwindow = 0, wizardwindow = 0;
std::string wizardlibraryname = "mgmtwizard.so";

namespace {

constexpr const char* r_proc4_colormgmt_s1 =
    "Cannot setup color management as there are no color profiles installed.";
constexpr const char* r_proc4_wizard_s1 = "Error loading color management wizard library.";
constexpr const char* r_proc4_wizard_s2 = "Color management wizard library corrupt.";

// The order fixes the stored numbers: ColorManagementIntent and ProofIntent are positions counted
// from 1, so 2 means relative colorimetric. Both setup routines clamp to 1..4, which has to follow
// the length of this table.
constexpr const char* intentnames[] = {"Perceptual", "Relative colorimetric", "Saturation",
                                       "Absolute colorimetric"};
// Policies are also stored as positions from 1, and colormgmt_setup clamps them to 1..5 to match
// these five names.
constexpr const char* policynames[] = {"Don't color manage", "Preserve embedded profile",
                                       "Assign current working space profile", "Ask when opening",
                                       "Convert to working space"};
tmenu* intentmenu = nullptr;
tmenu* listmenus[7] = {};  // RGB, CMYK, grey, Lab, monitor, devices, policies

// Captions, values and stores are parallel arrays, so they must grow together. An entry whose
// stores flag is false can be shown, but OK never writes its value.
void AddItem(tcmlist& list, const std::string& caption, const std::string& value, bool stores) {
  list.captions.push_back(caption);
  list.values.push_back(value);
  list.stores.push_back(stores);
}

// The chosen position of the setting; a setting the list lacks is added at
// the end, so that OK keeps it rather than storing another profile.
void Select(tcmlist& list, const std::string& setting) {
  // The first storable match wins when two profiles share a description. Selections count from 1,
  // so index 0 becomes position 1.
  for (size_t i = 0; i < list.values.size(); ++i)
    if (list.stores[i] && list.values[i] == setting) {
      list.selection = int32_t(i + 1);
      return;
    }
  if (!setting.empty()) {
    // With four entries and an unknown setting, the setting becomes the fifth entry and the
    // selection is 5. This lengthens the list, so Select has to run before MenuOf.
    AddItem(list, setting, setting, true);
    list.selection = int32_t(list.values.size());
  } else {
    // Reached when the setting is empty and no storable entry has an empty value. In a list
    // holding only "none" this picks the greyed entry, which OK skips.
    list.selection = 1;
  }
}

// The working-space list of a colour space (images' profiles marked "* "),
// the monitor list, and the device list all share.
void SpaceList(tcmlist& list, uint32_t space, bool monitor) {
  list = tcmlist{};
  for (const tprofile& e : cmsprofiles) {
    // For the monitor list the device class decides and space is ignored, which is why the caller
    // can pass 0.
    if (monitor ? e.deviceclass != iccsigmonitor : e.space != space) continue;
    // The "* " mark goes into the caption only. The value stays the bare description, so it still
    // compares equal to the setting in Select.
    AddItem(list, (e.embedded && !monitor ? "* " : "") + e.description, e.description, true);
  }
  // Keeps the list from being empty, so that position 1 exists for the menu.
  if (list.values.empty()) AddItem(list, "none", std::string(), false);
}

// Lists all profiles in their stored order with a separator before each run of one device class.
// Two profiles of one class followed by one of another give: position 1 no management, 2
// separator, 3 and 4 profiles, 5 separator, 6 profile. Separators take up positions, so the list
// and its menu stay in step.
void DeviceList(tcmlist& list) {
  list = tcmlist{};
  AddItem(list, "Do not color manage...", std::string(), true);
  for (size_t i = 0; i < cmsprofiles.size(); ++i) {
    if (i == 0 || cmsprofiles[i].deviceclass != cmsprofiles[i - 1].deviceclass)
      AddItem(list, std::string(), std::string(), false);
    AddItem(list, cmsprofiles[i].description, cmsprofiles[i].description, true);
  }
}

// Makes exactly one menu item per list entry, separators and greyed entries included. The
// selection therefore indexes the menu and the list alike; leaving an entry out would shift the
// later choices.
tmenu* MenuOf(const tcmlist& list) {
  NewMenu();
  for (size_t i = 0; i < list.captions.size(); ++i) {
    if (list.captions[i].empty()) AddMenuItem("", miseparator);
    else AddMenuItem(list.captions[i], list.stores[i] ? 0 : midisabled);
  }
  return CurrentMenu();
}

// Indexed by the same cmlist constants as cmlists: Select reads entry k and OK writes it. The
// device rows of the window also count on the monitor being followed directly by scanner,
// clipboard, printer and separations.
std::string* const settings[cmlistcount] = {
    &WorkingRGB,     &WorkingCMYK,      &WorkingGray,    &WorkingLab,        &WorkingMonitor,
    &WorkingScanner, &WorkingClipboard, &WorkingPrinter, &WorkingSeparations};

void FreeLists() {
  for (tmenu*& m : listmenus) FreeMenu(m);
  for (tcmlist& l : cmlists) l = tcmlist{};
}

// The window goes first, because its controls were given these menus and the addresses of the
// selections.
void CloseSettings() {
  if (colormgmtwindow) CloseWindow(colormgmtwindow);
  FreeLists();
}

// Until the window behind the variable is closed.
void RunLoop(int32_t* window) {
  // A hook takes the place of the modal loop and may return with the window still open, so the
  // callers check the handle afterwards.
  if (colorsettingsloophook) {
    colorsettingsloophook(*window);
    return;
  }
  RunModalLoop(
      *window, [](int32_t, int32_t&, void* data) { return *static_cast<int32_t*>(data) == 0; },
      nullptr, window);
}

}  // namespace

// Null by default, which gives the ordinary modal loop. When set, it is called once with the
// window handle, and its return ends the wait.
void (*colorsettingsloophook)(int32_t window) = nullptr;

// Copies the chosen profile of each list into its setting, then closes the window and frees the
// lists. The early return matters because the lists are only filled while the window is open.
void ColorManagementOK() {
  if (!colormgmtwindow) return;
  for (int32_t k = 0; k < cmlistcount; ++k) {
    // The selection counts from 1, so position 3 reads values[2]; a selection of 0 gives -1 and is
    // skipped by the range test.
    const tcmlist& l = cmlists[k];
    const int32_t i = l.selection - 1;
    // A separator or the greyed "none" keeps the setting as it was.
    if (i < 0 || i >= int32_t(l.values.size()) || !l.stores[size_t(i)]) continue;
    *settings[k] = l.values[size_t(i)];
  }
  CloseSettings();
}

// Discards the profile choices, which live only in cmlists until OK. It also serves as the
// window's close procedure.
void ColorManagementCancel() { CloseSettings(); }

void colormgmt_setup() {
  if (cmsprofiles.empty()) {
    adjustmessagehook(r_proc4_colormgmt_s1);
    return;
  }
  if (colormgmtwindow) return;
  // The configuration may hold anything: each list shows a position it has.
  ColorManagementIntent = std::clamp(ColorManagementIntent, int32_t(1), int32_t(4));
  // A stored policy of 0 becomes 1 and one of 9 becomes 5.
  for (int32_t* p : {&WorkingRGBpolicy, &WorkingCMYKpolicy, &WorkingGraypolicy, &WorkingLabpolicy})
    *p = std::clamp(*p, int32_t(1), int32_t(5));
  // Any non-zero value becomes 1 for the check box.
  ColorManagement = ColorManagement != 0;
  SpaceList(cmlists[cmlistrgb], iccsigrgb, false);
  SpaceList(cmlists[cmlistcmyk], iccsigcmyk, false);
  SpaceList(cmlists[cmlistgray], iccsiggray, false);
  SpaceList(cmlists[cmlistlab], iccsiglab, false);
  SpaceList(cmlists[cmlistmonitor], 0, true);
  for (int32_t k = cmlistscanner; k <= cmlistseparations; ++k) DeviceList(cmlists[k]);
  // Must come after the lists are built and before the menus are, since it may append an entry.
  for (int32_t k = 0; k < cmlistcount; ++k) Select(cmlists[k], *settings[k]);
  for (int32_t k = 0; k <= cmlistmonitor; ++k) listmenus[k] = MenuOf(cmlists[k]);
  // Every device control shows its own list: a setting the others lack
  // is added to its own only.
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(360, 440, x1, y1, x2, y2);
  colormgmtwindow = OpenWindow(x1, y1, x2, y2, "Color management...", wfmodal | wfclose);
  if (!colormgmtwindow) {
    FreeLists();
    return;
  }
  windows[colormgmtwindow].closeproc = ColorManagementCancel;
  // These menus belong to this call and not to listmenus, so FreeLists leaves them alone and they
  // are freed at the end.
  std::vector<tmenu*> devicemenus;
  for (int32_t k = cmlistscanner; k <= cmlistseparations; ++k)
    devicemenus.push_back(MenuOf(cmlists[k]));
  NewMenu();
  for (const char* p : policynames) AddMenuItem(p, 0);
  tmenu* policies = CurrentMenu();
  BeginControls();
  AddGroupFrame(10, 10, -10, 130, "Working spaces");
  const char* spacelabels[] = {"RGB:", "CMYK:", "Grayscale:", "CIE Lab:"};
  for (int32_t k = 0; k < 4; ++k) {
    AddLabel(90, 29 + 20 * k, spacelabels[k], 0, labelright);
    AddOptionList(95, 25 + 20 * k, -30, 42 + 20 * k, listmenus[k], &cmlists[k].selection);
  }
  AddLabel(90, 109, "Intent:", 0, labelright);
  AddOptionList(95, 105, 230, 122, intentmenu, &ColorManagementIntent);
  AddGroupFrame(10, 140, -10, 240, "Management policies");
  int32_t* policyvars[] = {&WorkingRGBpolicy, &WorkingCMYKpolicy, &WorkingGraypolicy,
                           &WorkingLabpolicy};
  for (int32_t k = 0; k < 4; ++k) {
    AddLabel(90, 159 + 20 * k, spacelabels[k], 0, labelright);
    AddOptionList(95, 155 + 20 * k, -30, 172 + 20 * k, policies, policyvars[k]);
  }
  AddGroupFrame(10, 250, -10, 370, "Device profiles");
  const char* devicelabels[] = {"Monitor:", "Scanner:", "Clipboard:", "Printer:", "Separations:"};
  // Row 0 is the monitor, whose menu is in listmenus; rows 1 to 4 use devicemenus from index 0.
  // Row 3, the printer, thus takes devicemenus[2] and the selection of cmlists[cmlistmonitor + 3].
  for (int32_t k = 0; k < 5; ++k) {
    AddLabel(90, 269 + 20 * k, devicelabels[k], 0, labelright);
    AddOptionList(95, 265 + 20 * k, -30, 282 + 20 * k,
                  k == 0 ? listmenus[cmlistmonitor] : devicemenus[size_t(k - 1)],
                  &cmlists[cmlistmonitor + k].selection);
  }
  AddCheckBox(95, 375, &ColorManagement, "Enable color management", 0);
  AddSeparator(10, -10, 398);
  AddProcButton(-143, -21, -83, -4, "OK", ColorManagementOK, 0);
  AddProcButton(-78, -21, -18, -4, "Cancel", ColorManagementCancel, 0);
  EndControls(colormgmtwindow);
  RestoreWindow(colormgmtwindow);
  DrawWindow(colormgmtwindow);
  RunLoop(&colormgmtwindow);
  // Covers a loop that returned without the window being closed, as a hook may do.
  if (colormgmtwindow) ColorManagementCancel();
  // Freed only now because the controls used them until the window closed. The intent menu is
  // shared with the proofing window and is kept.
  for (tmenu*& m : devicemenus) FreeMenu(m);
  FreeMenu(policies);
}

void proof_setup() {
  if (proofwindow) return;
  ProofIntent = std::clamp(ProofIntent, int32_t(1), int32_t(4));
  // Proofing a printer needs its profile: 1 requires the desktop printer's and 2 the separations
  // printer's. Without it, or with a value outside 0..2, the choice falls back to monitor
  // compensation. The same tests grey the radio buttons below, so a disabled button is not left
  // selected.
  if ((ColorProofing == 1 && WorkingPrinter.empty()) ||
      (ColorProofing == 2 && WorkingSeparations.empty()) || ColorProofing < 0 || ColorProofing > 2)
    ColorProofing = 0;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(300, 200, x1, y1, x2, y2);
  proofwindow = OpenWindow(x1, y1, x2, y2, "Proof colors...", wfgrip | wfmodal | wfclose);
  if (!proofwindow) return;
  windows[proofwindow].closeproc = [] { CloseWindow(proofwindow); };
  BeginControls();
  AddLabel(50, 14, "Intent:", 0, labelright);
  AddOptionList(55, 10, 205, 27, intentmenu, &ProofIntent);
  AddRadioButton(55, 35, "Monitor compensation", 0, &ColorProofing, 0);
  AddRadioButton(55, 50, "Proof desktop printer", 1, &ColorProofing,
                 WorkingPrinter.empty() ? controldisabled : 0);
  AddRadioButton(55, 65, "Proof separations printer", 2, &ColorProofing,
                 WorkingSeparations.empty() ? controldisabled : 0);
  AddCheckBox(55, 82, &ProofHighres, "Use high resolution precalculations", 0);
  AddCheckBox(55, 97, &ProofSoft, "Use soft proofing", 0);
  AddCheckBox(55, 112, &GamutWarning, "Gamut warning", 0);
  AddLabel(140, 134, "Warning color:", 0, labelright);
  AddColorButton(145, 130, 205, 147, nullptr, 0, &GamutWarningColor[0], &GamutWarningColor[1],
                 &GamutWarningColor[2], 0);
  AddSeparator(10, -10, 158);
  AddProcButton(
      -78, -21, -18, -4, "Close", [] { CloseWindow(proofwindow); }, 0);
  EndControls(proofwindow);
  RestoreWindow(proofwindow);
  DrawWindow(proofwindow);
  RunLoop(&proofwindow);
  if (proofwindow) CloseWindow(proofwindow);
}

// The state of each picture by its index in wizardtable. Entry 0 is the background, which is drawn
// regardless and cannot be clicked.
bool wizardon[wizardpictures] = {}, wizardunder[wizardpictures] = {};

namespace {

tmodule wizardlibrary = nullptr;
// Comes from the loaded library and is null while no wizard is running; drawing and clicking test
// it first.
const twizardpicture* wizardtable = nullptr;
tmenu* presetmenu = nullptr;
int32_t wizardpreset = 1;

constexpr const char* wizardhints[wizardpictures] = {
    "",
    "Turns on color management for images opened from disk.",
    "Turns on color management for images saved to disk.",
    "Turns on color management for images acquired from scanner or digital camera.",
    "Turns on color management for images being printed on your desktop printer.",
    "Turns on your monitor compensation.",
    "Turns on color management for images being printed on your separations printer.",
    "By this option turned on your monitor will simulate output of your desktop printer.",
    "By this option turned on your monitor will simulate output of your separations printer.",
    "Choose this option to make your desktop printer simulate output of your separations "
    "printer."};

// A picture the window may draw: a bottom-up 32-bit record of the size its
// entry gives, within the drawing area.
bool PictureSound(const twizardpicture& p) {
  // The null and size tests come before the picture's header is read. The limits equal the size of
  // the drawing area, and both the header and the table entry must agree on the size, because
  // Under computes its offsets from the entry.
  if (!p.picture || p.width < 1 || p.height < 1 || p.width > 516 || p.height > 410) return false;
  const tbmpview v = BmpView(p.picture);
  return v.bits == 32 && v.width == p.width && v.height == p.height && v.pixels;
}

// Whether the opaque part of picture n lies under (x, y) of the area.
bool Under(int32_t n, int32_t x, int32_t y) {
  const twizardpicture& p = wizardtable[n];
  // Rows are stored bottom-up, so y is flipped. For a picture at y 100 with height 20, y = 100
  // gives row 19, y = 119 gives row 0, and y = 120 gives -1, which is outside.
  const int32_t px = x - p.x, py = p.y + p.height - y - 1;
  if (px < 0 || py < 0 || px >= p.width || py >= p.height) return false;
  // Four bytes per pixel, the last being the opacity; a fully transparent pixel does not count as
  // a hit, so irregular shapes can be clicked.
  return BmpView(p.picture).pixels[(int64_t(py) * p.width + px) * 4 + 3] != 0;
}

void CloseWizard() {
  if (wizardwindow) CloseWindow(wizardwindow);
  FreeMenu(presetmenu);
  // Cleared before the library is unloaded, so that a later draw or click returns early instead of
  // reading its pictures.
  wizardtable = nullptr;
  if (wizardlibrary) FreeModule(wizardlibrary);
}

void DrawWizard(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawSunkenBevel(x1, y1, x2, y2);
  if (!wizardtable) return;
  DrawBmpAlpha(x1 + wizardtable[0].x + 2, y1 + wizardtable[0].y + 2, wizardtable[0].picture);
  // Options are painted in index order over the background, later ones on top. An option both on
  // and under the pointer is drawn light, one with either state is drawn normally, and one with
  // neither is left out.
  for (int32_t n = 1; n < wizardpictures; ++n) {
    const twizardpicture& p = wizardtable[n];
    if (wizardon[n] && wizardunder[n]) DrawBmpAlphaLight(x1 + p.x + 2, y1 + p.y + 2, p.picture);
    else if (wizardon[n] || wizardunder[n]) DrawBmpAlpha(x1 + p.x + 2, y1 + p.y + 2, p.picture);
  }
  DrawTextCentered(x1 + 465, y1 + 385, "Apply", rgbtocolor(0, 0, 0));
}

}  // namespace

// Toggles the options whose opaque pixels lie under the point, then adjusts the options tied to
// them. The search does not stop at the first hit, so overlapping opaque pictures are each toggled
// in index order.
void WizardClick(int32_t x, int32_t y) {
  if (!wizardtable) return;
  for (int32_t n = 1; n < wizardpictures; ++n) {
    if (!Under(n, x, y)) continue;
    wizardon[n] = !wizardon[n];
    if (!wizardon[n]) {
      // Switching off a printer's colour management also drops the simulations built on it: 7 goes
      // with 4, while 8 and 9 go with 6.
      if (n == 4) wizardon[7] = false;
      if (n == 6) wizardon[8] = wizardon[9] = false;
    } else {
      // Turning an option on switches on what it needs and switches off what it conflicts with.
      // With 5 on, a click on 8 turns on 6 and 8 and turns off 5 and 7, because the monitor can
      // simulate only one output.
      switch (n) {
        case 4: wizardon[9] = false; break;
        case 5: wizardon[7] = wizardon[8] = false; break;
        case 7: wizardon[4] = true, wizardon[5] = wizardon[8] = false; break;
        case 8: wizardon[6] = true, wizardon[5] = wizardon[7] = false; break;
        case 9: wizardon[4] = false, wizardon[6] = true; break;
        default: break;
      }
    }
    // A manual change puts the preset list back to its first entry, "Custom settings...".
    wizardpreset = 1;
  }
}

void colormgmt_wizard() {
  // Closes an open settings window as Cancel does, dropping its unsaved profile choices.
  if (colormgmtwindow) ColorManagementCancel();
  if (wizardwindow) return;
  wizardlibrary = LoadWizardLibrary();
  if (!wizardlibrary) {
    adjustmessagehook(r_proc4_wizard_s1);
    return;
  }
  const auto mgmtw = reinterpret_cast<tmgmtw>(GetModuleSymbol(wizardlibrary, "mgmtw"));
  // A library without the symbol gives a null table and so ends in the same message as one with a
  // bad picture.
  const twizardpicture* table = mgmtw ? mgmtw(0) : nullptr;
  bool sound = table != nullptr;
  // Every entry is checked before the table is published, since drawing and hit testing read the
  // pictures without further checks.
  for (int32_t n = 0; sound && n < wizardpictures; ++n) sound = PictureSound(table[n]);
  if (!sound) {
    FreeModule(wizardlibrary);
    adjustmessagehook(r_proc4_wizard_s2);
    return;
  }
  wizardtable = table;
  // The states outlive the window, so they are reset for each new run.
  for (int32_t n = 0; n < wizardpictures; ++n) wizardon[n] = wizardunder[n] = false;
  NewMenu();
  for (const char* p :
       {"Custom settings...", "Color management off", "Optimized for desktop printing",
        "Optimized for the web design", "Optimized for professional output"})
    AddMenuItem(p, 0);
  presetmenu = CurrentMenu();
  wizardpreset = 1;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(524, 435, x1, y1, x2, y2);
  wizardwindow = OpenWindow(x1, y1, x2, y2, "Color management wizard", wfgrip | wfmodal | wfclose);
  if (!wizardwindow) {
    CloseWizard();
    return;
  }
  windows[wizardwindow].closeproc = CloseWizard;
  BeginControls();
  AddDrawArea(1, 3, 516, 410, DrawWizard);
  AddClickArea(1, 3, 516, 410, [](int32_t x, int32_t y) {
    WizardClick(x, y);
    DrawWindow(wizardwindow);
  });
  AddOptionList(10, 385, 250, 402, presetmenu, &wizardpreset);
  AddButton(253, 385, 280, 402, "+", 0);
  AddButton(283, 385, 310, 402, "-", 0);
  EndControls(wizardwindow);
  RestoreWindow(wizardwindow);
  DrawWindow(wizardwindow);
  RunLoop(&wizardwindow);
  CloseWizard();
}

namespace {

const tcommand settingscommands[] = {
    {"colormgmt_setup", [](int32_t) { colormgmt_setup(); }, nullptr},
    {"proof_setup", [](int32_t) { proof_setup(); }, nullptr},
    {"colormgmt_wizard", [](int32_t) { colormgmt_wizard(); }, nullptr},
};

}  // namespace

void ColorSettingsUnitInit() {
  // The guard keeps a repeated call from building a second menu.
  if (!intentmenu) {
    NewMenu();
    for (const char* p : intentnames) AddMenuItem(p, 0);
    intentmenu = CurrentMenu();
  }
  RegisterCommands(settingscommands);
}

}  // namespace tobra
