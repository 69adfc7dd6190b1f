// Shared set-up of the compositing tests: a fresh store, the image unit
// started, tables built; images made here are destroyed afterwards.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/tests/memory_support.h"

namespace tobra::testsupport {

class ImageFixture : public MemoryStoreFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  // An image of a mode and channel size without layers.
  int32_t NewImage(int32_t width, int32_t height, int32_t mode, int32_t chsize = 1);
  // A layer of the image's layout filled with one pixel value (pixelsize
  // bytes), placed at (x, y).
  int32_t AddLayer(int32_t image, int32_t width, int32_t height, int32_t x, int32_t y,
                   const std::vector<uint8_t>& pixel);
  // Row y of the flattened composite / the screen composite, whole width.
  std::vector<uint8_t> FlatRow(int32_t image, int32_t y);
  std::vector<uint8_t> ScreenRow(int32_t image, int32_t y);
  std::vector<int32_t> made;
};

// Packs pixels of a layout: 8-bit values bytes, 16-bit values words, HDR
// floats, followed by the transparency byte and padding.
std::vector<uint8_t> Pixel(int32_t mode, int32_t chsize, std::vector<double> channels,
                           uint8_t transparency);

}  // namespace tobra::testsupport
