/*
 * Gives the compositing tests real images in a paged store and reads back what was composited.
 * Set-up starts the store before the tables and the image unit; tear-down destroys the images
 * while the store is still up. A test makes an image, adds layers filled with one packed pixel,
 * renders, then fetches rows of the native or the screen composite.
 */
#include "image/tests/composite_support.h"

#include <cstring>

#include "image/compositor.h"
#include "image/image.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/core/caspeno_tables.h"

namespace tobra::testsupport {

void ImageFixture::SetUp() {
  MemoryStoreFixture::SetUp();
  InitBlendTables();
  PrecalcMulTables();
  ImageUnitInit();
  drawoncompletion = 1;
  renderstepms = 0;  // rows alone decide: the tests count rows per turn
  // The tests' grid: white and 204 cells, as custom colours.
  checkerstyle = 4;
  checkercolor1[0] = checkercolor1[1] = checkercolor1[2] = 255;
  checkercolor2[0] = checkercolor2[1] = checkercolor2[2] = 204;
  BuildCheckerboard();
}

void ImageFixture::TearDown() {
  // Tests may destroy an image themselves, so an id is destroyed here only while its slot is in
  // use.
  for (int32_t id : made)
    if (images[id].inuse) DestroyImage(id);
  MemoryStoreFixture::TearDown();
}

int32_t ImageFixture::NewImage(int32_t width, int32_t height, int32_t mode, int32_t chsize) {
  const int32_t id = CreateImage(width, height, "test", 72.0f, 0, mode);
  EXPECT_NE(0, id);
  if (id == 0) return 0;
  timage& img = images[id];
  // CreateImage is not given chsize, so the 16-bit layout is set here, before AddLayer sizes its
  // rows by pixelsize. Mode 5 ignores chsize.
  if (mode != 5 && chsize == 2) {
    img.channelsize = 2;
    img.pixelsize = (img.channels + img.pixelpad) * 2;
  }
  made.push_back(id);
  return id;
}

int32_t ImageFixture::AddLayer(int32_t image, int32_t width, int32_t height, int32_t x, int32_t y,
                               const std::vector<uint8_t>& pixel) {
  const int32_t k = CreateLayer(image, width, height, 255, 255, 255, 255);
  EXPECT_NE(0, k);
  timage& img = images[image];
  tlayer& l = Layer(img, k);
  l.x = x, l.y = y;
  const int32_t ps = img.pixelsize;
  std::vector<uint8_t> row(size_t(width) * ps);
  // The pixel must hold at least ps bytes, or the copy reads past its end.
  for (int32_t i = 0; i < width; ++i) std::memcpy(&row[size_t(i) * ps], pixel.data(), ps);
  for (int32_t r = 0; r < height; ++r) MemoryRowWrite(0, r, width * ps - 1, l.pixels, row.data());
  return k;
}

std::vector<uint8_t> ImageFixture::FlatRow(int32_t image, int32_t y) {
  const timage& img = images[image];
  std::vector<uint8_t> row(size_t(img.width) * img.pixelsize);
  MemoryRowRead(0, y, img.width * img.pixelsize - 1, img.flattened, row.data());
  return row;
}

std::vector<uint8_t> ImageFixture::ScreenRow(int32_t image, int32_t y) {
  const timage& img = images[image];
  std::vector<uint8_t> row(size_t(img.width) * 4);
  MemoryRowRead(0, y, img.width * 4 - 1, img.preview, row.data());
  return row;
}

std::vector<uint8_t> Pixel(int32_t mode, int32_t chsize, std::vector<double> channels,
                           uint8_t transparency) {
  // Channels needs at least nc values; further ones are ignored, so grey accepts four.
  const int32_t nc = mode == 3 ? 4 : (mode == 4 ? 1 : 3);
  std::vector<uint8_t> p;
  if (mode == 5) {
    p.assign(16, 0);
    for (int k = 0; k < 3; ++k) {
      const float f = float(channels[k]);
      std::memcpy(&p[4 * k], &f, 4);
    }
    p[12] = transparency;
    return p;
  }
  // Mode 3 at 8 bits takes 4 + 1 + 3 = 8 bytes, transparency at byte 4; mode 1 at 16 bits also
  // takes 8, transparency at byte 6 and byte 7 left 0.
  const int32_t ps = (nc + 1 + (mode == 3 ? 3 : 0)) * chsize;
  p.assign(ps, 0);
  for (int k = 0; k < nc; ++k) {
    if (chsize == 1) p[k] = uint8_t(channels[k]);
    else {
      const uint16_t w = uint16_t(channels[k]);
      std::memcpy(&p[2 * k], &w, 2);
    }
  }
  p[nc * chsize] = transparency;
  return p;
}

}  // namespace tobra::testsupport
