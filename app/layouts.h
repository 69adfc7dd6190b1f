// Window layouts: a ".lay" file holds, for each tool window, whether it is
// open and collapsed, its workspace and its rectangle. Settings > Layout
// saves and loads them; Window > Reset all palettes loads the layout last
// chosen from the list again.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/windowmemory.h"

namespace tobra {

// A window's 20 digits: workspace (2), open, collapsed, x1, y1, x2, y2 (4
// each, clamped to 0..9999): an open window's inside from its record, a
// closed one's remembered rectangle unchanged.
std::string LayoutLineValue(int32_t index, const twindowmemory& memory);
// The whole file for the current arrangement (CR LF line ends).
std::string LayoutText();
// One line into the window's memory (fields: which of them it keeps) and,
// when the window is open, into its record; read digit by digit, a group
// that is missing or not all digits reads 0, the rectangle clamped to the
// desktop.
void ParseLayoutLine(std::string_view value, twindowmemory& memory, int32_t fields, int32_t index);
// Loads the file: memories, then the windows opened, closed and collapsed
// to match. False when it cannot be read (nothing changed).
bool LoadLayoutFile(const std::string& path);
// Writes the file whole (temporary file, rename) and lists its name.
bool SaveLayoutFile(const std::string& path);
// The file of list entry n: the user's folder first, then the program's.
std::string LayoutPath(int32_t n);

void storelay();
// n 1..count: the listed layout; 0: one the user picks.
void restoredialog(int32_t n);
void LayoutsInit();

}  // namespace tobra
