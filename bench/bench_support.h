// What several benchmarks share: a scratch folder and the memory store, a
// drawing target of the screen's kind and a file read through its format
// module as the host runs it. Inline, so a
// benchmark links only the libraries of what it calls.
#pragma once
#include <SDL/SDL.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/memory.h"
#include "platform/core/caspeno_tables.h"

#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"
#include "plugins/host.h"
#include "plugins/registry.h"
#include "plugins/runner.h"

namespace tobra {

// This run's scratch folder, made on the first call: the store's swap file
// and the benchmarks' own files go there, never into a shared /tmp.
inline const std::string& BenchScratchFolder() {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/tobra-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    setenv("TMPDIR", tmpl, 1);
    setenv("XDG_DATA_HOME", tmpl, 1);
    return std::string(tmpl);
  }();
  return folder;
}

// The memory store with a budget of budgetmb and the blend tables; a later
// call starts the store again with its new budget.
inline void StartBenchStore(int32_t budgetmb) {
  BenchScratchFolder();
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

// The system's resource policy keeps ImageMagick from large images in
// memory (it would page its pixel cache to disk); a policy of the scratch
// folder lets it.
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
        "</policymap>\n",
        f);
    std::fclose(f);
    setenv("MAGICK_CONFIGURE_PATH", folder.c_str(), 1);
    return true;
  }();
  (void)written;
}

// The cold-open probe built beside the benchmarks (bench/open_probe.cpp).
inline std::string OpenProbePath() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) std::abort();
  std::string path(self, size_t(n));
  return path.substr(0, path.rfind('/') + 1) + "bench_open_probe";
}

}  // namespace tobra
