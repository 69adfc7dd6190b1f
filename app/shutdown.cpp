#include "app/shutdown.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "app/program.h"
#include "app/startup_steps.h"
#include "commands/backups.h"
#include "exchange/printing.h"
#include "exchange/scanning.h"
#include "system/config.h"
#include "helpers/lcms_adapter.h"
#include "image/memory.h"
#include "platform/core/os_log.h"
#include "platform/core/os_msgbox.h"
#include "platform/core/os_text.h"
#include "platform/screen/caspeno_font.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_events.h"
#include "plugins/registry.h"
#include "toolkit/desktop.h"
#include "toolkit/dispatch.h"
#include "toolkit/desktop_statusbar.h"
#include "tools/tablet.h"

namespace tobra {

int32_t pendingerror = 0;
std::string pendingerrorsource;

namespace {

struct terrortext {
  int32_t code;
  const char* text;
};

constexpr terrortext errortexts[] = {
    {errormemory, "Error allocating or locking memory."},
    {errorfont, "Error loading interface font."},
    {errorwindowbuffer, "Window object buffer is too small."},
    {errorsurface, "Failed to create or lock hardware surface."},
    {errordivision, "Division by zero."},
    {errorstack, "Please tell author to increase Stack size... :)"},
    {errorheap, "Not enough main memory for this program."},
    {errorpointer, "Error while operating with memory."},
    {erroraccess, "Segmentation fault."},
};
// Any other code: the code alone. The address the text once carried is
// left out: it helps nobody but an attacker.
constexpr const char* r_main_shutdowntobra_s1 = "Exception with exitcode %s";

// The main thread's stack, to tell an overflow from other access faults.
uintptr_t stacklow = 0, stackhigh = 0;
// Room for the handler when the normal stack is used up.
constexpr size_t altstacksize = 64 * 1024;
alignas(16) uint8_t altstack[altstacksize];

void RecordMainStack() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* addr = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
    stacklow = reinterpret_cast<uintptr_t>(addr);
    stackhigh = stacklow + size;
  }
  pthread_attr_destroy(&attr);
}

bool NearStackEnd(const void* address) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  // The guard area lies just below the lowest stack page.
  return stacklow != 0 && a + (1u << 20) >= stacklow && a < stacklow + 65536;
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "signal SIGSEGV";
    case SIGBUS: return "signal SIGBUS";
    case SIGFPE: return "signal SIGFPE";
    case SIGILL: return "signal SIGILL";
    default: return "signal";
  }
}

void FatalSignal(int signal, siginfo_t* info, void*) {
  static volatile sig_atomic_t inside = 0;
  if (inside) _exit(128 + signal);
  inside = 1;
  // The report uses the log and the screen, which the fault may have left
  // locked: if it hangs, the alarm ends the process anyway.
  alarm(5);
  const bool overflow = signal == SIGSEGV && info != nullptr && NearStackEnd(info->si_addr);
  const int32_t code = SignalErrorCode(signal, info ? info->si_code : 0, overflow);
  pendingerror = code;
  pendingerrorsource = SignalName(signal);
  shutdowntobra();
  _exit(code != 0 ? code : 1);
}

void TerminationSignal(int) { RequestTermination(); }

void OutOfMemory() { RunError(errorheap); }

void RuntimeErrorFromBelow(int32_t code) { RunError(code); }

}  // namespace

std::string RunErrorText(int32_t code) {
  for (const terrortext& t : errortexts)
    if (t.code == code) return t.text;
  return FormatMsg1(r_main_shutdowntobra_s1, IntToText(code));
}

int32_t SignalErrorCode(int signal, int sigcode, bool stackoverflow) {
  switch (signal) {
    case SIGSEGV: return stackoverflow ? errorstack : erroraccess;
    case SIGBUS: return erroraccess;
    case SIGFPE: return sigcode == FPE_INTDIV ? errordivision : 207;
    case SIGILL: return 217;
    default: return 0;
  }
}

void RunError(int32_t code) {
  pendingerror = code;
  if (pendingerrorsource.empty()) pendingerrorsource = "raised by the program";
  shutdowntobra();
  std::_Exit(code);
}

void shutdowntobra() {
  if (pendingerror == 0) return;
  const std::string text = RunErrorText(pendingerror);
  const std::string source =
      "Run-time error " + IntToText(pendingerror) + ", " +
      (pendingerrorsource.empty() ? "raised by the program" : pendingerrorsource);
  // Cleared first: a second report of the same error would help no one.
  pendingerror = 0;
  debuglog(text);
  debuglog(source);
  ShowErrorBox(text + "\r\n" + source);
  if (videoopen) CloseScreen();
  // The box's loop may have started the tick without a screen to close.
  StopTickThread();
  debuglog("End.");
}

void InstallExitProcedure() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(shutdowntobra);
  runtimeerrorhook = RuntimeErrorFromBelow;
  std::set_new_handler(OutOfMemory);
}

void InstallSignalHandling() {
  PrepareEventWake();
  RecordMainStack();
  stack_t ss{};
  ss.ss_sp = altstack;
  ss.ss_size = altstacksize;
  sigaltstack(&ss, nullptr);
  struct sigaction fatal {};
  fatal.sa_sigaction = FatalSignal;
  fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&fatal.sa_mask);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(s, &fatal, nullptr);
  // Installed before the video library starts, which then keeps ours.
  struct sigaction term {};
  term.sa_handler = TerminationSignal;
  term.sa_flags = SA_RESTART;
  sigemptyset(&term.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &term, nullptr);
}

std::string MemoryStatusText(int64_t residentbytes, int32_t budgetmb, int64_t swappedbytes) {
  const std::string used = std::to_string(residentbytes >> 20) + "/" + std::to_string(budgetmb);
  const int64_t swapped = swappedbytes / 1048576;
  // Shorter forms while the text is wider than the bar's field: nothing
  // swapped is left out, else the units shrink to "M".
  const std::string forms[] = {
      used + "Mb (" + std::to_string(swapped) + "Mb)",
      swapped == 0 ? used + "Mb" : used + "M (" + std::to_string(swapped) + "M)",
  };
  const int32_t font = currentfont;
  currentfont = statusbarfont;
  size_t pick = 0;
  while (pick + 1 < std::size(forms) && TextWidth(forms[pick]) > memorytextwidth) ++pick;
  currentfont = font;
  return forms[pick];
}

void UpdateMemoryStatusText() {
  memorytext = MemoryStatusText(memoryinuse.load(), MaxMemoryUse, GetSwappedMemory());
}

void ShutdownTobra() {
  for (int32_t w = 1; w <= maxwindows; ++w) {
    twinrecord& r = windows[w];
    if (!r.inuse || (r.flags & wftoplayer) != 0 || r.closeproc == nullptr) continue;
    dispatchwindow = closedwindow = w;
    r.closeproc();
  }
  debuglog("");
  Usage += static_cast<int32_t>(((GetMilliseconds() - StartTick) / 1000) / 60);
  ConfigSave();
  // A clean exit leaves nothing to restore.
  FinishBackups();
  debuglog("ShuttingDown_MemoryEngine...");
  ShutdownMemoryEngine();
  debuglog("ClosingTWAIN...");
  UnloadTwain();
  TabletDone();
  debuglog("ClosingPrinterManager...");
  FreePrinterList();
  // The module tables own the web-export option lists the formats gave.
  ClearModuleTables();
  debuglog("ClosingColorManagement...");
  DoneColorManagement();
  debuglog("ScreenDone.");
  CloseScreen();
  debuglog("Finished. Used " +
           IntToText(static_cast<int32_t>((GetMilliseconds() - StartTick) / 1000)) + " seconds.");
}

}  // namespace tobra
