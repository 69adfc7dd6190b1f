// Feeds bytes to the TIFF module as a file opened through the host, the
// whole road a user's file takes: the directory, the strips through libtiff.
#include "fuzz/format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tobra::FuzzFormatFile(data, size, ".tif");
  return 0;
}
