// Feeds bytes to the GIF module as a file opened through the host, the
// whole road a user's file takes: blocks, frames, the LZW data.
#include "fuzz/format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tobra::FuzzFormatFile(data, size, ".gif");
  return 0;
}
