// The screen capture of a 1600 x 1000 screen (a private Xvfb at 24 bits,
// started here, a pattern as its root's background): the command's work
// once its delay has passed (the root read in one request and converted,
// then put into a new RGB image's layer; its render and window left out),
// against `xwd -root -silent` writing the same screen to /dev/null. The
// work is shared between the client and the X server, so each side's time
// is the processor time of both: ours or xwd's, plus the server's over the
// same run (from /proc, in ticks, so each timing is 10 captures). Every
// iteration runs both, in turn.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// clang-format off: Xlib after SDL (its macros)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/paired_runs.h"
#include "helpers/pixel_layouts.h"
#include "image/image.h"
#include "platform/screen/os_capture.h"

extern char** environ;

namespace {

using namespace tobra;

constexpr int32_t width = 1600, height = 1000, batch = 10;

pid_t server = 0;

// Xvfb on a free display, as the X tests start theirs: it writes the
// display's number once it takes connections.
void StartServer() {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const std::string fd = std::to_string(fds[1]);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd,    "-screen", "0",
                                   screen, "-nolisten",  "tcp", "-noreset"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&server, "Xvfb", &fa, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) std::abort();
  setenv("DISPLAY", (":" + number).c_str(), 1);
  unsetenv("SDL_VIDEODRIVER");
}

void StopServer() {
  if (server == 0) return;
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  server = 0;
}

// The server's processor time so far, in seconds.
double ServerSeconds() {
  FILE* f = std::fopen(("/proc/" + std::to_string(server) + "/stat").c_str(), "r");
  if (!f) std::abort();
  char text[1024] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = 0;
  // After the command's closing parenthesis: state, then fields 4.. ; utime
  // and stime are the 14th and 15th.
  const char* at = std::strrchr(text, ')');
  if (!at) std::abort();
  unsigned long utime = 0, stime = 0;
  if (std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) !=
      2)
    std::abort();
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// A pattern of every colour channel as the root's background, so the
// picture is not one colour.
void PaintRoot() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) std::abort();
  const Window root = DefaultRootWindow(d);
  std::vector<uint32_t> pixels(size_t(width) * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      pixels[size_t(y) * width + x] =
          uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | uint32_t((x * 3 ^ y) & 255);
  const Pixmap pixmap = XCreatePixmap(d, root, width, height, 24);
  XImage* im = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), 24, ZPixmap, 0,
                            reinterpret_cast<char*>(pixels.data()), width, height, 32, 0);
  GC gc = XCreateGC(d, pixmap, 0, nullptr);
  XPutImage(d, pixmap, gc, im, 0, 0, 0, 0, width, height);
  im->data = nullptr;  // the vector owns the pixels
  XDestroyImage(im);
  XFreeGC(d, gc);
  XSetWindowBackgroundPixmap(d, root, pixmap);
  XClearWindow(d, root);
  XSetCloseDownMode(d, RetainPermanent);  // the background outlives this connection
  XCloseDisplay(d);
}

void Start() {
  static const bool started = [] {
    StartServer();
    PaintRoot();
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || !SDL_SetVideoMode(320, 200, 32, SDL_SWSURFACE))
      std::abort();
    StartBenchStore(1024);
    ImageUnitInit();
    if (!CanCaptureScreen()) std::abort();
    return true;
  }();
  (void)started;
}

// The capture as the command takes it, into a new image's layer.
void CaptureOnce() {
  tscreenpicture picture;
  if (!CaptureScreen(picture) || picture.width != width || picture.height != height) std::abort();
  const int32_t id = CreateImage(picture.width, picture.height, "capture", 72.0f, 2, colormodergb);
  if (id == 0) std::abort();
  std::vector<uint8_t> row(size_t(picture.width) * 4);
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* in = picture.rgb.data() + size_t(y) * size_t(picture.width) * 3;
    for (int32_t x = 0; x < picture.width; ++x) {
      uint8_t* p = row.data() + size_t(x) * 4;
      p[0] = in[size_t(x) * 3], p[1] = in[size_t(x) * 3 + 1], p[2] = in[size_t(x) * 3 + 2];
      p[3] = 0;
    }
    LayerPixelRowPut(id, 1, 0, y, picture.width - 1, row.data());
  }
  DestroyImage(id);
}

double OursRun() {
  const double t = ProcessSeconds(), s = ServerSeconds();
  for (int32_t i = 0; i < batch; ++i) CaptureOnce();
  return (ProcessSeconds() - t + ServerSeconds() - s) / batch;
}

double XwdRun() {
  const double s = ServerSeconds();
  double client = 0;
  for (int32_t i = 0; i < batch; ++i) client += RunProgram({"xwd", "-root", "-silent"}).processor;
  return (client + ServerSeconds() - s) / batch;
}

void BM_Capture(benchmark::State& state) {
  Start();
  std::vector<tpairedside> sides = {
      {"ours, root read into a new image", "ours_s", OursRun, true, {}},
      {"xwd -root to /dev/null", "xwd_s", XwdRun, false, {}},
  };
  RunPaired(state, "Screen capture of 1600 x 1000 (client and server processor time)", sides);
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond)->Iterations(9)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // SDL stays up to the end: its quit leaves libX11's input context strings
  // behind, which the sanitizer's build would report as leaks.
  StopServer();
  std::error_code ec;
  std::filesystem::remove_all(BenchScratchFolder(), ec);  // the store's swap file
  return 0;
}
