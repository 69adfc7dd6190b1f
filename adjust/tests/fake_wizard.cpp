// A stand-in for the colour management wizard library: ten pictures, the
// background and nine 10 x 10 squares in a row, each fully opaque.
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct tpicture {
  int32_t x, y, width, height;
  const uint8_t* picture;
};

std::vector<uint8_t> Square(int32_t w, int32_t h) {
  std::vector<uint8_t> b(54 + size_t(w) * h * 4, 0);
  b[0] = 'B', b[1] = 'M';
  const uint32_t size = uint32_t(b.size()), offset = 54, info = 40, bits = 32;
  std::memcpy(&b[2], &size, 4);
  std::memcpy(&b[10], &offset, 4);
  std::memcpy(&b[14], &info, 4);
  std::memcpy(&b[18], &w, 4);
  std::memcpy(&b[22], &h, 4);
  b[26] = 1;
  std::memcpy(&b[28], &bits, 2);
  for (size_t i = 54; i < b.size(); i += 4)
    b[i] = 200, b[i + 1] = 100, b[i + 2] = 50, b[i + 3] = 255;
  return b;
}

std::vector<uint8_t> pictures[10];
tpicture table[10];

}  // namespace

extern "C" __attribute__((visibility("default"))) const tpicture* mgmtw(int32_t) {
  pictures[0] = Square(500, 300);
  table[0] = {0, 0, 500, 300, pictures[0].data()};
  for (int32_t n = 1; n < 10; ++n) {
    pictures[n] = Square(10, 10);
    table[n] = {20 * n, 20, 10, 10, pictures[n].data()};
  }
  return table;
}
