// The "Quick Zoom" panel: the magnified view around the pointer (or the
// locked point) with its options page; Ctrl+K locks and unlocks the point.
#pragma once
#include <cstdint>

namespace tobra {

extern int32_t QuickZoomWindowId;  // 0 while closed

// Opens the panel, or unrolls it when it is open and rolled up.
void openquickzoom();
// At start-up: the saved record's workspace.
void ReopenQuickZoom();
// Remembers the rectangle and closes the panel.
void CloseQuickZoom();
bool QuickZoomOpen();
// Locks the view on the pointer's image point, or unlocks it; redraws the
// panel, or the Tool options window when the panel is closed.
void ToggleQuickZoomLock();
// Keeps the factor at 1 or even, so the pointer's pixel has a centre.
void EvenZoomFactor(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

void QuickZoomInit();

}  // namespace tobra
