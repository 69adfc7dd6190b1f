#include "exchange/tests/netpbm_support.h"

#include <cstdio>

namespace tobra::testsupport {

bool ReadPpm(const std::string& command, int32_t& w, int32_t& h, std::vector<uint8_t>& rgb) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return false;
  int maxval = 0;
  const bool ok =
      std::fscanf(p, "P6 %d %d %d", &w, &h, &maxval) == 3 && maxval == 255 && std::fgetc(p) != EOF;
  if (ok) {
    rgb.resize(size_t(w) * size_t(h) * 3);
    if (std::fread(rgb.data(), 1, rgb.size(), p) != rgb.size()) rgb.clear();
  }
  ::pclose(p);
  return ok && !rgb.empty();
}

}  // namespace tobra::testsupport
