// A desktop under SDL's dummy driver as the program brings it up (the
// system start-up, desktop configuration and the desktop window), kept for
// the whole test program; each test starts with an empty window table and
// a recorder of the loop's actions.
#pragma once
#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cmake/test_files.h"

namespace tobra::testing {

class AppDesktop : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// Commands of the command table that ran since the test began, as
// "name(argument)".
extern std::vector<std::string> actions;
// Conditions the test switches on (the default answers false).
extern std::vector<std::string> conditions;

// Pushes one key press (SDL key symbol and modifier bits) and runs one
// loop step for it.
void PressKey(int32_t symbol, int32_t modifiers);
// Closes every window through its own close procedure (which frees what
// the window owns).
void CloseAllWindows();
// Runs loop steps until no event is left (a safety bound of 50 steps).
void RunPendingSteps();

// Fails the test for every address in a log: "0x" and six or more
// hexadecimal digits ("100x100" is a size).
void ExpectNoAddresses(const std::string& log);
// The program folder of this build.
std::filesystem::path ProgramDir();

// How long a test waits for a program to reach a state before it calls it
// hung: the instrumented program starts slowly on a loaded machine, and a
// passing run never waits this long.
inline constexpr int programwaitms = 180000;

// The real program in folders of its own (data, configuration, temporary),
// removed with everything in them when this ends; a program still running
// then is killed.
struct tprogram {
  std::filesystem::path base;
  pid_t pid = 0;
  std::string videodriver;             // SDL's video driver for the program; empty: X11
  std::vector<std::string> arguments;  // the command line after the program
  tprogram();
  ~tprogram();
  bool Start();
  std::string Log() const;
  // Polls the log every millisecond until it holds the text.
  bool WaitForLog(const std::string& text, int timeoutms) const;
  // The exit status within the time (128 + the signal for a signal), -1
  // while it still runs.
  int WaitExit(int timeoutms);
};

}  // namespace tobra::testing
