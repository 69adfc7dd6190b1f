/*
 * Builds the modal dialogs for rulers, for grid and guides, and for slices and maps. Each setup
 * function opens its window through OpenSetupDialog, adds its controls and ends with
 * FinishSetupDialog. The controls receive the addresses of the global settings, so nothing is
 * copied back on closing and there is no step that restores old values. The dialogs share one
 * window id, so only one of them can be open.
 */
#include "panels/setupdialogs.h"

#include <string>

#include "platform/core/os_text.h"
#include "platform/screen/caspeno_style.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "system/units.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"

namespace tobra {

int32_t SetupDialogId = 0;
tmenu* PlayerMenu = nullptr;
tmenu* ShowMenu = nullptr;
tmenu* ZoomGridMenu = nullptr;
tmenu* LineStyleMenu = nullptr;

namespace {

// The flags reach the last item only, as the counter equals the list size just there: of the three
// player entries "fullscreen" alone is disabled. Item order matters, because the option lists
// store a choice among these entries.
tmenu* Menu(std::initializer_list<const char*> items, int32_t lastflags) {
  NewMenu();
  size_t k = 0;
  for (const char* item : items)
    AddMenuItem(TranslateMessage(item), ++k == items.size() ? lastflags : 0);
  return CurrentMenu();
}

void Label(int32_t x, int32_t y, const char* text, int32_t flags = labelright) {
  AddLabel(x, y, TranslateMessage(text), Window_TextColor, flags);
}

void Colour(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* rgb) {
  // The pointer must lead to three adjacent values, red, green and blue, as the colour settings
  // are laid out.
  AddColorButton(x1, y1, x2, y2, nullptr, 0, &rgb[0], &rgb[1], &rgb[2], 0);
}

// The steps the three dialogs share; false when no window opened.
bool OpenSetupDialog(const char* title, int32_t height) {
  // An id whose window is no longer in use does not block a new dialog. On false the caller must
  // return before adding controls.
  if (SetupDialogId != 0 && windows[SetupDialogId].inuse) return false;
  int32_t x1, y1, x2, y2;
  PlaceNewWindow(280, height, x1, y1, x2, y2);
  SetupDialogId = OpenWindow(x1, y1, x2, y2, std::string(TranslateMessage(title)), wfmodal);
  if (SetupDialogId == 0) return false;
  windows[SetupDialogId].closeproc = CloseSetupDialog;
  // The control list opened here is closed by FinishSetupDialog, so a caller that got true has to
  // reach that call.
  BeginControls();
  AddProcButton(209, 6, 269, 23, TranslateMessage("OK"), CloseSetupDialog, buttonbold);
  return true;
}

void FinishSetupDialog() {
  EndControls(SetupDialogId);
  DrawWindowBuffered(SetupDialogId);
}

// The slice and map frames differ only in their captions and settings.
void HilightFrame(int32_t top, const char* caption, const char* colour, int32_t* main,
                  int32_t* inactive, int32_t* hilight) {
  AddGroupFrame(5, top, 203, top + 95, TranslateMessage(caption));
  Label(80, top + 20, colour);
  Colour(85, top + 16, 193, top + 33, main);
  Label(80, top + 45, "Inactive color:");
  Colour(85, top + 41, 193, top + 58, inactive);
  Label(80, top + 70, "Hilight:");
  // Slider and number field share one variable and the same range, so either can set the value.
  AddIntSlider(88, 150, top + 73, hilight, -255, 255);
  AddIntField(158, top + 66, 193, top + 83, hilight, -255, 255, 0);
}

const tcommand setupcommands[] = {
    {"setup_rulers", [](int32_t) { setup_rulers(); }, nullptr},
    {"setup_grid", [](int32_t) { setup_grid(); }, nullptr},
    {"setup_slices", [](int32_t) { setup_slices(); }, nullptr},
};

}  // namespace

void BuildSharedOptionMenus() {
  // Each menu is built once and then kept, since several windows use it; the null tests make
  // repeated calls harmless.
  if (PlayerMenu == nullptr)
    PlayerMenu = Menu({"black border", "window", "fullscreen"}, midisabled);
  if (ShowMenu == nullptr) ShowMenu = Menu({"realtime", "rendered preview"}, 0);
  if (ZoomGridMenu == nullptr) ZoomGridMenu = Menu({"none", "standard", "lighten", "darken"}, 0);
  if (LineStyleMenu == nullptr) LineStyleMenu = Menu({"Line", "Dashed lines", "Dots"}, 0);
}

void setup_rulers() {
  if (!OpenSetupDialog("Setup rulers...", 124)) return;
  AddGroupFrame(5, 2, 203, 97, "");
  Label(75, 22, "Ruler units:");
  // Passes the address of the menu pointer, not the menu, so the list refers to whatever that
  // pointer holds.
  AddOptionListRef(80, 18, 193, 35, reinterpret_cast<void* const*>(&longunitmenu), &RulerUnits);
  Label(75, 47, "Text color:");
  Colour(80, 43, 193, 60, RulerColor);
  Label(75, 72, "Background:");
  Colour(80, 68, 193, 85, RulerBackground);
  FinishSetupDialog();
}

void setup_grid() {
  // Has to come first: LineStyleMenu is handed over by value below and would still be null if no
  // other window had built it.
  BuildSharedOptionMenus();
  if (!OpenSetupDialog("Setup grid & guides...", 248)) return;
  AddGroupFrame(5, 2, 203, 122, "");
  Label(75, 22, "Grid style:");
  AddOptionList(80, 18, 193, 35, LineStyleMenu, &GridStyle);
  Label(75, 47, "Grid color:");
  Colour(80, 43, 193, 60, GridColor);
  Label(75, 72, "Horizontal:");
  AddIntField(80, 68, 115, 85, &GridXsize, 2, 256, 0);
  Label(137, 72, "start at", labelcentred);
  AddIntField(158, 68, 193, 85, &GridXrel, 0, 255, 0);
  Label(75, 97, "Vertical:");
  AddIntField(80, 93, 115, 110, &GridYsize, 2, 256, 0);
  Label(137, 97, "start at", labelcentred);
  AddIntField(158, 93, 193, 110, &GridYrel, 0, 255, 0);
  AddGroupFrame(5, 124, 203, 219, "");
  Label(75, 144, "Guide style:");
  Label(75, 169, "Guide color:");
  Label(75, 194, "Precision:");
  AddOptionList(80, 140, 193, 157, LineStyleMenu, &GuideStyle);
  Colour(80, 165, 193, 182, GuideColor);
  AddIntField(80, 190, 115, 207, &SnapPrecision, 0, 32, 0);
  Label(120, 194, "pixels", 0);
  FinishSetupDialog();
}

void setup_slices() {
  if (!OpenSetupDialog("Setup slices & maps...", 224)) return;
  HilightFrame(2, "Slices", "Slice color:", SliceColor, SliceAutoColor, &SliceHilight);
  // Starts 100 below the first frame, which ends at 2 + 95 = 97, leaving a small gap between the
  // two.
  HilightFrame(102, "Maps", "Map color:", MapColor, MapAutoColor, &MapHilight);
  FinishSetupDialog();
}

void CloseSetupDialog() {
  // Serves both the OK button and the window's closeproc. The id is cleared only after the window
  // has been closed with it, and the work area is then redrawn with the new settings.
  CloseWindow(SetupDialogId);
  SetupDialogId = 0;
  RedrawWorkArea();
}

void SetupDialogsInit() { RegisterCommands(setupcommands); }

}  // namespace tobra
