// Platform start-up: the memory hooks, the floating-point state and the
// program folder, which every later unit takes for granted.
#pragma once
#include <string>

namespace tobra {

// The executable's folder (from /proc/self/exe), no trailing "/"; empty for
// an executable in "/". Users append "/" and a file name; it is the value of
// the configuration variable "%Tobra32%".
extern std::string programfolder;

// Installs FastMove and the fills into memoryhooks, masks every
// floating-point exception (x87 and SSE: a division by zero gives an
// infinity, an invalid operation a NaN), routes the text unit's millisecond
// clock through the time unit and computes programfolder. Runs on the main
// thread before any other thread exists; running it twice gives the same
// state.
void InitPlatform();

}  // namespace tobra
