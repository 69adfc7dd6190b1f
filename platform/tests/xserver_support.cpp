#include "platform/tests/xserver_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/screen/os_events.h"
#include "platform/core/os_time.h"

extern char** environ;

namespace tobra::testsupport {

namespace {

std::vector<char*> Argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

pid_t Spawn(const std::vector<std::string>& argv, int in, int out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (in >= 0) posix_spawn_file_actions_adddup2(&fa, in, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&fa, out, 1);
  // Without a pipe of its own a child writes nowhere: one outliving the test
  // (a test program that ended early) must not hold the test runner's output
  // open, which would keep the runner waiting for ever.
  if (out < 0) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  auto args = Argv(argv);
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : 0;
}

}  // namespace

txserver::txserver(int depth, bool resets) {
  int fds[2];
  if (pipe(fds) != 0) return;
  const std::string fd = std::to_string(fds[1]);
  std::vector<std::string> argv = {"Xvfb",      "-displayfd", fd,
                                   "-screen",   "0",          "1024x768x" + std::to_string(depth),
                                   "-nolisten", "tcp"};
  if (!resets) argv.push_back("-noreset");
  pid = Spawn(argv, -1, -1);
  close(fds[1]);
  if (pid == 0) {
    close(fds[0]);
    return;
  }
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) return;
  display = ":" + number;
  setenv("DISPLAY", display.c_str(), 1);
  unsetenv("SDL_VIDEODRIVER");
  ok = true;
}

txserver::~txserver() { StopBackground(pid); }

bool RunPumping(const std::vector<std::string>& argv, const std::string& input, std::string& output,
                int timeoutms) {
  output.clear();
  // Close-on-exec: a child holding the write end of its own input would
  // never see the end of it.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  const pid_t pid = Spawn(argv, in[0], out[1]);
  close(in[0]);
  close(out[1]);
  if (pid == 0) return false;
  if (!input.empty()) (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  const uint64_t start = ClockTicks();
  bool done = false;
  while (ClockTicks() - start < static_cast<uint64_t>(timeoutms)) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char buf[4096];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) {
        done = true;
        break;
      }
      output.append(buf, static_cast<size_t>(n));
    }
    ProcessPendingMessages();
  }
  close(out[0]);
  if (!done) kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return done;
}

pid_t StartBackground(const std::vector<std::string>& argv, const std::string& input) {
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return 0;
  const pid_t pid = Spawn(argv, in[0], -1);
  close(in[0]);
  if (!input.empty()) (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  return pid;
}

void StopBackground(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace tobra::testsupport

// libX11's input-method code, which SDL's X driver starts, keeps two small
// strings for the life of the process; they are not ours to free. Weak: a
// test program that links this beside its own suppressions keeps those.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libX11.so\n";
}
