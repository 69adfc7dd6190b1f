// Replays a fuzz target's corpus: every file in the folders given (or the
// files themselves) is fed once to LLVMFuzzerTestOneInput. A crash or a
// sanitizer report fails the run, and so does memory past the bound the
// fuzzer runs with (fuzz/run): the system libraries are not instrumented,
// so an out-of-memory file kept in the corpus is checked only this way.
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// fuzz/run's -rss_limit_mb, and libFuzzer's limit of one block, which
// follows it.
constexpr long limitmb = 2048;

#if defined(__SANITIZE_ADDRESS__)
// One block past the bound is a sanitizer report (the environment's
// ASAN_OPTIONS still win).
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=2048"; }
#endif

// The most memory the process has held so far passes the bound: true the
// first time, when it says which input took it there.
static bool OutOfMemory(const std::filesystem::path& p) {
  static bool reported = false;
  rusage use{};
  if (reported || getrusage(RUSAGE_SELF, &use) != 0 || use.ru_maxrss <= limitmb * 1024)
    return false;
  reported = true;
  std::fprintf(stderr, "out-of-memory: %s took %ld MB, more than %ld MB\n", p.c_str(),
               use.ru_maxrss / 1024, limitmb);
  return true;
}

static bool run_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", p.c_str());
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return !OutOfMemory(p);
}

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  int count = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    fs::path arg(argv[i]);
    if (fs::is_directory(arg)) {
      for (const auto& e : fs::recursive_directory_iterator(arg))
        if (e.is_regular_file()) ok = run_file(e.path()) && ok, ++count;
    } else {
      ok = run_file(arg) && ok;
      ++count;
    }
  }
  std::printf("replayed %d inputs\n", count);
  return ok && count > 0 ? 0 : 1;
}
