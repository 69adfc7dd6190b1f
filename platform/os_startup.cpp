/*
 * Finds the running executable's folder by reading the /proc/self/exe link and cutting the path at
 * its last slash; on failure programfolder stays empty.
 */
#include "platform/os_startup.h"

#include <unistd.h>

#include <climits>

namespace tobra {

std::string programfolder;

void InitPlatform() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  programfolder.clear();
  if (n > 0) {
    std::string exe(buf, static_cast<size_t>(n));
    auto slash = exe.rfind('/');
    if (slash != std::string::npos) programfolder = exe.substr(0, slash);
  }
}

}  // namespace tobra
