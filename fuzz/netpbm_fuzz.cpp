// Feeds bytes to the Netpbm readers (P1 to P6, plain and raw) as a file opened through the host.
#include "fuzz/format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tobra::FuzzFormatFile(data, size, ".ppm");
  return 0;
}
