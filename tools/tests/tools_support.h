// Shared set-up of the tool tests: the blend tables, a fresh paged store
// with its swap file, the image unit, and images made in any layout.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tobra::toolstest {

class ImageFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // An image of mode and channel size with one layer filled with (r, g, b,
  // t); the layer is current and the edit target is the layer.
  int32_t Make(int32_t width, int32_t height, int32_t mode, int32_t channelsize, uint8_t r = 255,
               uint8_t g = 255, uint8_t b = 255, uint8_t t = 0);
  // A selection over the whole image, every byte value.
  void Select(int32_t image, uint8_t value);
  std::vector<uint8_t> SelectionRow(int32_t image, int32_t y);
  std::vector<uint8_t> Row(int32_t image, int32_t y);  // the current layer's row
};

// Pointer events pushed into SDL's queue, as a drag over the screen sends
// them: a button's press or release, a move with the buttons held (SDL's
// button mask), and a press at a point taken in by the pump.
void PushButton(uint8_t type, uint8_t button, int32_t x, int32_t y);
void PushMove(int32_t x, int32_t y, uint8_t state);
void PushPress(int32_t x, int32_t y);
// A script of pointer steps fed to the pump one step per pump call, as a
// person's hand would meet a modal loop: kind 0 a move (with the buttons
// held), 1 and 2 the left button's press and release, 3 and 4 the right's.
struct tpointerstep {
  int32_t x, y, kind;
};
void StartPointerScript(const std::vector<tpointerstep>& steps);
// True when every step was fed; the hook is removed.
bool EndPointerScript();

}  // namespace tobra::toolstest
