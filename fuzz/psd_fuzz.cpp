// Feeds bytes to the layered-document reader as a file opened through the host, the
// whole road a user's file takes: resources, layer records, channels.
#include "fuzz/format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tobra::FuzzFormatFile(data, size, ".psd");
  return 0;
}
