// Feeds bytes to the miscie module's .ani reader as a file opened
// through the host: the reader's checks, its frames and their rows.
#include "fuzz/format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tobra::FuzzFormatFile(data, size, ".ani");
  return 0;
}
