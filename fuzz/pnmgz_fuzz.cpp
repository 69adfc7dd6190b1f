// Feeds bytes to the Netpbm readers on gzip input (".pnm.gz") as a file opened
// through the host: the inflating input, its cap and the reader behind it.
#include "fuzz/format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tobra::FuzzFormatFile(data, size, ".pnm.gz");
  return 0;
}
