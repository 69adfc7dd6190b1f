// The program as a whole: the log of a real run (start-up and shutdown in
// their order) and run-time errors in a child process.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/os_time.h"
#include "app/shutdown.h"
#include "app/startup_steps.h"
#include "app/tests/app_support.h"
#include "system/tob_sys.h"
#include "toolkit/desktop_statusbar.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;

using testing::ProgramDir;
using testing::tprogram;

// The lines, in this order, with anything between them.
// Where line l starts at log[at], when a '#' in l stands for a number (a
// time is a figure whose value depends on the machine).
bool LineAt(const std::string& log, size_t at, const std::string& l) {
  for (char c : l) {
    if (c != '#') {
      if (at >= log.size() || log[at] != c) return false;
      ++at;
      continue;
    }
    const size_t first = at;
    while (at < log.size() && std::isdigit(static_cast<unsigned char>(log[at]))) ++at;
    if (at == first) return false;
  }
  return true;
}

void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& l : lines) {
    size_t found = log.find('\n', at);
    while (found != std::string::npos && !LineAt(log, found + 1, l))
      found = log.find('\n', found + 1);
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
                                               "SystemInit.",
                                               "WarningConsole_Init()\n",
                                               "LoadingBrushes...",
                                               "LoadingColorMixers...",
                                               "LoadingUnitsDefinitions...",
                                               "LoadingTabletMapping...",
                                               "LoadingGradients...",
                                               "LoadingSwatches...",
                                               "LoadingPatterns...",
                                               "LoadingTrueTypeFonts...",
                                               "LoadingSkins...",
                                               "LoadingTemplates...",
                                               "LoadLayouts...",
                                               "InitLocales...",
                                               "InitStyles...",
                                               "InitTwainInterface...",
                                               "Color profiles...",
                                               "CreateSwatchTransforms",
                                               "Spellcheck.Init",
                                               "Tablet.Init",
                                               "Global extension list: ",
                                               "DesktopConfiguration.\n",
                                               "LoadPalette()",
                                               "MemoryEngineInit.",
                                               "LoadSkin ",
                                               "OpenDialogs",
                                               "CloseStartupWindow.",
                                               "FinalInit.\n",
                                               "restore_backups",
                                               "WarningConsole_Show()\n",
                                               "Started in # seconds.\n"};

const std::vector<std::string> shutdownorder = {
    "ClosingImages...\n", "ShuttingDown...\n",          "ShuttingDown_MemoryEngine...\n",
    "ClosingTWAIN...\n",  "ClosingPrinterManager...\n", "ClosingColorManagement...\n",
    "ScreenDone.\n",      "Finished. Used # seconds.\n"};

TEST(ProgramRun, StartsAndShutsDownInOrder) {
  if (!fs::exists(ProgramDir() / "tobra")) GTEST_SKIP() << "tobra is not built";
  tprogram run;
  ASSERT_FALSE(run.base.empty());
  run.videodriver = "dummy";
  ASSERT_TRUE(run.Start());
  // Under the dummy driver the program ends once it is set up.
  EXPECT_EQ(run.WaitExit(testing::programwaitms), 0) << ReadAll(run.base / "stderr.txt");
  const std::string log = run.Log();
  ExpectInOrder(log, startuporder);
  ExpectInOrder(log, shutdownorder);
  testing::ExpectNoAddresses(log);
  // The swap file went with the memory store.
  for (const auto& e : fs::recursive_directory_iterator(run.base))
    EXPECT_NE(e.path().extension(), ".swp") << e.path();
}

// A video library that cannot start ends the run with exit code 1 and the
// reason in the log; the work the start-up began on other threads is
// waited for at the exit (left running there, it ended the run in abort).
TEST(ProgramRun, AVideoThatCannotStartEndsTheRunWithOne) {
  if (!fs::exists(ProgramDir() / "tobra")) GTEST_SKIP() << "tobra is not built";
  tprogram run;
  ASSERT_FALSE(run.base.empty());
  run.videodriver = "nosuchdriver";
  ASSERT_TRUE(run.Start());
  EXPECT_EQ(run.WaitExit(testing::programwaitms), 1) << ReadAll(run.base / "stderr.txt");
  const std::string log = run.Log();
  EXPECT_NE(log.find("Error while initializing video library:"), std::string::npos) << log;
  EXPECT_NE(log.find("Start-up failed: no window could be opened."), std::string::npos) << log;
}

// The units' start values come before the configuration, which wins: the
// shared option lists' selection style and web dither, and a BrushFX type
// the table holds, read back from the file the run saves.
TEST(ProgramRun, TheConfigurationWinsOverTheStartValues) {
  if (!fs::exists(ProgramDir() / "tobra")) GTEST_SKIP() << "tobra is not built";
  tprogram run;
  ASSERT_FALSE(run.base.empty());
  run.videodriver = "dummy";
  const fs::path ini = run.base / "config" / "tobra" / "win32.ini";
  fs::create_directories(ini.parent_path());
  WriteAll(ini, "[System]\r\nSelectionStyle=3\r\nWebDither=3\r\nToolBrushFX=5\r\n");
  ASSERT_TRUE(run.Start());
  EXPECT_EQ(run.WaitExit(testing::programwaitms), 0) << ReadAll(run.base / "stderr.txt");
  const std::string saved = ReadAll(ini);
  for (const char* line : {"SelectionStyle=3\r\n", "WebDither=3\r\n", "ToolBrushFX=5\r\n"})
    EXPECT_NE(saved.find(line), std::string::npos) << line << saved;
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

// What the last exit handler finds of the tick thread. Registered before
// main, so it runs after every handler the program registers later.
bool exitroadwatched = false;
void ReportTick() {
  std::fputs(TickThreadRunning() ? "tick thread still running\n" : "tick thread stopped\n", stderr);
}
void ReportTickAtExit() {
  if (exitroadwatched) ReportTick();
}
const bool exitwatch =
    std::atexit(ReportTickAtExit) == 0 && std::at_quick_exit(ReportTickAtExit) == 0;

// One pump call under the dummy driver starts the tick thread.
void StartTheTick() {
  (void)exitwatch;
  SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE);
  SDL_Event e{};
  e.type = SDL_USEREVENT;
  SDL_PushEvent(&e);
  processmessages();
  if (!TickThreadRunning()) std::fputs("tick thread never started\n", stderr);
}

struct texitroad {
  const char* name;
  void (*take)();
  int code;
};
void PrintTo(const texitroad& r, std::ostream* os) { *os << r.name; }

const texitroad exitroads[] = {
    {"ScreenExitHook", [] { exitprogramhook(1); }, 1},
    {"FatalError", [] { fatalerror("Error initializing selected video mode."); }, 1},
    {"RuntimeErrorBelowTheShell", [] { runtimeerrorhook(80); }, 80},
    {"ExitFromAnywhere", [] { std::exit(0); }, 0},
    {"QuickExit", [] { std::quick_exit(3); }, 3},
};

class ExitRoads : public ::testing::TestWithParam<texitroad> {};

// Every road out through the C library's exit stops and joins the tick
// thread before the process ends, whoever called exit.
TEST_P(ExitRoads, StopTheTickThreadFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const texitroad& r = GetParam();
  EXPECT_EXIT(
      {
        StartTheTick();
        exitroadwatched = true;
        r.take();
      },
      ::testing::ExitedWithCode(r.code), "tick thread stopped");
}

INSTANTIATE_TEST_SUITE_P(Roads, ExitRoads, ::testing::ValuesIn(exitroads),
                         [](const auto& info) { return std::string(info.param.name); });

// The run-time errors and fatal signals end with _exit, which runs no exit
// handlers, after the exit procedure: the procedure itself stops the tick,
// screen or no screen.
TEST(ExitRoads, TheExitProcedureStopsTheTick) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartTheTick();
        pendingerror = 201;
        pendingerrorsource = "raised by the test";
        shutdowntobra();
        ReportTick();
        std::_Exit(201);
      },
      ::testing::ExitedWithCode(201), "tick thread stopped");
}

TEST(RunTimeErrors, TextsByCode) {
  EXPECT_EQ(RunErrorText(77), "Error allocating or locking memory.");
  EXPECT_EQ(RunErrorText(78), "Error loading interface font.");
  EXPECT_EQ(RunErrorText(80), "Failed to create or lock hardware surface.");
  EXPECT_EQ(RunErrorText(203), "Not enough main memory for this program.");
  EXPECT_EQ(RunErrorText(204), "Error while operating with memory.");
  EXPECT_EQ(RunErrorText(5), "Exception with exitcode 5");
}

// The text fits the status bar's field in its font: whole while it does,
// then without the swap when nothing is swapped, else with "M" units.
TEST(MemoryStatus, MegabytesOfTheStoreInTheBarsField) {
  ASSERT_TRUE(LoadInterfaceFont((testing::ProgramDir() / "unicx86.dat").string()));
  const struct {
    int64_t resident;
    int32_t budget;
    int64_t swapped;
    const char* text;
  } cases[] = {
      {37LL << 20, 256, 3LL << 20, "37/256Mb (3Mb)"},
      {(1LL << 20) - 1, 64, (1LL << 20) - 1, "0/64Mb (0Mb)"},
      {144LL << 20, 512, 0, "144/512Mb"},
      {5LL << 30, 8192, 0, "5120/8192Mb"},
      {144LL << 20, 512, 3LL << 20, "144/512M (3M)"},
      // Too wide in every form: the shortest, which the bar ends in "...".
      {1500LL << 20, 2048, 700LL << 20, "1500/2048M (700M)"},
  };
  const int32_t font = currentfont;
  for (const auto& c : cases) {
    const std::string text = MemoryStatusText(c.resident, c.budget, c.swapped);
    EXPECT_EQ(text, c.text);
    currentfont = statusbarfont;
    if (c.resident < 1000LL << 20) { EXPECT_LE(TextWidth(text), memorytextwidth) << text; }
    currentfont = font;
  }
}

// Start-up's screen updates while held: none reaches the screen until the
// release or the first pump of events that waits, which shows the screen
// once (a full update, F) before the pump's own hook (p) runs; a pump that
// does not wait releases only once the hold has lasted its limit. Updates
// after that pass (u), and both hooks are as they were.
TEST(StartupUpdates, HeldUpdatesShowOnceAtTheReleaseOrTheFirstPump) {
  SetFakeClock({.year = 2026, .month = 1, .day = 1}, 100000);
  static std::string seen;
  const auto keptupdate = screenupdatehook;
  const auto keptpump = pumphook;
  const auto update = [](int32_t, int32_t, int32_t w, int32_t h) {
    seen += w == 0 && h == 0 ? 'F' : 'u';
  };
  const auto pump = [](bool) { seen += 'p'; };
  struct tcase {
    // u an update, P a pump that waits, q one that does not, T the hold's
    // limit passing, R the release, O the command line's files being read
    const char* steps;
    const char* want;
  } cases[] = {{"uuR", "F"},
               {"R", ""},
               {"uuP", "Fp"},
               {"uPu", "Fpu"},
               {"P", "p"},
               {"uRu", "Fu"},
               {"uRR", "F"},
               {"uqu", "pF"},
               {"uqTq", "pFp"},
               {"Tuq", "Fp"},
               // A read pumps nothing: past the limit its progress shows the screen.
               {"OuTu", "F"},
               {"OTuu", "Fu"},
               {"TuR", "F"}};
  for (const tcase& c : cases) {
    screenupdatehook = update;
    pumphook = pump;
    seen.clear();
    HoldStartupUpdates();
    for (const char* k = c.steps; *k; ++k) {
      if (*k == 'u') screenupdatehook(1, 2, 3, 4);
      if (*k == 'P') pumphook(true);
      if (*k == 'q') pumphook(false);
      if (*k == 'T') AdvanceFakeClock(startupholdlimitms);
      if (*k == 'R') ReleaseStartupUpdates();
      if (*k == 'O') LapseStartupHoldOnUpdates();
    }
    ReleaseStartupUpdates();
    EXPECT_EQ(seen, c.want) << c.steps;
    EXPECT_EQ(screenupdatehook, +update) << c.steps;
    EXPECT_EQ(pumphook, +pump) << c.steps;
  }
  // A hook set by someone else while held stays set.
  HoldStartupUpdates();
  const auto other = [](bool) {};
  pumphook = other;
  ReleaseStartupUpdates();
  EXPECT_EQ(pumphook, +other);
  EXPECT_EQ(screenupdatehook, +update);
  screenupdatehook = keptupdate;
  pumphook = keptpump;
  UseSystemClock();
}

}  // namespace
}  // namespace tobra
