// The "Brushes" and "Patterns" panels: the brush and pattern grids of
// tools/brushlists in windows of their own, remembered between runs.
#pragma once
#include <cstdint>

namespace tobra {

extern int32_t BrushWindowId, PatternWindowId;  // 0 while closed
extern int32_t BrushPage;
// From the Window menu and the layouts: on the current workspace.
void openbrushes();
void openpatterns();
// At start-up: on the workspace they were saved on.
void ReopenBrushWindow();
void ReopenPatternWindow();
void CloseBrushWindow();
void ClosePatternWindow();

void BrushWindowsInit();

}  // namespace tobra
