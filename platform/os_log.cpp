#include "platform/os_log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace tobra {

// Minimal writer until the full log unit lands: appends to stderr.
void debuglog(std::string_view text) {
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace tobra
