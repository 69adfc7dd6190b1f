// The command tests run over every pixel layout: each as the colour mode and
// channel size that images are made with, and random layer content in any
// of them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "image/memory.h"

namespace tobra::testsupport {

struct tmodecase {
  int32_t mode, chsize;
};
inline constexpr tmodecase modes[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2},
                                      {2, 2}, {3, 2}, {4, 2}, {5, 4}};

inline const tpixellayout& LayoutOf(int32_t image) {
  return pixellayouts[PixelLayoutIndex(images[image].colormode, images[image].channelsize)];
}

// Channel c of a pixel of the layout as a number (16-bit and float values
// as they are).
inline double Channel(const uint8_t* p, const tpixellayout& lay, int32_t c) {
  if (lay.channelsize == 1) return p[c];
  if (lay.channelsize == 2) {
    uint16_t v;
    std::memcpy(&v, p + 2 * c, 2);
    return v;
  }
  float f;
  std::memcpy(&f, p + 4 * c, 4);
  return f;
}

// Fills layer k (w x h, pixels already allocated) with random colours (HDR:
// floats 0..1) and transparencies below 255, one in five wholly
// transparent when someclear is set, and gives it a random mask when asked.
inline void FillRandomLayer(int32_t image, int32_t k, std::mt19937& rng, bool someclear,
                            bool mask) {
  timage& img = images[image];
  const tpixellayout& lay = LayoutOf(image);
  tlayer& l = Layer(img, k);
  const int32_t w = l.width, h = l.height;
  std::vector<uint8_t> row(size_t(w) * size_t(img.pixelsize));
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      uint8_t* p = row.data() + size_t(i) * size_t(img.pixelsize);
      std::memset(p, 0, size_t(img.pixelsize));
      for (int32_t c = 0; c < lay.colours; ++c) {
        if (lay.channelsize == 4) {
          const float f = float(rng() % 1000) / 999.0f;
          std::memcpy(p + 4 * c, &f, 4);
        } else {
          for (int32_t b = 0; b < lay.channelsize; ++b) p[c * lay.channelsize + b] = uint8_t(rng());
        }
      }
      p[lay.transparency] = someclear && rng() % 5 == 0 ? 255 : uint8_t(rng() % 255);
    }
    EXPECT_EQ(1, MemoryRowWrite(0, j, w * img.pixelsize - 1, l.pixels, row.data()));
  }
  if (mask) {
    EXPECT_EQ(1, AllocateMemory(l.mask, int64_t(w) * h, w));
    l.maskpresent = l.maskenabled = 1;
    std::vector<uint8_t> m(static_cast<size_t>(w));
    for (int32_t j = 0; j < h; ++j) {
      for (uint8_t& b : m) b = uint8_t(rng());
      EXPECT_EQ(1, MemoryRowWrite(0, j, w - 1, l.mask, m.data()));
    }
  }
}

}  // namespace tobra::testsupport
