// Writes the shipped configuration files from the key table: config.w32
// (the pristine defaults), win32.ini (the program folder's configuration)
// and config.def (the preferences' reset file) all hold the shipped value of
// every key, so none of them can drift from the code that reads them.
#include <cstdio>

#include "system/config_keys.h"
#include "platform/core/os_files.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: configgen file...\n");
    return 2;
  }
  const std::string text = tobra::ShippedConfigText();
  for (int i = 1; i < argc; ++i) {
    if (!tobra::WriteFileReplacing(argv[i], text)) {
      std::fprintf(stderr, "configgen: cannot write %s\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
