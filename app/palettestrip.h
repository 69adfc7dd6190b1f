// The palette strip at the status bar's right end: three workspace
// buttons, two arrows and sixteen swatches of the palette; a right click
// opens every palette colour in a pop-up.
#pragma once
#include <cstdint>

namespace tobra {

extern int32_t PaletteStripMax;  // the largest first colour shown: count - 15
extern int32_t PalettePopupWindowId, PalettePopupScroll, PalettePopupScrollMax;

void DrawPaletteStrip();
// A click in the strip's part of the status bar: 0 left, 1 right button.
void PaletteStripClick(int32_t right);
void TogglePalettePopup();
// The palette colour (1-based) that the pop-up cell at (cx, cy) of its area
// shows; 0 for a cell without a colour.
int32_t PalettePopupColorAt(int32_t cx, int32_t cy);

void PaletteStripInit();

}  // namespace tobra
