// Feeds bytes to the JPEG module as a file opened through the host: the
// library's checks and error jumps, the size limits, the ICC chunks.
#include "fuzz/format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tobra::FuzzFormatFile(data, size, ".jpg");
  return 0;
}
