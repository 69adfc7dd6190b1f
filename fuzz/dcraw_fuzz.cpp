// Feeds bytes to the camera raw import as the converter's output: a
// stand-in converter hands the file it is given back on its output, so the
// bytes take the whole road (the child, its output pipe, the picture's
// header and rows).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "formats/hdr/hdr.h"
#include "fuzz/format_fuzz.h"

namespace {

char folder[] = "/tmp/tobra-dcraw-fuzz-XXXXXX";

void RemoveStandIn() {
  unlink((std::string(folder) + "/dcraw").c_str());
  rmdir(folder);
}

std::string StandIn() {
  if (!mkdtemp(folder)) std::abort();
  const std::string script = std::string(folder) + "/dcraw";
  std::ofstream(script) << "#!/bin/sh\nexec cat \"$4\"\n";
  chmod(script.c_str(), 0700);
  std::atexit(RemoveStandIn);
  return script;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (tobra::dcrawprogram = StandIn(), true);
  (void)ready;
  tobra::FuzzFormatFile(data, size, ".cr2");
  return 0;
}
