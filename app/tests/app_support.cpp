/*
 * Serves two kinds of test: those that drive the desktop inside the test process, and those that
 * run the real program as a child. For the first, SetUp brings the desktop up once per process,
 * then resets the shared globals and hooks before each test, and TearDown closes what the test
 * left open. Keys travel through SDL's queue into main loop steps, and the hooks write to and read
 * from two global vectors. For the second, tprogram makes a temporary folder, Start launches the
 * program into it, and the waiting methods poll its log or exit status.
 */
#include "app/tests/app_support.h"

#include <SDL/SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <cstdlib>
#include <cctype>
#include <cstring>

#include "app/mainloop.h"
#include "app/program.h"
#include "app/skins.h"
#include "app/splash.h"
#include "app/startup_steps.h"
#include "commands/fill.h"
#include "commands/merge.h"
#include "image/history.h"
#include "system/commandtable.h"
#include "system/config.h"
#include "system/tob_sys.h"
#include "image/image.h"
#include "image/memory.h"
#include "platform/core/os_startup.h"
#include "platform/screen/os_events.h"
#include "plugins/registry.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "tools/canvasclick.h"

extern char** environ;

namespace tobra::testing {

std::vector<std::string> actions;
std::vector<std::string> conditions;

namespace {

void Record(const tcommand& row, int32_t argument) {
  actions.push_back(std::string(row.name) + "(" + std::to_string(argument) + ")");
}

bool Condition(std::string_view name) {
  for (const std::string& c : conditions)
    if (c == name) return true;
  return false;
}

}  // namespace

void AppDesktop::SetUp() {
  // A failed ASSERT_TRUE below leaves SetUp before the flag is set, so the next test tries the
  // start-up again.
  static bool started = false;
  if (!started) {
    // The wake counter as start-up makes it first: an idle step sleeps on it.
    PrepareEventWake();
    InitPlatform();
    if (const char* dir = std::getenv("TOBRA_TEST_PROGRAM_DIR")) programfolder = dir;
    ImageUnitInit();
    desktop_init();
    ModuleDefaults();
    startupwindowhook = init_progress;
    ASSERT_TRUE(SystemInit());
    DesktopConfiguration();
    LoadSkin();
    CloseStartupWindow();
    started = true;
  }
  ResetWindowTable();
  tob_sys_init();
  actions.clear();
  conditions.clear();
  // The rows as start-up registers them (a test may have replaced one).
  ToolCommandsInit();
  MergeCommandsInit();
  FillCommandsInit();
  PluginCommandsInit();
  AppCommandsInit();
  commandrunhook = Record;
  loopconditionhook = Condition;
  // Closing an image frees its undo steps as the program's start-up has it.
  erasehistoryhook = EraseHistory;
  // Image ids count from 1, so 0 selects no image.
  activeimage = activelayer = LastActiveImage = LayersChanged = 0;
  // No press, key, held button or event of an earlier test is left.
  ResetInputState();
  SDL_Event e;
  while (SDL_PollEvent(&e) == 1) {}
}

void CloseAllWindows() {
  for (int32_t w = 1; w <= maxwindows; ++w) {
    if (!windows[w].inuse || windows[w].closeproc == nullptr) continue;
    // A close procedure takes no argument, so these globals tell it which window is meant. The
    // test of inuse is made afresh at each turn, which skips a window that an earlier procedure
    // has already closed.
    dispatchwindow = closedwindow = w;
    windows[w].closeproc();
  }
}

void AppDesktop::TearDown() {
  // Cleared first, so that nothing run while windows close is added to the recorded actions. The
  // windows go before the images, while the images they show still exist.
  commandrunhook = nullptr;
  CloseAllWindows();
  for (int32_t id = 1; id <= maximages; ++id)
    if (images[id].inuse) DestroyImage(id);
  ResetWindowTable();
  keyqueue.clear();
  tob_sys_done();
}

void PressKey(int32_t symbol, int32_t modifiers) {
  SDL_Event e;
  // Zeroed so that the fields not set here, such as the scan code, don't hold stack garbage.
  std::memset(&e, 0, sizeof e);
  e.type = SDL_KEYDOWN;
  e.key.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = static_cast<SDLKey>(symbol);
  e.key.keysym.mod = static_cast<SDLMod>(modifiers);
  SDL_PushEvent(&e);
  RunPendingSteps();
}

void RunPendingSteps() {
  // With a null pointer SDL_PollEvent only tells whether an event waits and leaves it in the queue
  // for the step. KeyPending keeps the loop going for keys already taken out of that queue.
  for (int i = 0; i < 50 && (SDL_PollEvent(nullptr) == 1 || KeyPending()); ++i)
    MainLoopStep(loopinner);
}

}  // namespace tobra::testing

namespace tobra::testing {
namespace {

// The swap file the desktop's start-up made goes with the test program.
struct tappenvironment : ::testing::Environment {
  void TearDown() override { ShutdownMemoryEngine(); }
};
// The initializer registers the environment before main runs the tests; gtest then owns and
// deletes it.
[[maybe_unused]] ::testing::Environment* const appenvironment =
    ::testing::AddGlobalTestEnvironment(new tappenvironment);

}  // namespace
}  // namespace tobra::testing

namespace tobra::testing {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

void ExpectNoAddresses(const std::string& log) {
  for (size_t at = log.find("0x"); at != std::string::npos; at = log.find("0x", at + 2)) {
    size_t digits = 0;
    // Counts the digits after the prefix: "0x7ffd12" has six and fails, "100x100" has three and
    // passes. The cast matters because isxdigit is undefined for negative values.
    while (at + 2 + digits < log.size() &&
           std::isxdigit(static_cast<unsigned char>(log[at + 2 + digits])))
      ++digits;
    EXPECT_LT(digits, 6u) << log.substr(at, 20);
  }
}

fs::path ProgramDir() {
  if (const char* dir = getenv("TOBRA_TEST_PROGRAM_DIR"); dir && *dir) return dir;
  // Two levels up from the test's binary, then bin: /b/tests/app_tests gives /b/bin.
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
}

tprogram::tprogram() {
  std::string templ = (fs::temp_directory_path() / "tobra-app-run-XXXXXX").string();
  if (mkdtemp(templ.data()) != nullptr) base = templ;
}
tprogram::~tprogram() {
  // The pid is 0 before Start and after WaitExit has reaped the child; kill with 0 would signal
  // the test's own process group.
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (!base.empty()) fs::remove_all(base);
}
bool tprogram::Start() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    // Inherited values are dropped because a lookup that takes the first match would find them
    // ahead of those appended below.
    if (kv.rfind("XDG_", 0) == 0 || kv.rfind("TMPDIR=", 0) == 0 ||
        kv.rfind("ASAN_OPTIONS=", 0) == 0 || kv.rfind("SDL_VIDEODRIVER=", 0) == 0)
      continue;
    env.push_back(kv);
  }
  env.push_back("XDG_DATA_HOME=" + (base / "data").string());
  env.push_back("XDG_CONFIG_HOME=" + (base / "config").string());
  env.push_back("TMPDIR=" + base.string());
  if (!videodriver.empty()) env.push_back("SDL_VIDEODRIVER=" + videodriver);
  env.push_back("ASAN_OPTIONS=detect_leaks=0");  // the X library keeps a few bytes
  // Points into the strings of env, so env must be complete by now: a later push_back could move
  // them.
  std::vector<char*> envp;
  for (std::string& kv : env) envp.push_back(kv.data());
  envp.push_back(nullptr);
  std::string exe = (ProgramDir() / "tobra").string();
  std::vector<char*> argv{exe.data()};
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string errfile = (base / "stderr.txt").string();
  // Hides the recorder vector of the same name within this function.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0;
}
std::string tprogram::Log() const { return ReadAll(base / "data" / "tobra" / "tobradbg.txt"); }
// Reads the whole log at each turn, so text written before the call counts too.
bool tprogram::WaitForLog(const std::string& text, int timeoutms) const {
  const auto until = clock_type::now() + std::chrono::milliseconds(timeoutms);
  while (clock_type::now() < until) {
    if (Log().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}
int tprogram::WaitExit(int timeoutms) {
  const auto until = clock_type::now() + std::chrono::milliseconds(timeoutms);
  while (clock_type::now() < until) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // Once reaped, the number may go to another process, so the destructor must not signal it.
      // An exit with 3 returns 3, a death by signal 11 returns 139.
      pid = 0;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

}  // namespace tobra::testing
