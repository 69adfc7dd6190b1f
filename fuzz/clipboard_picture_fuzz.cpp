// Feeds bytes to the clipboard import's readers: as a bitmap block and as
// PNG bytes, whole and row by row. Whatever either accepts has exactly the
// pixels its sides call for, and the row reader agrees with the whole one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/clipboard_system.h"
#include "formats/png/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tdibpicture picture;
  if (ReadDibPicture(bytes, picture).empty() &&
      picture.pixels.size() != size_t(picture.width) * size_t(picture.height) * 4)
    std::abort();
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  std::string error;
  const bool whole = DecodePngInMemory(bytes, int64_t{16} << 20, width, height, rgba, error);
  if (whole && rgba.size() != size_t(width) * size_t(height) * 4) std::abort();
  // Row by row: the same verdict and the same pixels, every row once, in
  // order.
  struct trows {
    const std::vector<uint8_t>* whole;
    int32_t width = 0, height = 0, next = 0;
  } rows{&rgba};
  const tpngrowsink sink{&rows,
                         [](void* c, int32_t w, int32_t h) {
                           auto* r = static_cast<trows*>(c);
                           r->width = w, r->height = h;
                           return true;
                         },
                         [](void* c, int32_t y, uint8_t* row) {
                           auto* r = static_cast<trows*>(c);
                           if (y != r->next++ || y >= r->height) std::abort();
                           const size_t n = size_t(r->width) * 4;
                           if (r->whole->size() >= (size_t(y) + 1) * n &&
                               std::memcmp(row, r->whole->data() + size_t(y) * n, n) != 0)
                             std::abort();
                         }};
  const bool byrows = DecodePngRows(bytes, int64_t{16} << 20, sink, error);
  if (byrows != whole || (whole && (rows.width != width || rows.next != height))) std::abort();
  return 0;
}
