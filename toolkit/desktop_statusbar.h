// The desktop's status bar in the bottom 19 rows of the screen: the memory
// readout, one button per ordinary window of the workspace, the status
// message and a right-hand section drawn by the application shell.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

// Edges recomputed by every DrawStatusBar (the window menu and the bubble
// help read them).
extern int32_t statuslistleft, statuslistright, statusmsgleft, statusmsgright;
extern std::string statustext;         // the current status message
extern std::string restingstatustext;  // shown when nothing else is
extern std::string memorytext;         // kept by the application shell
// The memory field's width in the bar's font (7); a longer text ends in "...".
inline constexpr int32_t memorytextwidth = 95;
inline constexpr int32_t statusbarfont = 7;
// Draws the right-hand section (the shell assigns it; nil draws nothing).
extern void (*statusbarhook)();

struct tstatusbutton {
  int32_t window;
  int32_t x;
  int32_t width;
  std::string text;
};
// The window buttons as DrawStatusBar lays them out for a screen width.
std::vector<tstatusbutton> StatusBarButtons(int32_t screenwidth);
// The title as a status button shows it: control characters removed, and
// the text before the last "@" (its blanks trimmed) when there is one.
std::string StatusButtonText(int32_t window);

void DrawStatusBar();

}  // namespace tobra
