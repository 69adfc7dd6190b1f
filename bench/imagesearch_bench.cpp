// Image search over a generated tree of 100,000 files (1,000 folders of 100
// below 111 others, 4 in 100 of them pictures in the modules' extensions,
// in mixed letter case), one thread, processor time: the "Search results..."
// window's run (the format test on, no name, date or size test), against
// `find -type f` with one `-iname '*.ext'` for every extension the read
// modules list (the same test, in any letter case) over the same tree.
// Every iteration runs both, in turn; both find the same files.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/paired_runs.h"
#include "exchange/search.h"
#include "formats/formats.h"
#include "plugins/registry.h"
#include "toolkit/controls.h"

namespace {

using namespace tobra;
namespace fs = std::filesystem;

constexpr int32_t files = 100000, perfolder = 100;

struct ttree {
  std::string root;
  int32_t pictures = 0;
};

const ttree& Tree() {
  static const ttree tree = [] {
    ttree t;
    t.root = BenchScratchFolder() + "/tree";
    const char* pictures[] = {"jpg", "JPG", "jpeg", "png", "PNG", "tif", "Gif", "bmp"};
    const char* others[] = {"txt", "html", "c", "h", "o", "pdf", "mp3", "doc", "json", "log"};
    for (int32_t i = 0; i < files; ++i) {
      const int32_t leaf = i / perfolder;
      char folder[64], name[64];
      std::snprintf(folder, sizeof folder, "/d%d/e%d/f%d", leaf / 100, leaf / 10 % 10, leaf % 10);
      const std::string dir = t.root + folder;
      if (i % perfolder == 0) fs::create_directories(dir);
      // 4 in 100 are pictures; a name ending in an extension without its
      // dot ("xjpg") is not one.
      if (i % 25 == 0) {
        std::snprintf(name, sizeof name, "/IMG_%06d.%s", i, pictures[(i / 25) % 8]);
        ++t.pictures;
      } else if (i % 25 == 1) {
        std::snprintf(name, sizeof name, "/note%06dxjpg", i);
      } else {
        std::snprintf(name, sizeof name, "/file%06d.%s", i, others[i % 10]);
      }
      const int fd = open((dir + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) std::abort();
      close(fd);
    }
    return t;
  }();
  return tree;
}

void Start() {
  static const bool started = [] {
    Tree();
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || !SDL_SetVideoMode(1024, 768, 32, SDL_SWSURFACE))
      std::abort();
    StartBenchDesktop(256);
    ClearModuleTables();
    FormatsInit();
    add_static();
    SetShortString(searchtext, "");
    SetShortString(searchfolder, Tree().root);
    searchmode = 2;
    searchcheckdate = searchchecksize = 0;
    searchsupported = 1;
    return true;
  }();
  (void)started;
}

double OursRun() {
  const double t = ProcessSeconds();
  search_images_apply();
  const double s = ProcessSeconds() - t;
  if (int32_t(tresultlist.size()) != Tree().pictures) {
    std::fprintf(stderr, "the search found %zu of %d pictures\n", tresultlist.size(),
                 Tree().pictures);
    std::abort();
  }
  return s;
}

// find with the read modules' extensions, each once.
std::vector<std::string> FindArgs() {
  std::set<std::string> extensions;
  for (int32_t i = 1; i <= filtercount; ++i) {
    if (!filters[i] || filters[i]->acquire || !(filters[i]->flags & fmtread)) continue;
    for (const std::string& e : SplitExtensions(filters[i]->extensions)) {
      std::string lower;
      for (char c : e) lower += char(std::tolower(uint8_t(c)));
      extensions.insert(lower);
    }
  }
  std::vector<std::string> args = {"find", Tree().root, "-type", "f", "("};
  for (const std::string& e : extensions) {
    if (args.back() != "(") args.push_back("-o");
    args.insert(args.end(), {"-iname", "*." + e});
  }
  args.push_back(")");
  return args;
}

// find finds what ours does: its lines counted once.
void CheckFind(const std::vector<std::string>& args) {
  std::string command;
  for (const std::string& a : args) command += "'" + a + "' ";
  FILE* p = popen((command + "| wc -l").c_str(), "r");
  int32_t lines = -1;
  if (!p || std::fscanf(p, "%d", &lines) != 1) std::abort();
  pclose(p);
  if (lines != Tree().pictures) {
    std::fprintf(stderr, "find found %d of %d pictures\n", lines, Tree().pictures);
    std::abort();
  }
}

double FindRun() {
  static const std::vector<std::string> args = [] {
    std::vector<std::string> a = FindArgs();
    CheckFind(a);
    return a;
  }();
  return RunProgram(args).processor;
}

void BM_ImageSearch(benchmark::State& state) {
  Start();
  std::vector<tpairedside> sides = {
      {"ours, Search results", "ours_s", OursRun, true, {}},
      {"find -type f -iname (every extension)", "find_s", FindRun, false, {}},
  };
  RunPaired(state, "Image search of " + std::to_string(files) + " files", sides);
  state.counters["extensions"] = double((FindArgs().size() - 5) / 3);
}
BENCHMARK(BM_ImageSearch)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(BenchScratchFolder(), ec);  // the tree's 100,000 files
  return 0;
}
