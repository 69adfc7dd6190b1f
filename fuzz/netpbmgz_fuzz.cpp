// Feeds bytes to the Netpbm readers on gzip input as a file opened through the host.
#include "fuzz/format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tobra::FuzzFormatFile(data, size, ".pgm.gz");
  return 0;
}
