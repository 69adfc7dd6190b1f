// How the program ends: the orderly shutdown after the main loop, the
// usage counter, the memory text of the status bar, and the exit procedure
// that turns a run-time error (the program's own codes, or a signal mapped
// to the runtime's codes) into a message and a non-zero exit.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// Run-time error codes: the system's own and the runtime's.
inline constexpr int32_t errormemory = 77;
inline constexpr int32_t errorfont = 78;
inline constexpr int32_t errorwindowbuffer = 79;
inline constexpr int32_t errorsurface = 80;
inline constexpr int32_t errordivision = 200;
inline constexpr int32_t errorstack = 202;
inline constexpr int32_t errorheap = 203;
inline constexpr int32_t errorpointer = 204;
inline constexpr int32_t erroraccess = 216;

// The text the exit procedure shows for a code.
std::string RunErrorText(int32_t code);
// The code a fatal signal stands for; 0 for a signal that is not one.
int32_t SignalErrorCode(int signal, int sigcode, bool stackoverflow);

// The pending run-time error (0 = none) and what raised it, in words; a
// run-time error never records an address.
extern int32_t pendingerror;
extern std::string pendingerrorsource;

// Ends the program with the run-time error: the exit procedure reports it,
// then the process exits with the code.
[[noreturn]] void RunError(int32_t code);
// The exit procedure: nothing without a pending run-time error; otherwise
// logs the text and its source, shows them in the error box, closes the
// screen and logs "End.".
void shutdowntobra();
void InstallExitProcedure();

// Termination requests (SIGTERM, SIGINT, SIGHUP) become a quit of the main
// loop; fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL) become run-time
// errors, reported from an alternate stack so a stack overflow is reported
// too; a failed allocation becomes error 203.
void InstallSignalHandling();

// The memory store's usage for the status bar, "37/256Mb (3Mb)".
std::string MemoryStatusText(int64_t residentbytes, int32_t budgetmb, int64_t swappedbytes);
void UpdateMemoryStatusText();

}  // namespace tobra
