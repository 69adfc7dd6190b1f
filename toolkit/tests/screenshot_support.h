// The X server's own copy of the program window, for tests under a real X
// server: what a person would see, taken with ImageMagick's import.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tobra {

// Flushes the screen to the server and reads the window back as 8-bit RGB
// rows (width x height x 3 bytes) through a file at path; false when the
// window or import is not there or the size does not match.
bool TakeWindowScreenshot(const std::string& path, std::vector<uint8_t>& rgb);
// Where a test's screenshot goes: TOBRA_SCREENSHOT_DIR, else the
// temporary folder.
std::string ShotPath(const char* name);

}  // namespace tobra
