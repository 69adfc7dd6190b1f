// The program as a whole: the log of a real run (start-up and shutdown in
// their order) and run-time errors in a child process.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "app/shutdown.h"
#include "app/system/tob_sys.h"
#include "platform/screen/caspeno_target.h"

extern char** environ;

namespace tobra {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path ProgramDir() {
  if (const char* dir = getenv("TOBRA_TEST_PROGRAM_DIR"); dir && *dir) return dir;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
}

// The program in folders of its own: data, configuration and temporary.
struct trun {
  fs::path base;
  trun() {
    std::string templ = (fs::temp_directory_path() / "tobra-app-run-XXXXXX").string();
    if (mkdtemp(templ.data()) != nullptr) base = templ;
  }
  ~trun() {
    if (!base.empty()) fs::remove_all(base);
  }
  std::vector<std::string> Environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      if (kv.rfind("XDG_DATA_HOME=", 0) == 0 || kv.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
          kv.rfind("TMPDIR=", 0) == 0 || kv.rfind("ASAN_OPTIONS=", 0) == 0)
        continue;
      env.push_back(kv);
    }
    env.push_back("XDG_DATA_HOME=" + (base / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (base / "config").string());
    env.push_back("TMPDIR=" + base.string());
    // The X library keeps a few bytes to the end; the program's own leaks
    // are the concern of the unit tests.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    return env;
  }
  pid_t Start(const std::vector<std::string>& args = {}) const {
    std::vector<std::string> env = Environment();
    std::vector<char*> envp;
    for (std::string& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::string exe = (ProgramDir() / "tobra").string();
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errfile = (base / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
  }
  std::string Log() const { return ReadFile(base / "data" / "tobra" / "tobradbg.txt"); }
};

int WaitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The lines, in this order, with anything between them.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& l : lines) {
    const size_t found = log.find("\n" + l, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: \"" << l << "\"\n" << log;
    at = found + 1;
  }
}

const std::vector<std::string> startuporder = {"Init ",
                                               "Tobra ",
                                               "Caspeno v1.2",
                                               "OS Identified as: ",
                                               "CPU: ",
                                               "Paths\n",
                                               " Temp: ",
                                               " AppData: ",
                                               "proc1_init",
                                               "Proc4UnitInit",
                                               "SystemInit.",
                                               "WarningConsole_Init()\n",
                                               "init_brushes",
                                               "init_mixers",
                                               "init_units",
                                               "init_tablet",
                                               "init_gradients",
                                               "init_swatches",
                                               "init_patterns",
                                               "init_fonts_dir",
                                               "init_skins",
                                               "init_templates",
                                               "init_layouts",
                                               "init_locales",
                                               "init_styles",
                                               "twain_init",
                                               "Color profiles...",
                                               "CreateSwatchTransforms",
                                               "spellcheck_init",
                                               "TabletInit",
                                               "Global extension list: ",
                                               "DesktopConfiguration.\n",
                                               "MemoryEngineInit.",
                                               "LoadSkin",
                                               "OpenDialogs",
                                               "CloseStartupWindow",
                                               "FinalInit.\n",
                                               "restore_backups",
                                               "WarningConsole_Show()\n",
                                               "Started in 0 seconds.\n"};

const std::vector<std::string> shutdownorder = {
    "ClosingImages...\n", "ShuttingDown...\n",          "ShuttingDown_MemoryEngine...\n",
    "ClosingTWAIN...\n",  "ClosingPrinterManager...\n", "ClosingColorManagement...\n",
    "ScreenDone.\n",      "Finished. Used 0 seconds.\n"};

TEST(ProgramRun, StartsAndShutsDownInOrder) {
  if (!fs::exists(ProgramDir() / "tobra")) GTEST_SKIP() << "tobra is not built";
  trun run;
  ASSERT_FALSE(run.base.empty());
  // Under the dummy driver the program ends once it is set up.
  EXPECT_EQ(WaitStatus(run.Start()), 0) << ReadFile(run.base / "stderr.txt");
  const std::string log = run.Log();
  ExpectInOrder(log, startuporder);
  ExpectInOrder(log, shutdownorder);
  // No addresses: "0x" and six or more hexadecimal digits ("100x100" is a size).
  for (size_t at = log.find("0x"); at != std::string::npos; at = log.find("0x", at + 2)) {
    size_t digits = 0;
    while (at + 2 + digits < log.size() &&
           std::isxdigit(static_cast<unsigned char>(log[at + 2 + digits])))
      ++digits;
    EXPECT_LT(digits, 6u) << log.substr(at, 20);
  }
  // The swap file went with the memory store.
  for (const auto& e : fs::recursive_directory_iterator(run.base))
    EXPECT_NE(e.path().extension(), ".swp") << e.path();
}

// ---- Run-time errors, each in a child process ----

void WriteThroughNil() {
  InstallSignalHandling();
  // A real access fault, out of the sanitizers' sight (they would report
  // the null store themselves).
  int* nil = nullptr;
  asm volatile("movl $1, (%0)" : : "r"(nil) : "memory");
}

void DivideByZero() {
  InstallSignalHandling();
  // In assembly, where the undefined-behaviour sanitizer does not look.
  int zero = 0, dividend = 10;
  asm volatile("cltd; idivl %1" : "+a"(dividend) : "r"(zero) : "edx");
}

#if !defined(__SANITIZE_ADDRESS__)
int Deeper(int n) {
  volatile char block[4096];
  block[0] = static_cast<char>(n);
  return Deeper(n + 1) + block[0];
}

void OverflowTheStack() {
  InstallSignalHandling();
  Deeper(0);
}
#endif

void RaiseWindowBufferError() {
  InstallExitProcedure();
  runtimeerrorhook(79);
}

void RaiseRangeError() { RunError(201); }

void FatalError() { fatalerror("Error initializing selected video mode."); }

struct terrorcase {
  const char* name;
  void (*raise)();
  int code;
  const char* text;
};

const terrorcase errorcases[] = {
    {"AccessViolation", WriteThroughNil, 216, "Segmentation fault\\."},
    {"DivisionByZero", DivideByZero, 200, "Division by zero\\."},
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reports a stack overflow itself, before our handler.
    {"StackOverflow", OverflowTheStack, 202, "increase Stack size"},
#endif
    {"WindowBuffer", RaiseWindowBufferError, 79, "Window object buffer is too small\\."},
    {"AnyOtherCode", RaiseRangeError, 201, "Exception with exitcode 201"},
    {"FatalErrorIsAFailure", FatalError, 1, "Error initializing selected video mode\\."},
};

class RunTimeErrors : public ::testing::TestWithParam<terrorcase> {};

TEST_P(RunTimeErrors, GiveTheirTextAndANonZeroExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const terrorcase& c = GetParam();
  EXPECT_EXIT(c.raise(), ::testing::ExitedWithCode(c.code), c.text);
}

INSTANTIATE_TEST_SUITE_P(Codes, RunTimeErrors, ::testing::ValuesIn(errorcases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunTimeErrors, TextsByCode) {
  EXPECT_EQ(RunErrorText(77), "Error allocating or locking memory.");
  EXPECT_EQ(RunErrorText(78), "Error loading interface font.");
  EXPECT_EQ(RunErrorText(80), "Failed to create or lock hardware surface.");
  EXPECT_EQ(RunErrorText(203), "Not enough main memory for this program.");
  EXPECT_EQ(RunErrorText(204), "Error while operating with memory.");
  EXPECT_EQ(RunErrorText(5), "Exception with exitcode 5");
}

TEST(MemoryStatus, MegabytesOfTheStore) {
  EXPECT_EQ(MemoryStatusText(37LL << 20, 256, 3LL << 20), "37/256Mb (3Mb)");
  EXPECT_EQ(MemoryStatusText((1LL << 20) - 1, 64, (1LL << 20) - 1), "0/64Mb (0Mb)");
  EXPECT_EQ(MemoryStatusText(5LL << 30, 8192, 0), "5120/8192Mb (0Mb)");
}

}  // namespace
}  // namespace tobra
