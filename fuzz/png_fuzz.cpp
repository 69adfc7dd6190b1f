// Feeds bytes to the PNG module as a file opened through the host: libpng's
// checks and error jumps, the size limits, every colour type's rows.
#include "fuzz/format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tobra::FuzzFormatFile(data, size, ".png");
  return 0;
}
