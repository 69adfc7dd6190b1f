// The pen tablet unit: finds a pen at start-up through the system's tablet
// source, logs what it found, lists its devices for the brush picker and
// installs the packet reader that the event pump calls, so the pen's
// pressure reaches the stroke samples. The reader maps the pen's position
// into the active document view (mapping 2) or onto the whole screen (1).
#pragma once
#include <cstdint>

namespace tobra {

// The active document view on the screen, inclusive, as the main loop
// publishes it on every outer turn; valid 0 without an active image.
struct ttabletview {
  int32_t valid = 0;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
extern ttabletview TabletViewRect;

// 1 when a pen was found and its events are read, else 0 (every failure is
// only logged). window: the main window, 0 without one.
int32_t TabletInit(unsigned long window);
// Stops reading and closes the source; 1 always.
int32_t TabletDone();
// One packet: the mapped position, the buttons and the pressure (0..1);
// 0 and the variables unchanged when none is pending.
int32_t TabletReadPacket(int32_t& x, int32_t& y, int32_t& buttons, float& pressure);
// Publishes image's view (0: none) as TabletViewRect.
void PublishTabletView(int32_t image);
// Mapping 2 and the "PublishTabletView" row of the command table.
void TabletUnitInit();

}  // namespace tobra
