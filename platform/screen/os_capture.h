// The screen's picture for the capture command: the X root window read in
// one request, and the main window iconified and brought back around it.
// GUI thread only.
#pragma once
#include <cstdint>
#include <vector>

namespace tobra {

struct tscreenpicture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width x height pixels, red, green, blue
};

// Whether there is an X display to capture (false on the SDL dummy driver).
bool CanCaptureScreen();
// The whole root window as it shows now, converted from the server's
// visual; false without an X display or when the server refused.
bool CaptureScreen(tscreenpicture& picture);
// Asks the window manager to iconify the main window (without a window
// manager it is unmapped), and maps and raises it again; both wait for the
// server to have taken the request.
void IconifyMainWindow();
void RestoreMainWindow();

}  // namespace tobra
