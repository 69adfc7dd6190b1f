// The main loop: the outer turn keeps the desktop in step with the active
// window and image, the inner turn follows the pointer, and the wait runs
// the per-frame procedures and one event-pump call (blocking while there
// is nothing to do); then each input becomes its action: quit, the tick,
// dropped files, the wheel, the global keys and the mouse buttons.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/config_keys.h"
#include "image/docwindow.h"
#include "image/view.h"
#include "tools/toolsettings.h"

namespace tobra {

// Where the loop goes on after an input has been handled.
enum tloopnext : int32_t { loopouter, loopinner, loopwait, loopquit };

// Conditions the shortcut table and the menus ask of units above the main
// loop (the internal clipboard, the Layers window, ...), each chaining to
// the one before; the default is false.
extern bool (*loopconditionhook)(std::string_view name);

void MainLoop();
// One pass from the given stage through one pump call and the handling of
// its input; the stage to go on with.
tloopnext MainLoopStep(tloopnext from);
// How the loop's wait may sleep: -2 with the ticks (ants march, pages wait
// to go to swap, input came within two seconds), else without them for at
// most that many milliseconds (the next backup round), -1 for no limit.
int32_t MainLoopRest();
void OuterTurn();
// The image the panels show: the active image, or the last one while a
// window of no image (a message box, a tool window) is active above it.
int32_t PanelImageId();
// The keyboard block of the loop for one popped key, its modifiers and the
// character it typed.
tloopnext HandleKey(int32_t key, int32_t modifiers, int32_t character = 0);
// The command names the shortcut table runs, in table order.
std::vector<std::string> KeyCommandNames();
// The quit path: false when the program goes on running.
bool QuitPath();
// File > Exit: the same road as the close box (the running-effect check,
// every image offered for saving, the usage counter, the whole shutdown),
// taken by the main loop's next turn.
void RequestOrderlyExit();
// Opens every file of the drop through the open hook and ends the drop.
void OpenDroppedFiles(int32_t handle);

}  // namespace tobra
