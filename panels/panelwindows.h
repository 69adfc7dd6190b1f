// What the panels share in opening and closing their windows: the
// rectangle a panel reopens with, its remembered record, its sizes.
#pragma once
#include <cstdint>

#include "system/config_keys.h"

namespace tobra {

// The client rectangle a panel reopens with: the saved one, else a new
// place of that size; within the desktop.
void PanelRect(twindowmemoryslot slot, int32_t width, int32_t height, bool fixedwidth, int32_t& x1,
               int32_t& y1, int32_t& x2, int32_t& y2);
// The window becomes the slot's (at start-up on the saved workspace).
void Remember(twindowmemoryslot slot, int32_t window, bool startup);
// Saves the window's rectangle and workspace into the slot and closes it.
void Forget(twindowmemoryslot slot, int32_t& window);
// The outer minimum (and, fixed, maximum) size of a client of width x height.
void FixSizes(int32_t window, int32_t width, int32_t height, bool fixedwidth);

}  // namespace tobra
