// What several benchmarks share: a scratch folder and the memory store, a
// drawing target of the screen's kind, a file read through its format
// module as the host runs it, and the runs of the peers (ImageMagick's
// convert, libvips). Inline, so a benchmark links only the libraries of
// what it calls.
#pragma once
#include <SDL/SDL.h>

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image/display.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/render.h"
#include "platform/core/caspeno_tables.h"

#include "platform/screen/caspeno_dither.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_style.h"
#include "platform/screen/caspeno_target.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"
#include "toolkit/desktop.h"

#if TOBRA_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace tobra {

// This run's scratch folder, made on the first call: the store's swap file
// and the benchmarks' own files go there, never into a shared /tmp.
inline const std::string& BenchScratchFolder() {
  static const std::string folder = [] {
    // Inside the build folder (the benchmark's folder's parent), where the
    // pictures of a run may take gigabytes without filling the system's
    // temporary folder.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) std::abort();
    std::string build(self, size_t(n));
    build.erase(build.rfind('/'));
    build.erase(build.rfind('/'));
    const std::string scratch = build + "/scratch";
    if (mkdir(scratch.c_str(), 0700) != 0 && errno != EEXIST) std::abort();
    std::string path = scratch + "/tobra-bench-XXXXXX";
    std::vector<char> tmpl(path.begin(), path.end());
    tmpl.push_back(0);
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    setenv("TMPDIR", tmpl.data(), 1);
    setenv("XDG_DATA_HOME", tmpl.data(), 1);
    return std::string(tmpl.data());
  }();
  return folder;
}

// The memory store with a budget of budgetmb and the blend tables; a later
// call starts the store again with its new budget. Renders run on this
// thread alone, as the one-thread rows compare; a threaded row sets
// renderthreads itself.
inline void StartBenchStore(int32_t budgetmb) {
  BenchScratchFolder();
  renderthreads = 1;
  MemoryUnitInit();
  MaxMemoryUse = budgetmb;
  if (CreateSwapFile() != 1) std::abort();
  InitBlendTables();
  PrecalcMulTables();
}

// A 32-bit surface in the composite's channel order as the screen and the
// drawing target, made once; later calls keep the first one.
inline void StartBenchScreen(int32_t width, int32_t height) {
  static SDL_Surface* s = nullptr;
  if (s) return;
  s = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  const tscreenformat f = DeriveScreenFormat(s->format);
  screendepth = f.depth;
  IsRGB = f.isrgb;
  IsRGBEndian = f.isrgbendian;
  screensurface = s;
  bytesperpixel = 0;
  SetDrawRoutines();
  SetDrawTarget(s);
}

// The store with a budget of budgetmb, a 1920 x 1080 32-bit screen and an
// empty desktop of that size in the default style, with the interface font
// (TOBRA_FONT, else the program folder's); without it windows are drawn
// without text, which is said once.
inline void StartBenchDesktop(int32_t budgetmb) {
  StartBenchStore(budgetmb);
  StartBenchScreen(1920, 1080);
  screenwidth = 1920;
  screenheight = 1080;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  const char* given = std::getenv("TOBRA_FONT");
  const std::string font = given != nullptr
                               ? std::string(given)
                               : (exe.parent_path().parent_path() / "bin" / "unicx86.dat").string();
  if (!LoadInterfaceFont(font))
    std::fprintf(stderr, "no interface font: the windows are drawn without text\n");
  InitializeRealtimeDithering(32);
  desktop_init();
  SetDefaultInterfaceStyle();
  SetDesktopGeometry(1920, 1080);
  ResetWindowTable();
}

// Reads folder/file through format (an index of the filter table) into a
// new slot, reduced to about thumbnail pixels when thumbnail > 0. The slot,
// 0 when none is free; the caller holding PluginRunLock reads the status.
inline int32_t ReadThroughModule(int32_t format, const std::string& folder, const std::string& file,
                                 int32_t thumbnail = 0) {
  auto lock = PluginRunLock();
  const int32_t image = PrepareReadImage();
  if (!image) return 0;
  ClearPluginParameters();
  plugininfo.image = image;
  plugininfo.operation = plgopread;
  plugininfo.thumbnail = thumbnail > 0;
  plugininfo.thumbwidth = plugininfo.thumbheight = thumbnail;
  SetPluginText(plugininfo.folder, folder);
  SetPluginText(plugininfo.filename, file);
  runnernumber = filters[format]->number;
  runplugin(filters[format]->id);
  plugininfo.thumbnail = 0;
  return image;
}

// Writes image whole to folder/file through format as the options dialog
// does: the module's option list asked for, changed by options, then the
// write. The write's status.
inline int32_t WriteThroughModule(
    int32_t format, int32_t image, const std::string& folder, const std::string& file,
    const std::function<void()>& options = [] {}) {
  auto lock = PluginRunLock();
  ClearPluginParameters();
  plugininfo.image = image;
  plugininfo.operation = plgopparams;
  runnernumber = filters[format]->number;
  runplugin(filters[format]->id);
  options();
  plugininfo.operation = plgopwrite;
  plugininfo.x1 = plugininfo.y1 = 0;
  plugininfo.x2 = images[image].width - 1;
  plugininfo.y2 = images[image].height - 1;
  SetPluginText(plugininfo.folder, folder);
  SetPluginText(plugininfo.filename, file);
  runplugin(filters[format]->id);
  return plugininfo.status;
}

// What one run of a program took: the time from its start to its end, its
// start-up included; the processor time of all its threads, the system's
// work for it (page faults) included, which other load on the machine does
// not stretch; and its peak resident memory.
struct tprogramrun {
  double seconds = 0;
  double processor = 0;
  double peakmb = 0;
};

// Starts a program (searched on PATH) with its standard output going
// nowhere and waits for it; a failed start or a failed run ends the
// benchmark. The peak comes from GNU time, which starts the program from
// a small process of its own: a program started straight from this one
// would count this process's memory as its own.
inline tprogramrun RunProgram(const std::vector<std::string>& args) {
  static const std::string peakfile = BenchScratchFolder() + "/program-peak";
  std::vector<std::string> full = {"/usr/bin/time", "-f", "%M", "-o", peakfile};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const std::string& a : full) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage usage {};  // GNU time's and, waited for by it, the program's
  if (wait4(pid, &status, 0, &usage) != pid) std::abort();
  tprogramrun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.processor = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  if (FILE* f = std::fopen(peakfile.c_str(), "r")) {
    long kb = 0;
    if (std::fscanf(f, "%ld", &kb) == 1) run.peakmb = double(kb) / 1024.0;
    std::fclose(f);
  }
  return run;
}

// A program's processor time on its real work less its start-up: the same
// program run at once on a file of the same kind of 1 x 1 pixels.
inline double ProgramSecondsLessStartup(const std::vector<std::string>& work,
                                        const std::vector<std::string>& startup) {
  const double t = RunProgram(work).processor;
  return std::max(0.0, t - RunProgram(startup).processor);
}

// The rows of a benchmark's source image, row(y) for y = 0 .. height - 1.
using tbenchrow = std::function<std::vector<uint8_t>(int32_t y)>;

// The source image as a raw file of its rows in the scratch folder
// (src.rgba), written on the first call; later calls give the same file.
inline const std::string& BenchRawFile(int32_t height, const tbenchrow& row) {
  static const std::string path = [&] {
    const std::string p = BenchScratchFolder() + "/src.rgba";
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) std::abort();
    for (int32_t y = 0; y < height; ++y) {
      const std::vector<uint8_t> r = row(y);
      std::fwrite(r.data(), 1, r.size(), f);
    }
    std::fclose(f);
    return p;
  }();
  return path;
}

// A new image of one 8-bit RGBA layer holding row(y)'s pixels, made the
// panels' active image and rendered whole once (untimed: its composites
// made and touched). The store and the screen are started first.
inline int32_t RenderedBenchImage(int32_t width, int32_t height, const tbenchrow& row) {
  static int32_t id = 0;
  StartBenchStore(4096);
  ImageUnitInit();
  StartBenchScreen(640, 480);
  id = CreateImage(width, height, "bench", 72.0f, 0, 1);
  const int32_t l = CreateLayer(id, width, height, 0, 0, 0, 0);
  const int32_t pixels = Layer(images[id], l).pixels;
  for (int32_t y = 0; y < height; ++y) MemoryRowWrite(0, y, width * 4 - 1, pixels, row(y).data());
  layersactiveimagehook = [] { return id; };
  drawoncompletion = 1;
  InvalidateImage(id);
  waitwhilerender(id);
  return id;
}

// The system's resource policy keeps ImageMagick from images this large in
// memory; a policy of the scratch folder lets it.
inline void AllowMagickMemory() {
  static const bool written = [] {
    const std::string folder = BenchScratchFolder();
    FILE* f = std::fopen((folder + "/policy.xml").c_str(), "w");
    if (!f) std::abort();
    std::fputs(
        "<policymap>\n"
        "  <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
        "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
        "  <policy domain=\"resource\" name=\"area\" value=\"1GP\"/>\n"
        "  <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n"
        "  <policy domain=\"resource\" name=\"width\" value=\"1MP\"/>\n"
        "  <policy domain=\"resource\" name=\"height\" value=\"1MP\"/>\n"
        "</policymap>\n",
        f);
    std::fclose(f);
    setenv("MAGICK_CONFIGURE_PATH", folder.c_str(), 1);
    return true;
  }();
  (void)written;
}

// Seconds convert takes, one thread (or threads), for operations on a raw
// 8-bit RGBA file of width x height: a run that only reads the file is
// subtracted, so that start-up and reading do not count. By the clock, or
// by processor time when processor is set (which other load on the machine
// does not stretch).
inline double MagickSeconds(const std::string& rawfile, int32_t width, int32_t height,
                            const std::vector<std::string>& operations, bool processor = false,
                            int32_t threads = 1) {
  AllowMagickMemory();
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string count = std::to_string(threads);
  std::vector<std::string> read = {"/usr/bin/convert", "-limit", "thread", count};
  read.insert(read.end(), {"-size", size, "-depth", "8", "rgba:" + rawfile});
  std::vector<std::string> work = read;
  work.insert(work.end(), operations.begin(), operations.end());
  read.push_back("null:");
  work.push_back("null:");
  const tprogramrun worked = RunProgram(work), readonly = RunProgram(read);
  return processor ? worked.processor - readonly.processor : worked.seconds - readonly.seconds;
}

#if TOBRA_BENCH_VIPS
// libvips started once, without its operation cache, on one thread.
inline void StartVipsOneThread(const char* name) {
  static const bool started = [&] {
    if (VIPS_INIT(name) != 0) std::abort();
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    return true;
  }();
  (void)started;
}

// The source image's rows in one buffer, for a memory image.
inline std::vector<uint8_t> BenchPixels(int32_t height, const tbenchrow& row) {
  std::vector<uint8_t> pixels;
  for (int32_t y = 0; y < height; ++y) {
    const std::vector<uint8_t> r = row(y);
    if (y == 0) pixels.reserve(r.size() * size_t(height));
    pixels.insert(pixels.end(), r.begin(), r.end());
  }
  return pixels;
}

// Makes every pixel of out by writing it to memory, then frees it; false
// when the operation or the write failed (vips_error_buffer says why).
inline bool VipsMakeAll(int failed, VipsImage* out) {
  size_t bytes = 0;
  void* made = failed == 0 && out != nullptr ? vips_image_write_to_memory(out, &bytes) : nullptr;
  g_free(made);
  if (out) g_object_unref(out);
  return made != nullptr;
}
#endif

// The cold-open probe built beside the benchmarks (bench/open_probe.cpp).
inline std::string OpenProbePath() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) std::abort();
  std::string path(self, size_t(n));
  return path.substr(0, path.rfind('/') + 1) + "bench_open_probe";
}

}  // namespace tobra
