// The window-table indexes of the tool windows that lower units redraw
// after a change of what they show (0 while the window is closed).
#pragma once
#include <cstdint>

namespace tobra {

// The tool options bar under the menu bar.
extern int32_t InfoBarWindowId;
// The "Tool options" window.
extern int32_t ToolWindowId;

}  // namespace tobra
