// Start-up time to a mapped window: runs a command under the X server of
// $DISPLAY and reports the milliseconds from the start of the process to the
// first top-level window it maps (no window manager: MapNotify on the root),
// then ends the process. Alternates the commands given, so that load changes
// hit both alike, and prints each one's median over the runs.
//
//   bench_startup_probe RUNS -- cmd1 args... -- cmd2 args...
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds to the first map, or -1 when none came within 10 s.
double TimeToMap(Display* d, char* const* argv) {
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, True);  // forget earlier notices
  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[0], argv);
    _exit(127);
  }
  double ms = -1;
  while (Clock::now() - start < std::chrono::seconds(10)) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && ms < 0)
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    if (ms >= 0) break;
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return -1;
    usleep(200);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr, "usage: %s RUNS -- command... [-- command...]\n", argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  std::vector<std::vector<char*>> commands;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      commands.emplace_back();
      continue;
    }
    commands.back().push_back(argv[i]);
  }
  for (auto& c : commands) c.push_back(nullptr);
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  std::vector<std::vector<double>> times(commands.size());
  for (int r = 0; r < runs; ++r)
    for (size_t c = 0; c < commands.size(); ++c) {
      const double ms = TimeToMap(d, commands[c].data());
      if (ms >= 0) times[c].push_back(ms);
    }
  for (size_t c = 0; c < commands.size(); ++c) {
    auto& t = times[c];
    std::sort(t.begin(), t.end());
    const double median = t.empty() ? -1 : t[t.size() / 2];
    std::printf("%-12s %8.1f ms  (median of %zu, min %.1f)\n", commands[c][0], median, t.size(),
                t.empty() ? -1.0 : t.front());
  }
  XCloseDisplay(d);
  return 0;
}
