// The "Workspaces" panel: a grid of miniatures of the desktop, one per
// workspace; a click on one switches to it. The miniature drawing also
// serves the status bar's workspace buttons.
#pragma once
#include <cstdint>

namespace tobra {

extern int32_t WorkspacesWindowId;  // 0 while closed
// The cell size of the panel's last drawing, for its click procedure.
extern int32_t WorkspaceCellWidth, WorkspaceCellHeight;

// The miniature of workspace n in the inclusive rectangle: the work area
// scaled into it, each window of that workspace an outline.
void DrawWorkspaceThumbnail(int32_t n, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The workspace whose cell holds (x, y) of the panel's area, 0 none.
int32_t WorkspaceCellAt(int32_t x, int32_t y);
void openworkspaces();
// At start-up: the same, from the saved layout.
void ReopenWorkspacesWindow();
// Keeps the panel's rectangle in its window memory and closes it.
void CloseWorkspacesWindow();

void WorkspacesWindowInit();

}  // namespace tobra
