// Start-up time of a program under the X server of $DISPLAY: the
// milliseconds from the start of the process to the first top-level window
// it maps (no window manager: MapNotify on the root) and, with --shown, to
// the moment a picture of one colour stands on the screen (most of its pixels
// visible on the root window); then ends the process. Alternates the commands
// given, so that load changes hit both alike, and prints each one's median
// over the runs. The screen is read only after the server reports a change
// on it: reading all of it in a loop kept the server busy, and a program
// with more round trips than its peer paid for that more.
// With --quiet MS the run goes on until the screen has not changed for MS
// milliseconds after the map: "quiet" is the last change (or the map), and
// the peak memory of the process at that moment (VmHWM) is read too. The
// runs alternate, so the r-th run of each command forms a pair; each
// pair's ratio of a later command's time to the first command's is printed
// with their median and range.
//
//   bench_startup_probe RUNS [--shown RRGGBB PIXELS] [--quiet MS] -- cmd1 args... -- cmd2 args...
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct tshown {
  bool wanted = false;
  unsigned rgb = 0;
  long pixels = 0;  // how many must be seen
  int quietms = 0;  // the stillness that makes the screen quiet; 0: not waited for
};

// The peak resident memory of a process so far, in MB; -1 unknown.
double PeakMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// The root window's pixels through shared memory: read over the socket, a
// 5 MB screen took long enough to hold up the server and so delay what it
// measures.
struct tgrab {
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  int damageevent = 0;  // the first event number of the damage extension
  Damage damage = 0;
};

bool StartGrab(Display* d, tgrab& g) {
  if (!XShmQueryExtension(d)) return false;
  int damageerror = 0;
  if (!XDamageQueryExtension(d, &g.damageevent, &damageerror)) return false;
  const int screen = DefaultScreen(d);
  g.image = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, nullptr,
                            &g.shm, DisplayWidth(d, screen), DisplayHeight(d, screen));
  if (!g.image) return false;
  g.shm.shmid = shmget(IPC_PRIVATE, g.image->bytes_per_line * g.image->height, IPC_CREAT | 0600);
  if (g.shm.shmid < 0) return false;
  g.shm.shmaddr = g.image->data = static_cast<char*>(shmat(g.shm.shmid, nullptr, 0));
  g.shm.readOnly = False;
  const bool ok = XShmAttach(d, &g.shm);
  XSync(d, False);
  shmctl(g.shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
  // One notice each time the screen goes from unchanged to changed.
  g.damage = XDamageCreate(d, DefaultRootWindow(d), XDamageReportNonEmpty);
  return ok;
}

// Pixels of the root window within 2 of the colour on each channel (a
// colour-managed display may round by one).
long CountColour(Display* d, tgrab& g, unsigned rgb) {
  XImage* im = g.image;
  if (!XShmGetImage(d, DefaultRootWindow(d), im, 0, 0, AllPlanes)) return 0;
  const int wr = (rgb >> 16) & 255, wg = (rgb >> 8) & 255, wb = rgb & 255;
  const bool direct = im->bits_per_pixel == 32 && im->byte_order == LSBFirst;
  long n = 0;
  for (int y = 0; y < im->height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(im->data + y * im->bytes_per_line);
    for (int x = 0; x < im->width; ++x) {
      const unsigned long p = direct ? row[x] : XGetPixel(im, x, y);
      const int r = (p >> 16) & 255, gg = (p >> 8) & 255, b = p & 255;
      if (std::abs(r - wr) <= 2 && std::abs(gg - wg) <= 2 && std::abs(b - wb) <= 2) ++n;
    }
  }
  return n;
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds to the first map and to the picture shown; -1 for what did
// not come within 10 s.
void TimeRun(Display* d, tgrab& grab, char* const* argv, const tshown& shown, double& mapped,
             double& seen, double& quiet, double& peak) {
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  if (grab.damage != 0) XDamageSubtract(d, grab.damage, None, None);
  XSync(d, True);  // forget earlier notices and changes
  mapped = seen = quiet = peak = -1;
  double lastchange = -1;
  bool changed = false;
  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[0], argv);
    _exit(127);
  }
  while (Clock::now() - start < std::chrono::seconds(10)) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && mapped < 0) mapped = Since(start);
      if (e.type == grab.damageevent + XDamageNotify) {
        changed = true;
        lastchange = Since(start);
        // Every later change sends its own notice.
        if (shown.quietms > 0) XDamageSubtract(d, grab.damage, None, None);
      }
    }
    if (shown.quietms > 0 && mapped >= 0 && quiet < 0 &&
        Since(start) - std::max(lastchange, mapped) >= shown.quietms) {
      quiet = std::max(lastchange, mapped);
      peak = PeakMb(child);
    }
    if (mapped >= 0 && shown.wanted && seen < 0 && changed) {
      // Taken before the reading, so that a change during it sends a notice.
      XDamageSubtract(d, grab.damage, None, None);
      changed = false;
      if (CountColour(d, grab, shown.rgb) >= shown.pixels) seen = Since(start);
    }
    if (mapped >= 0 && (!shown.wanted || seen >= 0) && (shown.quietms <= 0 || quiet >= 0)) break;
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return;
    if (XPending(d) == 0) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 1);
    }
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

void Print(const char* name, const char* what, std::vector<double> t, const char* unit = "ms") {
  std::sort(t.begin(), t.end());
  const double median = t.empty() ? -1 : t[t.size() / 2];
  std::printf("%-12s %-7s %8.1f %s  (median of %zu, min %.1f)\n", name, what, median, unit,
              t.size(), t.empty() ? -1.0 : t.front());
}

// Each pair's ratio of the peer's value to ours (runs of the same round).
void PrintPairs(const char* peer, const char* what, const std::vector<double>& ours,
                const std::vector<double>& theirs) {
  std::vector<double> r;
  for (size_t k = 0; k < ours.size() && k < theirs.size(); ++k)
    if (ours[k] > 0 && theirs[k] > 0) r.push_back(theirs[k] / ours[k]);
  if (r.empty()) return;
  std::sort(r.begin(), r.end());
  std::printf("  %s / ours, %s: median %.2f, range %.2f .. %.2f over %zu pairs\n", peer, what,
              r[r.size() / 2], r.front(), r.back(), r.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s RUNS [--shown RRGGBB PIXELS] -- command... [-- command...]\n",
                 argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  int i = 2;
  tshown shown;
  if (std::strcmp(argv[i], "--shown") == 0 && i + 2 < argc) {
    shown.wanted = true;
    shown.rgb = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 16));
    shown.pixels = std::atol(argv[i + 2]);
    i += 3;
  }
  if (i + 1 < argc && std::strcmp(argv[i], "--quiet") == 0) {
    shown.quietms = std::atoi(argv[i + 1]);
    i += 2;
  }
  if (i >= argc || std::strcmp(argv[i], "--") != 0) {
    std::fprintf(stderr, "expected -- before the first command\n");
    return 2;
  }
  std::vector<std::vector<char*>> commands;
  for (; i < argc; ++i) {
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
  tgrab grab;
  if ((shown.wanted || shown.quietms > 0) && !StartGrab(d, grab)) {
    std::fprintf(stderr, "the X server has no shared-memory images or damage reports\n");
    return 1;
  }
  // Per command and round; -1 where the run did not get there.
  const size_t n = commands.size();
  std::vector<std::vector<double>> maps(n), seens(n), quiets(n), peaks(n);
  for (int r = 0; r < runs; ++r)
    for (size_t c = 0; c < n; ++c) {
      double mapped = -1, seen = -1, quiet = -1, peak = -1;
      TimeRun(d, grab, commands[c].data(), shown, mapped, seen, quiet, peak);
      maps[c].push_back(mapped);
      seens[c].push_back(seen);
      quiets[c].push_back(quiet);
      peaks[c].push_back(peak);
    }
  const auto got = [](std::vector<double> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    return v;
  };
  for (size_t c = 0; c < n; ++c) {
    Print(commands[c][0], "mapped", got(maps[c]));
    if (shown.wanted) Print(commands[c][0], "shown", got(seens[c]));
    if (shown.quietms > 0) {
      Print(commands[c][0], "quiet", got(quiets[c]));
      Print(commands[c][0], "peak", got(peaks[c]), "MB");
    }
  }
  for (size_t c = 1; c < n; ++c) {
    PrintPairs(commands[c][0], "mapped", maps[0], maps[c]);
    if (shown.wanted) PrintPairs(commands[c][0], "shown", seens[0], seens[c]);
    if (shown.quietms > 0) {
      PrintPairs(commands[c][0], "quiet", quiets[0], quiets[c]);
      PrintPairs(commands[c][0], "peak memory", peaks[0], peaks[c]);
    }
  }
  XCloseDisplay(d);
  return 0;
}
