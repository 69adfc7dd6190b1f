// Golden pictures of a window: the window's rectangle of the screen
// compared pixel for pixel with a BMP checked in beside the tests; with
// TOBRA_UPDATE_GOLDEN set the picture is written instead (after a person
// has looked at it).
#pragma once
#include <cstdint>
#include <string>

namespace tobra::testsupport {

// "" when the window as drawn on the screen matches the picture, else the
// first differing pixels (or why it could not compare).
std::string CompareWindowWithPicture(int32_t window, const std::string& path);

}  // namespace tobra::testsupport
