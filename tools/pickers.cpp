// The brush picker: the grid of every brush, the editor of the active
// editable brush with its live previews, the pen-pressure scale and the
// tablet's settings.
#include "tools/pickers.h"

#include <algorithm>
#include <cstdio>

#include "helpers/colorops.h"
#include "platform/screen/caspeno_bevels.h"
#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_icons.h"
#include "platform/screen/caspeno_primitives.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_shade.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "platform/screen/os_mouse.h"
#include "system/commandtable.h"
#include "system/config_keys.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "toolkit/queries.h"
#include "tools/brushes.h"
#include "tools/brushfiles.h"
#include "tools/pickers_shared.h"
#include "tools/previews.h"
#include "tools/toolwindows.h"

namespace tobra {

// A window id of 0 means the picker is closed, and redraws are skipped on that value. The scroll
// limit is worked out anew whenever the grid is drawn.
int32_t BrushPickerWindowId = 0, BrushPickerTab = 0, BrushPickerScroll = 0,
        BrushPickerScrollMax = 0;
bool TabletPresent = false;
std::vector<std::string> TabletDevices;
int32_t TabletDevice = 1, TabletMappingMode = 1;
// A fraction, with 1.0 as full pressure; the test bar shows it as a percentage.
float TabletPressure = 0;

namespace {

// Cells are placed 26 apart but drawn 27 wide, so neighbours share a border line.
constexpr int32_t brushcell = 26, brushcolumns = 9;
// Both menus are built when the picker opens and have to last as long as its option lists use
// them.
tmenu* shapemenu = nullptr;
tmenu* tabletmenu = nullptr;
int32_t texturecount = 0;  // the texture grid's item count: the pattern count

// The option list stores its choice in EditBrushShape, so the order of the shape items has to
// agree with the shape constants. Each menu is fetched before the next one is begun.
void BuildPickerMenus() {
  NewMenu();
  AddMenuItem("circle", 0);
  AddMenuItem("rectangle", 0);
  shapemenu = CurrentMenu();
  NewMenu();
  for (const std::string& name : TabletDevices) AddMenuItem(name, 0);
  tabletmenu = CurrentMenu();
}

void BrushPickerKey(int32_t window, int32_t key) {
  PickerKey(window, key, BrushPickerScroll, BrushPickerScrollMax);
}

void SaveBrushesNow() {
  SaveBrushDefinitions();
  if (BrushPickerWindowId != 0) DrawWindow(BrushPickerWindowId);
}

void NewBrushNow() {
  AddCustomBrush();
  if (BrushPickerWindowId != 0) DrawWindow(BrushPickerWindowId);
}

// Changes just the disabled bit, so other flags of the button survive.
void SaveButtonState(int32_t& flags) {
  if (BrushesChanged == 0) flags |= controldisabled;
  else flags &= ~controldisabled;
}

void BrushImportMenu() {
  NewMenu();
  AddMenuItem("From selection", midisabled);
  AddMenuItem("From clipboard", midisabled);
  // The separator counts as item 3, which makes the Photoshop entry result 4 in the test below.
  AddMenuItem("", miseparator);
  AddMenuItem("Photoshop brushes", 0);
  tmenu* menu = CurrentMenu();
  int32_t x, y, result = 0;
  GetMousePos(x, y);
  ExecMenu(x, y, menu, result, 0);
  FreeMenu(menu);
  // The import asks for a file: the picker makes way first.
  if (result == 4) ImportPhotoshopBrushes();
}

void ResetTexture() {
  // 0 stands for no texture.
  EditBrushTexture = 0;
  if (BrushPickerWindowId != 0) DrawWindow(BrushPickerWindowId);
}

void DrawShapePreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawEditFrame(x1, y1, x2, y2);
  if (BrushAt(ActiveBrush) == nullptr) return;
  // The editor's settings take effect on the active brush at every redraw.
  EditBrushSize = std::clamp(EditBrushSize, 1, brushmaxsize);
  EditBrushHardness = std::clamp(EditBrushHardness, 0, 255);
  EditBrushDistort = std::clamp(EditBrushDistort, 1, 100);
  EditBrushAngle = std::clamp(EditBrushAngle, 0, 359);
  EditBrushSpacing = std::clamp(EditBrushSpacing, 0, 30);
  EditBrushShape = std::clamp(EditBrushShape, brushshapecircle, brushshaperectangle);
  // Applied after the limits and before the preview is drawn, so the brush never takes a value
  // outside its range and the preview shows the current settings.
  ApplyBrushEditor();
  DrawBrushPreview(ActiveBrush, x1 + 2, y1 + 2, x2 - 2, y2 - 2);
}

// The text is drawn twice, first in the window's colour, then in white clipped to the filled part,
// so that letters change colour exactly at the edge of the bar.
void DrawPressureBar(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawEditFrame(x1, y1, x2, y2);
  const int32_t ix1 = x1 + 2, iy1 = y1 + 2, ix2 = x2 - 2, iy2 = y2 - 2;
  PushClip(ix1, iy1, ix2, iy2);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", double(TabletPressure) * 100.0);
  const int32_t font = currentfont;
  currentfont = 1;
  const int32_t tx = ix1 + (ix2 - ix1) / 2;
  DrawTextCentered(tx, iy1 + 5, text, Window_TextColor);
  if (TabletPressure > 0) {
    // An inner width of 200 at pressure 0.35 fills 70 pixels. Pressure above 1 is capped here so
    // the bar stays in its frame, while the text shows the value as it is.
    const int32_t fill = ix1 + RoundFloat(float(ix2 - ix1) * std::min(TabletPressure, 1.0f));
    bar(ix1, iy1, fill, iy2, Progress_Color);
    PushClip(ix1, iy1, fill, iy2);
    DrawTextCentered(tx, iy1 + 5, text, whitecolor);
    PopClip();
  }
  currentfont = font;
  PopClip();
}

// Follows the first button found down, in the order 1, 3, 2, and redraws the window on each pass
// so the bar shows the changing pressure. A last redraw after the release shows the final value.
void PressureTestClick(int32_t, int32_t) {
  for (int32_t button : {1, 3, 2}) {
    if (!MouseButton(button)) continue;
    while (MouseButton(button) && !quitrequested) {
      processmessages();
      if (BrushPickerWindowId != 0) DrawWindow(BrushPickerWindowId);
    }
    processmessages();
    if (BrushPickerWindowId != 0) DrawWindow(BrushPickerWindowId);
    return;
  }
}

// Gives the pattern preview the signature the grid picker calls.
void PatternCell(int32_t item, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawPatternPreview(item, x1, y1, x2, y2);
}

const tcommand pickercommands[] = {
    {"clicked_activebrush", [](int32_t) { clicked_activebrush(); }, nullptr},
    {"clicked_activepattern", [](int32_t) { clicked_activepattern(); }, nullptr},
    {"ShowActiveGradientWindow", [](int32_t) { ShowActiveGradientWindow(); }, nullptr},
};

}  // namespace

void PickerCommandsInit() { RegisterCommands(pickercommands); }

void DrawBrushGrid(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t count = BrushCount();
  // Rows are rounded up: 20 brushes make (20 + 8) / 9 = 3 rows, or 78 pixels, and an area 60 high
  // leaves 18 to scroll. If all rows fit the result can be negative, and the outer max in the next
  // line then holds the scroll at 0.
  BrushPickerScrollMax = (count + brushcolumns - 1) / brushcolumns * brushcell - (y2 - y1 + 1);
  BrushPickerScroll = std::max(0, std::min(BrushPickerScroll, BrushPickerScrollMax));
  PushClip(x1, y1, x2, y2);
  int32_t x = x1, y = y1 - BrushPickerScroll;
  for (int32_t i = 1; i <= count; ++i) {
    // Cells outside the area are skipped, but their positions are still counted.
    if (y + brushcell >= y1 && y <= y2) {
      DrawRect(x, y, x + brushcell, y + brushcell, rgbtocolor(0, 0, 0));
      DrawBrushPreview(i, x + 1, y + 1, x + brushcell - 1, y + brushcell - 1);
      if (i == ActiveBrush) {
        LightenBar(x + 1, y + 1, x + brushcell - 1, y + brushcell - 1, Window_Lighten.a2);
        DrawRaisedBevel(x + 1, y + 1, x + brushcell - 1, y + brushcell - 1);
      }
    }
    if (y > y2) break;
    // Wrapping goes by the width of the area, while the scroll range and the clicks count on
    // brushcolumns. A new window width or cell size has to keep nine cells to a row, or clicks
    // pick the wrong brush.
    if (x + 2 * brushcell < x2) {
      x += brushcell;
    } else {
      x = x1;
      y += brushcell;
    }
  }
  PopClip();
}

void ClickBrushGrid(int32_t x, int32_t y) {
  const int32_t i = PickerCellAt(x, y, BrushPickerScroll, brushcell, brushcolumns, BrushCount());
  // 0 means no cell was hit. That and a click on the brush already active leave the picker open;
  // another choice closes it once the button is up.
  if (i == 0 || i == ActiveBrush) return;
  SetActiveBrush(i);
  RedrawPickerAndBar(BrushPickerWindowId);
  while (MouseButton(1) && !quitrequested) processmessages();
  CloseBrushPicker();
}

// Gives the left edges of the dabs in the spacing preview. Brushes taller than the area are shrunk
// to it and their spacing with them: height 120 in an area of 40 gives scale 3, so spacing 15
// becomes a step of 5. Smaller brushes keep scale 1.
std::vector<int32_t> SpacingPreviewSteps(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  std::vector<int32_t> steps;
  const tbrush* b = BrushAt(ActiveBrush);
  if (b == nullptr) return steps;
  const int32_t c = y2 - y1 + 1;
  if (c < 1) return steps;
  const float scale = std::max(1.0f, float(b->height) / float(c));
  // A spacing of 0 would never move on: every dab is at least a pixel on.
  const float step = std::max(1.0f, float(EditBrushSpacing) / scale);
  // x stays a float and only the stored value is rounded, so fractional steps do not drift. The
  // limit leaves 5 pixels free on the right after a full dab; an area too narrow for one gives an
  // empty list.
  for (float x = float(x1 + 5); x <= float(x2 - 5 - c); x += step) steps.push_back(RoundFloat(x));
  return steps;
}

void DrawSpacingPreview(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawEditFrame(x1, y1, x2, y2);
  if (BrushAt(ActiveBrush) == nullptr) return;
  const int32_t ix1 = x1 + 2, iy1 = y1 + 2, ix2 = x2 - 2, iy2 = y2 - 2;
  PushClip(ix1, iy1, ix2, iy2);
  // Has to be the same height that SpacingPreviewSteps works out from this inner rectangle, since
  // the steps leave room for dabs of that size.
  const int32_t c = iy2 - iy1 + 1;
  for (int32_t x : SpacingPreviewSteps(ix1, iy1, ix2, iy2))
    DrawBrushPreviewPlain(ActiveBrush, x, iy1, x + c - 1, iy2);
  PopClip();
}

void clicked_activebrush() {
  // Only one picker at a time: the menus and the window id are single shared variables.
  if (BrushPickerWindowId != 0) return;
  // The fourth tab exists only with a tablet, so a tab remembered from before may no longer be
  // valid.
  if (BrushPickerTab < 1 || BrushPickerTab > (TabletPresent ? 4 : 3)) BrushPickerTab = 1;
  // These three settings have a minimum of 1, so a 0 is raised before the controls see it.
  if (EditBrushShape == 0) EditBrushShape = 1;
  if (EditBrushSize == 0) EditBrushSize = 1;
  if (EditBrushDistort == 0) EditBrushDistort = 1;
  // Reset here so that the question on closing concerns changes made while this picker was open.
  BrushesChanged = 0;
  BuildPickerMenus();
  texturecount = static_cast<int32_t>(PatternTable.size());
  const int32_t bottom = PickerAnchorY();
  BrushPickerWindowId = OpenPickerWindow(120, bottom - 14, 385, bottom + 209, "Brush",
                                         CloseBrushPicker, BrushPickerKey);
  // No window means no close call will follow, so the menus are freed here.
  if (BrushPickerWindowId == 0) {
    FreeMenu(shapemenu);
    FreeMenu(tabletmenu);
    return;
  }
  const uint32_t text = Window_TextColor;
  // Controls belong to the tab added last before them, so their order decides which page they
  // appear on.
  BeginControls();
  AddTab("Preset", &BrushPickerTab);
  AddDrawArea(3, 23, -18, -28, DrawBrushGrid);
  // Same rectangle as the draw area, so a clicked position matches the cell drawn there.
  AddClickArea(3, 23, -18, -28, ClickBrushGrid);
  // Takes the address of the limit because DrawBrushGrid changes it as brushes are added.
  AddScrollBar(-16, 23, -3, -28, &BrushPickerScroll, 0, &BrushPickerScrollMax);
  AddSeparator(0, -1, -25);
  AddStateButton(4, -21, 64, -4, "New", NewBrushNow, nullptr);
  AddProcButton(69, -21, 129, -4, "Import", BrushImportMenu, 0);
  AddStateButton(-64, -21, -4, -4, "Save", SaveBrushesNow, SaveButtonState);

  AddTab("Shape", &BrushPickerTab);
  AddDrawArea(3, 23, 102, 122, DrawShapePreview);
  AddOptionList(3, 126, 102, 143, shapemenu, &EditBrushShape);
  const char* labels[6] = {"Size:", "Hard:", "Distort:", "Angle:", "Spacing:", "Pattern:"};
  const int32_t labely[6] = {27, 47, 67, 87, 107, 130};
  for (int32_t i = 0; i < 6; ++i) AddLabel(148, labely[i], labels[i], text, labelright);
  // One table feeds both the slider and the number field of each setting. The limits are repeated
  // in DrawShapePreview, so a change has to be made in both places.
  struct {
    int32_t* var;
    int32_t min, max;
  } const settings[5] = {{&EditBrushSize, 1, brushmaxsize},
                         {&EditBrushHardness, 0, 255},
                         {&EditBrushDistort, 1, 100},
                         {&EditBrushAngle, 0, 359},
                         {&EditBrushSpacing, 0, 30}};
  // Each row is 20 pixels below the last, in step with the label positions above.
  for (int32_t i = 0; i < 5; ++i) {
    AddIntSlider(156, -52, 29 + 20 * i, settings[i].var, settings[i].min, settings[i].max);
    AddIntField(-44, 23 + 20 * i, -4, 40 + 20 * i, settings[i].var, settings[i].min,
                settings[i].max, 0);
  }
  AddGridPicker(153, 126, -64, 143, 22, 22, 6, 6, &EditBrushTexture, &texturecount, PatternCell, 0);
  AddProcButton(-59, 126, -4, 143, "Reset", ResetTexture, 0);
  AddDrawArea(3, 151, -4, -4, DrawSpacingPreview);

  AddTab("Dynamics", &BrushPickerTab);
  AddLabel(10, 27, "Pen pressure jitter", text, labelbold);
  AddGroupFrame(5, 37, -6, 144, "");
  const char* dynamics[4] = {"Brush scale:", "Opacity:", "Angle:", "Fadeout:"};
  for (int32_t i = 0; i < 4; ++i) AddLabel(80, 57 + 20 * i, dynamics[i], text, labelright);
  AddIntSlider(88, -78, 59, &PressureSizeScale, 0, 100);
  AddIntField(-70, 53, -20, 70, &PressureSizeScale, 0, 100, 0);
  AddDrawArea(3, 151, -4, -4, DrawSpacingPreview);
  // Without a tablet, an icon with a hint explains why the dynamics have no effect, and no fourth
  // tab is added.
  if (!TabletPresent) {
    AddImage(-22, 4, interfaceimages[imageinfo], static_cast<int32_t>(interfacekeycolor),
             imagekeycolour);
    AddHint(-23, 3, -4, 20,
            "Brush dynamics disabled, pressure sensitive tablet has not been detected.");
  } else {
    AddTab("Tablet", &BrushPickerTab);
    AddLabel(50, 27, "Device:", text, labelright);
    AddOptionList(55, 23, -5, 40, tabletmenu, &TabletDevice);
    AddRadioButton(55, 43, "Use whole screen", 1, &TabletMappingMode, 0);
    AddRadioButton(55, 58, "Scale to document window", 2, &TabletMappingMode, 0);
    AddLabel(5, -45, "Pressure test:", text, 0);
    AddDrawArea(5, -30, -5, -5, DrawPressureBar);
    // Inset by 2 on each side, which matches the inner part of the pressure bar.
    AddClickArea(7, -28, -7, -7, PressureTestClick);
  }
  EndControls(BrushPickerWindowId);
  DrawWindowBuffered(BrushPickerWindowId);
}

// Serves both as the window's close routine and as the last step of choosing a brush in the grid.
void CloseBrushPicker() {
  // Called again once the picker is gone it has nothing left to ask.
  const bool wasopen = BrushPickerWindowId != 0;
  if (wasopen) CloseWindow(BrushPickerWindowId);
  BrushPickerWindowId = 0;
  FreeMenu(shapemenu);
  FreeMenu(tabletmenu);
  // The brush or its settings may have changed, so the outline under the pointer is built again.
  BuildBrushCursor();
  // Answer 1 writes the brushes to disk. With another answer nothing is written, and the edited
  // brushes stay as they are in memory.
  if (wasopen && BrushesChanged &&
      QueryYesNo("You made changes to your brushes, would you like to save them to disk ?;"
                 "Otherwise you will lose newly created or modified brushes when you quit.") == 1) {
    SaveBrushDefinitions();
  }
}

}  // namespace tobra
