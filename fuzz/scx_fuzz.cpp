// Feeds bytes to the ColoRIX module as a file opened through the host:
// header checks, the palette and the rows into the layer's block.
#include "fuzz/format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tobra::FuzzFormatFile(data, size, ".scx");
  return 0;
}
