// Feeds bytes to the EXIF reader as a JPEG file: the marker walk to the
// first APP1 and the IFD parser on its own, then the JPEG module's road
// through the host, which ends with the same reader.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/jpeg/mdjpeginfo.h"
#include "fuzz/format_fuzz.h"
#include "platform/core/os_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      tobra::GetTempFolder() + "/fuzz-exif-" + std::to_string(getpid()) + ".jpg";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::vector<std::string> lines;
    tobra::ReadExif(path, lines);
    std::remove(path.c_str());
  }
  tobra::FuzzFormatFile(data, size, ".jpg");
  return 0;
}
