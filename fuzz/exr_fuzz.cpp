// Feeds bytes to the hdr module's .exr reader as a file opened through the
// host: the header's checks, the layer and the rows.
#include "fuzz/format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tobra::FuzzFormatFile(data, size, ".exr");
  return 0;
}
