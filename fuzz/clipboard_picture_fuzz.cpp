// Feeds bytes to the clipboard import's readers: as a bitmap block and as
// PNG bytes. Whatever either accepts has exactly the pixels its sides call
// for.
#include <cstdint>
#include <cstdlib>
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
  if (DecodePngInMemory(bytes, int64_t{16} << 20, width, height, rgba, error) &&
      rgba.size() != size_t(width) * size_t(height) * 4)
    std::abort();
  return 0;
}
