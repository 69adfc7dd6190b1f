// Click dispatch: one mouse press inside one window, answered by its title
// bar, its borders or the controls of its list, and the keys the main loop
// hands to the active window.
#pragma once
#include <cstdint>

#include "platform/screen/caspeno_style.h"
#include "toolkit/desktop.h"

namespace tobra {

// The record number (from 1, every record counted) of the button that
// closed a modal dialog; 255 for the close box; 0 at the start of a walk.
inline constexpr int32_t closeboxclicked = 255;
extern int32_t clickedcontrol;
extern int32_t dispatchwindow;
extern int32_t closedwindow;
extern trect clickarearect;

// Skin rectangles of a window's title buttons, move area and borders
// (window-relative, negative from the right or bottom), read when the skin
// has a Window_Title image; all zero means the skin gives no such area.
struct tskinarea {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
extern tskinarea Window_CloseRect, Window_MinimizeRect, Window_MaximizeRect, Window_MoveArea,
    Window_ResizeTop, Window_ResizeLeft, Window_ResizeLeftTop, Window_ResizeLeftBottom,
    Window_ResizeRight, Window_ResizeRightTop, Window_ResizeRightBottom, Window_ResizeBottom;
// Pressed looks of the title buttons drawn without a skin title.
extern const timagebuffer *Window_CloseClicked, *Window_MinimizeClicked, *Window_MaximizeClicked,
    *Window_DialogTipClicked;
// Shows a dialog tip ("?" and the tip's text); the help unit assigns it.
extern void (*dialoghelphook)(const std::string& text);

void DispatchWindowClick(int32_t window);

// The main loop's keys for the active window that has no key procedure
// of its own: Escape closes a window with a close box, Enter presses the
// focused button, Left and Right move the focus. A window with a key
// procedure gets only Escape, when its key table does not list it. True
// when the key was used.
bool DispatchWindowKey(int32_t window, int32_t key);
// Runs what the window's close box runs: its close procedure, or
// CloseWindow; closedwindow and clickedcontrol (closeboxclicked) are set.
void PressCloseBox(int32_t window);
// True when the window's key procedure takes the key (its key table lists it).
bool WindowTakesKey(int32_t window, int32_t key);
// A maximised window back at its normal size (from its maximise
// procedure), placed inside the work area.
void RestoreFromMaximised(int32_t window);
// Runs the window's focused button as a click released on it would.
void PressFocusedButton(int32_t window);

// Start-up of the dispatch unit: the window manager's focus-click hook.
void dispatch_init();

}  // namespace tobra
