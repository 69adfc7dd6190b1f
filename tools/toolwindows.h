// The window-table indexes of the tool windows that lower units redraw
// after a change of what they show (0 while the window is closed).
#pragma once
#include <cstdint>

namespace tobra {

// The tool options bar under the menu bar.
extern int32_t InfoBarWindowId;
// The "Tools" palette.
extern int32_t ToolWindowId;
// The pointer the active tool shows over a document window's canvas
// (the palette's cursor choice writes it every main-loop turn; 0 before
// the first choice).
extern int32_t ToolCursor;

}  // namespace tobra
