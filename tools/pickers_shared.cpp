/*
 * Opens the pickers' windows, finds where they hang and handles their keys, grid hits and redraws.
 * OpenPickerWindow stores the close procedure in the window's record, and PickerKey later calls it
 * on Escape. The scroll belongs to the caller and is changed by reference. Window numbers are
 * checked before their records are used, except the one OpenWindow has just returned.
 */
#include "tools/pickers_shared.h"

#include <SDL/SDL.h>

#include <algorithm>

#include "toolkit/controls.h"
#include "tools/toolwindows.h"

namespace tobra {

namespace {

bool Open(int32_t window) {
  return window >= 1 && window <= maxwindows && windows[window].inuse != 0;
}

}  // namespace

int32_t PickerAnchorY() {
  // Without the bar the pickers hang where its bottom edge would be.
  if (Open(InfoBarWindowId)) return windows[InfoBarWindowId].y2;
  return workarea.y1 + 22;
}

void PickerKey(int32_t window, int32_t key, int32_t& scroll, int32_t maximum) {
  if (key == SDLK_ESCAPE && Open(window) && windows[window].closeproc != nullptr) {
    windows[window].closeproc();
    return;
  }
  if (key == -2) scroll += 15;
  else if (key == -1) scroll -= 15;
  else return;
  scroll = std::max(0, std::min(scroll, maximum));
  if (Open(window)) DrawWindow(window);
}

int32_t PickerCellAt(int32_t x, int32_t y, int32_t scroll, int32_t cell, int32_t columns,
                     int32_t count) {
  if (columns < 1 || cell < 1) return 0;
  for (int32_t i = 1; i <= count; ++i) {
    // With 8 columns of 24 pixels, item 10 starts at 24, 24 less the scroll. On a shared edge the
    // lower number wins.
    const int32_t cx = (i - 1) % columns * cell, cy = (i - 1) / columns * cell - scroll;
    if (x >= cx && x <= cx + cell && y >= cy && y <= cy + cell) return i;
  }
  return 0;
}

int32_t OpenPickerWindow(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const char* title,
                         void (*closeproc)(), void (*keyproc)(int32_t window, int32_t key)) {
  const int32_t window = OpenWindow(x1, y1, x2, y2, title, pickerflags);
  if (window == 0) return 0;
  windows[window].closeproc = closeproc;
  windows[window].keyproc = keyproc;
  AddWindowKey(window, SDLK_ESCAPE);
  return window;
}

void RedrawPickerAndBar(int32_t window) {
  if (Open(window)) DrawWindow(window);
  if (Open(InfoBarWindowId)) DrawWindow(InfoBarWindowId);
}

}  // namespace tobra
