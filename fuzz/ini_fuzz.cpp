// Feeds bytes to the INI engine as a settings file: it is opened, every
// entry's name goes through the typed getters, the configuration keys are
// read from it, and the document is written back and read once more, which
// must give the same text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "system/config_keys.h"
#include "system/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tobra;
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/ini-fuzz-" + std::to_string(getpid()) + ".ini";
  }();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  if (IniOpenFile(path)) {
    const std::vector<tinivariable> entries = initable;
    for (const tinivariable& e : entries) {
      uint8_t r, g, b;
      int32_t i1, i2, i3, i4;
      IniGetColor(e.name, r, g, b);
      IniGetIntQuad(e.name, i1, i2, i3, i4);
      (void)IniGetIntegerClamped(e.name, -5, 5);
      (void)IniGetBoolean(e.name);
    }
    RetrieveVariables();
    StoreVariables();
    const std::string first = IniDocumentText(initable);
    if (IniSaveToFile() && IniOpenFile(path) && IniDocumentText(initable) != first) std::abort();
  }
  IniReleaseMemory();
  std::remove(path.c_str());
  return 0;
}
