// The "Fill with..." dialog: the layer (or the mask or selection being
// edited), the source, the opacity and "Preserve original opacity"; OK
// fills through apply_fillwith.
#include <algorithm>
#include <string>

#include "commands/fill.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "system/resources.h"
#include "toolkit/controls.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"

namespace tobra {

int32_t fillwithwindow = 0;

namespace {

tmenu* layermenu = nullptr;
tmenu* sourcemenu = nullptr;
// The check box works on this integer, and only Confirm copies it to FillSettings.preserve. The
// layer, source and opacity controls are bound to FillSettings itself, so Cancel does not undo
// changes made through them.
int32_t preserveoption = 0;
std::string masklabel;

// Each pointer is cleared once freed, so calling this again, or with only one menu made, does no
// harm.
void FreeMenus() {
  for (tmenu** m : {&layermenu, &sourcemenu})
    if (*m) FreeMenu(*m), *m = nullptr;
}

// The window needs no closing here because apply_fillwith begins with CloseFillDialog.
void Confirm() {
  FillSettings.preserve = preserveoption != 0;
  apply_fillwith();
}

}  // namespace

// Also runs when no dialog is open, since every fill calls it; the range and inuse tests keep a 0
// or stale number from being closed.
void CloseFillDialog() {
  if (fillwithwindow >= 1 && fillwithwindow <= maxwindows && windows[fillwithwindow].inuse)
    CloseWindow(fillwithwindow);
  fillwithwindow = 0;
  FreeMenus();
}

void FillWithDialog() {
  tfillsettings& f = FillSettings;
  if (f.image < 1 || f.image > maximages || !images[f.image].inuse ||
      images[f.image].layercount < 1)
    return;
  // Must come before the new menus are made: it frees those of an earlier dialog while layermenu
  // and sourcemenu still point to them.
  CloseFillDialog();
  const timage& img = images[f.image];
  NewMenu();
  // Layers are numbered from 1 and the array from 0, so item i stands for layer i.
  for (int32_t i = 1; i <= img.layercount; ++i) AddMenuItem(img.layers[i - 1].name, 0);
  layermenu = CurrentMenu();
  // The sources with the separator as item 6; the pattern only for RGB
  // images while patterns are loaded.
  const char* captions[] = {"Foreground color", "Background color", "Transparent",
                            "Active pattern",   "Custom color...",  "",
                            "Black color",      "Gray 25%",         "Gray 50%",
                            "Gray 75%",         "White color",      "Red color",
                            "Yellow color",     "Green color",      "Cyan color",
                            "Blue color",       "Magenta color"};
  NewMenu();
  // An item's position is its source number: item 7 is black and item 17 magenta, matching
  // fillfirstfixed and filllastfixed. Changing the order of the captions would change what gets
  // filled.
  for (int32_t i = 0; i < 17; ++i) {
    const bool pattern = i + 1 == fillpattern;
    // The pattern is disabled rather than left out, which would move every later item to the wrong
    // source number.
    const bool off = pattern && (PatternTable.empty() || img.colormode != colormodergb);
    AddMenuItem(i == 5 ? "" : captions[i], i == 5 ? miseparator : off ? midisabled : 0);
  }
  sourcemenu = CurrentMenu();
  f.opacity = std::clamp(f.opacity, 1, 100);
  preserveoption = f.preserve ? 1 : 0;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PlaceNewWindow(220, 140, x1, y1, x2, y2);
  fillwithwindow = OpenWindow(x1, y1, x2, y2, "Fill with...", wfclose | wfmodal);
  // Without a window no later close is due, so the menus are freed at once.
  if (fillwithwindow == 0) {
    FreeMenus();
    return;
  }
  windows[fillwithwindow].closeproc = CloseFillDialog;
  BeginControls();
  AddLabel(55, 9, "Layer:", 0, labelright);
  // While a mask or the selection is edited, a fixed label takes the list's place and the layer
  // cannot be changed here.
  if (img.edittarget == editmask && f.layer >= 1 && f.layer <= img.layercount) {
    masklabel = std::string(img.layers[f.layer - 1].name) + " (Mask)";
    AddLabel(58, 9, masklabel, 0, 0);
  } else if (img.edittarget == editselection) {
    AddLabel(58, 9, "Selection", 0, 0);
  } else {
    AddOptionList(58, 5, 207, 22, layermenu, &f.layer);
  }
  AddLabel(55, 29, "With:", 0, labelright);
  AddOptionList(58, 25, 207, 42, sourcemenu, &f.source);
  AddLabel(55, 51, "Opacity:", 0, labelright);
  // The slider and the number field share one variable and the same 1..100 range.
  AddIntSlider(58, 150, 51, &f.opacity, 1, 100);
  AddIntField(155, 45, 190, 62, &f.opacity, 1, 100, 0);
  AddLabel(193, 49, "%", 0, 0);
  AddCheckBox(10, 68, &preserveoption, "Preserve original opacity", 0);
  AddSeparator(0, -1, 87);
  AddProcButton(82, 93, 142, 110, "OK", Confirm, 0);
  AddProcButton(147, 93, 207, 110, "Cancel", CloseFillDialog, 0);
  EndControls(fillwithwindow);
  RestoreWindow(fillwithwindow);
  ActivateWindow(fillwithwindow);
  DrawWindow(fillwithwindow);
}

}  // namespace tobra
