// The main program: start-up in order, then (for now) a clean exit.
#include "platform/os_log.h"
#include "platform/os_startup.h"

int main(int argc, char** argv) {
  tobra::InitPlatform();
  tobra::debuglog("Tobra " "0.1");
  tobra::debuglog("Program folder: " + tobra::programfolder);
  return 0;
}
