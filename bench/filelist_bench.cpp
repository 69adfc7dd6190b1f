// The file requester's list, single thread.
// - Listing: SearchFiles over a folder of 20 000 files (each with its size
//   and date, folders first, sorted by name). Peer: `ls -l` over the same
//   folder, output to /dev/null, in the same run; the ratio ls / ours is
//   printed at the end (above 0.5 means ours takes at most twice as long).
// - Scrolling and sorting the listed rows: the painter at 50 scroll offsets
//   and a sort of every row. They work on the rows in memory; the folder is
//   moved away on disk while they run, and the row count is checked after.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/bench_support.h"
#include "platform/screen/caspeno_depth.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_target.h"
#include "toolkit/filelist.h"
#include "toolkit/filerequester.h"

extern char** environ;

namespace {

using namespace tobra;

constexpr int32_t files = 20000;

const std::string& Folder() {
  static std::string folder;
  if (!folder.empty()) return folder;
  folder = BenchScratchFolder() + "/files";
  if (mkdir(folder.c_str(), 0700) != 0) std::abort();
  for (int32_t i = 0; i < files; ++i) {
    char name[4200];
    std::snprintf(name, sizeof name, "%s/Photo %05d.png", folder.c_str(), (i * 7919) % files);
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    if (ftruncate(fd, (i % 977) * 1024) != 0) std::abort();
    close(fd);
    const struct timespec t[2] = {{1100000000 + i * 3600, 0}, {1100000000 + i * 3600, 0}};
    utimensat(AT_FDCWD, name, t, 0);
  }
  return folder;
}

void BM_SearchFiles(benchmark::State& state) {
  currentdirectory = Folder();
  filemanagerfilters = nullptr;
  AllocateFileList();
  for (auto _ : state) {
    SearchFiles();
    benchmark::DoNotOptimize(filesptr.data());
  }
  if (filecount != files + 1) state.SkipWithError("not every file listed");  // and ".."
  state.counters["rows"] = filecount;
}
BENCHMARK(BM_SearchFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LsL(benchmark::State& state) {
  const std::string folder = Folder();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("ls"), const_cast<char*>("-l"),
                  const_cast<char*>(folder.c_str()), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("ls cannot be run");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_LsL)->Unit(benchmark::kMillisecond)->UseRealTime();

void StartScreen() {
  static bool started = false;
  if (started) return;
  started = true;
  StartBenchScreen(800, 600);
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  // The program folder's font, or the one TOBRA_FONT names.
  const char* given = std::getenv("TOBRA_FONT");
  const std::string font = given != nullptr
                               ? std::string(given)
                               : (exe.parent_path().parent_path() / "bin" / "unicx86.dat").string();
  if (!LoadInterfaceFont(font))
    std::fprintf(stderr, "no interface font: the rows are drawn without text\n");
}

void BM_ScrollAndSort(benchmark::State& state) {
  StartScreen();
  currentdirectory = Folder();
  filemanagerfilters = nullptr;
  filemanagerfilterindex = filesearchfilter = 1;
  AllocateFileList();
  SearchFiles();
  const int32_t listed = filecount;
  // The folder is moved away: a reread would find nothing.
  const std::string away = Folder() + ".away";
  if (rename(Folder().c_str(), away.c_str()) != 0) state.SkipWithError("cannot move the folder");
  for (auto _ : state) {
    for (int32_t i = 0; i < 50; ++i) {
      filescroll = i * (filecount * filerowpitch / 50);
      updatefiles(10, 10, 500, 400);
    }
    SortFileList(1, filecount);
  }
  if (rename(away.c_str(), Folder().c_str()) != 0) std::abort();
  if (filecount != listed) state.SkipWithError("the folder was read again");
}
BENCHMARK(BM_ScrollAndSort)->Unit(benchmark::kMillisecond)->UseRealTime();

class tratio : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
        ms[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tratio reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.ms["BM_SearchFiles"], ls = reporter.ms["BM_LsL"];
  if (ours > 0 && ls > 0)
    // On stderr, so a JSON report on stdout stays whole.
    std::fprintf(stderr,
                 "listing %d files: ours %.2f ms, ls -l %.2f ms, ours / ls %.2f (at most 2)\n",
                 files, ours, ls, ours / ls);
  std::error_code ec;
  std::filesystem::remove_all(Folder(), ec);
  std::filesystem::remove_all(BenchScratchFolder(), ec);
  benchmark::Shutdown();
  return 0;
}
