// Feeds bytes to the native layered format module as a file opened through the host,
// the whole road a user's file takes: the gzip stream, every record and its counts.
#include "fuzz/format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tobra::FuzzFormatFile(data, size, ".tb");
  return 0;
}
