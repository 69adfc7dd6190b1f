// Window arrangement: the document windows of the current workspace tiled
// in a grid or cascaded inside the free desktop, the activation stepped to
// the next or previous one, and the switch between workspaces.
#pragma once
#include <cstdint>

#include "toolkit/desktop.h"

namespace tobra {

// The free region of the work area that arranged windows fill: what
// PlaceNewWindow offers, fitted, for a window as large as the clip.
trect ArrangementArea();
// Ordinary windows showing an image on the current workspace, minimised
// ones included.
bool IsDocumentWindow(int32_t window);

void TileWindows();
void CascadeWindows();
void NextWindow();
void PreviousWindow();
// Makes workspace n current (callers pass 1..Workspaces), redraws and
// activates its topmost window.
void SwitchWorkspace(int32_t n);

}  // namespace tobra
