// What the three pickers share: their window flags, their place under the
// tool options bar, the wheel and the cell hit rule of their grids.
#pragma once
#include <cstdint>

#include "toolkit/desktop.h"

namespace tobra {

// Close button, fixed size, modal, closed by a click outside.
inline constexpr int32_t pickerflags = wfclose | wffixed | wfmodal | wfoutsideclose;
// The bottom edge of the tool options bar, which the pickers hang from.
int32_t PickerAnchorY();
// The pickers' keys: wheel down (key -2) scrolls 15 pixels on, wheel up
// (-1) back, within 0..maximum, and redraws; Escape closes the picker.
void PickerKey(int32_t window, int32_t key, int32_t& scroll, int32_t maximum);
// The first item 1..count whose cell (columns a row, cell pixels apart,
// the first at 0, -scroll; both edges inclusive) holds (x, y); 0 for none.
int32_t PickerCellAt(int32_t x, int32_t y, int32_t scroll, int32_t cell, int32_t columns,
                     int32_t count);
// Opens a picker's window with its close and key procedures (Escape is
// its key): 0 when the table is full.
int32_t OpenPickerWindow(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const char* title,
                         void (*closeproc)(), void (*keyproc)(int32_t window, int32_t key));
// After a choice: the picker and the tool options bar show it.
void RedrawPickerAndBar(int32_t window);

}  // namespace tobra
