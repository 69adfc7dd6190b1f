// The main program: start-up in order, then (for now) a clean exit.
#include <string>

#include "platform/os_files.h"
#include "platform/os_log.h"
#include "platform/os_startup.h"

namespace tobra {
namespace {

constexpr const char* tobraversion = "0.1.0";

// The first lines of every log: which build runs, and where it looks for
// its files, so that a log sent in by a user answers both at once.
void LogBuildBanner() {
  debuglog(std::string("Tobra ") + tobraversion + ", built " __DATE__ " " __TIME__
#if defined(__VERSION__)
           " with g++ " __VERSION__
#endif
  );
  debuglog("Program folder: " + programfolder);
  debuglog("Data folder: " + GetDataFolder());
  debuglog("Configuration folder: " + GetUserConfigFolder());
  debuglog("Temporary folder: " + GetTempFolder());
}

}  // namespace
}  // namespace tobra

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  tobra::InitPlatform();
  tobra::LogBuildBanner();
  tobra::debuglog("Shutdown");
  return 0;
}
