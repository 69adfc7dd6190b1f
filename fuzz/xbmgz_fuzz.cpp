// Feeds bytes to the X bitmap reader on gzip input (".xbm.gz") as a file opened
// through the host: the inflating input, its cap and the reader behind it.
#include "fuzz/format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tobra::FuzzFormatFile(data, size, ".xbm.gz");
  return 0;
}
