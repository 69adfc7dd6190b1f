// The start-up font scan (init_fonts_dir) over /usr/share/fonts, once with
// no caches (every file opened and a preview drawn per family) and once
// warm (the caches only), against fontconfig's own programs over the same
// folder with a private configuration and cache: fc-cache -f (rebuilds
// the cache) and fc-list (reads it). The programs' times include their
// process start-up, which BM_ProcessStart measures alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/os_startup.h"
#include "system/config_keys.h"
#include "system/fonts.h"
#include "system/ftbinding.h"

extern char** environ;

namespace {

using namespace tobra;

const char* const fontfolder = "/usr/share/fonts";

const std::string& Scratch() {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/tobra-bench-fonts-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    const std::string f = tmpl;
    // Only the one folder: no XDG data folders, no program fonts.
    setenv("XDG_DATA_HOME", (f + "/data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (f + "/none").c_str(), 1);
    userfolder = f;
    programfolder = f + "/program";
    Fonts = fontfolder;
    const std::string conf = f + "/fonts.conf";
    if (std::FILE* c = std::fopen(conf.c_str(), "w")) {
      std::fprintf(c,
                   "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                   "<fontconfig><dir>%s</dir><cachedir>%s/fccache</cachedir></fontconfig>\n",
                   fontfolder, f.c_str());
      std::fclose(c);
    }
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    return f;
  }();
  return folder;
}

double Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Scan(benchmark::State& state, bool warm) {
  const std::string& f = Scratch();
  init_fonts_dir();  // the caches exist after this
  for (auto _ : state) {
    if (!warm) {
      std::remove((f + "/cache.fnt").c_str());
      std::remove((f + "/cache.fnp").c_str());
    }
    const int64_t opens = freetypefaceopens;
    const auto start = std::chrono::steady_clock::now();
    init_fonts_dir();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["opens"] = double(freetypefaceopens - opens);
  }
  state.counters["families"] = double(FontTable.size());
}

void BM_FontScanCold(benchmark::State& state) { Scan(state, false); }
void BM_FontScanWarm(benchmark::State& state) { Scan(state, true); }

void BM_FcCacheForce(benchmark::State& state) {
  Scratch();
  for (auto _ : state) state.SetIterationTime(Run({"fc-cache", "-f"}));
}

void BM_FcList(benchmark::State& state) {
  Scratch();
  Run({"fc-cache"});
  for (auto _ : state) state.SetIterationTime(Run({"fc-list"}));
}

void BM_ProcessStart(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(Run({"true"}));
}

BENCHMARK(BM_FontScanCold)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontScanWarm)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FcCacheForce)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FcList)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessStart)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
