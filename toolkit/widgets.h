// Interactive widget loops: a press on a button, an arrow or a scroll bar
// runs one of these until the mouse button is released, pumping events and
// drawing straight to the screen; the colour chooser, the grid picker and
// the quick colour field are pop-ups that close on a choice. Screen
// coordinates, inclusive rectangles.
#pragma once
#include <cstdint>

#include "platform/screen/caspeno_clip.h"
#include "platform/screen/caspeno_style.h"
#include "toolkit/controls.h"

namespace tobra {

// Skin image of a window's pressed title buttons is drawn with this key.
extern uint32_t Window_ButtonTransparent;
// Arrow tracking of scroll bars (a setting, 1 by default): 0 steps once
// per press instead of repeating while held.
extern int32_t ScrollArrowTracking;

bool PressButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const timagebuffer* image);
// Coordinates relative to the window; negative ones count from the right or
// bottom edge, -1 being the edge itself.
bool PressWindowButton(int32_t window, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       const timagebuffer* image);
bool TrackButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t window, int32_t value);
void TrackRepeatButton(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t& value, int32_t step,
                       int32_t window);
using tscrollbarredraw = void (*)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void TrackScrollBar(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t& pos, int32_t min,
                    int32_t& max, int32_t window, tscrollbarredraw redraw, bool clientonly,
                    int32_t page);

// Where TrackScrollBar finds the thumb of a bar (along its long side).
struct tscrollgeometry {
  bool horizontal;
  int32_t first, last;  // along the bar
  int32_t thumbstart, thumbend;
  float unitsperpixel;
};
tscrollgeometry ScrollGeometry(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t pos,
                               int32_t min, int32_t max);

// The tool windows' eyedropper icon for the chooser's pick-from-image
// button (BMP layout; nil without it).
extern const uint8_t* eyedroppericon;
void choosecolor(int32_t x, int32_t y, const uint8_t* palette, int32_t count, int32_t& red,
                 int32_t& green, int32_t& blue, int32_t flags);
void OpenGridPicker(int32_t x, int32_t y, int32_t cellwidth, int32_t cellheight, int32_t columns,
                    int32_t rows, int32_t& selected, int32_t& count, tgridcellproc draw,
                    int32_t flags);
// First row a grid picker opens at: the selected item near the middle.
int32_t GridPickerFirstRow(int32_t columns, int32_t rows, int32_t selected, int32_t count);
int32_t GridPickerLastFirstRow(int32_t columns, int32_t rows, int32_t count);

using tlistrowproc = void (*)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t row);
void DrawListBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t rows, tlistrowproc draw,
                 int32_t rowheight, int32_t& scroll, int32_t& scrollmax, int32_t flags);
void ListBoxHitTest(int32_t mx, int32_t my, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    int32_t& row, int32_t rows, int32_t rowheight, int32_t& scroll,
                    int32_t& scrollmax, int32_t flags, int32_t window);

// The colour field at the pointer; a click inside it stores the colour
// under the pointer through the colour chooser's three variables.
void QuickColorPicker();

}  // namespace tobra
