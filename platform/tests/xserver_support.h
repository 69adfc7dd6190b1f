// A private X server for one test, and child programs (xclip) run beside
// the test with their output collected while the test keeps pumping.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace tobra::testsupport {

// Starts "Xvfb -screen 0 1024x768x<depth>" on a free display and points
// DISPLAY at it; stops it when destroyed. The server never resets when its
// last client leaves, unless the test asks for one that does.
struct txserver {
  explicit txserver(int depth, bool resets = false);
  ~txserver();
  bool ok = false;
  pid_t pid = 0;
  std::string display;
};

// Runs the program with the input on its standard input; collects its
// output until it ends, calling ProcessPendingMessages meanwhile so that
// this process can answer the program's requests. False on a timeout.
bool RunPumping(const std::vector<std::string>& argv, const std::string& input, std::string& output,
                int timeoutms = 10000);

// Starts the program in the background with the input on its standard
// input (closed after writing); the pid, 0 on failure.
pid_t StartBackground(const std::vector<std::string>& argv, const std::string& input);
void StopBackground(pid_t pid);
// Stops the program when the test ends, also on a failed assertion.
struct tbackground {
  pid_t pid = 0;
  ~tbackground() { StopBackground(pid); }
};

}  // namespace tobra::testsupport
