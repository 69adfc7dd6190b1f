// Feeds bytes to the clipboard's bitmap readers, both ways: as a BMP file
// another program offers and as a DIB block. What one accepts, the other
// turns back into the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/screen/os_clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string dib = BmpFileToDib(bytes);
  if (!dib.empty() && BmpFileToDib(DibToBmpFile(dib)) != dib) std::abort();
  const std::string file = DibToBmpFile(bytes);
  if (!file.empty() && BmpFileToDib(file) != bytes) std::abort();
  return 0;
}
