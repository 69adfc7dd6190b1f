// Colour grid and cell grid: the drawing and click procedures that the
// toolkit's colour chooser and cell grid pop-ups install into their control
// lists, with the shared state those pop-ups store before they open.
// The window manager lies above this layer: it assigns the hooks below.
#pragma once
#include <cstdint>

namespace tobra {

// Window manager services (assigned by the toolkit's start-up).
extern void (*closewindowhook)(int32_t& window);  // frees the window, sets 0
extern void (*drawwindowhook)(int32_t window);    // draws the window completely
extern void (*quickcolorpickerhook)();            // samples the screen into the current colour
// Set around a DrawWindow call: repaint the client area only.
extern bool drawcontentsonly;

// Colour chooser state.
using tcolorhook = int32_t (*)(uint8_t r, uint8_t g, uint8_t b);  // packed r << 16 | g << 8 | b
struct tcolorchooser {
  int32_t window = 0;
  int32_t page = 0;                  // first palette row shown (8 entries a row)
  const uint8_t* palette = nullptr;  // red, green, blue per entry
  int32_t count = 0;
  int32_t* red = nullptr;
  int32_t* green = nullptr;
  int32_t* blue = nullptr;
  tcolorhook customhook = nullptr;  // the tool windows' custom colour picker
  tcolorhook imagehook = nullptr;   // picking a colour from the image
  // The palette loaded at start-up, which a colour button naming no palette
  // of its own offers; nil, or a count of 0: none.
  const uint8_t* sharedpalette = nullptr;
  const int32_t* sharedcount = nullptr;
};
extern tcolorchooser colorchooser;

void DrawColorGrid(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ClickColorGrid(int32_t x, int32_t y);
void PickScreenColor();
void PickCustomColorHook();
void PickImageColorHook();

// Cell grid state.
using tcellproc = void (*)(int32_t cell, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
struct tgridpicker {
  int32_t window = 0;
  int32_t cellwidth = 0, cellheight = 0;
  int32_t columns = 0, rows = 0;
  int32_t firstrow = 0;
  int32_t* selection = nullptr;  // 1-based, 0 none
  int32_t* count = nullptr;
  tcellproc cell = nullptr;
};
extern tgridpicker gridpicker;

void DrawGridPickerCells(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ClickGridPickerCell(int32_t x, int32_t y);

// Whether the interface colour conversion dithers (the desktop chooses it).
extern bool interfacedithering;

}  // namespace tobra
