// Feeds bytes to the reader of a module library's layout record as if they
// were the library file. A record is only ever found inside the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "plugins/moduleabi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  tplgabi record{};
  std::string why;
  const tmoduleabiresult result = ReadModuleAbi(file, record, why);
  if (result != moduleabifound && why.empty()) std::abort();
  if (result == moduleabifound &&
      file.find(std::string_view(reinterpret_cast<const char*>(&record), sizeof record)) ==
          std::string_view::npos)
    std::abort();
  return 0;
}
