// Linked into every test program: before any test (or the test listing)
// runs, the per-user folders and the temporary folder are pointed into the
// build tree, so no test touches the real home or /tmp; a test may still
// point them elsewhere itself. Headless test programs also get SDL's dummy
// video driver. Set here rather than through CTest's ENVIRONMENT property,
// whose list does not survive test discovery intact.
//
// A whole test program also runs in one process in random order: what a
// test changes of the process (environment, working folder, floating-point
// modes) is put back after it, so no test sees another's leftovers.
#include <fenv.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ttestenvironment {
  ttestenvironment() {
    // A run may bring its own home (the check that tests leave nothing).
    const char* given = std::getenv("TOBRA_TEST_HOME");
    const std::string home = given != nullptr && *given == '/' ? given : TOBRA_TEST_HOME;
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("TMPDIR", (home + "/tmp").c_str(), 1);
    setenv("TOBRA_TEST_PROGRAM_DIR", TOBRA_TEST_PROGRAM_DIR_DEFAULT, 0);
    // The scanner library reads its backends from a folder with none: no
    // test, nor a program one starts, probes the machine's devices (a
    // network backend waits seconds, and backends leak what they found).
    setenv("SANE_CONFIG_DIR", (home + "/sane").c_str(), 1);
#if TOBRA_TEST_HEADLESS
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
#endif
  }
};

const ttestenvironment testenvironment;

struct tprocessstate : ::testing::EmptyTestEventListener {
  std::vector<std::string> variables;
  std::filesystem::path folder;
  fenv_t floating;

  void OnTestStart(const ::testing::TestInfo&) override {
    variables.clear();
    for (char** e = environ; *e != nullptr; ++e) variables.emplace_back(*e);
    std::error_code ec;
    folder = std::filesystem::current_path(ec);
    fegetenv(&floating);
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    clearenv();
    for (const std::string& v : variables) {
      const size_t eq = v.find('=');
      if (eq != std::string::npos) setenv(v.substr(0, eq).c_str(), v.c_str() + eq + 1, 1);
    }
    std::error_code ec;
    if (!folder.empty()) std::filesystem::current_path(folder, ec);
    // Flags raised by the test are cleared first: unmasking a raised flag
    // would trap on the next instruction.
    feclearexcept(FE_ALL_EXCEPT);
    fesetenv(&floating);
  }
};

const bool processstatekept = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new tprocessstate);
  return true;
}();

}  // namespace
