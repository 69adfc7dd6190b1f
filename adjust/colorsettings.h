// colorsettings: the "Color management..." and "Proof colors..." windows
// and the colour management wizard, which draws the diagram of an optional
// library from a trusted plug-in folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

void colormgmt_setup();
void proof_setup();
void colormgmt_wizard();

// The "Color management..." lists while its window is open: per list the
// value each position stores (separators and the greyed "none" store
// nothing) and the chosen position, 1-based.
enum : int32_t {
  cmlistrgb,
  cmlistcmyk,
  cmlistgray,
  cmlistlab,
  cmlistmonitor,
  cmlistscanner,
  cmlistclipboard,
  cmlistprinter,
  cmlistseparations,
  cmlistcount
};
struct tcmlist {
  std::vector<std::string> captions;
  std::vector<std::string> values;
  std::vector<bool> stores;
  int32_t selection = 1;
};
extern tcmlist cmlists[cmlistcount];
extern int32_t colormgmtwindow, proofwindow, wizardwindow;
// Closing procedures of the two buttons (OK stores the profile choices).
void ColorManagementOK();
void ColorManagementCancel();

// The windows' own loops; tests replace them with answers of their own.
extern void (*colorsettingsloophook)(int32_t window);

// The wizard library's file name, looked for in the trusted plug-in
// folders. Its export mgmtw, called with 0, answers ten pictures: the
// background, then the nine parts of the diagram, each a 32-bit BMP record
// whose fourth byte is the opacity.
extern std::string wizardlibraryname;
struct twizardpicture {
  int32_t x, y, width, height;
  const uint8_t* picture;
};
using tmgmtw = const twizardpicture* (*)(int32_t);
inline constexpr int32_t wizardpictures = 10;
// The parts' state while the wizard is open: on, and under the pointer.
extern bool wizardon[wizardpictures], wizardunder[wizardpictures];
// A click at (x, y) of the drawing area: the parts under it toggle, with
// the rules that tie them together.
void WizardClick(int32_t x, int32_t y);

// The rendering-intent list and the commands.
void ColorSettingsUnitInit();

}  // namespace tobra
