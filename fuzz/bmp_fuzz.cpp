// Feeds bytes to the bitmap module as a file opened through the host, the
// whole road a user's file takes: header checks, palette, masks, the rows.
#include "fuzz/format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tobra::FuzzFormatFile(data, size, ".bmp");
  return 0;
}
