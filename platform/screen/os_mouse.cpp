/*
 * Answers questions about the mouse from the variables that the event pump fills. The button
 * queries pump pending events before they look, whereas GetMousePos and MouseInRect read the last
 * known position as it stands. Stroke samples leave here oldest first, and the live pointer stands
 * in when none wait.
 */
#include "platform/screen/os_mouse.h"

#include "platform/screen/os_events.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_cursors.h"

namespace tobra {

namespace {

// The last query of MouseButtonRepeat. A lastbutton of 0 matches no real button, so the first
// query after a reset is answered at once.
int32_t lastx = 0, lasty = 0, lastbutton = 0;
uint32_t lastanswer = 0;

}  // namespace

void InitMouse() {
  mousex = 0;
  mousey = 0;
}

void GetMousePos(int32_t& x, int32_t& y) {
  x = mousex;
  y = mousey;
}

bool MouseButton(int32_t button) {
  ProcessPendingMessages();
  if (button < 1 || button > 3) return false;
  return mousebuttons[button - 1] != 0;
}

bool MouseButtonRepeat(int32_t button) {
  ProcessPendingMessages();
  const uint32_t now = GetMilliseconds();
  if (mousex == lastx && mousey == lasty && button == lastbutton) {
    // With lastanswer at 1000, a query at 1020 is refused (20 < 30) and one at 1030 reads the
    // button.
    if (now - lastanswer < buttonrepeatinterval) return false;  // unsigned: wraps safely
    const bool down = MouseButton(button);
    lastanswer = now;
    return down;
  }
  lastx = mousex;
  lasty = mousey;
  lastbutton = button;
  return MouseButton(button);
}

bool MouseInRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return mousex >= x1 && mousex <= x2 && mousey >= y1 && mousey <= y2;
}

void ReadStrokeSample(int32_t& x, int32_t& y, int32_t& left, int32_t& right, float& pressure) {
  if (strokesamples.empty()) {
    x = mousex;
    y = mousey;
    left = MouseButton(1) ? 1 : 0;
    right = MouseButton(3) ? 1 : 0;
    pressure = penpressure;
    return;
  }
  const tmousecache s = strokesamples.front();
  strokesamples.erase(strokesamples.begin());
  // Swapping with a fresh list frees the memory too, which erase and clear would keep.
  if (strokesamples.empty()) tmousecachelist().swap(strokesamples);
  x = s.x;
  y = s.y;
  left = s.left;
  right = s.right;
  pressure = s.pressure;
}

void ClearStrokeSamples() { tmousecachelist().swap(strokesamples); }

void ResetMouseRepeat() {
  lastx = lasty = lastbutton = 0;
  lastanswer = 0;
}

void ResetInputState() {
  mousex = mousey = 0;
  mousebuttons[0] = mousebuttons[1] = mousebuttons[2] = 0;
  wheeldelta = 0;
  keyqueue.clear();
  keymodifiers = keyreleased = tickflag = secondflag = 0;
  quartercount = 0;
  quitrequested = filesdropped = drophandle = 0;
  droppedfiles.clear();
  resizehook = nullptr;
  messagemode = 0;
  messagefilter = nullptr;
  strokerecording = 0;
  strokesamples.clear();
  penpressure = 0.0f;
  ForgetButtonPresses();
  ResetMouseRepeat();
  cursorlock = 0;
}

}  // namespace tobra
