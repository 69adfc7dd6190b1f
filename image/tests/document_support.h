// Shared set-up of the document-window tests: the image fixture plus a
// 1024 x 768 32-bit screen (dummy driver headless, the real X server in the
// xvfb tests), the desktop started and the document units' hooks set.
#pragma once
#include <cstdint>
#include <string>

#include "image/tests/composite_support.h"

namespace tobra::testsupport {

class DocumentFixture : public ImageFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  // An RGB image of a fixed pattern, rendered, shown in its document window
  // at the zoom and scroll position; the image id.
  int32_t OpenPatternImage(int32_t width, int32_t height, int32_t zoom, int32_t scroll = 0);
  // What the view must show at view-relative (u, v), from the screen
  // composite by the zoom rule (0x00RRGGBB).
  uint32_t Expected(int32_t image, int32_t u, int32_t v);
  // "" when the window's view on the screen equals Expected everywhere,
  // else the first differences. pixel reads the screen at (x, y).
  std::string CompareView(int32_t image, uint32_t (*pixel)(int32_t x, int32_t y));
};

// One composite pixel (0x00RRGGBB).
uint32_t PreviewPixel(int32_t image, int32_t x, int32_t y);

}  // namespace tobra::testsupport
